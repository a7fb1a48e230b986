// The options the engine registers, in the order the GUI sees them, and the
// globals their change handlers keep current.

#include <algorithm>
#include <climits>

#include "misc.h"
#include "thread.h"
#include "tt.h"
#include "usi.h"
#include "usi_option.h"

// The ply limit that go_limits() copies into each search; the "MaxMovesToDraw" handler overwrites
// it.
int max_game_ply = 100000;

namespace USI {

// The order matters: entering_king_rule() returns the position in this list, and init() takes its
// default by index.
const std::vector<std::string> ekr_rules = {"NoEnteringKing", "CSARule24", "CSARule27", "TryRule"};

int entering_king_rule() {
  const std::string rule = Options["EnteringKingRule"];
  // "CSARule27" gives 2; a name not in the list would give 4, the list's size.
  return int(std::find(ekr_rules.begin(), ekr_rules.end(), rule) - ekr_rules.begin());
}

namespace {

// The table is cleared on as many threads as the search will use.
size_t clear_threads() { return size_t(std::max(int(Options["Threads"]), 1)); }

void on_threads(const Option& o) { Threads.set_size(size_t(std::max(int(o), 1))); }
// A refused size puts the option back to the size the table kept.
void on_hash(const Option& o) {
  if (TT.resize(size_t(int(o)), clear_threads())) return;
  const auto it = Options.find("Hash");
  if (it != Options.end() && &it->second == &o) it->second = std::to_string(TT.size_mb());
}
void on_logger(const Option& o) { start_logger(int(o) != 0); }
void on_max_moves(const Option& o) { max_game_ply = int(o) == 0 ? INT_MAX : int(o); }

}  // namespace

// Both handlers free what a running search uses, slave threads or the table, so a change has to
// wait until the main thread is idle.
bool option_locked(const std::string& name) { return (name == "Threads" || name == "Hash") && Threads.is_searching(); }

void init(OptionsMap& o) {
  o.add("Threads") << Option(4, 1, 128, on_threads);
  // In megabytes; the table rounds down to a power of two, so 100 takes the same memory as 64.
  o.add("Hash") << Option(16, 1, 1048576, on_hash);
  o.add("MultiPV") << Option(1, 1, 800);
  o.add("WriteDebugLog") << Option(false, on_logger);
  // Timer::init subtracts this one after rounding a budget up to whole seconds, whereas
  // NetworkDelay2 comes off the whole remaining time. With the defaults the minimum is normally
  // 2000 - 120 = 1880 ms.
  o.add("NetworkDelay") << Option(120, 0, 10000);
  o.add("NetworkDelay2") << Option(1120, 0, 10000);
  o.add("MinimumThinkingTime") << Option(2000, 1000, 100000);
  o.add("MaxMovesToDraw") << Option(0, 0, 100000, on_max_moves);
  o.add("Contempt") << Option(0, -30000, 30000);
  // An unknown rule leaves the last one in force.
  o.add("EnteringKingRule") << Option(ekr_rules, ekr_rules[2]).only_listed();
  o.add("EvalDir") << Option("eval");
  extra_option(o);
}

void extra_option(OptionsMap& o) {
  o.add("QuantumBook") << Option(false);
  o.add("BookMoves") << Option(16, 0, 10000);
  o.add("PvInterval") << Option(300, 0, 100000);
  static const std::vector<std::string> books = {"no_book",
                                                 "standard_book.db",
                                                 "tessarine_book1.db",
                                                 "tessarine_book2.db",
                                                 "tessarine_book3.db",
                                                 "tessarine_book4.db",
                                                 "user_book1.db",
                                                 "user_book2.db",
                                                 "user_book3.db"};
  // search_settings() turns the book off for exactly the name "no_book"; the default is the entry
  // after it.
  o.add("BookFile") << Option(books, books[1]);
  o.add("BookEvalDiff") << Option(30, 0, 99999);
  o.add("BookEvalBlackLimit") << Option(0, -99999, 99999);
  o.add("BookEvalWhiteLimit") << Option(-140, -99999, 99999);
  o.add("BookDepthLimit") << Option(16, 0, 99999);
  o.add("BookOnTheFly") << Option(false);
  o.add("ResignValue") << Option(99999, 0, 99999);
  // 0 keeps the budgets in milliseconds; any other value is the number of nodes that stands for
  // one millisecond.
  o.add("nodestime") << Option(0, 0, 99999);
  // Listed for GUIs that set them; nothing reads them.
  o.add("Param1") << Option(0, 0, 100000);
  o.add("Param2") << Option(0, 0, 100000);
  o.add("EvalSaveDir") << Option("evalsave");
  // false: each process reads its own copy of the evaluation tables instead
  // of mapping the files read-only and sharing them.
  o.add("EvalShare") << Option(true);
}

}  // namespace USI
