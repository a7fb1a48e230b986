// Position set-up from SFEN, SFEN output, hash keys and incremental move making.
#include "position.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <sstream>

#include "evaluate_material.h"

using namespace Eval;

const std::string SFEN_HIRATE = "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1";

namespace Zobrist {
// The keys are summed, not XORed: a piece arriving adds its key and a piece leaving subtracts it,
// so the order of the steps does not matter. The extra row SQ_NB is filled with zeros by init(),
// so a lookup for "no square" changes nothing.
Key psq[SQ_NB_PLUS1][PIECE_NB];
// Key of one piece in hand. A hand contributes count times this key, so three pawns add 3 *
// hand[c][PAWN], and a capture or drop moves the sum by exactly one key.
Key hand[COLOR_NB][PIECE_RAW_NB];
}  // namespace Zobrist

// Has to run before a position is set up, because set_state() sums these tables into the record.
// The seed is fixed, so each run gets the same keys; changing the loop order or the number of
// draws changes them.
void Position::init() {
  PRNG rng(20151225);
  // Each key uses one draw (bit 0 cleared for the side bit) and discards three.
  auto next_key = [&rng]() {
    // Sums and differences of even keys never carry into bit 0. The side to move can therefore be
    // toggled by XOR in the middle of the additions and subtractions that do_move and key_after
    // make.
    Key k = rng.rand() & ~Key(1);
    rng.rand();
    rng.rand();
    rng.rand();
    return k;
  };
  for (int pc = 0; pc < PIECE_NB; ++pc)
    for (int sq = 0; sq < SQ_NB; ++sq) Zobrist::psq[sq][pc] = next_key();
  for (int pc = 0; pc < PIECE_NB; ++pc) Zobrist::psq[SQ_NB][pc] = 0;
  for (int c = 0; c < COLOR_NB; ++c)
    for (int k = 0; k < PIECE_RAW_NB; ++k) Zobrist::hand[c][k] = next_key();
}

// Wipes the whole object, the st pointer included, so st has to be aimed at the position's own
// first record again straight away. Zeroed memory is not yet an empty position: square 0 is a real
// square and piece number 0 a real pawn, which is why reset_for_setup() goes on to write SQ_NB and
// clear the feature list.
void Position::clear() {
  std::memset(static_cast<void*>(this), 0, sizeof(Position));
  st = &startState;
}

Position& Position::operator=(const Position& pos) {
  if (this == &pos) return *this;
  // The raw copy also takes over st, which points at a record the other position uses. The current
  // record is therefore copied into startState and st redirected to it. Its previous pointer still
  // leads into the other position's history, so that history must stay alive as long as this copy
  // looks back through it.
  std::memcpy(static_cast<void*>(this), static_cast<const void*>(&pos), sizeof(Position));
  startState = *pos.st;
  st = &startState;
  nodes.store(0, std::memory_order_relaxed);
  // Filled now, while the other position's history is sure to be unchanged.
  checked_state();
  return *this;
}

// ---------------------------------------------------------------- piece placement

inline void Position::toggle_groups(Color c, Piece pt, const Bitboard& b) {
  // XOR makes the same call add a piece or remove it, so a caller must know which of the two it is
  // doing. Horses and dragons sit in two sets, their own and the one shared with the king;
  // updating one without the other would break pieces(KING) and attackers_to().
  groupBB[PIECE_KIND_GROUP[pt]][c] ^= b;
  if (pt == HORSE || pt == DRAGON) groupBB[GROUP_HDK][c] ^= b;
}

void Position::update_bitboards_on_put(Square sq, Piece pc) {
  assert(!occupiedBB.test(sq));
  const Color c = color_of(pc);
  toggle_groups(c, type_of(pc), SquareBB[sq]);
  byColorBB[c] |= sq;
  occupiedBB |= sq;
}

// A piece of colour c, type pt on fromBB, becomes movedPt (pt, or its
// promoted type) on toBB. Its own inverse: undo_move calls it as do_move did.
inline void Position::toggle_board_move(Color c, Piece pt, Piece movedPt, const Bitboard& fromBB,
                                        const Bitboard& toBB) {
  // occupiedBB is left to the caller, because it depends on a capture: with one, the target stays
  // occupied and only the origin flips; without one, both squares flip.
  toggle_groups(c, pt, fromBB);
  toggle_groups(c, movedPt, toBB);
  byColorBB[c] ^= fromBB | toBB;
}

// Set-up only: neither the feature list nor the hash keys are touched. set() adds the feature
// itself and finish_setup() computes the keys.
void Position::put_piece(Square sq, Piece pc) {
  board[sq] = pc;
  update_bitboards_on_put(sq, pc);
  if (type_of(pc) == KING) kingSquare[color_of(pc)] = sq;
}

// Gold and the four promoted minor pieces share one set, so asking for any of these five kinds
// returns all of them. The king has no set of its own and is what remains of the shared set once
// horses and dragons are taken out.
Bitboard Position::pieces(Color c, Piece pr) const {
  switch (pr) {
    case PAWN: return pawns(c);
    case LANCE: return lances(c);
    case KNIGHT: return knights(c);
    case SILVER: return silvers(c);
    case BISHOP: return bishops(c);
    case ROOK: return rooks(c);
    case GOLD:
    case PRO_PAWN:
    case PRO_LANCE:
    case PRO_KNIGHT:
    case PRO_SILVER: return golds(c);
    case KING: return hdk(c) & ~(horses(c) | dragons(c));
    case HORSE: return horses(c);
    case DRAGON: return dragons(c);
    default: return ZERO_BB;
  }
}

// ---------------------------------------------------------------- SFEN input

void Position::reset_for_setup() {
  clear();
  evalList.clear();
  kingSquare[BLACK] = kingSquare[WHITE] = SQ_NB;
  // Numbering restarts at the first number of each raw kind, for example 0 for pawns, 34 for
  // bishops and 30 for golds. The loop includes index PIECE_RAW_NB, which is the king entry.
  for (int k = 0; k <= PIECE_RAW_NB; ++k) nextNumber[k] = PieceNumberBegin[k];
}

void Position::finish_setup() {
  // Board, hands, king squares and side to move must be final here, since the checkers, keys and
  // material are all counted from them.
  set_state(st);
  st->material = Eval::material(*this);
  // The evaluation fills the sums when first asked (material alone without
  // both kings).
  st->kppt_sum.mark_not_computed();
}

namespace {

// Parsed fields of a SFEN text, kept raw so that both set() and sfen_error() can use them.
struct SfenFields {
  struct Placed {
    Square sq;
    Piece pc;
  };
  Placed placed[81 * 4];
  int placedCount = 0;
  struct HandEntry {
    Color c;
    Piece pr;
    int count;
  };
  HandEntry hands[256];
  int handCount = 0;
  Color side = BLACK;
  int ply = 0;
  bool rankOverflow = false;
  bool shortBoard = false;  // fewer than nine ranks, or a rank of fewer than nine squares
  bool badPromotion = false;
};

// Read the text as Position::set does: blanks end fields, unknown characters are skipped.
void parse_sfen(const std::string& s, SfenFields& out) {
  size_t i = 0;
  // f is the file the next piece goes on and falls from FILE_9 (8) to -1 for a full rank. For
  // "1r5b1" it runs 8, 7 after the gap, 6 after the rook, 1 after the gap of five, 0 after the
  // bishop and -1 at the end.
  int f = FILE_9, r = RANK_1;
  bool promote = false;
  for (; i < s.size() && s[i] != ' '; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      f -= c - '0';
    } else if (c == '/') {
      if (f != FILE_1 - 1) out.shortBoard = true;
      f = FILE_9;
      ++r;
    } else if (c == '+') {
      // The mark waits for the next piece letter, whatever skipped characters stand between them.
      promote = true;
    } else {
      // The position of the letter in PieceToCharBW is the piece code itself, with White's codes
      // starting at 16.
      const size_t idx = PieceToCharBW.find(c);
      if (idx == std::string::npos || c == ' ') continue;
      Piece pc = Piece(idx);
      // Gold and king have no promoted form: the mark is dropped.
      if (promote && can_promote_kind(type_of(pc))) pc = pc + PIECE_PROMOTE;
      else if (promote) out.badPromotion = true;
      promote = false;
      // A piece beyond the ninth square is flagged and not stored, so make_square never gets a
      // file or rank off the board. The file still moves on, and parsing continues with the rest
      // of the text.
      if (f < FILE_1 || f > FILE_9 || r > RANK_9) {
        out.rankOverflow = true;
      } else if (out.placedCount < int(std::size(out.placed))) {
        out.placed[out.placedCount++] = {make_square(File(f), Rank(r)), pc};
      }
      --f;
    }
    // Catches gaps that run over the edge: "91" takes f from 8 to -1 and then to -2.
    if (f < -1 || r > RANK_9) out.rankOverflow = true;
  }
  // The last rank has no slash after it, so its length is tested here, together with the number of
  // ranks.
  if (f != FILE_1 - 1 || r != RANK_9) out.shortBoard = true;
  // Side to move, then one skipped character.
  if (i < s.size()) ++i;
  // Anything other than 'w', a missing field included, means Black. Each step of i is guarded by
  // the length, so a text that ends early simply yields empty hands and move number 0.
  out.side = (i < s.size() && s[i] == 'w') ? WHITE : BLACK;
  if (i < s.size()) ++i;
  if (i < s.size()) ++i;
  // Hands.
  int count = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ' ') break;
    if (c == '-') {
      ++i;
      break;
    }
    if (c >= '0' && c <= '9') {
      // The cap keeps a long run of digits from overflowing int: the largest intermediate value is
      // 10000 * 10 + 9.
      count = std::min(count * 10 + (c - '0'), 10000);
      continue;
    }
    const size_t idx = PieceToCharBW.find(c);
    if (idx == std::string::npos) continue;
    // The low three bits drop colour and promotion: a white pawn, 17, becomes 1. A king, code 8 or
    // 24, becomes 0, which is NO_PIECE, so it is not stored, but its count is still used up below.
    const Piece pr = Piece(idx & 7);
    if (pr != NO_PIECE && out.handCount < int(std::size(out.hands)))
      out.hands[out.handCount++] = {idx >= 16 ? WHITE : BLACK, pr, std::max(count, 1)};
    count = 0;
  }
  // Move number, clamped: the search adds its depth to it.
  std::istringstream is(i < s.size() ? s.substr(i) : std::string());
  long long ply = 0;
  // Text that is not a number, or a number too large for long long, makes the extraction fail and
  // gives 0. A negative number is raised to 0 by the clamp.
  if (!(is >> ply)) ply = 0;
  out.ply = int(std::clamp<long long>(ply, 0, MAX_MOVE_NUMBER));
}

}  // namespace

// Accepts any text and never reports an error: what does not fit the set of 40 pieces is left out,
// so callers wanting a diagnosis use sfen_error(). Board pieces take their numbers before the
// hands do, so when a kind has too many pieces, those in hand are the first to be dropped.
void Position::set(const std::string& sfen) {
  SfenFields fields;
  parse_sfen(sfen, fields);

  reset_for_setup();
  for (int i = 0; i < fields.placedCount; ++i) {
    const Square sq = fields.placed[i].sq;
    const Piece pc = fields.placed[i].pc;
    const Color c = color_of(pc);
    if (board[sq] != NO_PIECE) continue;
    PieceNumber n;
    if (type_of(pc) == KING) {
      // A second king of one side has no number: it is left out.
      if (kingSquare[c] != SQ_NB) continue;
      n = c == BLACK ? PIECE_NUMBER_BKING : PIECE_NUMBER_WKING;
    } else {
      const Piece pr = raw_type_of(pc);
      // Bishops, for example, own the numbers 34 and 35; once nextNumber reaches 36 a third bishop
      // is skipped. Without this test it would take a rook's number and overwrite that feature.
      if (nextNumber[pr] >= PieceNumberEnd[pr]) continue;  // more than the set holds
      n = nextNumber[pr]++;
    }
    put_piece(sq, pc);
    evalList.put_piece(n, pc, sq);
  }
  for (int i = 0; i < fields.handCount; ++i) {
    const auto& h = fields.hands[i];
    for (int k = 0; k < h.count && nextNumber[h.pr] < PieceNumberEnd[h.pr]; ++k) {
      // The slot is the count before the piece is added, so a hand of n pieces fills slots 0 to
      // n-1 without gaps. do_move relies on this when it looks up slot count-1 for a drop.
      const int slot = hand_count(hand[h.c], h.pr);
      evalList.put_piece(nextNumber[h.pr]++, h.c, h.pr, slot);
      add_hand(hand[h.c], h.pr);
    }
  }
  sideToMove = fields.side;
  gamePly = fields.ply;
  finish_setup();
}

// Returns an empty string for a usable text, otherwise the first problem found. The counts are
// checked on the parsed fields and not on a Position, because set() silently drops surplus pieces
// and would hide them.
std::string Position::sfen_error(const std::string& sfen) {
  SfenFields fields;
  parse_sfen(sfen, fields);
  if (fields.rankOverflow) return "the board field overflows a rank.";
  if (fields.shortBoard) return "the board field needs nine ranks of nine squares.";

  static const char* const names[PIECE_RAW_NB] = {"",        "pawns",   "lances", "knights",
                                                  "silvers", "bishops", "rooks",  "golds"};
  int count[PIECE_RAW_NB] = {};
  int kings[COLOR_NB] = {};
  for (int i = 0; i < fields.placedCount; ++i) {
    const Piece pc = fields.placed[i].pc;
    if (type_of(pc) == KING) ++kings[color_of(pc)];
    else ++count[raw_type_of(pc)];
  }
  // Hand counts arrive capped at 10000 and there are at most 256 entries, so these sums stay far
  // inside int.
  for (int i = 0; i < fields.handCount; ++i) count[fields.hands[i].pr] += fields.hands[i].count;
  for (Piece pr = PAWN; pr < KING; ++pr)
    if (count[pr] > PieceNumberEnd[pr] - PieceNumberBegin[pr]) return std::string("too many ") + names[pr] + ".";
  // A side may have no king (mate problems); the position stores SQ_NB then.
  if (kings[BLACK] > 1 || kings[WHITE] > 1) return "a side has two kings.";

  // The check test needs real attack lookups, so the text is set up in a scratch position once the
  // cheaper tests have passed.
  Position pos;
  pos.set(sfen);
  const Color them = ~pos.side_to_move();
  if (pos.king_square(them) != SQ_NB && pos.attackers_to(pos.side_to_move(), pos.king_square(them)))
    return "the side not to move is in check.";
  return std::string();
}

// ---------------------------------------------------------------- SFEN output

std::string Position::sfen_from_rawdata(const Piece rawBoard[81], const Hand hands[2], Color turn, int ply) {
  std::ostringstream ss;
  for (Rank r = RANK_1; r <= RANK_9; ++r) {
    for (File f = FILE_9; f >= FILE_1; --f) {
      int empty = 0;
      // Inner and outer loop share f. After a run of empty squares f stands on the next piece or
      // below FILE_1; an empty rank counts to 9, writes "9" and leaves both loops. The second test
      // of f is what prevents reading off the board in that case.
      for (; f >= FILE_1 && rawBoard[make_square(f, r)] == NO_PIECE; --f) ++empty;
      if (empty) ss << empty;
      if (f >= FILE_1) ss << rawBoard[make_square(f, r)];
    }
    if (r < RANK_9) ss << '/';
  }
  ss << (turn == WHITE ? " w " : " b ");

  static constexpr Piece order[] = {ROOK, BISHOP, GOLD, SILVER, KNIGHT, LANCE, PAWN};
  bool any = false;
  for (Color c : {BLACK, WHITE})
    for (Piece pr : order) {
      const int n = hand_count(hands[c], pr);
      if (!n) continue;
      any = true;
      // A count is written only above one, so a single pawn is "P" and two are "2P"; parse_sfen
      // reads a letter without a number as one piece.
      if (n > 1) ss << n;
      ss << PieceToCharBW[make_piece(c, pr)];
    }
  ss << (any ? " " : "- ") << ply;
  return ss.str();
}

std::string Position::sfen() const { return sfen_from_rawdata(board, hand, sideToMove, gamePly); }

std::ostream& operator<<(std::ostream& os, const Position& pos) {
  for (Rank r = RANK_1; r <= RANK_9; ++r) {
    for (File f = FILE_9; f >= FILE_1; --f) os << pretty(pos.piece_on(make_square(f, r)));
    os << '\n';
  }
  os << "先手 手駒 : " << pos.hand_of(BLACK) << " , 後手 手駒 : " << pos.hand_of(WHITE) << '\n';
  os << "手番 = " << pos.side_to_move() << '\n';
  os << "sfen " << pos.sfen() << '\n';
  return os;
}

// ---------------------------------------------------------------- state records

namespace {

// Squares from which each piece kind would check the king of `them`; inlined
// because do_move runs it at every node.
[[gnu::always_inline]] inline void set_checking_squares(Bitboard* cs, Color them, Square ksq,
                                                        const Bitboard& occupied) {
  // Clearing this entry marks the record as filled. do_move stores the changed squares in the same
  // entry, so a non-empty value means the check information is still pending.
  cs[NO_PIECE] = ZERO_BB;
  // Attacks are looked up from the king's square with the king's own colour: a pawn of `them`
  // standing on ksq would hit exactly the square from which an enemy pawn hits ksq. The same
  // reversal serves lance, knight, silver and gold; bishop and rook need no colour.
  cs[PAWN] = pawnEffect(them, ksq);
  cs[LANCE] = lanceEffect(them, ksq, occupied);
  cs[KNIGHT] = knightEffect(them, ksq);
  cs[SILVER] = silverEffect(them, ksq);
  cs[BISHOP] = bishopEffect(ksq, occupied);
  cs[ROOK] = rookEffect(ksq, occupied);
  cs[GOLD] = goldEffect(them, ksq);
  cs[KING] = ZERO_BB;
  cs[PRO_PAWN] = cs[PRO_LANCE] = cs[PRO_KNIGHT] = cs[PRO_SILVER] = cs[GOLD];
  cs[HORSE] = cs[BISHOP] | kingEffect(ksq);
  cs[DRAGON] = cs[ROOK] | kingEffect(ksq);
  cs[QUEEN] = ZERO_BB;
}

}  // namespace

// Fills the pending check information of the current record. The incremental path needs the
// previous record to be filled, since it copies pins from it; when there is none, or it is pending
// itself, everything is computed from the board.
void Position::fill_check_info() const {
  const StateInfo* prev = st->previous;
  // The changed squares are copied before anything else, because set_checking_squares() empties
  // the entry that holds them.
  if (prev && !prev->checkSquares[NO_PIECE]) {
    // The previous record is filled and the board differs from it on these squares only.
    const Bitboard changed = st->checkSquares[NO_PIECE];
    update_pins<BLACK>(prev, changed);
    update_pins<WHITE>(prev, changed);
    const Color them = ~sideToMove;
    set_checking_squares(st->checkSquares, them, kingSquare[them], occupiedBB);
  } else {
    set_check_info(st);
  }
}

void Position::set_check_info(StateInfo* si) const {
  si->blockersForKing[WHITE] = slider_blockers(BLACK, kingSquare[WHITE], si->pinnersForKing[WHITE]);
  si->blockersForKing[BLACK] = slider_blockers(WHITE, kingSquare[BLACK], si->pinnersForKing[BLACK]);

  // Checking squares aim at the king of the side not to move, so sideToMove has to be up to date
  // before this runs. The blockers above are kept for both kings and do not depend on it.
  const Color them = ~sideToMove;
  set_checking_squares(si->checkSquares, them, kingSquare[them], occupiedBB);
}

// Computes from scratch what do_move keeps step by step, so the two must agree on every formula: a
// key rule changed here has to change in do_move, key_after and board_key_after as well. Material
// and the evaluation sums are not set here.
void Position::set_state(StateInfo* si) const {
  si->checkersBB = attackers_to(~sideToMove, kingSquare[sideToMove]);
  set_check_info(si);
  si->board_key = sideToMove == WHITE ? Zobrist::side : Zobrist::zero;
  for (Square sq = SQ_ZERO; sq < SQ_NB; ++sq)
    if (board[sq] != NO_PIECE) si->board_key += Zobrist::psq[sq][board[sq]];
  si->hand_key = Zobrist::zero;
  for (Color c : {BLACK, WHITE})
    for (Piece pr = PAWN; pr < PIECE_HAND_NB; ++pr) si->hand_key += Key(hand_count(hand[c], pr)) * Zobrist::hand[c][pr];
  si->hand = hand[sideToMove];
}

// ---------------------------------------------------------------- move making

void Position::do_move(Move m, StateInfo& newSt, bool givesCheck) {
  if (sideToMove == BLACK) do_move_impl<BLACK>(m, newSt, givesCheck);
  else do_move_impl<WHITE>(m, newSt, givesCheck);
}

void Position::undo_move(Move m) {
  // do_move has already passed the turn, so the side that made the move is the opposite of
  // sideToMove.
  if (sideToMove == BLACK) undo_move_impl<WHITE>(m);
  else undo_move_impl<BLACK>(m);
}

template <Color Us>
void Position::do_move_impl(Move m, StateInfo& newSt, bool givesCheck) {
  constexpr Color Them = ~Us;
  constexpr int Sign = Us == BLACK ? 1 : -1;  // material is counted from Black's view
  assert(is_ok(m));
  // A separate load and store costs less than an atomic increment, and counts correctly only while
  // a single thread makes moves on this position. Other threads may read the value.
  nodes.store(nodes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  // The checkers below are found with the current check information.
  if (givesCheck) checked_state();

  // Each step writes its results into newSt at once: few values stay live.
  StateInfo* const prev = st;
  // newSt belongs to the caller and is linked into the chain, so it must stay alive until the move
  // is undone. It is not cleared first: each field read later has to be written here or be marked
  // pending.
  newSt.pliesFromNull = prev->pliesFromNull + 1;
  // Counted in plies, two per checking move, so is_repetition() can compare it with a distance in
  // plies: two checks in a row give 4, the shortest cycle. One quiet move resets it. A wrong
  // givesCheck would spoil both this count and the checkers.
  newSt.continuousCheck[Us] = givesCheck ? prev->continuousCheck[Us] + 2 : 0;
  newSt.continuousCheck[Them] = prev->continuousCheck[Them];
  newSt.previous = prev;
  newSt.kppt_sum.mark_not_computed();
  newSt.material = prev->material;
  newSt.hand_key = prev->hand_key;
  st = &newSt;
  ++gamePly;
  sideToMove = Them;

  MovedPieceInfo& mp = newSt.movedPieces;
  const Square to = move_to(m);
  const Bitboard toBB = SquareBB[to];

  if (is_drop(m)) {
    const Piece pr = move_dropped_piece(m);
    const Piece pc = make_piece(Us, pr);
    assert(hand_exists(hand[Us], pr) && board[to] == NO_PIECE);
    // The drop takes the piece from the last filled slot, slot 2 when three are held, so the
    // remaining slots stay contiguous. The lookup has to come before sub_hand lowers the count.
    const PieceNumber n = evalList.piece_no_of_hand(Us, pr, hand_count(hand[Us], pr) - 1);
    mp.count = 1;
    mp.number[0] = n;
    // The old features are saved before put_piece overwrites them; undo_move restores the list
    // from this copy. The reverse index entry of the old feature is not reset, so lookups hold
    // only for squares and slots that are occupied now.
    mp.old_piece[0] = evalList.bona_piece(n);
    const ExtBonaPiece f = board_feature(pc, to);
    evalList.put_piece(n, f);
    mp.new_piece[0] = f;
    board[to] = pc;
    toggle_groups(Us, pr, toBB);
    byColorBB[Us] ^= toBB;
    occupiedBB ^= toBB;
    sub_hand(hand[Us], pr);
    newSt.board_key = (prev->board_key ^ Zobrist::side) + Zobrist::psq[to][pc];
    newSt.hand_key -= Zobrist::hand[Us][pr];
    newSt.capturedPiece = NO_PIECE;
    // A drop vacates no square and so cannot uncover a slider; the dropped piece is the only
    // possible checker.
    newSt.checkersBB = givesCheck ? toBB : ZERO_BB;
    newSt.checkSquares[NO_PIECE] = toBB;  // check information pending, see checked_state()
  } else {
    const Square from = move_from(m);
    const Piece pc = board[from];
    assert(pc != NO_PIECE && color_of(pc) == Us);
    const Piece pt = type_of(pc);
    const Bitboard fromBB = SquareBB[from];
    const Bitboard changed = fromBB | toBB;

    // The moving piece.
    const Piece moved = is_promote(m) ? pc + PIECE_PROMOTE : pc;
    const PieceNumber p = evalList.piece_no_of_board(pc, from);
    mp.number[0] = p;
    mp.old_piece[0] = evalList.bona_piece(p);
    const ExtBonaPiece f = board_feature(moved, to);
    evalList.put_piece(p, f);
    mp.new_piece[0] = f;
    newSt.board_key = (prev->board_key ^ Zobrist::side) + Zobrist::psq[to][moved] - Zobrist::psq[from][pc];
    // A pawn promotion is worth 540 - 90 = 450, subtracted when White moves. Kings do not promote,
    // so the king square needs updating only in the other branch.
    if (is_promote(m)) newSt.material += Sign * ProDiffPieceValue[pc];
    else if (pt == KING) kingSquare[Us] = to;
    toggle_board_move(Us, pt, type_of(moved), fromBB, toBB);

    // The captured piece goes to Us's hand.
    const Piece cap = board[to];
    newSt.capturedPiece = cap;
    if (cap != NO_PIECE) {
      assert(color_of(cap) == Them && type_of(cap) != KING);
      const Piece capPt = type_of(cap);
      const Piece pr = raw_type_of(cap);
      const PieceNumber q = evalList.piece_no_of_board(cap, to);
      mp.count = 2;
      mp.number[1] = q;
      mp.old_piece[1] = evalList.bona_piece(q);
      // The captured piece enters the first free slot, which is the count before add_hand: with
      // one pawn already held, the next goes to slot 1.
      const ExtBonaPiece fc = hand_feature(Us, pr, hand_count(hand[Us], pr));
      evalList.put_piece(q, fc);
      mp.new_piece[1] = fc;
      add_hand(hand[Us], pr);
      toggle_groups(Them, capPt, toBB);
      byColorBB[Them] ^= toBB;
      occupiedBB ^= fromBB;
      newSt.hand_key += Zobrist::hand[Us][pr];
      newSt.board_key -= Zobrist::psq[to][cap];
      // The swing covers both the loss on the board and the gain in hand. A captured promoted pawn
      // counts 540 + 90 = 630, because it enters the hand as a plain pawn.
      newSt.material += Sign * CapturePieceValue[cap];
    } else {
      occupiedBB ^= changed;
      mp.count = 1;
    }
    board[from] = NO_PIECE;
    board[to] = moved;

    newSt.checkersBB = givesCheck ? checkers_after<Us>(prev, moved, from, to) : ZERO_BB;
    newSt.checkSquares[NO_PIECE] = changed;  // check information pending, see checked_state()
  }
  // The record keeps the hand of the side now to move, and is_repetition() compares it between
  // records of the same side. It is read last, after the hands have changed.
  newSt.hand = hand[Them];
}

// Checkers after a checking board move of Us from `from` to `to` (the board already changed).
template <Color Us>
Bitboard Position::checkers_after(const StateInfo* prev, Piece moved, Square from, Square to) const {
  constexpr Color Them = ~Us;
  // Direct check: the target lies among the squares from which the piece, in its form after any
  // promotion, attacks the king. The previous record is used because its squares aim at this king;
  // the new one is still pending.
  Bitboard checkers = prev->checkSquares[type_of(moved)] & SquareBB[to];
  const Square ksq = kingSquare[Them];
  if (prev->blockersForKing[Them].test(from)) {
    const auto dirFrom = Effect8::directions_of(from, ksq);
    // A blocker that moves along its line, toward the king or away from him, still shuts it, so
    // only a change of direction can uncover a check.
    if (dirFrom && dirFrom != Effect8::directions_of(to, ksq)) {
      const int bit = dirFrom & -dirFrom;
      // The opened line is scanned from the king's square with the new occupancy. On a diagonal
      // only bishops and horses count, on a rank only rooks and dragons. On a file rooks and
      // dragons count from both sides, but lances only from the side they can attack from, hence
      // the separate lance term.
      if (bit & Effect8::DIRECTIONS_DIAG) checkers |= bishopEffect(ksq, occupiedBB) & bishop_horse(Us);
      else if (bit & Effect8::DIRECTIONS_RANK) checkers |= rookEffect(ksq, occupiedBB) & rook_dragon(Us);
      else
        checkers |= ((lanceEffect(BLACK, ksq, occupiedBB) | lanceEffect(WHITE, ksq, occupiedBB)) & rook_dragon(Us)) |
                    (lanceEffect(Them, ksq, occupiedBB) & lances(Us));
    }
  }
  return checkers;
}

// Blockers and pinners of K's king after a move that changed the squares `changed`:
// they depend only on the squares of the king's eight lines, so an untouched set of
// lines keeps the previous record's values. A king step always leaves its origin on
// one of the new square's lines.
template <Color K>
void Position::update_pins(const StateInfo* prev, const Bitboard& changed) const {
  const Square ksq = kingSquare[K];
  if (!queenStepEffect(ksq).test(changed)) {
    st->blockersForKing[K] = prev->blockersForKing[K];
    st->pinnersForKing[K] = prev->pinnersForKing[K];
    return;
  }
  const Bitboard snipers = (lances(~K) & lanceStepEffect(K, ksq)) | (bishop_horse(~K) & bishopStepEffect(ksq)) |
                           (rook_dragon(~K) & rookStepEffect(ksq));
  // Both sets must be written even when there is nothing to find, because the new record was not
  // cleared when the move was made.
  if (!snipers) {
    st->blockersForKing[K] = st->pinnersForKing[K] = ZERO_BB;
    return;
  }
  st->blockersForKing[K] = blockers_of_snipers(~K, ksq, snipers, st->pinnersForKing[K]);
}

// Must be given the move that was made last. Keys, material, checkers and pins need no work, as
// the previous record still holds them; only board, bitboards, hands, king square and features are
// turned back.
template <Color Us>
void Position::undo_move_impl(Move m) {
  constexpr Color Them = ~Us;
  assert(is_ok(m));
  const Square to = move_to(m);
  const Bitboard toBB = SquareBB[to];
  // The record still holds the features the move changed: restore them.
  const MovedPieceInfo& mp = st->movedPieces;
  if (is_drop(m)) {
    const Piece pr = move_dropped_piece(m);
    board[to] = NO_PIECE;
    toggle_groups(Us, pr, toBB);
    byColorBB[Us] ^= toBB;
    occupiedBB ^= toBB;
    evalList.put_piece(mp.number[0], mp.old_piece[0]);
    add_hand(hand[Us], pr);
  } else {
    const Square from = move_from(m);
    const Bitboard fromBB = SquareBB[from];
    const Bitboard changed = fromBB | toBB;
    const Piece moved = board[to];
    const Piece movedPt = type_of(moved);
    const Piece pc = is_promote(m) ? moved - PIECE_PROMOTE : moved;
    const Piece pt = type_of(pc);
    // The mover is taken off the target before the captured piece is put back, so the XOR updates
    // of the target square cancel out.
    toggle_board_move(Us, pt, movedPt, fromBB, toBB);
    board[from] = pc;
    if (pt == KING) kingSquare[Us] = from;
    evalList.put_piece(mp.number[0], mp.old_piece[0]);

    const Piece cap = st->capturedPiece;
    if (cap != NO_PIECE) {
      const Piece capPt = type_of(cap);
      // The capture went into the hand as its raw kind, so the raw kind leaves it, while the board
      // gets back the stored code with its promotion.
      sub_hand(hand[Us], raw_type_of(cap));
      board[to] = cap;
      toggle_groups(Them, capPt, toBB);
      byColorBB[Them] ^= toBB;
      occupiedBB ^= fromBB;
      evalList.put_piece(mp.number[1], mp.old_piece[1]);
    } else {
      board[to] = NO_PIECE;
      occupiedBB ^= changed;
    }
  }
  // Comes last: the moved features and the captured piece are read through st until here.
  st = st->previous;
  sideToMove = Us;
  --gamePly;
}

// The template bodies live in this source file, so these instantiations are what other source
// files can link against.
template void Position::do_move_impl<BLACK>(Move, StateInfo&, bool);
template void Position::do_move_impl<WHITE>(Move, StateInfo&, bool);
template void Position::undo_move_impl<BLACK>(Move);
template void Position::undo_move_impl<WHITE>(Move);

void Position::do_null_move(StateInfo& newSt) {
  assert(!in_check());
  // The copy keeps the blockers and pinners: fill them first.
  checked_state();
  // The full copy also carries over the evaluation sums: the pieces have not moved, and
  // KpptSum::sum() takes the side to move as an argument.
  std::memcpy(static_cast<void*>(&newSt), static_cast<const void*>(st), sizeof(StateInfo));
  newSt.previous = st;
  st = &newSt;
  st->board_key ^= Zobrist::side;
  // Zero stops is_repetition() from looking back past the null move. gamePly is not advanced, and
  // undo_null_move() leaves it alone too.
  st->pliesFromNull = 0;
  sideToMove = ~sideToMove;
  // The record's hand is the side to move's; repetition checks compare it.
  st->hand = hand[sideToMove];

  const Color them = ~sideToMove;
  set_checking_squares(st->checkSquares, them, kingSquare[them], occupiedBB);
}

void Position::undo_null_move() {
  st = st->previous;
  sideToMove = ~sideToMove;
}

// Predicts board_key plus hand_key after m without making it, so its arithmetic must stay in step
// with do_move. It reads the board for the moving and captured piece, so m has to belong to this
// position.
Key Position::key_after(Move m) const {
  const Color us = sideToMove;
  const Square to = move_to(m);
  Key boardKey = st->board_key ^ Zobrist::side;
  Key handKey = st->hand_key;
  if (is_drop(m)) {
    const Piece pr = move_dropped_piece(m);
    boardKey += Zobrist::psq[to][make_piece(us, pr)];
    handKey -= Zobrist::hand[us][pr];
  } else {
    const Square from = move_from(m);
    const Piece pc = board[from];
    const Piece moved = is_promote(m) ? pc + PIECE_PROMOTE : pc;
    const Piece cap = board[to];
    if (cap != NO_PIECE) {
      boardKey -= Zobrist::psq[to][cap];
      handKey += Zobrist::hand[us][raw_type_of(cap)];
    }
    boardKey += Zobrist::psq[to][moved] - Zobrist::psq[from][pc];
  }
  return boardKey + handKey;
}

// The same sum without the hands, matching the board_key that is_repetition() compares first.
Key Position::board_key_after(Move m) const {
  const Square to = move_to(m);
  Key boardKey = st->board_key ^ Zobrist::side;
  if (is_drop(m)) return boardKey + Zobrist::psq[to][make_piece(sideToMove, move_dropped_piece(m))];
  const Square from = move_from(m);
  const Piece pc = board[from];
  const Piece moved = is_promote(m) ? pc + PIECE_PROMOTE : pc;
  if (board[to] != NO_PIECE) boardKey -= Zobrist::psq[to][board[to]];
  return boardKey + Zobrist::psq[to][moved] - Zobrist::psq[from][pc];
}

// ---------------------------------------------------------------- attacks and pins

Bitboard Position::attackers_to(Color c, Square sq, const Bitboard& occ) const {
  const Color them = ~c;
  // Silver and gold steps together cover all eight neighbours. Adding the king, horse and dragon
  // set to both terms therefore finds their one-square attacks without a separate table read.
  // `occ` affects only the sliders below; the attacking pieces come from the current bitboards, so
  // a caller can ask what would happen with a square emptied or filled.
  Bitboard b = ((silvers(c) | hdk(c)) & silverEffect(them, sq)) | ((golds(c) | hdk(c)) & goldEffect(them, sq)) |
               (knights(c) & knightEffect(them, sq)) | (pawns(c) & pawnEffect(them, sq));
  // The sliders' tables (8 MB for the rook) are read only for a slider on
  // one of sq's lines.
  const Bitboard bh = bishop_horse(c), rd = rook_dragon(c), l = lances(c);
  if (bh & bishopStepEffect(sq)) b |= bh & bishopEffect(sq, occ);
  if (rd & rookStepEffect(sq)) b |= rd & rookEffect(sq, occ);
  if (l & lanceStepEffect(them, sq)) b |= l & lanceEffect(them, sq, occ);
  return b;
}

Bitboard Position::attackers_to(Square sq, const Bitboard& occ) const {
  // Both colours at once: each slider table is read at most once.
  Bitboard b = ZERO_BB;
  for (const Color c : {BLACK, WHITE}) {
    const Color them = ~c;
    b |= ((silvers(c) | hdk(c)) & silverEffect(them, sq)) | ((golds(c) | hdk(c)) & goldEffect(them, sq)) |
         (knights(c) & knightEffect(them, sq)) | (pawns(c) & pawnEffect(them, sq));
    const Bitboard l = lances(c);
    if (l & lanceStepEffect(them, sq)) b |= l & lanceEffect(them, sq, occ);
  }
  // Bishop and rook lines look the same for both colours, so the pieces are merged and scanned
  // once. Lances depend on colour and stay in the loop.
  const Bitboard bh = bishop_horse(BLACK) | bishop_horse(WHITE), rd = rook_dragon(BLACK) | rook_dragon(WHITE);
  if (bh & bishopStepEffect(sq)) b |= bh & bishopEffect(sq, occ);
  if (rd & rookStepEffect(sq)) b |= rd & rookEffect(sq, occ);
  return b;
}

Bitboard Position::slider_blockers(Color c, Square s, Bitboard& pinners) const {
  const Bitboard snipers = (lances(c) & lanceStepEffect(~c, s)) | (bishop_horse(c) & bishopStepEffect(s)) |
                           (rook_dragon(c) & rookStepEffect(s));
  return blockers_of_snipers(c, s, snipers, pinners);
}

Bitboard Position::blockers_of_snipers(Color c, Square s, Bitboard snipers, Bitboard& pinners) const {
  Bitboard result = ZERO_BB;
  pinners = ZERO_BB;
  while (snipers) {
    const Square sniper = snipers.pop();
    // No piece between means the slider already attacks s, and two or more mean that no single
    // move opens the line; neither adds a blocker. One piece of either colour is a blocker, but
    // its slider is a pinner only if that piece is on the side of s. A rook behind its own lance
    // thus gives a blocker and no pinner.
    const Bitboard b = BetweenBB[s][sniper] & occupiedBB;
    if (b.more_than_one()) continue;
    result |= b;
    if (b & byColorBB[~c]) pinners |= sniper;
  }
  return result;
}

namespace {

// c's pieces alone between ksq and an enemy slider, with occ as the occupancy and
// snipers limited to `allowed`.
Bitboard pinned_with(const Position& pos, Color c, Square ksq, const Bitboard& occ, const Bitboard& allowed) {
  const Color them = ~c;
  Bitboard result = ZERO_BB;
  Bitboard snipers = ((pos.lances(them) & lanceStepEffect(c, ksq)) | (pos.bishop_horse(them) & bishopStepEffect(ksq)) |
                      (pos.rook_dragon(them) & rookStepEffect(ksq))) &
                     allowed;
  while (snipers) {
    const Square sniper = snipers.pop();
    const Bitboard b = BetweenBB[ksq][sniper] & occ;
    // Unlike blockers_of_snipers(), this keeps only c's own pieces, tested against the current
    // piece set even though `occ` may describe a changed board.
    if (b && !b.more_than_one() && (b & pos.pieces(c))) result |= b;
  }
  return result;
}

}  // namespace

Bitboard Position::pinned_pieces(Color c, Square avoid) const {
  const Bitboard avoidBB = Bitboard(avoid);
  // Pins as if `avoid` were empty: it neither shields the king nor counts as a slider, so a piece
  // behind it can now turn out to be pinned.
  return pinned_with(*this, c, kingSquare[c], occupiedBB.and_not(avoidBB), ~avoidBB);
}

Bitboard Position::pinned_pieces(Color c, Square from, Square to) const {
  const Bitboard fromBB = Bitboard(from);
  // The occupancy after a move from `from` to `to`: lines through the origin open and lines
  // through the target close.
  return pinned_with(*this, c, kingSquare[c], occupiedBB.and_not(fromBB) | Bitboard(to), ~fromBB);
}

// ---------------------------------------------------------------- move queries

bool Position::legal_drop(Square to) const {
  const Color us = sideToMove, them = ~us;
  const Bitboard occ = occupiedBB;
  // Unprotected: the king takes the pawn.
  if (!attackers_to(us, to, occ)) return true;

  const Bitboard hd = horse_dragon(them);
  // Pawns and lances are missing on purpose. The pawn stands directly in front of the king, so
  // they could reach it only from his square or through him. The king is left out because the pawn
  // is protected at this point.
  Bitboard capturers = (hd & kingEffect(to)) | (golds(them) & goldEffect(us, to)) |
                       (silvers(them) & silverEffect(us, to)) | (knights(them) & knightEffect(us, to)) |
                       (bishop_horse(them) & bishopEffect(to, occ)) | (rook_dragon(them) & rookEffect(to, occ));
  // A pinned capturer on the file of the pawn stays on its line (the file through the king).
  const Bitboard pinned = checked_state()->blockersForKing[them] & byColorBB[them];
  if (capturers.and_not(pinned) | (capturers & FILE_BB[file_of(to)])) return true;

  const Square ksq = kingSquare[them];
  Bitboard escapes = kingEffect(ksq).and_not(byColorBB[them]).and_not(Bitboard(to));
  // The new pawn may itself shut a line. The king can stay in the occupancy: it is our turn, so no
  // slider of ours was attacking him, and none is hidden behind his square.
  const Bitboard occ2 = occ | to;
  while (escapes) {
    const Square s = escapes.pop();
    if (!attackers_to(us, s, occ2)) return true;
  }
  return false;
}

template <bool All>
bool Position::pseudo_legal(Move m) const {
  const Color us = sideToMove;
  const Square to = move_to(m);
  if (to >= SQ_NB) return false;
  // Ranks counted from the mover's far side: 0 is the last rank.
  const int farRank = us == BLACK ? int(rank_of(to)) : 8 - int(rank_of(to));

  if (is_drop(m)) {
    const Piece pr = move_dropped_piece(m);
    if (pr < PAWN || pr >= KING || is_promote(m)) return false;
    // The upper 16 bits carry the piece code after the move, colour included: 1 for a black pawn,
    // 17 for a white one. A move that belongs to the other side fails here.
    if ((uint32_t(m) >> 16) != uint32_t(make_piece(us, pr))) return false;
    if (board[to] != NO_PIECE || !hand_exists(hand[us], pr)) return false;
    // A dropped piece must be able to move again.
    if (((pr == PAWN || pr == LANCE) && farRank == 0) || (pr == KNIGHT && farRank <= 1)) return false;
    // A drop cannot capture the checker, so it has to land between checker and king. Against a
    // double check or an adjacent checker no such square exists.
    if (in_check()) {
      const Bitboard c = st->checkersBB;
      if (c.more_than_one()) return false;
      if (!BetweenBB[c.lsb()][kingSquare[us]].test(to)) return false;
    }
    if (pr == PAWN) {
      // Promoted pawns are grouped with the golds, so they do not block a second pawn on the file.
      if (pawns(us) & FILE_BB[file_of(to)]) return false;
      // Only a pawn that gives check can mate, so the costly legal_drop() search runs for those
      // drops alone.
      if (!pawnEffect(us, to).test(kingSquare[~us])) return true;
      return legal_drop(to);
    }
    return true;
  }

  const Square from = move_from(m);
  if (from >= SQ_NB) return false;
  const Piece pc = board[from];
  if (pc == NO_PIECE || color_of(pc) != us) return false;
  // Tests reach and blocked lines together; the next test then refuses targets held by the mover's
  // own side.
  if (!effects_from(pc, from, occupiedBB).test(to)) return false;
  if (byColorBB[us].test(to)) return false;

  const Piece pt = type_of(pc);
  if (is_promote(m)) {
    if (pt < PAWN || pt > ROOK) return false;
    if ((uint32_t(m) >> 16) != uint32_t(pc + PIECE_PROMOTE)) return false;
    if (!EnemyField[us].test(from) && !EnemyField[us].test(to)) return false;
  } else {
    if ((uint32_t(m) >> 16) != uint32_t(pc)) return false;
    // A knight must keep a move, whatever the generator setting.
    if (pt == KNIGHT && farRank <= 1) return false;
    // With All, a non-promotion fails only if the piece could never move again. Without it, moves
    // where promotion is normally better are refused too: a black lance going to the second rank
    // has farRank 1 and passes only with All.
    if (All) {
      if ((pt == PAWN || pt == LANCE) && farRank == 0) return false;
    } else {
      if (pt == PAWN && EnemyField[us].test(to)) return false;
      if ((pt == BISHOP || pt == ROOK) && (EnemyField[us].test(from) || EnemyField[us].test(to))) return false;
      if (pt == LANCE && farRank <= 1) return false;
    }
  }

  // King moves skip the check test below, since a king may simply step away; whether the target is
  // attacked is left to legal().
  if (pt == KING) return true;
  if (in_check()) {
    const Bitboard c = st->checkersBB;
    if (c.more_than_one()) return false;
    const Square csq = c.lsb();
    // With a single checker, any other piece must capture it or step in between.
    return to == csq || BetweenBB[csq][kingSquare[us]].test(to);
  }
  return true;
}

template bool Position::pseudo_legal<true>(Move) const;
template bool Position::pseudo_legal<false>(Move) const;

// Rebuilds the upper half from the board: a black pawn, code 1, that promotes gives 9. Nothing is
// validated, and the origin may be empty or hold an enemy piece, so the result still has to pass
// pseudo_legal().
Move Position::move16_to_move(Move m16) const {
  const uint32_t m = uint32_t(m16) & 0xffff;
  if (is_drop(Move(m))) return Move(m + (uint32_t(make_piece(sideToMove, move_dropped_piece(Move(m)))) << 16));
  const Square from = move_from(Move(m));
  if (from >= SQ_NB) return Move(m);
  const Piece pc = is_promote(Move(m)) ? board[from] + PIECE_PROMOTE : board[from];
  return Move(m + (uint32_t(pc) << 16));
}

bool Position::capture_or_pawn_promotion(Move m) const {
  // The low three bits of the promoted code give the raw kind, so 9 and 25 both count as pawns.
  return (is_promote(m) && ((uint32_t(m) >> 16) & 7) == PAWN) || capture(m);
}

RepetitionState Position::is_repetition(int ply) const {
  // The limit keeps the walk inside the records made since the last null move. A repetition takes
  // at least four plies, and steps of two compare only positions with the same side to move.
  const int end = std::min(ply, st->pliesFromNull);
  if (end < 4) return REPETITION_NONE;
  const StateInfo* stp = st->previous->previous;
  for (int i = 4; i <= end; i += 2) {
    stp = stp->previous->previous;
    if (stp->board_key != st->board_key) continue;
    if (stp->hand == st->hand) {
      // Same board and same hand: the side that checked on every one of its moves in the cycle
      // loses. For i = 4 that takes a count of at least 4, two checks. The result is seen from the
      // side to move.
      if (st->continuousCheck[sideToMove] >= i) return REPETITION_LOSE;
      if (st->continuousCheck[~sideToMove] >= i) return REPETITION_WIN;
      return REPETITION_DRAW;
    }
    // The board is the same but the hands differ: if one hand holds at least as much of
    // everything, the position counts as better or worse for the side to move. Otherwise the
    // search goes on to older records.
    if (hand_is_equal_or_superior(st->hand, stp->hand)) return REPETITION_SUPERIOR;
    if (hand_is_equal_or_superior(stp->hand, st->hand)) return REPETITION_INFERIOR;
  }
  return REPETITION_NONE;
}

// Checks occupancy and attacks only; keys, material and features are not compared. If the side not
// to move is in check, the last move left its king under attack.
bool Position::pos_is_ok() const {
  const Color us = sideToMove, them = ~us;
  if (st->checkersBB != attackers_to(them, kingSquare[us])) return false;
  if (attackers_to(us, kingSquare[them])) return false;
  if (byColorBB[BLACK] & byColorBB[WHITE]) return false;
  if ((byColorBB[BLACK] | byColorBB[WHITE]) != occupiedBB) return false;
  if (st->checkersBB & byColorBB[us]) return false;
  return true;
}

Move move_from_usi(const Position& pos, const std::string& str) {
  if (str == "resign") return MOVE_RESIGN;
  if (str == "win") return MOVE_WIN;

  Move m = move_from_usi(str);
  if (m == MOVE_NONE || !is_ok(move_to(m))) return MOVE_NONE;
  if (is_drop(m) ? is_promote(m) : !is_ok(move_from(m))) return MOVE_NONE;

  // The parsed text has no piece code, and pseudo_legal() compares the upper half, so it has to be
  // filled in first. The All variant is used there because a player may decline a promotion the
  // narrower one insists on.
  m = pos.move16_to_move(m);
  // legal() covers the king walking into an attack and a pinned piece
  // leaving its line; a drop that is pseudo-legal is legal.
  if (!pos.pseudo_legal<true>(m) || !pos.legal(m)) return MOVE_NONE;
  return m;
}
