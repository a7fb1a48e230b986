// The "position" and "go" commands and the position-aware move reader.

#include <algorithm>
#include <climits>
#include <limits>
#include <iostream>
#include <memory>

#include "go_mate.h"
#include "misc.h"
#include "parse_int.h"
#include "position.h"
#include "search_limits.h"
#include "thread.h"
#include "timeman.h"
#include "usi.h"

StateListPtr SetupStates;
bool ponder_mode = false;

namespace {

// A position command's root position together with its move records. The
// StateListPtr handed to a search aliases this whole bundle, so the root
// record at the far end of the history chain stays alive and unchanged as
// long as any search still looks at it.
struct SetupBundle {
  Position root;
  StateList states;
};

// Leading decimal integer of w, clamped to T's range; 0 and false when w
// does not start with one.
template <typename T>
bool parse_number(const std::string& w, T& out) {
  int64_t v = 0;
  if (!parse_leading_int(w, v)) {
    out = T(0);
    return false;
  }
  out = T(std::clamp<int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  return true;
}

}  // namespace

bool position_cmd(Position& pos, std::istringstream& is) {
  std::string token, sfen;
  is >> token;
  if (token == "startpos") {
    sfen = SFEN_HIRATE;
    is >> token;  // "moves"
  } else {
    if (token != "sfen") sfen += token + " ";
    while (is >> token && token != "moves") sfen += token + " ";
  }

  // Reject what set() would misread, keeping the previous position.
  std::string err = Position::sfen_error(sfen);
  if (!err.empty()) {
    sync_cout << "info string Error! invalid sfen: " << err << sync_endl;
    return false;
  }

  auto bundle = std::make_shared<SetupBundle>();
  Position& root = bundle->root;
  root.set(sfen);
  // The first record of the chain is root's own start record; the search's
  // copy of pos must never see the loop's Position, which the next command
  // overwrites.
  while (is >> token) {
    Move m = move_from_usi(root, token);
    if (m == MOVE_NONE || !is_ok(m)) break;
    bundle->states.emplace_back();
    root.do_move(m, bundle->states.back(), root.gives_check(m));
  }

  pos = root;
  SetupStates = StateListPtr(bundle, &bundle->states);
  return true;
}

Search::Settings search_settings() {
  Search::Settings s;
  s.multi_pv = int(Options["MultiPV"]);
  s.pv_interval = int(Options["PvInterval"]);
  s.contempt = int(Options["Contempt"]);
  s.resign_value = int(Options["ResignValue"]);
  s.network_delay = int(Options["NetworkDelay"]);
  s.network_delay2 = int(Options["NetworkDelay2"]);
  s.minimum_thinking_time = int(Options["MinimumThinkingTime"]);
  s.nodestime = int(Options["nodestime"]);
  s.book.enabled = std::string(Options["BookFile"]) != "no_book";
  s.book.book_moves = int(Options["BookMoves"]);
  s.book.quantum = int(Options["QuantumBook"]) != 0;
  s.book.depth_limit = int(Options["BookDepthLimit"]);
  s.book.eval_diff = int(Options["BookEvalDiff"]);
  s.book.eval_black_limit = int(Options["BookEvalBlackLimit"]);
  s.book.eval_white_limit = int(Options["BookEvalWhiteLimit"]);
  return s;
}

Search::LimitsType go_limits(const Position& pos, std::istringstream& is) {
  Search::LimitsType limits;
  limits.settings = search_settings();
  limits.entering_king_rule = USI::entering_king_rule();
  limits.max_game_ply = max_game_ply;

  // A value word that is no number stores 0 and ends the parsing.
  auto next_int = [&is](auto& out) {
    std::string w;
    is >> w;
    return parse_number(w, out);
  };

  std::string token;
  bool ok = true;
  while (ok && is >> token) {
    if (token == "searchmoves")
      while (is >> token) limits.searchmoves.push_back(move_from_usi(pos, token));
    else if (token == "wtime") ok = next_int(limits.time[WHITE]);
    else if (token == "btime") ok = next_int(limits.time[BLACK]);
    else if (token == "winc") ok = next_int(limits.inc[WHITE]);
    else if (token == "binc") ok = next_int(limits.inc[BLACK]);
    else if (token == "rtime") ok = next_int(limits.rtime);
    else if (token == "depth") ok = next_int(limits.depth);
    else if (token == "nodes") ok = next_int(limits.nodes);
    else if (token == "byoyomi") {
      int32_t b = 0;
      ok = next_int(b);
      limits.byoyomi[BLACK] = limits.byoyomi[WHITE] = b;
    } else if (token == "mate") {
      std::string w;
      is >> w;
      if (w == "infinite") limits.mate = INT_MAX;
      else ok = parse_number(w, limits.mate);
    } else if (token == "infinite") limits.infinite = 1;
    else if (token == "ponder") {
      limits.ponder = 1;
      ponder_mode = true;
    }
  }

  // Without a clock for the side to move there is nothing to manage: think
  // one second. (Black's spent clock must not give white, still on its
  // sudden-death time, a byoyomi it does not have.)
  const Color us = pos.side_to_move();
  if (limits.byoyomi[us] == 0 && limits.inc[us] == 0 && limits.time[us] == 0 && limits.rtime == 0)
    limits.byoyomi[BLACK] = limits.byoyomi[WHITE] = 1000;

  limits.ponder_mode = ponder_mode;
  return limits;
}

void go_cmd(const Position& pos, std::istringstream& is) {
  const std::string rest = is.str().substr(std::min(is.str().size(), size_t(std::max<std::streamoff>(0, is.tellg()))));
  if (GoMate::requested(rest)) {
    GoMate::start(pos, SetupStates, rest);
    return;
  }
  // Stamped before parsing: the parsing counts as thinking time.
  Time.reset();
  Search::LimitsType limits = go_limits(pos, is);
  Threads.start_thinking(pos, limits, SetupStates);
}
