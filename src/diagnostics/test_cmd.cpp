// Dispatch of the "test" sub-commands; unknown words print the help text.
#include "test_cmd.h"

#include <iostream>
#include <string>

#include "eval_merge.h"
#include "gen_test.h"
#include "mate_sweep_cmd.h"
#include "position.h"
#include "test_book.h"
#include "test_maintenance.h"
#include "usi.h"

namespace {

struct SubCommand {
  const char* word;
  void (*handler)(Position&, std::istringstream&);
};

// One line per sub-command.
const SubCommand SUB_COMMANDS[] = {
    {"unit", unit_test},
    {"rp", random_player_cmd},
    {"rpbench", random_player_bench_cmd},
    {"cm", cooperation_mate_cmd},
    {"checks", test_genchecks},
    {"hand", test_hand},
    {"records", test_read_record},
    {"autoplay", auto_play},
    {"timeman", test_timeman},
    {"exambook", exam_book},
    {"bookcheck", book_check_cmd},
    {"evalmerge", eval_merge},
    {"mate1ply", test_mate1ply_cmd},
    {"matenply", test_matenply_cmd},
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

void test_cmd(Position& pos, std::istringstream& is) {
  is_ready();
  std::string word;
  is >> word;
  for (const SubCommand& c : SUB_COMMANDS)
    if (word == c.word) {
      c.handler(pos, is);
      return;
    }
  print_help();
}
