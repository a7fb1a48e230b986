// Principal-variation alpha-beta search and quiescence search, templated on
// node type; history updates; reduction tables.

#include "search.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>

#include "evaluate_kppt.h"
#include "evaluate_material.h"
#include "mate1ply.h"
#include "misc.h"
#include "move_picker.h"
#include "movegen.h"
#include "position.h"
#include "search_context.h"
#include "search_limits.h"
#include "thread.h"
#include "tt.h"

using Search::Stack;

namespace Search {

int reduction_table[2][2][64][64];

// Indexed by the improving flag, then by remaining depth. search() checks depth < 17 before it
// reads an entry.
int FutilityMoveCounts[2][17];
int razor_margin[4];

namespace {

constexpr int FUTILITY_MOVE_COUNTS[2][17] = {
    {2, 3, 5, 7, 11, 16, 21, 28, 35, 42, 51, 60, 70, 80, 91, 103, 116},
    {3, 5, 8, 12, 18, 25, 33, 41, 51, 62, 74, 87, 100, 115, 130, 147, 164},
};
constexpr int RAZOR_MARGIN[4] = {483, 555, 593, 539};

// Caps quietsSearched. Quiet moves beyond the 64th are still searched but get no penalty after a
// cutoff.
constexpr int MAX_QUIETS = 64;

// Margins of the pruning steps, in engine units (a pawn is 90).
constexpr int NULL_MOVE_MARGIN_PER_PLY = 32;  // eval margin per ply beyond depth 6
constexpr int NULL_MOVE_EVAL_PER_PLY = 90;    // eval surplus worth one ply more reduction
constexpr int PROBCUT_MARGIN = 216;
constexpr int IID_MARGIN = 261;
constexpr int SINGULAR_MARGIN_PER_64_PLIES = 200;
constexpr int LMR_FUTILITY_MARGIN = 246;
constexpr int LMR_FUTILITY_MARGIN_PER_PLY = 200;
constexpr int QUIET_SEE_MARGIN = 41;    // times lmrDepth squared
constexpr int CAPTURE_SEE_MARGIN = 51;  // times depth squared
constexpr int QSEARCH_FUTILITY_MARGIN = 145;

// pv = move followed by childPv (which may be null), terminated by MOVE_NONE.
void update_pv(Move* pv, Move move, const Move* childPv) {
  // The destination needs room for the child's line plus two entries, the new move and the
  // terminator, and must not overlap childPv. Each PV frame owns its buffer, so copying upwards
  // keeps to that.
  for (*pv++ = move; childPv && *childPv != MOVE_NONE;) *pv++ = *childPv++;
  *pv = MOVE_NONE;
}

// Move from the table entry completed to its full form (none for an empty slot).
inline Move tt_move(const Position& pos, const TTEntry* tte, bool ttHit) {
  // The entry holds a shortened move, so the position is needed to rebuild it. MovePicker still
  // tests the result for pseudo-legality before handing it out.
  return ttHit && tte->move() != MOVE_NONE ? pos.move16_to_move(tte->move()) : MOVE_NONE;
}

}  // namespace

void init_reduction_tables() {
  // Clears the table first because the loops leave out depth 0, move numbers below 2 and small
  // products, all of which must read as no reduction.
  std::fill(&reduction_table[0][0][0][0], &reduction_table[0][0][0][0] + sizeof(reduction_table) / sizeof(int), 0);
  for (int imp = 0; imp <= 1; ++imp)
    for (int d = 1; d < 64; ++d)
      for (int mc = 2; mc < 64; ++mc) {
        // For d = 8 and mc = 8 the product is about 2.09, so r is 2. Block 1 then gets 3 when not
        // improving and 2 when improving, and block 0 gets 1 in both cases.
        const double x = std::log(double(d)) * std::log(double(mc)) * 0.484375;
        if (x < 0.8) continue;
        const int r = int(std::lround(x));
        // Block 1 is read by non-PV nodes, block 0 by PV nodes.
        reduction_table[1][imp][d][mc] = r + (!imp && r > 1 ? 1 : 0);
        reduction_table[0][imp][d][mc] = std::max(r - 1, 0);
      }
  for (int i = 0; i < 2; ++i)
    for (int d = 0; d < 17; ++d) FutilityMoveCounts[i][d] = FUTILITY_MOVE_COUNTS[i][d];
  for (int d = 0; d < 4; ++d) razor_margin[d] = RAZOR_MARGIN[d];
}

// Adjusts the same rows, one, two and four plies back, that quiet_score reads for ordering. ss is
// the ply at which pc moved to s; callers that rate the previous ply's move pass ss - 1 and so
// reach down to ss - 5. Plies without a real move have a null row and are skipped.
void update_cm_stats(Stack* ss, Piece pc, Square s, int bonus) {
  for (int i : {1, 2, 4})
    if ((ss - i)->followup_table) (ss - i)->followup_table->update(s, pc, bonus);
}

void update_stats(const Position& pos, Stack* ss, Move move, Move* quiets, int quietsCnt, int bonus) {
  // Keeps the two killers distinct: storing the first killer again would copy it into the second
  // slot and lose the other move.
  if (ss->killers[0] != move) {
    ss->killers[1] = ss->killers[0];
    ss->killers[0] = move;
  }

  const Color us = pos.side_to_move();
  Thread* th = pos.this_thread();
  th->from_to.update(us, move, bonus);
  th->history.update(move_to(move), moved_piece_after(move), bonus);
  update_cm_stats(ss, moved_piece_after(move), move_to(move), bonus);

  // A ply has a non-null followup_table only while it is trying a real move, so this test also
  // makes current_move usable as an index.
  if ((ss - 1)->followup_table) {
    const Move prev = (ss - 1)->current_move;
    th->counter_moves[move_to(prev)][moved_piece_after(prev)] = move;
  }

  // The quiet moves tried before the cutoff move are penalised.
  for (int i = 0; i < quietsCnt; ++i) {
    th->from_to.update(us, quiets[i], -bonus);
    th->history.update(move_to(quiets[i]), moved_piece_after(quiets[i]), -bonus);
    update_cm_stats(ss, moved_piece_after(quiets[i]), move_to(quiets[i]), -bonus);
  }
}

template <NodeType NT>
Value search(Position& pos, Stack* ss, Value alpha, Value beta, Depth depth, bool cutNode) {
  constexpr bool PvNode = NT == PV;
  const bool rootNode = PvNode && (ss - 1)->ply == 0;

  assert(-VALUE_INFINITE <= alpha && alpha < beta && beta <= VALUE_INFINITE);
  assert(PvNode || alpha == beta - 1);
  assert(depth >= 1 && depth < MAX_PLY + 1);
  assert(!(PvNode && cutNode));

  Move pv[MAX_PLY + 1], quietsSearched[MAX_QUIETS];
  StateInfo st;
  bool ttHit;
  Move move, bestMove = MOVE_NONE;
  Value eval, value = VALUE_NONE;  // set before every read; the initialiser quiets -Wmaybe-uninitialized
  int moveCount = 0, quietCount = 0;

  Thread* thisThread = pos.this_thread();
  SearchContext& ctx = thisThread->ctx;
  const Color us = pos.side_to_move();
  const bool inCheck = pos.in_check();

  // Step 1. Initialise the node.
  ss->move_count = 0;
  ss->ply = (ss - 1)->ply + 1;
  Value bestValue = -VALUE_INFINITE;
  if (PvNode && thisThread->sel_depth < ss->ply) thisThread->sel_depth = ss->ply;

  // Step 2. Look at the clock only every 4096 node entries.
  if (thisThread->reset_calls.load(std::memory_order_relaxed)) {
    thisThread->reset_calls = false;
    thisThread->calls_count = 1;
  } else if (++thisThread->calls_count > 4096) {
    for (Thread* th : ctx.threads) th->reset_calls = true;
    check_time(ctx);
  }

  // Step 3. Repetitions, stop, game length, mate distance.
  if (!rootNode) {
    const RepetitionState rep = pos.is_repetition(16);
    if (rep != REPETITION_NONE) return value_from_tt(ctx.draw_value_table[rep][us], ss->ply);

    if (ctx.signals.stop.load(std::memory_order_relaxed) || pos.game_ply() > ctx.limits.max_game_ply)
      return ctx.draw_value_table[REPETITION_DRAW][us];

    alpha = std::max(mated_in(ss->ply), alpha);
    beta = std::min(mate_in(ss->ply + 1), beta);
    if (alpha >= beta) return alpha;
  }

  // Step 4. Reset what the children read.
  ss->followup_table = nullptr;
  ss->current_move = MOVE_NONE;
  (ss + 1)->excluded_move = MOVE_NONE;
  (ss + 1)->skip_early_pruning = false;
  (ss + 2)->killers[0] = (ss + 2)->killers[1] = MOVE_NONE;

  // Step 5. Table probe; an excluded move gets its own key.
  const Move excludedMove = ss->excluded_move;
  const Key posKey = pos.key() ^ Key(uint32_t(excludedMove) * 2u);
  TTEntry* tte = ctx.tt.probe(posKey, ttHit);
  const Value ttValue = ttHit ? value_from_tt(tte->value(), ss->ply) : VALUE_NONE;
  Move ttMove = rootNode ? thisThread->root_moves[thisThread->pv_idx].pv[0] : tt_move(pos, tte, ttHit);

  // Step 6. Table cutoff at non-PV nodes.
  if (!PvNode && ttHit && tte->depth() >= depth && ttValue != VALUE_NONE &&
      (ttValue >= beta ? (tte->bound() & BOUND_LOWER) : (tte->bound() & BOUND_UPPER))) {
    if (ttValue >= beta && ttMove) {
      if (!pos.capture_or_pawn_promotion(ttMove)) update_stats(pos, ss, ttMove, nullptr, 0, stat_bonus(depth));

      // A quick refutation of the previous ply's first move.
      if ((ss - 1)->move_count == 1 && !pos.captured_piece()) {
        const Move prev = (ss - 1)->current_move;
        update_cm_stats(ss - 1, moved_piece_after(prev), move_to(prev), -stat_bonus(depth + 1));
      }
    }
    return ttValue;
  }

  // Step 7. Entering-king declaration wins at once.
  {
    const Move m = pos.declaration_win(EnteringKingRule(ctx.limits.entering_king_rule));
    if (m != MOVE_NONE) {
      bestValue = mate_in(ss->ply + 1);
      tte->save(posKey, value_to_tt(bestValue, ss->ply), BOUND_EXACT, MAX_PLY, m, ss->static_eval, ctx.tt.generation());
      return bestValue;
    }
  }

  // Step 8. Static evaluation.
  if (ttHit || rootNode) {
    ss->static_eval = eval = Eval::evaluate(pos);
    if (inCheck) {
      ss->static_eval = eval = VALUE_NONE;
      goto moves_loop;
    }
  } else {
    if (inCheck) {
      // Keeps the evaluation sums of this node current for the children.
      Eval::evaluate(pos);
      ss->static_eval = eval = VALUE_NONE;
      goto moves_loop;
    }
    const Move mate = is_mate_in_1ply(pos);
    if (mate != MOVE_NONE) {
      bestValue = mate_in(ss->ply + 1);
      tte->save(posKey, value_to_tt(bestValue, ss->ply), BOUND_EXACT, MAX_PLY, mate, bestValue, ctx.tt.generation());
      return bestValue;
    }
    ss->static_eval = eval = Eval::evaluate(pos);
  }

  if (!ttHit) tte->save(posKey, VALUE_NONE, BOUND_NONE, DEPTH_NONE, MOVE_NONE, ss->static_eval, ctx.tt.generation());
  else if (ttValue != VALUE_NONE && (tte->bound() & (ttValue > eval ? BOUND_LOWER : BOUND_UPPER))) eval = ttValue;

  // Step 9.
  if (ss->skip_early_pruning) goto moves_loop;

  // Step 10. Razoring.
  if (!PvNode && depth < 4 && !ttMove && eval + razor_margin[depth] <= alpha) {
    if (depth < 2) return qsearch<NonPV, false>(pos, ss, alpha, beta, 0);
    const Value ralpha = alpha - razor_margin[depth];
    const Value v = qsearch<NonPV, false>(pos, ss, ralpha, ralpha + 1, 0);
    if (v <= ralpha) return v;
  }

  // Step 11. Futility pruning of the node.
  if (!rootNode && depth < 10 && eval - futility_margin(depth) >= beta && eval < VALUE_KNOWN_WIN)
    return eval - futility_margin(depth);

  // Step 12. Null move with verification at high depths.
  if (!PvNode && eval >= beta && (ss->static_eval >= beta - NULL_MOVE_MARGIN_PER_PLY * (depth - 6) || depth >= 13)) {
    ss->current_move = MOVE_NULL;
    ss->followup_table = nullptr;

    const Depth R = (823 + 53 * depth) / 256 + std::min(int(eval - beta) / NULL_MOVE_EVAL_PER_PLY, 3);

    prefetch(ctx.tt.first_entry(pos.key_after_null_move()));
    pos.do_null_move(st);
    (ss + 1)->skip_early_pruning = true;
    Value nullValue = depth - R < 1 ? -qsearch<NonPV, false>(pos, ss + 1, -beta, -beta + 1, 0)
                                    : -search<NonPV>(pos, ss + 1, -beta, -beta + 1, depth - R, !cutNode);
    (ss + 1)->skip_early_pruning = false;
    pos.undo_null_move();

    if (nullValue >= beta) {
      // An unproven mate is not returned.
      if (nullValue >= VALUE_MATE_IN_MAX_PLY) nullValue = beta;

      if (depth < 13 && std::abs(int(beta)) < VALUE_KNOWN_WIN) return nullValue;

      ss->skip_early_pruning = true;
      const Value v = depth - R < 1 ? qsearch<NonPV, false>(pos, ss, beta - 1, beta, 0)
                                    : search<NonPV>(pos, ss, beta - 1, beta, depth - R, false);
      ss->skip_early_pruning = false;
      if (v >= beta) return nullValue;
    }
  }

  // Step 13. ProbCut: a good capture that beats beta by a margin at reduced depth.
  if (!PvNode && depth >= 4 && std::abs(int(beta)) < VALUE_MATE_IN_MAX_PLY) {
    const Value rbeta = std::min(beta + PROBCUT_MARGIN, VALUE_INFINITE);
    MovePicker mp(pos, ttMove, rbeta - ss->static_eval);
    while ((move = mp.next_move()) != MOVE_NONE) {
      if (!is_drop(move) && !pos.legal(move)) continue;
      ss->current_move = move;
      ss->followup_table = &thisThread->followup[move_to(move)][moved_piece_after(move)];
      prefetch(ctx.tt.first_entry(pos.key_after(move)));
      pos.do_move(move, st, pos.gives_check(move));
      value = -search<NonPV>(pos, ss + 1, -rbeta, -rbeta + 1, depth - 3, !cutNode);
      pos.undo_move(move);
      if (value >= rbeta) return value;
    }
  }

  // Step 14. Internal iterative deepening.
  if (depth >= 6 && !ttMove && (PvNode || ss->static_eval + IID_MARGIN >= beta)) {
    const Depth d = (3 * depth) / 4 - 2;
    ss->skip_early_pruning = true;
    search<NT>(pos, ss, alpha, beta, d, cutNode);
    ss->skip_early_pruning = false;

    tte = ctx.tt.probe(posKey, ttHit);
    ttMove = tt_move(pos, tte, ttHit);
  }

moves_loop:
  // Step 15. Move loop set-up.
  {
    const FollowupRow* f1 = (ss - 1)->followup_table;
    const FollowupRow* f2 = (ss - 2)->followup_table;
    const FollowupRow* f4 = (ss - 4)->followup_table;

    const bool improving = (ss - 2)->static_eval == VALUE_NONE || ss->static_eval >= (ss - 2)->static_eval;

    const bool singularExtensionNode = !rootNode && depth >= 8 && ttMove != MOVE_NONE && ttValue != VALUE_NONE &&
                                       !excludedMove && (tte->bound() & BOUND_LOWER) && tte->depth() >= depth - 3;

    Eval::ensure_eval_sums(pos);

    MovePicker mp(pos, ttMove, depth, ss);

    // Root moves the picker never yields (non-promotions that "searchmoves"
    // named) follow once it has run dry.
    size_t rootExtra = thisThread->pv_idx;
    auto next_root_extra = [&]() {
      const Search::RootMoves& rms = thisThread->root_moves;
      while (rootExtra < rms.size()) {
        const Move m = rms[rootExtra++].pv[0];
        if (!pos.pseudo_legal<false>(m)) return m;
      }
      return MOVE_NONE;
    };

    // Quiet moves the picker passed over count as moves pruned here.
    auto count_skipped = [&]() {
      if (const int n = mp.take_skipped()) {
        ss->move_count = moveCount += n;
        if (PvNode) (ss + 1)->pv = nullptr;
      }
    };

    // Step 16. Loop over the moves until they run out or one fails high.
    while ((move = mp.next_move()) != MOVE_NONE || (rootNode && (move = next_root_extra()) != MOVE_NONE)) {
      assert(is_ok(move));
      count_skipped();

      if (move == excludedMove) continue;

      // The root searches only the lines from pv_idx on.
      if (rootNode && std::find(thisThread->root_moves.begin() + thisThread->pv_idx, thisThread->root_moves.end(),
                                move) == thisThread->root_moves.end())
        continue;

      ss->move_count = ++moveCount;
      if (PvNode) (ss + 1)->pv = nullptr;

      const bool givesCheck = pos.gives_check(move);
      const bool moveCountPruning = depth < 17 && moveCount >= FutilityMoveCounts[improving][depth];

      // Extensions: safe checks, and the singular table move.
      Depth extension = 0;
      if (!moveCountPruning && givesCheck && pos.see_ge(move, VALUE_ZERO)) extension = 1;
      else if (singularExtensionNode && move == ttMove && (is_drop(move) || pos.legal(move))) {
        const Value rBeta = std::max(Value(ttValue - (SINGULAR_MARGIN_PER_64_PLIES * depth) / 64), -VALUE_MATE);
        ss->excluded_move = move;
        ss->skip_early_pruning = true;
        value = search<NonPV>(pos, ss, rBeta - 1, rBeta, depth / 2, cutNode);
        ss->skip_early_pruning = false;
        ss->excluded_move = MOVE_NONE;
        if (value < rBeta) extension = 1;
      }

      const Depth newDepth = depth - 1 + extension;
      const bool captureOrPawnPromotion = pos.capture_or_pawn_promotion(move);
      const Square to = move_to(move);
      const Piece pc = moved_piece_after(move);

      // Shallow-depth pruning.
      if (!rootNode && bestValue > VALUE_MATED_IN_MAX_PLY) {
        if (!captureOrPawnPromotion && !givesCheck) {
          if (moveCountPruning) {
            // So will every later quiet move that gives no check: the picker passes over them.
            mp.skip_quiets(ttMove, excludedMove);
            continue;
          }

          const int lmrDepth = std::max(newDepth - reduction<NT>(improving, depth, moveCount), 0);

          // Follow-up histories all say this move is bad.
          if (lmrDepth < 9 && (!f1 || (*f1)[to][pc] < 0) && (!f2 || (*f2)[to][pc] < 0) &&
              (!f4 || (*f4)[to][pc] < 0 || (f1 && f2)))
            continue;

          if (lmrDepth <= 12 && !inCheck &&
              ss->static_eval + LMR_FUTILITY_MARGIN + LMR_FUTILITY_MARGIN_PER_PLY * lmrDepth <= alpha)
            continue;

          if (lmrDepth <= 7 && extension == 0 && !pos.see_ge(move, Value(-QUIET_SEE_MARGIN * lmrDepth * lmrDepth)))
            continue;
        } else if (depth <= 6 && !pos.see_ge(move, Value(-CAPTURE_SEE_MARGIN * depth * depth))) continue;
      }

      // Legality is checked late: most pruned moves never need it.
      if (!rootNode && !is_drop(move) && !pos.legal(move)) {
        ss->move_count = --moveCount;
        continue;
      }

      ss->current_move = move;
      ss->followup_table = &thisThread->followup[to][pc];

      // The child's table entry loads while the move is made.
      prefetch(ctx.tt.first_entry(pos.key_after(move)));
      pos.do_move(move, st, givesCheck);

      bool doFullDepthSearch;
      // Late-move reduction.
      if (depth >= 3 && moveCount > 1 && (!captureOrPawnPromotion || moveCountPruning)) {
        Depth r = reduction<NT>(improving, depth, moveCount);

        if (captureOrPawnPromotion) r = std::max(r - 1, 0);
        else {
          if (cutNode) r += 2;
          // Reduce less when the piece moved away from a square where it could be taken.
          else if (!is_drop(move) && type_of(pc) != PAWN &&
                   !pos.see_ge(make_move(to, move_from(move), pos.piece_on(to)), VALUE_ZERO))
            r -= 2;

          const int val = quiet_score(thisThread->history, thisThread->from_to, us, move, f1, f2, f4) - 8000;
          r = std::max(0, r - val / 20000);
        }

        const Depth d = std::max(newDepth - r, 1);
        value = -search<NonPV>(pos, ss + 1, -(alpha + 1), -alpha, d, true);
        doFullDepthSearch = value > alpha && d != newDepth;
      } else doFullDepthSearch = !PvNode || moveCount > 1;

      if (doFullDepthSearch)
        value = newDepth < 1 ? (givesCheck ? -qsearch<NonPV, true>(pos, ss + 1, -(alpha + 1), -alpha, 0)
                                           : -qsearch<NonPV, false>(pos, ss + 1, -(alpha + 1), -alpha, 0))
                             : -search<NonPV>(pos, ss + 1, -(alpha + 1), -alpha, newDepth, !cutNode);

      // Full window for the first move and for any that may enter the PV.
      if (PvNode && (moveCount == 1 || (value > alpha && (rootNode || value < beta)))) {
        (ss + 1)->pv = pv;
        (ss + 1)->pv[0] = MOVE_NONE;
        value = newDepth < 1 ? (givesCheck ? -qsearch<PV, true>(pos, ss + 1, -beta, -alpha, 0)
                                           : -qsearch<PV, false>(pos, ss + 1, -beta, -alpha, 0))
                             : -search<PV>(pos, ss + 1, -beta, -alpha, newDepth, false);
      }

      pos.undo_move(move);

      if (ctx.signals.stop.load(std::memory_order_relaxed)) return VALUE_ZERO;

      if (rootNode) {
        Search::RootMove& rm = *std::find(thisThread->root_moves.begin(), thisThread->root_moves.end(), move);
        if (moveCount == 1 || value > alpha) {
          rm.score = value;
          rm.pv.resize(1);
          for (const Move* m = (ss + 1)->pv; m && *m != MOVE_NONE; ++m) rm.pv.push_back(*m);
          if (moveCount > 1 && thisThread == ctx.threads.main()) ++ctx.threads.main()->best_move_changes;
        } else
          // Unsearched-equivalent: keeps the stable sort order behind real scores.
          rm.score = -VALUE_INFINITE;
      }

      if (value > bestValue) {
        bestValue = value;
        if (value > alpha) {
          if (PvNode && thisThread == ctx.threads.main()) {
            const Move easy = ctx.easy_move.get(pos.key());
            if (easy != MOVE_NONE && (move != easy || moveCount > 1)) ctx.easy_move.clear();
          }

          bestMove = move;

          if (PvNode && !rootNode) update_pv(ss->pv, move, (ss + 1)->pv);

          if (PvNode && value < beta) alpha = value;
          else {
            assert(value >= beta);
            break;
          }
        }
      }

      if (move != bestMove && !captureOrPawnPromotion && quietCount < MAX_QUIETS) quietsSearched[quietCount++] = move;
    }
    count_skipped();
  }

  // Step 17. No legal move is a loss (there is no stalemate); history updates.
  if (!moveCount) bestValue = excludedMove ? alpha : mated_in(ss->ply);
  else if (bestMove) {
    if (!pos.capture_or_pawn_promotion(bestMove))
      update_stats(pos, ss, bestMove, quietsSearched, quietCount, stat_bonus(depth));

    if ((ss - 1)->move_count == 1 && !pos.captured_piece()) {
      const Move prev = (ss - 1)->current_move;
      update_cm_stats(ss - 1, moved_piece_after(prev), move_to(prev), -stat_bonus(depth + 1));
    }
  } else if (depth >= 3 && !pos.captured_piece() && is_ok((ss - 1)->current_move)) {
    // A quiet previous move that nothing here refuted.
    const Move prev = (ss - 1)->current_move;
    update_cm_stats(ss - 1, moved_piece_after(prev), move_to(prev), stat_bonus(depth));
  }

  // Step 18.
  tte->save(posKey, value_to_tt(bestValue, ss->ply),
            bestValue >= beta    ? BOUND_LOWER
            : PvNode && bestMove ? BOUND_EXACT
                                 : BOUND_UPPER,
            depth, bestMove, ss->static_eval, ctx.tt.generation());

  return bestValue;
}

template <NodeType NT, bool InCheck>
Value qsearch(Position& pos, Stack* ss, Value alpha, Value beta, Depth depth) {
  constexpr bool PvNode = NT == PV;

  assert(InCheck == pos.in_check());
  assert(-VALUE_INFINITE <= alpha && alpha < beta && beta <= VALUE_INFINITE);
  assert(PvNode || alpha == beta - 1);
  assert(depth <= 0);

  Move pv[MAX_PLY + 1];
  StateInfo st;
  bool ttHit;
  Move move, bestMove = MOVE_NONE;
  Value bestValue, value, futilityBase;
  const Value oldAlpha = alpha;
  SearchContext& ctx = pos.this_thread()->ctx;

  // Step 1.
  ss->current_move = MOVE_NONE;
  ss->ply = (ss - 1)->ply + 1;
  if (PvNode) {
    // The child's pointer to this frame's buffer is only read while this call runs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
    (ss + 1)->pv = pv;
#pragma GCC diagnostic pop
    ss->pv[0] = MOVE_NONE;
  }

  // Step 2.
  if (pos.game_ply() > ctx.limits.max_game_ply) return ctx.draw_value_table[REPETITION_DRAW][pos.side_to_move()];

  // Step 3. Entries of checks-generating depth and of captures-only depth are told apart.
  const Depth ttDepth = InCheck || depth >= 0 ? 0 : -1;
  const Key posKey = pos.key();
  Thread* const th = pos.this_thread();
  TTEntry* tte = th->bypass_tt ? (ttHit = false, &th->scratch_tt_entry) : ctx.tt.probe(posKey, ttHit);
  const Move ttMove = tt_move(pos, tte, ttHit);
  const Value ttValue = ttHit ? value_from_tt(tte->value(), ss->ply) : VALUE_NONE;

  // Step 4.
  if (!PvNode && ttHit && tte->depth() >= ttDepth && ttValue != VALUE_NONE &&
      (ttValue >= beta ? (tte->bound() & BOUND_LOWER) : (tte->bound() & BOUND_UPPER)))
    return ttValue;

  if (!InCheck) {
    // Step 5. A mate in one needs no further look, and nothing is stored.
    if (is_mate_in_1ply(pos) != MOVE_NONE) return mate_in(ss->ply + 1);

    if (ttHit) {
      ss->static_eval = bestValue = tte->eval();
      if (bestValue == VALUE_NONE) ss->static_eval = bestValue = Eval::evaluate(pos);
    } else ss->static_eval = bestValue = Eval::evaluate(pos);

    if (ttValue != VALUE_NONE && (tte->bound() & (ttValue > bestValue ? BOUND_LOWER : BOUND_UPPER)))
      bestValue = ttValue;

    // Stand pat.
    if (bestValue >= beta) {
      if (!ttHit)
        tte->save(posKey, value_to_tt(bestValue, ss->ply), BOUND_LOWER, DEPTH_NONE, MOVE_NONE, ss->static_eval,
                  ctx.tt.generation());
      return bestValue;
    }

    if (PvNode && bestValue > alpha) alpha = bestValue;

    futilityBase = bestValue + QSEARCH_FUTILITY_MARGIN;
  } else {
    // Step 6.
    ss->static_eval = VALUE_NONE;
    bestValue = futilityBase = -VALUE_INFINITE;
  }

  // Step 7.
  MovePicker mp(pos, ttMove, depth, move_to((ss - 1)->current_move));
  Eval::ensure_eval_sums(pos);

  // Step 8.
  while ((move = mp.next_move()) != MOVE_NONE) {
    const bool givesCheck = pos.gives_check(move);

    // Futility: even winning the piece does not reach alpha.
    if (!InCheck && !givesCheck && futilityBase > -VALUE_KNOWN_WIN) {
      const Value futilityValue = futilityBase + Eval::CapturePieceValue[pos.piece_on(move_to(move))] +
                                  (is_promote(move) ? int(Eval::ProDiffPieceValue[pos.piece_on(move_from(move))]) : 0);

      if (futilityValue <= alpha) {
        bestValue = std::max(bestValue, futilityValue);
        continue;
      }
      if (futilityBase <= alpha && !pos.see_ge(move, Value(1))) {
        bestValue = std::max(bestValue, futilityBase);
        continue;
      }
    }

    // Losing exchanges are skipped; in check only once a non-mated line exists,
    // and only for evasions that capture nothing.
    const bool evasionPrunable = InCheck && bestValue > VALUE_MATED_IN_MAX_PLY && !pos.capture(move);
    if ((!InCheck || evasionPrunable) && !is_pawn_promotion(move) && !pos.see_ge(move, VALUE_ZERO)) continue;

    if (!is_drop(move) && !pos.legal(move)) continue;

    ss->current_move = move;
    prefetch(ctx.tt.first_entry(pos.key_after(move)));
    pos.do_move(move, st, givesCheck);
    value = givesCheck ? -qsearch<NT, true>(pos, ss + 1, -beta, -alpha, depth - 1)
                       : -qsearch<NT, false>(pos, ss + 1, -beta, -alpha, depth - 1);
    pos.undo_move(move);

    if (value > bestValue) {
      bestValue = value;
      if (value > alpha) {
        if (PvNode) update_pv(ss->pv, move, (ss + 1)->pv);

        if (value >= beta) {
          tte->save(posKey, value_to_tt(value, ss->ply), BOUND_LOWER, ttDepth, move, ss->static_eval,
                    ctx.tt.generation());
          return value;
        }
        if (PvNode) {
          alpha = value;
          bestMove = move;
        }
      }
    }
  }

  // Step 9. Checkmated: nothing is stored.
  if (InCheck && bestValue == -VALUE_INFINITE) return mated_in(ss->ply);

  // Step 10.
  tte->save(posKey, value_to_tt(bestValue, ss->ply), PvNode && bestValue > oldAlpha ? BOUND_EXACT : BOUND_UPPER,
            ttDepth, bestMove, ss->static_eval, ctx.tt.generation());

  return bestValue;
}

// The learner and the tests call these directly.
template Value search<PV>(Position&, Stack*, Value, Value, Depth, bool);
// The template bodies live in this source file, so other files can link only against the
// combinations instantiated here.
template Value search<NonPV>(Position&, Stack*, Value, Value, Depth, bool);
template Value qsearch<PV, false>(Position&, Stack*, Value, Value, Depth);
template Value qsearch<PV, true>(Position&, Stack*, Value, Value, Depth);
template Value qsearch<NonPV, false>(Position&, Stack*, Value, Value, Depth);
template Value qsearch<NonPV, true>(Position&, Stack*, Value, Value, Depth);

}  // namespace Search

void Search::init() {
  // The tables only depend on constants; clear() refills them before a game.
  init_reduction_tables();
}
