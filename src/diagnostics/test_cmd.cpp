// Dispatch of the "test" sub-commands; unknown words print the help text.
#include "test_cmd.h"

#include <iostream>
#include <string>

#include "command_context.h"
#include "eval_merge.h"
#include "gen_test.h"
#include "mate_sweep_cmd.h"
#include "position.h"
#include "test_book.h"
#include "test_maintenance.h"

namespace {

// Runs a diagnostic by looking up the next word of the command in a table of names and functions.
// The table holds one function type, so handlers that take no CommandContext are wrapped by plain
// to fit it. Whatever follows the word stays in the stream, and the handler reads its own
// arguments from there.
struct SubCommand {
  const char* word;
  void (*handler)(Position&, std::istringstream&, const CommandContext&);
};

// A sub-command that needs nothing of the front end.
template <void (*F)(Position&, std::istringstream&)>
void plain(Position& pos, std::istringstream& is, const CommandContext&) {
  // F is a template argument, so each instantiation is an ordinary function whose address fits
  // SubCommand::handler, and the unused context is dropped here.
  F(pos, is);
}

// One line per sub-command.
const SubCommand SUB_COMMANDS[] = {
    {"unit", plain<unit_test>},
    {"rp", plain<random_player_cmd>},
    {"rpbench", plain<random_player_bench_cmd>},
    {"cm", plain<cooperation_mate_cmd>},
    {"checks", plain<test_genchecks>},
    {"hand", plain<test_hand>},
    {"records", test_read_record},
    {"autoplay", auto_play},
    {"timeman", test_timeman},
    {"exambook", exam_book},
    {"bookcheck", book_check_cmd},
    {"evalmerge", plain<eval_merge>},
    {"mate1ply", plain<test_mate1ply_cmd>},
    {"matenply", plain<test_matenply_cmd>},
};

void print_help() {
  std::cout << "test unit               // UnitTest" << std::endl
            << "test rp                 // Random Player" << std::endl
            << "test rpbench            // Random Player bench" << std::endl
            << "test cm [depth]         // Cooperation Mate" << std::endl
            << "test checks             // Generate Checks Test" << std::endl
            << "test records [filename] // Read records.sfen Test" << std::endl
            << "test autoplay           // Auto Play Test" << std::endl
            << "test timeman            // Time Manager Test" << std::endl
            << "test exambook           // Examine Book" << std::endl;
}

}  // namespace

void test_cmd(Position& pos, std::istringstream& is, const CommandContext& ctx) {
  // Comes before the word is read, so it has returned before a handler starts, and it runs for the
  // help text too.
  ctx.is_ready();
  std::string word;
  is >> word;
  // The whole word must match; a missing word stays empty, matches no entry and ends in the help
  // text.
  for (const SubCommand& c : SUB_COMMANDS)
    if (word == c.word) {
      c.handler(pos, is, ctx);
      return;
    }
  print_help();
}
