/*
 * Hands out the moves of a node one by one from a stage machine: each constructor picks the entry
 * stage, and next_move() resumes there, generating and scoring a class of moves only when it is
 * reached. The table move, if there is one, is returned before anything is generated, and later
 * stages filter it out. All classes share one buffer; in the main search the losing captures wait
 * at its front while the quiet moves are generated behind them.
 */
#include "move_picker.h"

#include <algorithm>
#include <cassert>

#include "evaluate_material.h"
#include "position.h"
#include "search.h"
#include "thread.h"

namespace {

// Stable descending insertion sort: equal scores keep generation order.
void insertion_sort(ExtMove* begin, ExtMove* end) {
  for (ExtMove* p = begin + 1; p < end; ++p) {
    ExtMove tmp = *p;
    ExtMove* q = p;
    for (; q != begin && (q - 1)->value < tmp.value; --q) *q = *(q - 1);
    *q = tmp;
  }
}

// The same order as insertion_sort in linear time: least significant digit
// first radix passes over the distance below the highest score, each pass
// stable, as many as the spread of the scores needs (two or three for the
// quiet moves of deep nodes). Comparison sorts mispredict a branch on about
// every other comparison here.
void radix_sort_descending(ExtMove* begin, ExtMove* end) {
  constexpr int BITS = 6, BUCKETS = 1 << BITS;
  const int n = int(end - begin);
  // Short lists end here, the empty one included, so the read of begin->value below has an entry.
  if (n <= 16) {
    insertion_sort(begin, end);
    return;
  }
  int32_t hi = begin->value, lo = begin->value;
  for (const ExtMove* p = begin + 1; p < end; ++p) {
    hi = std::max(hi, p->value);
    lo = std::min(lo, p->value);
  }
  // Unsigned subtraction stays defined even when the distance does not fit an int32_t.
  const uint32_t spread = uint32_t(hi) - uint32_t(lo);
  ExtMove buffer[MOVE_LIST_CAPACITY];
  ExtMove *src = begin, *dst = buffer;
  // Six bits per pass: a spread of 4000 takes two passes, 5000 takes three because 5000 >> 12 is
  // still 1, and equal scores take none.
  for (int shift = 0; shift < 32 && (spread >> shift); shift += BITS) {
    int start[BUCKETS] = {};
    for (const ExtMove* p = src; p < src + n; ++p) ++start[((uint32_t(hi) - uint32_t(p->value)) >> shift) % BUCKETS];
    // Turns the counts into the first output index of each bucket: 2, 0, 3 become 0, 2, 2. Bucket
    // 0 holds the smallest distance below hi, which makes the order descending.
    for (int b = 0, sum = 0; b < BUCKETS; ++b) {
      const int c = start[b];
      start[b] = sum;
      sum += c;
    }
    for (const ExtMove* p = src; p < src + n; ++p) dst[start[((uint32_t(hi) - uint32_t(p->value)) >> shift) % BUCKETS]++] = *p;
    std::swap(src, dst);
  }
  // After an odd number of passes the sorted entries lie in the local buffer and must be copied
  // back.
  if (src != begin) std::copy(src, src + n, begin);
}

// Two-ended swap partition: positive scores first. Returns the end of them.
ExtMove* partition_positive(ExtMove* first, ExtMove* last) {
  // Entries before first are positive, those from last on are not. Scores 5, -1, 0, 7 become 5, 7,
  // 0, -1, and the result points at index 2.
  while (true) {
    while (true) {
      if (first == last) return first;
      if (first->value > 0) ++first;
      else break;
    }
    --last;
    while (true) {
      if (first == last) return first;
      if (!(last->value > 0)) --last;
      else break;
    }
    std::swap(*first, *last);
    ++first;
  }
}

// First entry with the highest score is swapped to the front.
Move pick_best(ExtMove* begin, ExtMove* end) {
  // The range must not be empty; callers test cur < endMoves first.
  std::swap(*begin, *std::max_element(begin, end));
  return begin->move;
}

}  // namespace

MovePicker::MovePicker(const Position& p, Move ttm, Depth d, Search::Stack* s) : pos(p), ss(s), depth(d) {
  assert(d > 0);
  const Move prevMove = (ss - 1)->current_move;
  if (is_ok(prevMove)) countermove = pos.this_thread()->counter_moves[move_to(prevMove)][moved_piece_after(prevMove)];
  killers = {ss->killers[0], ss->killers[1]};

  stage = pos.in_check() ? EVASION : MAIN_SEARCH;
  ttMove = ttm && pos.pseudo_legal<false>(ttm) ? ttm : MOVE_NONE;
  // Relies on the enum order: the generating stage directly follows its entry stage, so without a
  // table move the entry stage is skipped.
  stage += (ttMove == MOVE_NONE);
  cur = endMoves = endBadCaptures = moves;
}

MovePicker::MovePicker(const Position& p, Move ttm, Depth d, Square recapSq) : pos(p), depth(d) {
  assert(d <= 0);
  // Check takes precedence over depth, so evasions are tried even below -4.
  if (pos.in_check()) stage = EVASION;
  else if (d >= 0) stage = QSEARCH_WITH_CHECKS;
  else if (d >= -4) stage = QSEARCH_NO_CHECKS;
  else {
    // Far below the horizon only the recaptures are looked at, without the table move.
    stage = QSEARCH_RECAPTURES;
    recaptureSquare = recapSq;
    ttMove = MOVE_NONE;
    cur = endMoves = endBadCaptures = moves;
    // Returns before the stage increment below, which would step over the generation of the
    // recaptures.
    return;
  }
  ttMove = ttm && pos.pseudo_legal<false>(ttm) ? ttm : MOVE_NONE;
  stage += (ttMove == MOVE_NONE);
  cur = endMoves = endBadCaptures = moves;
}

MovePicker::MovePicker(const Position& p, Move ttm, Value th) : pos(p), threshold(th) {
  assert(!pos.in_check());
  stage = PROBCUT;
  // The table move has to pass the same test as the generated captures; with threshold + 1 an
  // exchange worth exactly the threshold fails.
  ttMove = ttm && pos.pseudo_legal<false>(ttm) && !is_drop(ttm) && pos.piece_on(move_to(ttm)) != NO_PIECE &&
                   pos.see_ge(ttm, threshold + 1)
               ? ttm
               : MOVE_NONE;
  stage += (ttMove == MOVE_NONE);
  cur = endMoves = endBadCaptures = moves;
}

template <>
void MovePicker::score<GEN_CAPTURES>() {
  // Iterates from cur to endMoves, so both must be set before scoring. No drops are in this list,
  // hence move_from is a board square.
  for (ExtMove& m : *this)
    m.value = Eval::CapturePieceValue[pos.piece_on(move_to(m))] - LVATable[pos.piece_on(move_from(m)) & 15];
}

template <>
void MovePicker::score<GEN_QUIETS>() {
  const Thread* th = pos.this_thread();
  const Color us = pos.side_to_move();
  // Reads up to four entries below ss, which only the main-search constructor sets. A null table
  // is skipped by quiet_score.
  const FollowupRow* f1 = (ss - 1)->followup_table;
  const FollowupRow* f2 = (ss - 2)->followup_table;
  const FollowupRow* f4 = (ss - 4)->followup_table;
  for (ExtMove& m : *this) m.value = quiet_score(th->history, th->from_to, us, m, f1, f2, f4);
}

template <>
void MovePicker::score<GEN_EVASIONS>() {
  const Thread* th = pos.this_thread();
  const Color us = pos.side_to_move();
  for (ExtMove& m : *this) {
    const Piece captured = is_drop(m) ? NO_PIECE : pos.piece_on(move_to(m));
    // Non-captures get no follow-up scores, because quiescence shares this stage and leaves ss
    // null.
    if (captured != NO_PIECE)
      m.value = Eval::CapturePieceValue[captured] - LVATable[pos.piece_on(move_from(m)) & 15] + EVASION_CAPTURE_BONUS;
    else m.value = th->history[move_to(m)][moved_piece_after(m)] + th->from_to.get(us, m);
  }
}

Move MovePicker::next_move() {
  Move move;
  switch (stage) {
    case MAIN_SEARCH:
    case EVASION:
    case QSEARCH_WITH_CHECKS:
    case QSEARCH_NO_CHECKS:
    case PROBCUT: ++stage; return ttMove;

    case CAPTURES_INIT:
      endBadCaptures = cur = moves;
      endMoves = generate_moves<GEN_CAPTURES_PAWN_PROMO>(pos, cur);
      score<GEN_CAPTURES>();
      ++stage;
      [[fallthrough]];

    case GOOD_CAPTURES:
      while (cur < endMoves) {
        move = pick_best(cur++, endMoves);
        // endBadCaptures advances at most once per consumed entry, so it stays behind cur and
        // overwrites only used slots.
        if (move != ttMove) {
          if (pos.see_ge(move, VALUE_ZERO)) return move;
          // Losing captures are tried after the quiet moves.
          (endBadCaptures++)->move = move;
        }
      }
      ++stage;
      move = killers[0];
      // A killer comes from another position and must be verified here. Captures and pawn
      // promotions are refused because the capture stage covers them.
      if (move != MOVE_NONE && move != ttMove && pos.pseudo_legal<false>(move) && !is_pawn_promotion(move) &&
          (is_drop(move) || pos.piece_on(move_to(move)) == NO_PIECE))
        return move;
      [[fallthrough]];

    case KILLERS:
      ++stage;
      move = killers[1];
      if (move != MOVE_NONE && move != ttMove && pos.pseudo_legal<false>(move) && !is_pawn_promotion(move) &&
          (is_drop(move) || pos.piece_on(move_to(move)) == NO_PIECE))
        return move;
      [[fallthrough]];

    case COUNTERMOVE:
      ++stage;
      move = countermove;
      if (move != MOVE_NONE && move != ttMove && move != killers[0] && move != killers[1] &&
          pos.pseudo_legal<false>(move) && !is_pawn_promotion(move) &&
          (is_drop(move) || pos.piece_on(move_to(move)) == NO_PIECE))
        return move;
      [[fallthrough]];

    case QUIET_INIT:
      cur = endBadCaptures;
      endMoves = generate_moves<GEN_QUIETS_NO_PAWN_PROMO>(pos, cur);
      score<GEN_QUIETS>();
      // Shallow nodes order only the positive scores; the rest follow unsorted.
      if (depth >= 3) radix_sort_descending(cur, endMoves);
      else insertion_sort(cur, partition_positive(cur, endMoves));
      ++stage;
      [[fallthrough]];

    case QUIET:
      while (cur < endMoves) {
        move = (cur++)->move;
        if (move == ttMove || move == killers[0] || move == killers[1] || move == countermove) continue;
        assert(!pos.capture_or_pawn_promotion(move));
        // The check test comes last, so it runs only for moves that would otherwise be skipped.
        if (skipQuiets && move != keep[0] && move != keep[1] && !pos.gives_check(move)) {
          ++skipped;
          continue;
        }
        return move;
      }
      ++stage;
      cur = moves;  // bad captures were stored from the start of the buffer
      [[fallthrough]];

    case BAD_CAPTURES:
      // The stage stays unchanged, so each call returns the next stored capture, in the order they
      // were set aside.
      if (cur < endBadCaptures) return (cur++)->move;
      break;

    case EVASIONS_INIT:
      cur = moves;
      endMoves = generate_moves<GEN_EVASIONS>(pos, cur);
      score<GEN_EVASIONS>();
      ++stage;
      [[fallthrough]];

    case ALL_EVASIONS:
      while (cur < endMoves) {
        move = pick_best(cur++, endMoves);
        if (move != ttMove) return move;
      }
      break;

    case PROBCUT_INIT:
      cur = moves;
      endMoves = generate_moves<GEN_CAPTURES_PAWN_PROMO>(pos, cur);
      score<GEN_CAPTURES>();
      ++stage;
      [[fallthrough]];

    case PROBCUT_CAPTURES:
      while (cur < endMoves) {
        move = pick_best(cur++, endMoves);
        if (move != ttMove && pos.see_ge(move, threshold + 1)) return move;
      }
      break;

    // Both entries share this code; the increment leads each to its own loop stage, which later
    // decides whether quiet checks follow.
    case QCAPTURES_1_INIT:
    case QCAPTURES_2_INIT:
      cur = moves;
      endMoves = generate_moves<GEN_CAPTURES_PAWN_PROMO>(pos, cur);
      score<GEN_CAPTURES>();
      ++stage;
      [[fallthrough]];

    case QCAPTURES_1:
    case QCAPTURES_2:
      while (cur < endMoves) {
        move = pick_best(cur++, endMoves);
        if (move != ttMove) return move;
      }
      if (stage == QCAPTURES_2) break;
      cur = moves;
      endMoves = generate_moves<GEN_QUIET_CHECKS>(pos, cur);
      ++stage;
      [[fallthrough]];

    case QCHECKS:
      while (cur < endMoves) {
        move = (cur++)->move;
        // Pawn promotions were already returned with the captures.
        if (move != ttMove && !is_pawn_promotion(move)) return move;
      }
      break;

    case QSEARCH_RECAPTURES:
      cur = moves;
      endMoves = generate_moves<GEN_RECAPTURES>(pos, cur, recaptureSquare);
      // All these moves share one target square, so only the attacker rank separates them.
      score<GEN_CAPTURES>();
      ++stage;
      [[fallthrough]];

    case QRECAPTURES:
      if (cur < endMoves) return pick_best(cur++, endMoves);
      break;

    case STOP: return MOVE_NONE;

    default: assert(false); break;
  }
  // Further calls after exhaustion return MOVE_NONE without generating again.
  stage = STOP;
  return MOVE_NONE;
}
