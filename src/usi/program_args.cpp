/*
 * Serves a command line whose single argument asks for the usage or the version. The text goes to
 * standard output and the return value tells the caller whether the request was handled here.
 */
#include "program_args.h"

#include <iostream>
#include <string>

#include "data_path.h"
#include "misc.h"

namespace USI {

namespace {

void print_usage() {
  std::cout << "Usage: engine                       speak USI on standard input and output (as a GUI starts it)\n"
               "       engine CMD ARGS , CMD ...    run the commands (separated by lone commas), then read\n"
               "                                    standard input unless one of them was \"quit\"\n"
               "       engine file FILE             run the commands in FILE, one a line, then read standard input\n"
               "       engine --help | --version\n"
               "\n"
               "Commands besides USI: bench, perft, makebook, gensfen, learn, d, eval, moves, test, log;\n"
               "an option name followed by one value word sets that option (\"hash 256\").\n"
               "Example: engine bench 64 1 12 , quit\n"
               "\n"
               "The evaluation tables (option EvalDir, default \"eval\") are looked for in\n  "
            << DataPath::search_list("eval")
            << "\nand the folder \"book\" in the same places. See the user's guide in README.md or man engine.\n";
}

}  // namespace

bool print_info_argument(int argc, char* argv[]) {
  // argc counts the program name too, so 2 means exactly one argument. "engine --help x" has argc
  // 3 and is left to the caller.
  if (argc != 2) return false;
  const std::string arg = argv[1];
  if (arg == "--help") print_usage();
  else if (arg == "--version") {
    const std::string info = engine_info();
    // Prints the first line of engine_info() alone. Without a newline find returns npos and substr
    // keeps the whole text.
    std::cout << info.substr(0, info.find('\n')) << std::endl;
  } else return false;
  return true;
}

}  // namespace USI
