// Brute-force oracles for the mate detectors, random test positions and the
// statistics of a sweep over them.
#include "mate1ply_sweep.h"

#include <array>
#include <iomanip>
#include <iostream>
#include <memory>
#include <vector>

#include "mate_n_ply.h"
#include "movegen.h"

namespace MateSweep {

namespace {

// The full form of the legal move whose 16-bit form equals m, MOVE_NONE if none.
Move find_legal(const Position& pos, Move m) {
  for (const ExtMove& e : GenMoveList<GEN_LEGAL_ALL>(pos))
    if (move16(e.move) == move16(m)) return e.move;
  return MOVE_NONE;
}

bool mated_now(const Position& pos) { return pos.in_check() && GenMoveList<GEN_LEGAL_ALL>(pos).size() == 0; }

double percent(uint64_t a, uint64_t b) { return b ? 100.0 * double(a) / double(b) : 100.0; }

// The summary lines of a sweep: how many returned moves mate, how many mates were found.
void print_soundness_recall(std::ostream& os, uint64_t positions, uint64_t sound, uint64_t returned, uint64_t found,
                            uint64_t with_mate) {
  os << "positions = " << positions << std::endl;
  os << std::fixed << std::setprecision(2) << "soundness = " << sound << " / " << returned << " ("
     << percent(sound, returned) << "%)" << std::endl;
  os << "recall = " << found << " / " << with_mate << " (" << percent(found, with_mate) << "%)" << std::endl;
}

}  // namespace

bool is_mating_move(Position& pos, Move m) {
  const Move full = find_legal(pos, m);
  if (full == MOVE_NONE) return false;
  StateInfo si;
  pos.do_move(full, si);
  const bool mated = mated_now(pos);
  pos.undo_move(full);
  return mated;
}

Move brute_force_mate1(Position& pos) {
  StateInfo si;
  for (const ExtMove& e : GenMoveList<GEN_LEGAL_ALL>(pos)) {
    if (!pos.gives_check(e.move)) continue;
    pos.do_move(e.move, si, true);
    const bool mated = GenMoveList<GEN_LEGAL_ALL>(pos).size() == 0;
    pos.undo_move(e.move);
    if (mated) return e.move;
  }
  return MOVE_NONE;
}

bool move_forces_mate(Position& pos, Move m, int ply) {
  const Move full = find_legal(pos, m);
  if (full == MOVE_NONE || !pos.gives_check(full)) return false;
  StateInfo si;
  pos.do_move(full, si, true);
  bool result = true;
  {
    GenMoveList<GEN_LEGAL_ALL> replies(pos);
    if (replies.size() != 0) {
      if (ply < 3) result = false;
      StateInfo si2;
      for (const ExtMove& e : replies) {
        if (!result) break;
        pos.do_move(e.move, si2);
        result = forced_mate_within(pos, ply - 2);
        pos.undo_move(e.move);
      }
    }
  }
  pos.undo_move(full);
  return result;
}

bool forced_mate_within(Position& pos, int ply) {
  if (ply < 1 || pos.in_check()) return false;
  for (const ExtMove& e : GenMoveList<GEN_LEGAL_ALL>(pos))
    if (pos.gives_check(e.move) && move_forces_mate(pos, e.move, ply)) return true;
  return false;
}

// ---------------------------------------------------------------- random positions

namespace {

constexpr std::array<std::pair<Piece, int>, 7> PIECE_COUNTS = {
    {{PAWN, 18}, {LANCE, 4}, {KNIGHT, 4}, {SILVER, 4}, {GOLD, 4}, {BISHOP, 2}, {ROOK, 2}}};

double unit(PRNG& rng) { return double(rng.rand() >> 11) / double(1ULL << 53); }

// A piece may stand there without being stuck (unpromoted pawn, lance, knight).
bool placeable(Piece pc, Square sq) {
  const Piece pt = type_of(pc);
  const Color c = color_of(pc);
  const int r = c == BLACK ? rank_of(sq) : 8 - rank_of(sq);  // distance to the far rank
  if ((pt == PAWN || pt == LANCE) && r == 0) return false;
  if (pt == KNIGHT && r <= 1) return false;
  return true;
}

bool has_pawn_on_file(const Piece board[81], Color c, File f) {
  for (Rank r = RANK_1; r <= RANK_9; ++r)
    if (board[make_square(f, r)] == make_piece(c, PAWN)) return true;
  return false;
}

// A random square within two king steps of k.
Square near_square(PRNG& rng, Square k) {
  Bitboard b = CheckCandidateBB[k][CHECK_CAND_KING][BLACK];
  int n = int(rng.rand(uint64_t(b.pop_count())));
  while (n--) b.pop();
  return b.lsb();
}

struct RawPosition {
  Piece board[81];
  Hand hands[2] = {HAND_ZERO, HAND_ZERO};
  int left[PIECE_RAW_NB] = {0, 18, 4, 4, 4, 2, 2, 4};  // pieces not used yet

  RawPosition() {
    for (auto& p : board) p = NO_PIECE;
  }
  // Puts pc on sq when the rules allow it; the piece is taken from the stock.
  bool put(Piece pc, Square sq) {
    const Piece raw = raw_type_of(pc);
    if (board[sq] != NO_PIECE || left[raw] == 0 || !placeable(pc, sq)) return false;
    if (type_of(pc) == PAWN && has_pawn_on_file(board, color_of(pc), file_of(sq))) return false;
    board[sq] = pc;
    --left[raw];
    return true;
  }
};

// Pieces scattered around the kings. Dense: the whole set, many in hand so that drops
// mate often. Sparse: a few pieces, a ranging piece of the side to move lined up at
// the other king behind one of its own pieces, and a defender holding at most pawns,
// so that the distant and discovered patterns get their chance.
bool built_position(PRNG& rng, Position& pos, bool sparse) {
  RawPosition raw;
  const Square bk = Square(rng.rand(81));
  Square wk;
  do wk = Square(rng.rand(81));
  while (wk == bk || kingEffect(bk).test(wk));
  raw.board[bk] = B_KING;
  raw.board[wk] = W_KING;
  const Color us = Color(rng.rand(2)), them = ~us;
  const Square themKing = us == BLACK ? wk : bk;
  const double keepProb = sparse ? 0.08 + 0.3 * unit(rng) : 1.0;
  const double handProb = sparse ? 0.1 + 0.3 * unit(rng) : 0.15 + 0.7 * unit(rng);
  const double nearProb = 0.3 + 0.6 * unit(rng);
  const double promoteProb = 0.35 * unit(rng);

  if (sparse && rng.rand(4) != 0) {
    // A line of ours at their king: slider at distance d, one piece of ours between.
    const int dir = int(rng.rand(8));
    Square line[8];
    int len = 0;
    const int df[8] = {-1, -1, -1, 0, 0, +1, +1, +1}, dr[8] = {-1, 0, +1, -1, +1, -1, 0, +1};
    for (int f = file_of(themKing) + df[dir], r = rank_of(themKing) + dr[dir]; f >= 0 && f < 9 && r >= 0 && r < 9;
         f += df[dir], r += dr[dir])
      line[len++] = make_square(File(f), Rank(r));
    if (len >= 2) {
      const int d = 1 + int(rng.rand(uint64_t(len - 1)));  // slider index
      const bool diag = (0xA5 >> dir) & 1;
      const bool lanceRay = dir == (us == BLACK ? Effect8::DIRECT_D : Effect8::DIRECT_U);
      Piece slider = diag                             ? (rng.rand(2) ? BISHOP : HORSE)
                     : (lanceRay && rng.rand(3) == 0) ? LANCE
                                                      : (rng.rand(2) ? ROOK : DRAGON);
      raw.put(make_piece(us, slider), line[d]);
      static constexpr Piece kinds[] = {PAWN,  LANCE,  KNIGHT,   SILVER,     GOLD,       BISHOP,   ROOK,
                                        HORSE, DRAGON, PRO_PAWN, PRO_SILVER, PRO_KNIGHT, PRO_LANCE};
      raw.put(make_piece(us, kinds[rng.rand(std::size(kinds))]), line[rng.rand(uint64_t(d))]);
    }
  }

  for (auto [pt, count] : PIECE_COUNTS)
    for (int i = 0; i < count; ++i) {
      if (raw.left[pt] == 0 || unit(rng) >= keepProb) continue;
      const Color c = Color(rng.rand(2));
      bool placed = false;
      if (unit(rng) >= handProb)
        for (int attempt = 0; attempt < 8 && !placed; ++attempt) {
          const Square sq = unit(rng) < nearProb ? near_square(rng, rng.rand(2) ? bk : wk) : Square(rng.rand(81));
          Piece pc = make_piece(c, pt);
          if (can_promote_kind(pt) && unit(rng) < promoteProb) pc = Piece(pc + PIECE_PROMOTE);
          placed = raw.put(pc, sq);
        }
      if (!placed) {
        add_hand(raw.hands[c], pt);
        --raw.left[pt];
      }
    }
  // The defender keeps at most pawns in hand in sparse positions.
  if (sparse) raw.hands[them] = Hand(raw.hands[them] & (rng.rand(2) ? uint32_t(PIECE_BIT_MASK[PAWN]) : 0u));
  const std::string sfen = Position::sfen_from_rawdata(raw.board, raw.hands, us, 1);
  if (!Position::sfen_error(sfen).empty()) return false;
  pos.set(sfen);
  return !pos.in_check();
}

}  // namespace

void random_positions(uint64_t seed, int count, const std::function<void(Position&)>& visit) {
  PRNG rng(seed);
  auto pos = std::make_unique<Position>();
  int done = 0;
  const int fromGames = count / 2;
  // Random games: moves drawn uniformly, or among captures / checks with a bias
  // drawn per game, which opens the kings and fills the hands.
  std::vector<StateInfo> states(512);
  while (done < fromGames) {
    pos->set(SFEN_HIRATE);
    const double capBias = unit(rng), checkBias = 0.5 * unit(rng);
    for (int ply = 0; ply < 400 && done < fromGames; ++ply) {
      if (!pos->in_check()) {
        visit(*pos);
        ++done;
      }
      GenMoveList<GEN_LEGAL_ALL> moves(*pos);
      if (moves.size() == 0) break;
      std::vector<Move> caps, checks;
      for (const ExtMove& e : moves) {
        if (pos->capture(e.move)) caps.push_back(e.move);
        if (pos->gives_check(e.move)) checks.push_back(e.move);
      }
      Move m;
      const double u = unit(rng);
      if (!checks.empty() && u < checkBias) m = checks[rng.rand(checks.size())];
      else if (!caps.empty() && u < checkBias + capBias * (1 - checkBias)) m = caps[rng.rand(caps.size())];
      else m = moves[rng.rand(moves.size())];
      pos->do_move(m, states[ply]);
    }
  }
  for (bool sparse = false; done < count; sparse = !sparse)
    if (built_position(rng, *pos, sparse)) {
      visit(*pos);
      ++done;
    }
}

// ---------------------------------------------------------------- statistics

void Mate1Stats::add(Position& pos) {
  ++positions;
  Mate1Ply::Phase ph = Mate1Ply::PHASE_NONE;
  const Move m = Mate1Ply::mate_in_1ply_with_phase(pos, &ph);
  const Move bf = brute_force_mate1(pos);
  if (m != MOVE_NONE) {
    ++returned;
    if (bf != MOVE_NONE && is_mating_move(pos, m)) ++sound;
    ++by_phase[ph];
  }
  if (bf != MOVE_NONE) {
    ++with_mate;
    if (m != MOVE_NONE) ++found;
  }
}

void Mate1Stats::print(std::ostream& os) const {
  print_soundness_recall(os, positions, sound, returned, found, with_mate);
  os << "by phase =";
  for (int p = Mate1Ply::PHASE_DROP; p < Mate1Ply::PHASE_NB; ++p)
    os << " " << Mate1Ply::PhaseName[p] << " " << by_phase[p];
  os << std::endl;
}

void MateNStats::add(Position& pos, Move m) {
  ++positions;
  const bool exists = forced_mate_within(pos, ply);
  if (m != MOVE_NONE) {
    ++returned;
    if (move_forces_mate(pos, m, ply)) ++sound;
  }
  if (exists) {
    ++with_mate;
    if (m != MOVE_NONE) ++found;
  }
}

void MateNStats::print(std::ostream& os) const {
  print_soundness_recall(os, positions, sound, returned, found, with_mate);
}

}  // namespace MateSweep
