// Depth-first proof-number search. OR nodes are the attacker's (checks only),
// AND nodes the defender's (evasions). A position met again on the line is no
// mate (a mate never needs a cycle; endless checks are no mate). Disproofs
// that rest on such repetitions carry the repeated positions with them and
// count only where those stand above the node again; one that rests on more
// of them than an entry holds, or on the ply limit, is kept by the caller for
// the current visit only. Proofs hold everywhere.
#include "mate_dfpn.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>

#include "mate1ply.h"
#include "mate_n_ply.h"
#include "movegen.h"

namespace MateDfpn {

// ---- table

void Table::resize(size_t mb) {
  mb = std::max<size_t>(mb, 1);
  if (mb == mb_ && !entries_.empty()) return;
  // Any cluster count: the index scales the key's high half to it.
  clusters_ = std::max<size_t>(1, mb * 1024 * 1024 / (CLUSTER * (sizeof(Entry) + sizeof(Key) + sizeof(uint32_t))));
  entries_.assign(clusters_ * CLUSTER, Entry{});
  keys_.assign(clusters_ * CLUSTER, 0);
  works_.assign(clusters_ * CLUSTER, 0);
  mb_ = mb;
}

void Table::clear() {
  std::fill(entries_.begin(), entries_.end(), Entry{});
  std::fill(keys_.begin(), keys_.end(), 0);
  std::fill(works_.begin(), works_.end(), 0);
}

const Entry* Table::probe(Key board, Hand hand) const {
  const size_t first = first_of(board);
  const Entry* c = &entries_[first];
  const Key* k = &keys_[first];
  const Entry *exact = nullptr, *dominating = nullptr;
  for (size_t i = 0; i < CLUSTER; ++i) {
    if (k[i] != board) continue;
    const Entry& e = c[i];
    if ((e.pn | e.dn) == 0) continue;
    if (e.hand == hand) exact = &e;
    else if (!dominating && ((e.pn == 0 && hand_is_equal_or_superior(hand, e.hand)) ||
                             (e.dn == 0 && hand_is_equal_or_superior(e.hand, hand))))
      dominating = &e;
  }
  if (exact && (exact->pn == 0 || exact->dn == 0)) return exact;
  return dominating ? dominating : exact;
}

Table::Probe Table::probe_all(Key board, Hand hand) const {
  const size_t first = first_of(board);
  const Entry* c = &entries_[first];
  const Key* k = &keys_[first];
  Probe r;
  for (size_t i = 0; i < CLUSTER; ++i) {
    if (k[i] != board) continue;
    const Entry& e = c[i];
    if ((e.pn | e.dn) == 0) continue;
    if (e.hand == hand) r.exact = &e;
    // The shortest proof, the disproof resting on fewest repetitions.
    if (e.pn == 0 && hand_is_equal_or_superior(hand, e.hand)) {
      if (!r.proof || e.len < r.proof->len) r.proof = &e;
    } else if (e.dn == 0 && hand_is_equal_or_superior(e.hand, hand)) {
      if (!r.disproof || e.ndeps < r.disproof->ndeps) r.disproof = &e;
    }
  }
  return r;
}

Entry* Table::store(Key board, Hand hand, Hand actual, uint32_t work) {
  const size_t first = first_of(board);
  Entry* c = &entries_[first];
  Key* k = &keys_[first];
  uint32_t* w = &works_[first];
  size_t victim = CLUSTER;
  for (size_t i = 0; i < CLUSTER; ++i)
    if (k[i] == board && c[i].hand == hand) victim = i;
  for (size_t i = 0; i < CLUSTER && victim == CLUSTER; ++i)
    if (k[i] == board && c[i].hand == actual && c[i].pn != 0 && c[i].dn != 0) victim = i;
  // Else an empty slot (key 0), else the entry that cost least to find.
  if (victim == CLUSTER) {
    victim = 0;
    for (size_t i = 0; i < CLUSTER && k[victim] != 0; ++i)
      if (k[i] == 0 || w[i] < w[victim]) victim = i;
  }
  k[victim] = board;
  w[victim] = work;
  return &c[victim];
}

namespace {

constexpr uint32_t INF = 0x3fffffff;
// The repetitions (and the ply limit) that a disproof rests on.
struct Deps {
  uint8_t n = 0;
  bool overflow = false;  // more positions than fit
  bool limit = false;     // the ply limit cut a line
  Key k[MAX_DEPS] = {};

  bool clean() const { return n == 0 && !overflow && !limit; }
  bool storable() const { return !overflow && !limit; }
  void add(Key key) {
    for (int i = 0; i < n; ++i)
      if (k[i] == key) return;
    if (n == MAX_DEPS) overflow = true;
    else k[n++] = key;
  }
  void merge(const Deps& o) {
    overflow |= o.overflow;
    limit |= o.limit;
    for (int i = 0; i < o.n; ++i) add(o.k[i]);
  }
  void remove(Key key) {
    for (int i = 0; i < n; ++i)
      if (k[i] == key) {
        k[i] = k[--n];
        return;
      }
  }
  // Only lines that repeat or cut above it, and not which: at the root none are left.
  bool only_repetitions() const { return !limit; }
};

uint32_t add(uint32_t a, uint32_t b) {
  if (a >= INF || b >= INF) return INF;
  return std::min<uint32_t>(a + b, INF - 1);
}

struct Value {
  uint32_t pn, dn;
  uint16_t len;         // proofs: plies to mate
  Deps deps;            // disproofs
  Hand ph = HAND_ZERO;  // proofs: the least attacker's hand the proof needs
};

// ---- proof hands: a proof holds wherever the attacker holds at least the
// pieces it drops, and, of every kind the defender has none of in hand, all
// that the attacker holds (with fewer of it the defender could drop one).

Hand hand_max(Hand a, Hand b) {
  Hand r = HAND_ZERO;
  for (Piece k = PAWN; k <= GOLD; ++k) add_hand(r, k, std::max(hand_count(a, k), hand_count(b, k)));
  return r;
}

// What the defender lacking a kind adds to a proof at its node.
Hand with_defender_blanks(Hand ph, Hand attacker, Hand defender) {
  for (Piece k = PAWN; k <= GOLD; ++k)
    if (!hand_exists(defender, k) && hand_count(ph, k) < hand_count(attacker, k))
      add_hand(ph, k, hand_count(attacker, k) - hand_count(ph, k));
  return ph;
}

// The proof hand before the attacker's move m, from the one after it.
Hand before_check(const Position& pos, Move m, Hand ph) {
  if (is_drop(m)) add_hand(ph, move_dropped_piece(m));
  else if (pos.capture(m)) {
    const Piece k = raw_type_of(pos.piece_on(move_to(m)));
    if (hand_exists(ph, k)) sub_hand(ph, k);
  }
  return ph;
}

struct Child {
  Move move;
  Key key;    // the whole position key (repetitions)
  Key board;  // the table's key
  Hand hand;  // the attacker's hand
  uint32_t pn, dn;
  uint16_t len;
  Deps deps;
  bool local;  // a disproof not in the table, valid for this visit only
  bool known;  // the table holds an entry that decides or numbers it
  Hand ph;     // proofs: the proof hand
};

template <MOVE_GEN_TYPE T>
ExtMove* legal_moves(const Position& pos, ExtMove* first, bool checks_only) {
  ExtMove* last = generate_moves<T>(pos, first);
  ExtMove* out = first;
  for (ExtMove* p = first; p != last; ++p)
    if (pos.legal(p->move) && (!checks_only || pos.gives_check(p->move))) *out++ = *p;
  return out;
}

// The attacker's checks (evasions that check when in check) or the defender's evasions.
ExtMove* node_moves(const Position& pos, ExtMove* first, bool or_node) {
  if (!or_node || pos.in_check()) return legal_moves<GEN_EVASIONS_ALL>(pos, first, or_node);
  return legal_moves<GEN_CHECKS_ALL>(pos, first, false);
}

class Solver {
 public:
  Solver(Position& pos, Table& table, const Limits& limits)
      : pos_(pos),
        table_(table),
        limits_(limits),
        states_(size_t(limits.max_ply) + 2),
        path_(states_.size()),
        children_(states_.size()),
        moves_(MOVE_LIST_CAPACITY) {}

  Result run() {
    Result r;
    Value v{1, 1, 0, {}};
    while (!stopped_ && v.pn != 0 && v.dn != 0) v = mid(0, INF, INF);
    if (v.pn == 0) {
      if (extract(r.line) && verify_line(pos_, r.line)) {
        r.outcome = Outcome::Mate;
        if (limits_.longest_line) lengthen(r.line);
      } else r.line.clear();
    } else if (v.dn == 0) r.outcome = v.deps.only_repetitions() ? Outcome::NoMate : Outcome::NoMateWithinLimit;
    r.nodes = nodes_;
    return r;
  }

  std::vector<Move> refine(std::vector<Move> line) {
    if (verify_line(pos_, line)) lengthen(line);
    return line;
  }

 private:
  void poll() {
    if (++nodes_ >= node_cap_) capped_ = true;
    if (nodes_ % 1024 != 0) return;
    if (interrupted() || (limits_.max_nodes && nodes_ >= limits_.max_nodes)) stopped_ = true;
  }

  // A stop request or the deadline.
  bool interrupted() const {
    return (limits_.stop && limits_.stop->load(std::memory_order_relaxed)) ||
           std::chrono::steady_clock::now() >= limits_.deadline;
  }

  bool repeats(int ply, Key key) const {
    for (int a = ply - 2; a >= 0; a -= 2)
      if (path_[size_t(a)] == key) return true;
    return false;
  }
  // Every position the disproof rests on stands above ply on the line.
  bool above(int ply, const Entry& e) const {
    for (uint32_t i = 0; i < e.ndeps; ++i) {
      bool found = false;
      for (int a = ply - 1; a >= 0 && !found; --a) found = path_[size_t(a)] == e.deps[i];
      if (!found) return false;
    }
    return true;
  }

  // A proof is stored under its proof hand, in place of the node's own entry.
  void store(Key board, Hand hand, const Value& v, Move move, int ply, uint64_t work) {
    const Hand key_hand = v.pn == 0 ? v.ph : hand;
    assert(hand_is_equal_or_superior(hand, key_hand));
    Entry* e = table_.store(board, key_hand, hand, uint32_t(std::min<uint64_t>(work, UINT32_MAX)));
    e->key = board;
    e->hand = key_hand;
    e->pn = v.pn;
    e->dn = v.dn;
    e->move = move;
    e->len = v.len;
    e->depth = uint16_t(ply);
    e->work = uint32_t(std::min<uint64_t>(work, UINT32_MAX));
    e->ndeps = v.dn == 0 ? v.deps.n : 0;
    for (int i = 0; i < MAX_DEPS; ++i) e->deps[i] = i < int(e->ndeps) ? v.deps.k[i] : 0;
  }

  // A child as the table knows it, or as the cheap tests at the leaves find it.
  // Looking again (fresh = false), a child known not to repeat is not tested again.
  void look_up(Child& c, int child_ply, bool fresh = true) {
    c.deps = Deps{};
    if (fresh && repeats(child_ply, c.key)) {
      c.pn = INF;
      c.dn = 0;
      c.deps.add(c.key);
      c.local = true;
      return;
    }
    // A proof with less in hand, else a disproof (with more in hand) that
    // holds on this line, else the entry's own numbers.
    const Table::Probe pr = table_.probe_all(c.board, c.hand);
    c.known = pr.exact || pr.proof || pr.disproof;
    const Entry* e = pr.proof;
    if (!e && pr.disproof && above(child_ply, *pr.disproof)) e = pr.disproof;
    if (!e && pr.exact && pr.exact->dn != 0) e = pr.exact;
    if (e) {
      c.pn = e->pn;
      c.dn = e->dn;
      c.len = e->len;
      c.ph = e->hand;
      for (uint32_t i = 0; i < e->ndeps; ++i) c.deps.add(e->deps[i]);
      // A proof too long for what is left of the ply limit says nothing of a
      // shorter one: the child is searched again, from its own numbers.
      if (c.pn == 0 && child_ply + c.len > limits_.max_ply) {
        const bool numbered = pr.exact && pr.exact->pn != 0 && pr.exact->dn != 0;
        c.pn = numbered ? pr.exact->pn : 1;
        c.dn = numbered ? pr.exact->dn : 1;
        c.len = 0;
        c.deps = Deps{};
      }
      return;
    }
    c.pn = c.dn = 1;
    c.len = 0;
  }

  // Stopped for good, or only for the current budget of line refinement.
  bool halted() const { return stopped_ || capped_; }

  Value mid(int ply, uint32_t thpn, uint32_t thdn) {
    poll();
    if (halted()) return Value{1, 1, 0, {}};
    const bool or_node = (ply & 1) == 0;
    const Key key = pos_.key();
    const Key board = pos_.board_key();
    const Hand hand = pos_.hand_of(attacker_);
    path_[size_t(ply)] = key;
    const uint64_t nodes_before = nodes_;

    if (or_node) {
      if (ply + 1 > limits_.max_ply) {
        Value v{INF, 0, 0, {}};
        v.deps.limit = true;
        return v;
      }
      if (!pos_.in_check()) {
        const Move m16 = is_mate_in_1ply(pos_);
        if (m16 != MOVE_NONE) {
          const Move m = pos_.move16_to_move(m16);
          const Value v{0, INF, 1, {}, mate_in_one_hand(m)};
          store(board, hand, v, m, ply, 1);
          return v;
        }
        // The short mate search on a first visit: its mate stands for the
        // node; the line is searched out again when it is extracted.
        if (ply + 3 <= limits_.max_ply && !table_.probe(board, hand)) {
          const Move m3 = weak_mate_n_ply(pos_, 3);
          if (m3 != MOVE_NONE) {
            const Value v{0, INF, 3, {}, hand};
            store(board, hand, v, pos_.move16_to_move(m3), ply, 1);
            return v;
          }
        }
      }
    }

    const Square ksq = pos_.king_square(~attacker_);
    ExtMove* mlist = moves_.data();
    ExtMove* last = node_moves(pos_, mlist, or_node);
    if (last == mlist) {
      // The attacker has no check (no mate), or the defender no reply (mated).
      const Value v = or_node ? Value{INF, 0, 0, {}}
                              : Value{0, INF, 0, {}, with_defender_blanks(HAND_ZERO, hand, pos_.hand_of(~attacker_))};
      store(board, hand, v, MOVE_NONE, ply, 1);
      return v;
    }

    std::vector<Child>& ch = children_[size_t(ply)];
    ch.clear();
    for (ExtMove* p = mlist; p != last; ++p) {
      ch.push_back(Child{p->move,
                         pos_.key_after(p->move),
                         pos_.board_key_after(p->move),
                         hand_after(p->move),
                         1,
                         1,
                         0,
                         {},
                         false,
                         false,
                         HAND_ZERO});
      table_.prefetch(ch.back().board);
    }
    for (Child& c : ch) look_up(c, ply + 1);
    if (!or_node) {
      // Drops on one square side by side: their proofs share most of the tree.
      // Board moves first, then the drops by square, the weakest piece first.
      const auto order = [](const Child& c) {
        return is_drop(c.move) ? int(move_to(c.move)) * 16 + int(move_dropped_piece(c.move)) : -1;
      };
      std::stable_sort(ch.begin(), ch.end(), [&](const Child& a, const Child& b) { return order(a) < order(b); });
      expand_replies(ply, ch);
    } else expand_checks(ply, ch);

    Value v{1, 1, 0, {}};
    size_t best = 0;
    while (true) {
      // Summarise the children.
      uint32_t min_pn = INF, min_dn = INF, sum_pn = 0, sum_dn = 0, second = INF;
      size_t arg = 0;
      // The defender's drops on one square are expanded one after another:
      // a later one counts only once those before it are proved. Drops away
      // from the king mostly fall to the checker and lead to like positions:
      // together they count as the hardest and half the rest.
      uint32_t group_pn = 0;
      bool group_open = false;
      uint32_t far_max = 0, far_sum = 0;
      Square group_sq = SQ_NB;
      const auto close_group = [&]() {
        if (group_sq == SQ_NB || kingEffect(ksq).test(group_sq)) sum_pn = add(sum_pn, group_pn);
        else {
          far_max = std::max(far_max, group_pn);
          far_sum = add(far_sum, group_pn);
        }
      };
      for (size_t i = 0; i < ch.size(); ++i) {
        const Child& c = ch[i];
        if (!or_node && is_drop(c.move)) {
          const bool same = i > 0 && is_drop(ch[i - 1].move) && move_to(ch[i - 1].move) == move_to(c.move);
          if (!same) {
            close_group();
            group_sq = move_to(c.move);
            group_pn = 0;
            group_open = false;
          }
          if (group_open) continue;
          if (c.pn != 0) group_open = true;
          group_pn = c.pn;
        } else sum_pn = add(sum_pn, c.pn);
        sum_dn = add(sum_dn, c.dn);
        const uint32_t key_num = or_node ? c.pn : c.dn;
        if (key_num < (or_node ? min_pn : min_dn)) {
          second = or_node ? min_pn : min_dn;
          (or_node ? min_pn : min_dn) = key_num;
          arg = i;
        } else if (key_num < second) second = key_num;
        if (!or_node) min_pn = std::min(min_pn, c.pn);
        else min_dn = std::min(min_dn, c.dn);
      }
      close_group();
      if (far_sum) sum_pn = add(sum_pn, far_sum >= INF ? INF : far_max + (far_sum - far_max) / 2);
      best = arg;
      v.pn = or_node ? min_pn : sum_pn;
      v.dn = or_node ? sum_dn : min_dn;
      if (v.pn >= thpn || v.dn >= thdn || halted()) break;

      Child& c = ch[best];
      uint32_t cthpn, cthdn;
      if (or_node) {
        cthpn = std::min(thpn, widened(second));
        cthdn = thdn >= INF ? INF : thdn - v.dn + c.dn;
      } else {
        cthdn = std::min(thdn, widened(second));
        cthpn = thpn >= INF ? INF : thpn - v.pn + c.pn;
      }
      pos_.do_move(c.move, states_[size_t(ply) + 1]);
      assert(pos_.key() == c.key);
      assert(pos_.board_key() == c.board && pos_.hand_of(attacker_) == c.hand);
      const Value cv = mid(ply + 1, cthpn, cthdn);
      pos_.undo_move(c.move);
      c.pn = cv.pn;
      c.dn = cv.dn;
      c.len = cv.len;
      c.ph = cv.ph;
      c.deps = cv.deps;
      c.local = cv.dn == 0 && !cv.deps.storable();
      // Transpositions may have settled siblings meanwhile.
      for (const Child& o : ch)
        if (!o.local && o.pn != 0 && o.dn != 0) table_.prefetch(o.board);
      for (Child& o : ch)
        if (!o.local && o.pn != 0 && o.dn != 0) look_up(o, ply + 1, false);
    }

    Move proving = MOVE_NONE;
    if (v.pn == 0) {
      // Proved: the shortest proving check, or the longest of the replies.
      uint16_t len = or_node ? UINT16_MAX : 0;
      Hand ph = HAND_ZERO;
      for (const Child& c : ch) {
        if (c.pn != 0) continue;
        if (!or_node) ph = hand_max(ph, c.ph);
        if (or_node ? c.len < len : c.len > len) {
          len = c.len;
          proving = c.move;
          if (or_node) ph = before_check(pos_, c.move, c.ph);
        }
      }
      v.ph = or_node ? ph : with_defender_blanks(ph, hand, pos_.hand_of(~attacker_));
      v.len = uint16_t(std::min<int>(len + 1, UINT16_MAX));
      v.deps = Deps{};
    } else if (v.dn == 0) {
      // Disproved: every check refuted (resting on all their repetitions),
      // or one reply escapes (the one resting on least).
      v.deps = Deps{};
      bool first = true;
      for (const Child& c : ch) {
        if (c.dn != 0) continue;
        if (or_node) v.deps.merge(c.deps);
        else if (first || weight(c.deps) < weight(v.deps)) v.deps = c.deps;
        first = false;
      }
      // A line back to this node itself is a cycle below it: no assumption about the path.
      v.deps.remove(key);
      v.len = 0;
    }
    if (halted() && v.pn != 0 && v.dn != 0) return v;
    if (v.dn == 0 && !v.deps.storable()) return v;  // for the caller's visit only
    store(board, hand, v, proving, ply, nodes_ - nodes_before);
    return v;
  }

  // The child may run a quarter past its sibling before the search switches:
  // fewer switches back and forth between close siblings.
  static uint32_t widened(uint32_t second) { return second >= INF ? INF : add(second + second / 4, 1); }

  static int weight(const Deps& d) { return d.limit ? 100 : d.overflow ? 50 : d.n; }

  // The attacker's one-ply mates after each reply, tried once on expansion.
  // A new check starts with as many proof numbers as it leaves replies:
  // checks that leave the king few ways out are tried first.
  void expand_checks(int ply, std::vector<Child>& ch) {
    for (Child& c : ch) {
      if (c.local || c.pn != 1 || c.dn != 1) continue;
      if (c.known) continue;
      StateInfo& si = states_[size_t(ply) + 1];
      pos_.do_move(c.move, si);
      ExtMove* first = reply_moves_.data();
      const ExtMove* last = node_moves(pos_, first, false);
      pos_.undo_move(c.move);
      // Drops on one square count once, as the reply node counts them.
      uint32_t n = 0;
      Bitboard drop_squares = ZERO_BB;
      for (const ExtMove* p = first; p != last; ++p)
        if (!is_drop(p->move)) ++n;
        else if (!drop_squares.test(move_to(p->move))) {
          drop_squares |= move_to(p->move);
          ++n;
        }
      if (n == 0) {
        // Mated: the defender's hand is the same as here.
        const Value v{0, INF, 0, {}, with_defender_blanks(HAND_ZERO, c.hand, pos_.hand_of(~attacker_))};
        store(c.board, c.hand, v, MOVE_NONE, ply + 1, 1);
        c.pn = 0;
        c.dn = INF;
        c.len = 0;
        c.ph = v.ph;
      } else c.pn = n;
    }
  }

  void expand_replies(int ply, std::vector<Child>& ch) {
    if (ply + 2 > limits_.max_ply) return;
    for (Child& c : ch) {
      if (c.local || c.pn == 0 || c.dn == 0 || c.pn != 1 || c.dn != 1) continue;
      if (c.known) continue;
      StateInfo& si = states_[size_t(ply) + 1];
      pos_.do_move(c.move, si);
      if (!pos_.in_check()) {
        const Move m16 = is_mate_in_1ply(pos_);
        if (m16 != MOVE_NONE) {
          const Move m = pos_.move16_to_move(m16);
          const Value v{0, INF, 1, {}, mate_in_one_hand(m)};
          store(c.board, c.hand, v, m, ply + 1, 1);
          c.pn = 0;
          c.dn = INF;
          c.len = 1;
          c.ph = v.ph;
        }
      }
      // Likewise a reply starts with its count of checks as disproof number;
      // with none left it is no mate.
      if (c.pn != 0) {
        ExtMove* first = reply_moves_.data();
        const uint32_t n = uint32_t(node_moves(pos_, first, true) - first);
        if (n == 0) {
          const Value v{INF, 0, 0, {}};
          store(c.board, c.hand, v, MOVE_NONE, ply + 1, 1);
          c.pn = INF;
          c.dn = 0;
        } else c.dn = n;
      }
      pos_.undo_move(c.move);
    }
  }

  // Solves the node at ply again (its table entry was lost); true when proved.
  bool resolve(int ply) {
    Value v{1, 1, 0, {}};
    while (!halted() && v.pn != 0 && v.dn != 0) v = mid(ply, INF, INF);
    return v.pn == 0;
  }

  // The proved line: shortest checks, longest replies, by the table.
  bool extract(std::vector<Move>& line) {
    line.clear();
    return walk(0, line);
  }

  // The proved line from the node at ply; checks (when given) adds up the
  // attacker's checks at every attacker node of it.
  bool walk(int ply, std::vector<Move>& line, uint32_t* checks = nullptr) {
    if (ply > limits_.max_ply || halted()) return false;
    const bool or_node = (ply & 1) == 0;
    path_[size_t(ply)] = pos_.key();
    Move next = MOVE_NONE;
    if (or_node) {
      if (checks) *checks += count_checks();
      if (!pos_.in_check()) {
        const Move m16 = is_mate_in_1ply(pos_);
        if (m16 != MOVE_NONE) next = pos_.move16_to_move(m16);
        // The table's lengths are bounds: the short mate search knows better.
        else if (ply + 3 <= limits_.max_ply) {
          const Move m3 = weak_mate_n_ply(pos_, 3);
          if (m3 != MOVE_NONE) next = pos_.move16_to_move(m3);
        }
      }
      for (int attempt = 0; next == MOVE_NONE && attempt < 2; ++attempt) {
        std::vector<ExtMove> ml(MOVE_LIST_CAPACITY);
        ExtMove* last = node_moves(pos_, ml.data(), true);
        uint16_t best = UINT16_MAX;
        for (ExtMove* p = ml.data(); p != last; ++p) {
          const Key k = pos_.key_after(p->move);
          if (repeats(ply + 1, k)) continue;
          const Entry* e = table_.probe_all(pos_.board_key_after(p->move), hand_after(p->move)).proof;
          if (e && e->pn == 0 && e->len < best) {
            best = e->len;
            next = p->move;
          }
        }
        if (next == MOVE_NONE && (attempt > 0 || !resolve(ply))) return false;
      }
    } else {
      std::vector<ExtMove> ml(MOVE_LIST_CAPACITY);
      ExtMove* last = node_moves(pos_, ml.data(), false);
      if (last == ml.data()) return true;  // mated
      int best = -1;
      int best_rank = -1;
      for (ExtMove* p = ml.data(); p != last; ++p) {
        const Key k = pos_.key_after(p->move);
        if (repeats(ply + 1, k)) continue;
        const Key kb = pos_.board_key_after(p->move);
        const Hand kh = hand_after(p->move);
        const Entry* e = table_.probe_all(kb, kh).proof;
        int len = 0;
        if (!e || e->pn != 0) {
          StateInfo si;
          pos_.do_move(p->move, si);
          const bool proved = resolve(ply + 1);
          pos_.undo_move(p->move);
          if (!proved) return false;
          e = table_.probe_all(kb, kh).proof;
          if (!e || e->pn != 0) return false;
        }
        len = e->len;
        // Among equal lengths prefer replies that are no drops, then captures.
        const int rank = len * 4 + (is_drop(p->move) ? 0 : 2) + (pos_.capture(p->move) ? 1 : 0);
        if (rank > best_rank) {
          best_rank = rank;
          best = int(p - ml.data());
        }
      }
      if (best < 0) return false;
      next = ml[size_t(best)].move;
    }
    line.push_back(next);
    StateInfo si;
    pos_.do_move(next, si);
    const bool ok = walk(ply + 1, line, checks);
    pos_.undo_move(next);
    return ok;
  }

  uint32_t count_checks() {
    ExtMove* first = reply_moves_.data();
    return uint32_t(node_moves(pos_, first, true) - first);
  }

  bool out_of_time() {
    if (interrupted()) stopped_ = true;
    return stopped_;
  }

  // The line of the attacker's shortest mate against the defender's longest
  // resistance, from the proved line, as far as the time allows. The table's
  // lengths are only bounds: this measures the lines themselves. At each
  // reply every other evasion is tried with the line the table gives after
  // it, and the longest (among equal lengths the one that leaves the attacker
  // fewest checks) replaces the rest of the line; each change makes the line
  // longer or, as long, more forcing, so these passes end. At each check a
  // mate two plies shorter is sought under a ply limit. Rounds of both.
  void lengthen(std::vector<Move>& line) {
    const std::vector<Move> proved = line;
    limits_.deadline = std::min(limits_.deadline, limits_.line_deadline);
    nodes_end_ = nodes_ + std::max<uint64_t>(nodes_, LINE_MIN_NODES);
    const auto more = [&]() { return !stopped_ && nodes_ < nodes_end_; };
    // A longer reply may owe its length to the attacker's long way round:
    // every lengthening is followed by a shortening.
    const auto shorten = [&]() {
      bool changed = false;
      for (size_t at = 0; at < line.size() && more(); at += 2)
        while (more() && shorter_checks(line, at)) changed = true;
      return changed;
    };
    const auto lengthen_once = [&]() {
      bool changed = false;
      for (bool longer = true; longer && more();) {
        longer = false;
        for (size_t at = 1; at < line.size() && more(); at += 2)
          if (longer_reply(line, at)) longer = changed = true;
      }
      return changed;
    };
    shorten();
    for (int round = 0; round < LINE_ROUNDS && more(); ++round)
      if (!lengthen_once() || !shorten()) break;
    capped_ = false;
    node_cap_ = UINT64_MAX;
    if (!verify_line(pos_, line)) line = proved;
  }

  // Plays the first `at` moves of line, recording the path.
  void play(const std::vector<Move>& line, size_t at, std::vector<StateInfo>& st) {
    for (size_t j = 0; j < at; ++j) {
      path_[j] = pos_.key();
      pos_.do_move(line[j], st[j]);
    }
    path_[at] = pos_.key();
  }
  void unplay(const std::vector<Move>& line, size_t at) {
    for (size_t j = at; j-- > 0;) pos_.undo_move(line[j]);
  }

  // Replaces the line from its check at ply `at` by a mate two plies shorter, when one is proved.
  bool shorter_checks(std::vector<Move>& line, size_t at) {
    const size_t rest_len = line.size() - at;
    if (rest_len <= 3) return false;  // the one- and three-ply searches found the shortest
    std::vector<StateInfo> st(line.size());
    play(line, at, st);
    // Not again where no mate this short or shorter was found before, in full.
    const Key key = pos_.key();
    for (const auto& [k, len] : no_shorter_)
      if (k == key && len >= rest_len) {
        unplay(line, at);
        return false;
      }
    const int max_ply = limits_.max_ply;
    limits_.max_ply = int(at + rest_len) - 2;
    node_cap_ = nodes_ + LINE_NODES_PER_REPLY;
    capped_ = false;
    std::vector<Move> rest;
    const bool proved = resolve(int(at)) && walk(int(at), rest);
    const bool settled = !halted();  // not cut by the budget
    capped_ = false;
    node_cap_ = UINT64_MAX;
    limits_.max_ply = max_ply;
    unplay(line, at);
    if (!proved || rest.size() >= rest_len) {
      if (settled) no_shorter_.emplace_back(key, rest_len);
      return false;
    }
    line.resize(at);
    line.insert(line.end(), rest.begin(), rest.end());
    return true;
  }

  // Replaces the line from its reply at ply `at` when another reply resists longer.
  bool longer_reply(std::vector<Move>& line, size_t at) {
    std::vector<StateInfo> st(line.size());
    play(line, at, st);
    // The rest of the line as it stands.
    uint32_t best_checks = 0;
    for (size_t j = at; j < line.size(); ++j) {
      if ((j & 1) == 0) best_checks += count_checks();
      pos_.do_move(line[j], st[j]);
    }
    for (size_t j = line.size(); j-- > at;) pos_.undo_move(line[j]);
    size_t best_len = line.size() - at;

    std::vector<Move> best_rest;
    std::vector<ExtMove> ml(MOVE_LIST_CAPACITY);
    const ExtMove* last = node_moves(pos_, ml.data(), false);
    for (const ExtMove* p = ml.data(); p != last && !out_of_time(); ++p) {
      if (p->move == line[at] || repeats(int(at) + 1, pos_.key_after(p->move))) continue;
      std::vector<Move> rest{p->move};
      uint32_t checks = 0;
      StateInfo si;
      pos_.do_move(p->move, si);
      node_cap_ = nodes_ + LINE_NODES_PER_REPLY;
      capped_ = false;
      const bool proved = walk(int(at) + 1, rest, &checks);
      capped_ = false;
      node_cap_ = UINT64_MAX;
      pos_.undo_move(p->move);
      if (proved && (rest.size() > best_len || (rest.size() == best_len && checks < best_checks))) {
        best_len = rest.size();
        best_checks = checks;
        best_rest = std::move(rest);
      }
    }
    unplay(line, at);
    if (best_rest.empty()) return false;
    line.resize(at);
    line.insert(line.end(), best_rest.begin(), best_rest.end());
    return true;
  }

  // The proof hand of the attacker's mating move m here.
  Hand mate_in_one_hand(Move m) const {
    return before_check(pos_, m, with_defender_blanks(HAND_ZERO, hand_after(m), pos_.hand_of(~attacker_)));
  }

  // The attacker's hand after move m of the side to move.
  Hand hand_after(Move m) const {
    Hand h = pos_.hand_of(attacker_);
    if (pos_.side_to_move() != attacker_) return h;
    if (is_drop(m)) sub_hand(h, move_dropped_piece(m));
    else if (pos_.capture(m)) add_hand(h, raw_type_of(pos_.piece_on(move_to(m))));
    return h;
  }

  Position& pos_;
  const Color attacker_ = pos_.side_to_move();
  Table& table_;
  Limits limits_;
  std::vector<StateInfo> states_;
  std::vector<Key> path_;
  std::vector<std::vector<Child>> children_;
  std::vector<ExtMove> moves_;
  std::vector<ExtMove> reply_moves_ = std::vector<ExtMove>(MOVE_LIST_CAPACITY);
  // Line refinement: nodes for the proof after one reply, and at least in all.
  static constexpr uint64_t LINE_NODES_PER_REPLY = 20000;
  static constexpr uint64_t LINE_MIN_NODES = 200000;
  static constexpr int LINE_ROUNDS = 4;

  uint64_t nodes_ = 0;
  bool stopped_ = false;
  uint64_t node_cap_ = UINT64_MAX;
  uint64_t nodes_end_ = UINT64_MAX;
  std::vector<std::pair<Key, size_t>> no_shorter_;  // nodes of the line and the lengths not beaten there
  bool capped_ = false;
};

}  // namespace

Result solve(Position& pos, Table& table, const Limits& limits) {
  if (table.size_mb() == 0) table.resize(16);
  Limits l = limits;
  l.max_ply = std::clamp(l.max_ply, 0, 4000);
  // Without the defender's king there is nothing to mate.
  if (pos.king_square(~pos.side_to_move()) == SQ_NB) return Result{Outcome::NoMate, {}, 0};
  Solver s(pos, table, l);
  return s.run();
}

std::vector<Move> refine_line(Position& pos, Table& table, const Limits& limits, const std::vector<Move>& line) {
  if (table.size_mb() == 0) table.resize(16);
  Limits l = limits;
  l.max_ply = std::clamp(l.max_ply, 0, 4000);
  Solver s(pos, table, l);
  return s.refine(line);
}

bool verify_line(const Position& start, const std::vector<Move>& line) {
  if (line.empty() || line.size() % 2 == 0) return false;
  Position pos = start;
  std::vector<StateInfo> st(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    const Move m = line[i];
    bool found = false;
    for (const ExtMove& e : GenMoveList<GEN_LEGAL_ALL>(pos))
      if (e.move == m) found = true;
    if (!found) return false;
    const bool attacker = i % 2 == 0;
    if (attacker && !pos.gives_check(m)) return false;
    pos.do_move(m, st[i]);
  }
  if (!is_mated(pos)) return false;
  // A pawn dropped to mate is against the rules.
  const Move last = line.back();
  return !(is_drop(last) && move_dropped_piece(last) == PAWN);
}

}  // namespace MateDfpn
