// The loop's commands beyond the protocol: diagnostics on its position and
// the batch jobs (tests, bench, books, learning, table files).
#include <iostream>

#include "bench.h"
#include "book.h"
#include "command_context.h"
#include "evaluate_kppt.h"
#include "evaluate_kppt_factors.h"
#include "gen_test.h"
#include "learner.h"
#include "loop_commands.h"
#include "misc.h"
#include "movegen.h"
#include "perft.h"
#include "test_cmd.h"
#include "usi.h"

// Gathers what gen_sfen and learn need from the engine. The option values are copied here, so a
// job keeps the thread count, book moves and rule it started with even if an option changes
// meanwhile. The search is passed by pointer, so the engine must outlive the settings.
Learner::JobSettings job_settings(USI::Engine& engine) {
  const USI::OptionsMap& options = engine.options;
  Learner::JobSettings s;
  s.search = &engine.search;
  s.threads = int(options["Threads"]);
  s.book_moves = int(options["BookMoves"]);
  s.multi_pv = int(options["MultiPV"]);
  s.entering_king_rule = USI::entering_king_rule(options);
  s.eval_save_dir = std::string(options["EvalSaveDir"]);
  // Only stored here: is_ready runs when the job calls prepare, not while the settings are being
  // built.
  s.prepare = [&engine] { is_ready(engine); };
  return s;
}

namespace {

// The front end's part in a maintenance command.
CommandContext command_context(USI::Engine& engine) {
  // Mixes live access with one snapshot. search_settings reads the options anew at each call, so
  // it sees what set_option changed before; book_on_the_fly is fixed now and does not follow a
  // later change. Assigning through set_option also runs the option's handler, so "Hash" resizes
  // the table at once. The lambdas hold the engine by reference and must not outlive it.
  CommandContext c;
  c.search = &engine.search;
  c.search_settings = [&engine] { return search_settings(engine.options); };
  c.set_option = [&engine](const std::string& name, const std::string& value) { engine.options[name] = value; };
  c.is_ready = [&engine] { is_ready(engine); };
  c.setup_states = &engine.setup_states;
  c.book_on_the_fly = int(engine.options["BookOnTheFly"]) != 0;
  return c;
}

// A position with very many legal moves.
constexpr const char* MATSURI_SFEN = "l6nl/5+P1gk/2np1S3/p1p4Pp/3P2Sp1/1PPb2P1P/P5GS1/R8/LN4bKL w GR5pnsg 1";

void print_legal_moves(const Position& pos) {
  for (auto m : GenMoveList<GEN_LEGAL_ALL>(pos)) std::cout << to_usi_string(m.move) << " ";
  std::cout << std::endl;
}

// Written without the output lock.
const LoopCommand DEBUG_COMMANDS[] = {
    {"user", [](LoopState&, std::istringstream&) {}},  // a hook for ad-hoc experiments: does nothing
    {"d", [](LoopState& s, std::istringstream&) { std::cout << s.pos << std::endl; }},
    {"eval", [](LoopState& s, std::istringstream&) { Eval::eval_cmd(s.pos); }},
    {"evalstat", [](LoopState& s, std::istringstream&) { Eval::evalstat_cmd(s.pos); }},
    {"moves", [](LoopState& s, std::istringstream&) { print_legal_moves(s.pos); }},
    {"mated", [](LoopState& s, std::istringstream&) { std::cout << is_mated(s.pos) << std::endl; }},
    {"key", [](LoopState& s, std::istringstream&) { std::cout << std::hex << s.pos.key() << std::dec << std::endl; }},
    {"matsuri",
     [](LoopState& s, std::istringstream&) {
       // Replaces the loop's own position, so later commands work on this one. A position is now
       // set, which is why the mark of an earlier refused one is lifted.
       s.pos.set(MATSURI_SFEN);
       s.position_refused = false;
     }},
    {"log", [](LoopState&, std::istringstream&) { start_logger(true); }},
    {"s", [](LoopState& s, std::istringstream&) { generate_moves_cmd(s.pos); }},
    {"perft", [](LoopState& s, std::istringstream& is) { perft(s.pos, is); }},
};

// Contexts and settings are built inside each handler, at the moment the command runs, so options
// set earlier in the session take effect. "evalexpand" and "evalsum" use neither the position nor
// the engine.
const LoopCommand BATCH_COMMANDS[] = {
    {"test", [](LoopState& s, std::istringstream& is) { test_cmd(s.pos, is, command_context(s.engine)); }},
    {"bench", [](LoopState& s, std::istringstream& is) { bench_cmd(s.pos, is, command_context(s.engine)); }},
    {"makebook",
     [](LoopState& s, std::istringstream& is) { Book::makebook_cmd(s.pos, is, [&s] { is_ready(s.engine); }); }},
    {"gensfen", [](LoopState& s, std::istringstream& is) { Learner::gen_sfen(s.pos, is, job_settings(s.engine)); }},
    {"learn", [](LoopState& s, std::istringstream& is) { Learner::learn(s.pos, is, job_settings(s.engine)); }},
    {"evalexpand", [](LoopState&, std::istringstream& is) { Eval::evalexpand_cmd(is); }},
    {"evalsum",
     [](LoopState&, std::istringstream&) { std::cout << "eval checksum = " << Eval::calc_check_sum() << std::endl; }},
};

}  // namespace

// The tables are private to this file and reached through these two lookups, each blind to the
// other's words: "bench" gives null here and is found by find_batch_command.
const LoopCommand* find_debug_command(const std::string& word) { return find_command(DEBUG_COMMANDS, word); }
const LoopCommand* find_batch_command(const std::string& word) { return find_command(BATCH_COMMANDS, word); }
