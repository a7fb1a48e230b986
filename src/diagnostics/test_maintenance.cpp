// Record replay, self-play and time manager simulation for "test".
#include "test_maintenance.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "command_context.h"
#include "movegen.h"
#include "parse_int.h"
#include "position.h"
#include "search.h"
#include "search_context.h"
#include "search_limits.h"
#include "thread.h"
#include "timeman.h"

// Replays recorded games, lets the engine play itself, and steps the time manager through
// simulated games. The first two work on the front end's position, so they put a fresh state list
// into setup_states before pos.set; each move then appends the record that do_move uses, and the
// list has to live as long as the position points into it. The simulation uses no position, just
// search limits and a local timer.
void test_read_record(Position& pos, std::istringstream& is, const CommandContext& ctx) {
  std::string name = "records.sfen";
  is >> name;
  std::cout << "read " << name << std::endl;
  std::ifstream f(name);
  if (!f) {
    std::cout << "read error.." << std::endl;
    return;
  }
  std::string line;
  for (uint64_t n = 1; std::getline(f, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (n % 100 == 0) std::cout << '.' << std::flush;

    std::istringstream ls(line);
    std::string token, sfen;
    ls >> token;
    if (token == "startpos") {
      sfen = SFEN_HIRATE;
      ls >> token;  // "moves"
    } else if (token == "sfen") {
      while (ls >> token && token != "moves") sfen += (sfen.empty() ? "" : " ") + token;
    } else {
      continue;  // not a record line
    }

    // The loop's position keeps pointing into these records until the next
    // "position" command replaces both.
    StateListPtr& states = *ctx.setup_states;
    states = std::make_shared<StateList>();
    pos.set(sfen);
    while (ls >> token) {
      // The token is compared with the text of each legal move instead of being parsed, so a
      // malformed word and an illegal move both end as MOVE_NONE.
      Move found = MOVE_NONE;
      for (const ExtMove& m : GenMoveList<GEN_LEGAL_ALL>(pos))
        if (to_usi_string(m.move) == token) {
          found = m.move;
          break;
        }
      if (found == MOVE_NONE) {
        std::cout << std::endl << "Error at line number = " << n << " : illigal moves = " << token << std::endl;
        std::cout << "> " << line << std::endl;
        // Ends the replay of this line only; the next line starts again with a new list.
        break;
      }
      states->emplace_back();
      pos.do_move(found, states->back(), pos.gives_check(found));
    }
  }
  std::cout << "done." << std::endl;
}

void auto_play(Position& pos, std::istringstream& is, const CommandContext& ctx) {
  const uint64_t games = read_count(is, 50000);
  std::cout << "Auto Play test , loop_max = " << games << std::endl;
  // Must come before search_settings() below, so that the settings taken for the games include
  // this delay. The option keeps the value after the command.
  ctx.set_option("NetworkDelay", "1900");

  SearchContext& search = *ctx.search;
  Search::LimitsType limits;
  limits.settings = ctx.search_settings();
  // The limits are built once and nothing is deducted, so each move is searched with the same 1000
  // ms on the clock.
  limits.time[BLACK] = limits.time[WHITE] = 1000;
  limits.silent = true;

  for (uint64_t g = 0; g < games; ++g) {
    auto states = std::make_shared<StateList>();
    *ctx.setup_states = states;  // keeps the loop's position valid after the game
    pos.set(SFEN_HIRATE);
    // A game ends at 256 plies, when the side to move has no legal move, or when the search
    // returns no line.
    for (int ply = 0; ply < 256 && GenMoveList<GEN_LEGAL_ALL>(pos).size() > 0; ++ply) {
      search.time.reset();
      // start_thinking prepares the other threads (build_root_moves) itself
      search.threads.start_thinking(pos, limits, states);
      // The search runs on other threads; root_moves is read only once the main one has finished.
      search.threads.main()->wait_for_search_finished();
      const auto& rm = search.threads.main()->root_moves;
      if (rm.empty() || rm[0].pv.empty()) break;
      const Move m = rm[0].pv[0];
      states->emplace_back();
      pos.do_move(m, states->back(), pos.gives_check(m));
    }
    std::cout << '.' << std::flush;
  }
  std::cout << std::endl;
}

void test_timeman(Position&, std::istringstream&, const CommandContext& ctx) {
  struct Scenario {
    int time, byoyomi, inc;
  };
  const Scenario scenarios[] = {{300000, 0, 0},  {600000, 0, 0},     {600000, 10000, 0}, {7200000, 60000, 0},
                                {3000, 0, 3000}, {600000, 0, 10000}, {1800000, 0, 10000}};
  for (const Scenario& s : scenarios) {
    Search::LimitsType limits;
    limits.settings = ctx.search_settings();
    limits.time[BLACK] = s.time;
    limits.byoyomi[BLACK] = s.byoyomi;
    limits.inc[BLACK] = s.inc;
    limits.max_game_ply = 256;
    const int delay = limits.settings.network_delay;
    std::cout << "initial setting "
              << " time = " << s.time << ", byoyomi = " << s.byoyomi << ", inc = " << s.inc
              << ", NetworkDelay = " << delay << ", NetworkDelay2 = " << limits.settings.network_delay2
              << ", MinimumThinkingTime = " << limits.settings.minimum_thinking_time
              << ", max_game_ply = " << limits.max_game_ply << ", rtime = " << limits.rtime << std::endl;

    int64_t remain = s.time;
    // Only Black's clock is simulated, so ply runs 1, 3, 5 up to 255.
    for (int ply = 1; ply <= limits.max_game_ply; ply += 2) {
      limits.time[BLACK] = int32_t(remain);
      Timer t{};
      t.reset();
      t.init(limits, BLACK, ply);
      std::cout << "ply = " << ply << " , minimum = " << t.minimum << " , optimum = " << t.optimum
                << " , maximum = " << t.maximum;
      // Plies 1, 9, 17 and so on spend the minimum, the others the optimum. The network delay is
      // charged to the clock as well.
      int64_t used = (ply % 8 == 1 ? t.minimum : t.optimum) + delay;
      used = ceil1000(used);  // the server counts whole seconds
      // An optimum of 1500 with a delay of 100 rounds up to 2000 and is charged as 1000, while
      // 2100 in all rounds to 3000 and stays.
      if (used <= 2000) used = 1000;
      std::cout << " , used_time = " << used;
      remain -= used;
      if (remain < 0) {
        // Byoyomi covers an overrun: 2000 left and 5000 used give -3000, which 10000 of byoyomi
        // absorbs, so the main time becomes 0. With no byoyomi this scenario stops.
        if (remain + s.byoyomi < 0) {
          std::cout << std::endl << "ERROR! TIME OVER!" << std::endl;
          break;
        }
        remain = 0;
      }
      std::cout << " , remain = " << remain << std::endl;
      // Added after the time check, so the increment helps the next move and not the one just
      // charged.
      remain += s.inc;
    }
  }
}
