// The mate search behind "go mate <ms>" / "go mate infinite". It answers
// "checkmate <moves>", "checkmate nomate" or "checkmate timeout".
#include "go_mate.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

#include "mate_dfpn.h"
#include "misc.h"
#include "movegen.h"

namespace GoMate {
namespace {

// Longest mating line searched when the game length does not limit it.
constexpr int MAX_MATE_PLY = 511;
constexpr size_t MAX_TABLE_MB = 4096;

void answer(const std::string& rest) { sync_cout << "checkmate " << rest << sync_endl; }

// The time word: "infinite" (-1) or milliseconds made of digits only.
bool parse_time(const std::string& w, int64_t& ms) {
  if (w == "infinite") {
    ms = -1;
    return true;
  }
  if (w.empty() || w.size() > 12 || w.find_first_not_of("0123456789") != std::string::npos) return false;
  ms = std::stoll(w);
  return true;
}

}  // namespace

bool requested(const std::string& go_args) {
  std::istringstream is(go_args);
  std::string w;
  while (is >> w)
    if (w == "mate") return true;
  return false;
}

Job::~Job() {
  stop = true;
  if (thread.joinable()) thread.join();
}

bool running(const Job& j) { return j.running.load(); }

void stop(Job& j) { j.stop = true; }

void wait(Job& j) {
  if (j.thread.joinable()) j.thread.join();
}

void start(Job& j, const Position& pos, const StateListPtr& states, const std::string& go_args, int max_game_ply,
           size_t hash_mb) {
  wait(j);
  std::istringstream is(go_args);
  std::string w, time_word;
  while (is >> w)
    if (w == "mate") {
      is >> time_word;
      break;
    }

  int64_t ms = 0;
  if (!parse_time(time_word, ms)) {
    sync_cout << "info string Error! go mate takes a time in milliseconds or \"infinite\", not \"" << time_word << "\""
              << sync_endl;
    answer("timeout");
    return;
  }
  const Color us = pos.side_to_move();
  if (pos.king_square(~us) == SQ_NB) {
    sync_cout << "info string no king to mate" << sync_endl;
    answer("nomate");
    return;
  }
  if (is_mated(pos)) {
    sync_cout << "info string the side to move has no legal move" << sync_endl;
    answer("nomate");
    return;
  }
  if (ms == 0) {
    answer("timeout");
    return;
  }

  MateDfpn::Limits limits;
  // A mate after the game's last ply is a draw, not a mate.
  const int64_t plies_left = int64_t(max_game_ply) - pos.game_ply() + 1;
  const bool game_limited = plies_left < MAX_MATE_PLY;
  limits.max_ply = int(std::max<int64_t>(0, std::min<int64_t>(MAX_MATE_PLY, plies_left)));
  if (ms > 0) {
    const auto now = std::chrono::steady_clock::now();
    limits.deadline = now + std::chrono::milliseconds(ms);
    // The longest-resistance refinement leaves a tenth of the time for the answer.
    limits.line_deadline = now + std::chrono::milliseconds(ms - ms / 10);
  }
  limits.stop = &j.stop;

  // The search's table stays allocated beside it: keep this one within bounds.
  j.table.resize(std::min<size_t>(hash_mb, MAX_TABLE_MB));
  j.table.clear();
  j.stop = false;
  j.running = true;
  // The thread owns a copy of the position and keeps its history records alive.
  j.thread = std::thread([&j, p = Position(pos), states, limits, game_limited]() mutable {
    StateListPtr keep = states;
    const auto t0 = std::chrono::steady_clock::now();
    const MateDfpn::Result r = MateDfpn::solve(p, j.table, limits);
    const int64_t ms_used =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    sync_cout << "info nodes " << r.nodes << " time " << ms_used << " nps "
              << (ms_used > 0 ? r.nodes * 1000 / uint64_t(ms_used) : r.nodes) << sync_endl;
    switch (r.outcome) {
      case MateDfpn::Outcome::Mate: {
        std::string line;
        for (Move m : r.line) line += (line.empty() ? "" : " ") + to_usi_string(m);
        answer(line);
        break;
      }
      case MateDfpn::Outcome::NoMate: answer("nomate"); break;
      case MateDfpn::Outcome::NoMateWithinLimit:
        sync_cout << "info string no mate within " << limits.max_ply << " plies" << sync_endl;
        answer(game_limited ? "nomate" : "timeout");
        break;
      case MateDfpn::Outcome::Unknown: answer("timeout"); break;
    }
    j.running = false;
  });
}

}  // namespace GoMate
