/*
 * Runs a fixed-limit search over a list of positions and reports total time, nodes and speed. The
 * command's words are read first, then the hash and thread options are applied and the table
 * cleared, and only then are the positions searched one after another. Node counts are collected
 * after each search has finished, for all threads and for the main thread separately.
 */
#include "bench.h"

#include <algorithm>
#include <climits>
#include <iostream>

#include "command_context.h"
#include "misc.h"
#include "parse_int.h"
#include "position.h"
#include "search_context.h"
#include "search_limits.h"
#include "thread.h"
#include "timeman.h"
#include "tt.h"

const std::vector<std::string> BenchSfen = {
    "l4S2l/4g1gs1/5p1p1/pr2N1pkp/4Gn3/PP3PPPP/2GPP4/1K7/L3r+s2L w BS2N5Pb 1",
    "6n1l/2+S1k4/2lp4p/1np1B2b1/3PP4/1N1S3rP/1P2+pPP+p1/1p1G5/3KG2r1 b GSN2L4Pgs2p 1",
    "l6nl/5+P1gk/2np1S3/p1p4Pp/3P2Sp1/1PPb2P1P/P5GS1/R8/LN4bKL w RGgsn5p 1",
};

void bench_cmd(Position& current, std::istringstream& is, const CommandContext& ctx) {
  std::string ttSize, threads, limit, fenFile, limitType;
  // Each missing word falls back to its own default, so the bare command searches to depth 15; the
  // single word "d" selects a shorter run at depth 6 on one thread.
  if (!(is >> ttSize)) ttSize = "1024";
  if (ttSize == "d") {
    ttSize = "1024";
    threads = "1";
    limit = "6";
    fenFile = "default";
    limitType = "depth";
  } else {
    if (!(is >> threads)) threads = "1";
    if (!(is >> limit)) limit = "15";
    if (!(is >> fenFile)) fenFile = "default";
    if (!(is >> limitType)) limitType = "depth";
  }

  Search::LimitsType limits;
  limits.settings = ctx.search_settings();
  // The limit is given in seconds. Clamping before the multiplication keeps the millisecond
  // product within int.
  if (limitType == "time") limits.movetime = 1000 * std::clamp(leading_int(limit), INT_MIN / 1000, INT_MAX / 1000);
  else if (limitType == "nodes") parse_leading_int(limit, limits.nodes);
  else if (limitType == "mate") limits.mate = leading_int(limit);
  else limits.depth = leading_int(limit);
  limits.entering_king_rule = 0;  // NoEnteringKing

  SearchContext& search = *ctx.search;
  ctx.set_option("Hash", ttSize);
  ctx.set_option("Threads", threads);
  // Comes after the Threads option, so the count passed here is the new one.
  search.tt.clear(search.threads.size());

  std::vector<std::string> fens;
  // Any other word is taken as a file name, with one position per non-empty line.
  if (fenFile == "default") fens = BenchSfen;
  else if (fenFile == "current") fens.push_back(current.sfen());
  else read_all_lines(fenFile, fens);

  ctx.is_ready();

  const int64_t start = now_ms();
  uint64_t nodes = 0, main_nodes = 0;
  // No history before the roots: nothing changes owner.
  const StateListPtr no_states;
  Position pos;

  for (size_t i = 0; i < fens.size(); ++i) {
    sync_cout << "\nPosition: " << (i + 1) << "/" << fens.size() << sync_endl;
    // A bad line is reported and skipped, so it adds no nodes and the rest of the list still runs.
    const std::string err = Position::sfen_error(fens[i]);
    if (!err.empty()) {
      sync_cout << "info string Error! invalid sfen: " << err << sync_endl;
      continue;
    }
    pos.clear();
    pos.set(fens[i]);
    pos.set_this_thread(search.threads.main());

    search.time.reset();
    search.threads.start_thinking(pos, limits, no_states);
    // The search runs on other threads; without this wait the counters would be read too early and
    // the next position set up during a running search.
    search.threads.main()->wait_for_search_finished();
    nodes += search.threads.nodes_searched();
    main_nodes += search.threads.main()->root_pos.nodes_searched();
  }

  // The extra millisecond keeps the divisor above zero when the run ends within the same tick. For
  // example, 5000000 nodes in 2000 ms print as 2500000 per second.
  const int64_t elapsed = now_ms() - start + 1;
  std::ostringstream ss;
  ss << "\n==========================="
     << "\nTotal time (ms) : " << elapsed << "\nNodes searched  : " << nodes
     << "\nNodes/second    : " << nodes * 1000 / uint64_t(elapsed);
  if (search.threads.size() > 1)
    ss << "\nNodes searched(main thread) : " << main_nodes
       << "\nNodes/second  (main thread) : " << main_nodes * 1000 / uint64_t(elapsed);
  sync_cout << ss.str() << sync_endl;
}
