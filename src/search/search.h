// Alpha-beta search: the per-ply stack record, root moves, and the entry
// points of the search used by iterative deepening, the think driver and
// the learner.
#pragma once

#include <cstdint>
#include <vector>

#include "move_picker_stats.h"
#include "shogi.h"

struct Position;
struct SearchContext;
struct TranspositionTable;
namespace Book {
struct MemoryBook;
struct ProbeOptions;
}  // namespace Book

namespace Search {

// One record per ply of the search line.
struct Stack {
  Move* pv;            // receives this node's principal variation (PV nodes)
  int ply;             // distance from the root; the root has 1
  Move current_move;   // MOVE_NULL during a null-move search
  Move excluded_move;  // move excluded by the singular-extension search
  Move killers[2];
  Value static_eval;        // VALUE_NONE when in check
  bool skip_early_pruning;  // verification / re-search child: no early pruning
  int move_count;
  FollowupRow* followup_table;  // follow-up row of current_move, or null
};

// Search stack layout of a thread: the root sits at entry 5 and the entries
// 0..7 are zeroed, so the root's predecessor has ply 0 and no moves.
constexpr int STACK_SIZE = 134;
constexpr int STACK_ROOT = 5;

struct RootMove {
  RootMove() = default;
  explicit RootMove(Move m) : pv(1, m) {}

  // Higher score first; used with stable sorts only.
  bool operator<(const RootMove& m) const { return score > m.score; }
  bool operator==(Move m) const { return pv[0] == m; }

  // Append a ponder move to a one-move pv from tt, or the candidate.
  bool extract_ponder_from_tt(Position& pos, const TranspositionTable& tt, Move ponder_candidate);

  Value score = -VALUE_INFINITE;
  Value previous_score = -VALUE_INFINITE;
  std::vector<Move> pv;
};

typedef std::vector<RootMove> RootMoves;

// Fills the reduction and pruning tables at start-up; read-only afterwards.
void init();
// Reset all of ctx's search state before a game: transposition table, every
// thread's statistics and the main thread's previous score.
void clear_search_state(SearchContext& ctx);

// Book step of the think driver. When pos's game ply is within o.book_moves
// and book offers an acceptable move that is one of root_moves,
// swaps that root move to the front, makes its pv [move, reply] when the book
// has a legal reply, and returns true. Otherwise returns false and root_moves
// keep their order. Writes the candidate "info" lines unless silent; prng is
// the search's random generator (the draws advance it).
bool probe_book(Book::MemoryBook& book, const Position& pos, RootMoves& root_moves, const Book::ProbeOptions& o,
                PRNG& prng, bool silent);

enum NodeType { PV, NonPV };

constexpr Depth DEPTH_NONE = -6;

template <NodeType NT>
Value search(Position& pos, Search::Stack* ss, Value alpha, Value beta, Depth depth, bool cutNode);

template <NodeType NT, bool InCheck>
Value qsearch(Position& pos, Search::Stack* ss, Value alpha, Value beta, Depth depth);

// History updates after a cutoff by a quiet move.
void update_stats(const Position& pos, Search::Stack* ss, Move move, Move* quiets, int quietsCnt, int bonus);
void update_cm_stats(Search::Stack* ss, Piece pc, Square s, int bonus);

constexpr int stat_bonus(Depth d) { return d * d + 2 * d - 2; }
static_assert(stat_bonus(1) == 1 && stat_bonus(5) == 33 && stat_bonus(17) == 321, "bonus curve");

// Reduction table [block][improving][depth][move number]. Non-PV nodes read
// block 1, the deeper reductions; PV nodes block 0: a principal-variation
// node decides the score and is searched more fully.
extern int reduction_table[2][2][64][64];
extern int FutilityMoveCounts[2][17];
extern int razor_margin[4];
void init_reduction_tables();

template <NodeType NT>
inline Depth reduction(bool improving, Depth d, int mn) {
  return reduction_table[NT == NonPV][improving][d < 63 ? d : 63][mn < 63 ? mn : 63];
}

constexpr Value futility_margin(Depth d) { return Value(143 * d); }

// Mate scores are stored relative to the node, read back relative to the root.
constexpr Value value_to_tt(Value v, int ply) {
  return v >= VALUE_MATE_IN_MAX_PLY ? v + ply : v <= VALUE_MATED_IN_MAX_PLY ? v - ply : v;
}
constexpr Value value_from_tt(Value v, int ply) {
  return v == VALUE_NONE               ? VALUE_NONE
         : v >= VALUE_MATE_IN_MAX_PLY  ? v - ply
         : v <= VALUE_MATED_IN_MAX_PLY ? v + ply
                                       : v;
}

// Tracks the expected best reply line across searches (main thread only).
struct EasyMoveManager {
  void clear() {
    stable_count = 0;
    expected_key = 0;
    pv[0] = pv[1] = pv[2] = MOVE_NONE;
  }
  Move get(Key key) const { return expected_key == key ? pv[2] : MOVE_NONE; }
  void update(Position& pos, const std::vector<Move>& newPv);

  int32_t stable_count = 0;
  Key expected_key = 0;
  Move pv[3] = {MOVE_NONE, MOVE_NONE, MOVE_NONE};
};

// Periodic time / node check of ctx's search, called from the search's call
// counting.
void check_time(SearchContext& ctx);

}  // namespace Search
