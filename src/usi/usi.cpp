// The USI command loop: reads one command per line from the argument queue
// or stdin and dispatches on its first word.

#include "usi.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

#include "bench.h"
#include "book.h"
#include "command_context.h"
#include "evaluate_kppt.h"
#include "evaluate_kppt_factors.h"
#include "gen_test.h"
#include "go_mate.h"
#include "learner.h"
#include "misc.h"
#include "movegen.h"
#include "perft.h"
#include "position.h"
#include "search.h"
#include "test_cmd.h"
#include "thread.h"
#include "timeman.h"

void gameover_handler(const std::string&) {}
void user_test(Position&, std::istringstream&) {}

void is_ready() {
  Eval::is_ready_eval(Options["EvalDir"],
                      int(Options["EvalShare"]) ? Eval::TableStorage::SHARED : Eval::TableStorage::PRIVATE);
  Search::clear_search_state();
  const USI::Option& book_file = Options["BookFile"];
  Book::load_search_book(book_file, int(Options["BookOnTheFly"]) != 0,
                         std::string(book_file) == book_file.defaultValue);
  Time.available_nodes = 0;
}

void is_ready_cmd(Position& pos) {
  // A ping during a search (e.g. while pondering) must not clear the tables
  // or the histories the running search uses.
  if (!Threads.is_searching()) {
    is_ready();
    pos.set(SFEN_HIRATE);
    ponder_mode = false;
  }
  sync_cout << "readyok" << sync_endl;
}

Learner::JobSettings job_settings() {
  Learner::JobSettings s;
  s.threads = int(Options["Threads"]);
  s.book_moves = int(Options["BookMoves"]);
  s.multi_pv = int(Options["MultiPV"]);
  s.entering_king_rule = USI::entering_king_rule();
  s.eval_save_dir = std::string(Options["EvalSaveDir"]);
  s.prepare = is_ready;
  return s;
}

namespace {

// The front end's part in a maintenance command.
CommandContext command_context() {
  CommandContext c;
  c.search_settings = search_settings;
  c.set_option = [](const std::string& name, const std::string& value) { Options[name] = value; };
  c.is_ready = is_ready;
  c.setup_states = &SetupStates;
  c.book_on_the_fly = int(Options["BookOnTheFly"]) != 0;
  return c;
}

// Raise the stop flag and wake the main search thread.
void stop_search() {
  GoMate::stop();
  Search::Signals.stop = true;
  MainThread* th = Threads.main();
  std::lock_guard<std::mutex> lk(th->mutex);
  th->sleep_condition.notify_one();
}

bool equals_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// An unknown word is taken as an option name: "hash 256".
void option_shortcut(const std::string& token, std::istringstream& is) {
  std::string value;
  is >> value;
  for (auto& it : Options)
    if (equals_ignoring_case(it.first, token)) {
      if (USI::option_locked(it.first)) {
        sync_cout << "info string Error! : " << it.first << " can not be changed during a search" << sync_endl;
        return;
      }
      it.second = value;
      sync_cout << "Options[" << it.first << "] = " << value << sync_endl;
      return;
    }
  sync_cout << "No such option: " << token << sync_endl;
}

// "a , b c" on the command line queues "a " and "b c ".
std::deque<std::string> queued_commands(int argc, char* argv[]) {
  std::deque<std::string> cmds;
  if (argc >= 3 && std::string(argv[1]) == "file") {
    std::vector<std::string> lines;
    read_all_lines(argv[2], lines);
    cmds.assign(lines.begin(), lines.end());
    return cmds;
  }
  std::string cmd;
  for (int i = 1; i < argc; ++i) {
    std::string s = argv[i];
    const char* blanks = " \t\r\n";
    size_t b = s.find_first_not_of(blanks);
    s = b == std::string::npos ? "" : s.substr(b, s.find_last_not_of(blanks) - b + 1);
    if (s == ",") {
      cmds.push_back(cmd);
      cmd.clear();
    } else cmd += s + " ";
  }
  if (!cmd.empty()) cmds.push_back(cmd);
  return cmds;
}

// Standard input read on a thread of its own, so that a line can be waited
// for with a timeout. Started only when first needed; from then on every
// line is read through it.
class InputReader {
 public:
  // False when no line arrived within timeout; end of input reads "quit".
  bool next(std::string& line, std::chrono::milliseconds timeout) {
    start();
    std::unique_lock<std::mutex> lk(mutex_);
    if (!cv_.wait_for(lk, timeout, [this] { return !lines_.empty() || eof_; })) return false;
    if (lines_.empty()) line = "quit";
    else {
      line = lines_.front();
      lines_.pop_front();
    }
    return true;
  }
  bool started() const { return started_; }

 private:
  void start() {
    if (started_) return;
    started_ = true;
    // Detached: it may still be blocked in getline when the program ends.
    std::thread([this] {
      std::string l;
      while (std::getline(std::cin, l)) {
        std::lock_guard<std::mutex> lk(mutex_);
        lines_.push_back(l);
        cv_.notify_one();
      }
      std::lock_guard<std::mutex> lk(mutex_);
      eof_ = true;
      cv_.notify_one();
    }).detach();
  }
  bool started_ = false;
  bool eof_ = false;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
};

InputReader& input_reader() {
  static InputReader* r = new InputReader;  // never freed: the reader thread may outlive the loop
  return *r;
}

// A go that arrives while a search runs must wait for it, but the loop may
// not block: "stop", "ponderhit" and "quit" have to reach the running search
// (it may be infinite or pondering). "stop", "gameover" and "ponderhit" act
// on it at once and are also kept for the waiting go, which they follow in
// the input. "isready" is answered at once; every other line is kept in
// order for after the go. Lines kept by an earlier wait come first: they
// follow this go in the input. "quit" stops the search and drops everything
// queued, the waiting go included; then false is returned and only "quit"
// stays in deferred.
bool wait_for_running_search(std::deque<std::string>& cmds, std::deque<std::string>& deferred) {
  std::deque<std::string> kept;
  while (Threads.is_searching() || GoMate::running()) {
    std::string line;
    if (!deferred.empty()) {
      line = deferred.front();
      deferred.pop_front();
    } else if (!cmds.empty()) {
      line = cmds.front();
      cmds.pop_front();
    } else if (!input_reader().next(line, std::chrono::milliseconds(5))) continue;
    std::istringstream is(line);
    std::string token;
    is >> token;
    if (token == "isready") {
      sync_cout << "readyok" << sync_endl;
      continue;
    }
    if (token == "quit") {
      stop_search();
      cmds.clear();
      deferred.assign(1, line);
      return false;
    }
    if (token == "stop" || token == "gameover") stop_search();
    else if (token == "ponderhit") {
      Time.reset_for_ponderhit();
      Search::Limits.ponder = 0;
    }
    kept.push_back(line);
  }
  kept.insert(kept.end(), deferred.begin(), deferred.end());
  deferred.swap(kept);
  return true;
}

}  // namespace

namespace USI {

void loop(int argc, char* argv[]) {
  Position pos;  // cleared until "isready" or "position"
  std::string cmd, token;
  std::deque<std::string> cmds = queued_commands(argc, argv);
  std::deque<std::string> deferred;  // lines read while a go waited
  // After a refused "position" no search runs until a position is set: pos
  // still holds the one before, which the GUI no longer means.
  bool position_refused = false;

  do {
    if (!deferred.empty()) {
      cmd = deferred.front();
      deferred.pop_front();
    } else if (!cmds.empty()) {
      cmd = cmds.front();
      cmds.pop_front();
    } else if (input_reader().started()) {
      while (!input_reader().next(cmd, std::chrono::seconds(1))) {}
    } else if (!std::getline(std::cin, cmd)) cmd = "quit";

    std::istringstream is(cmd);
    token.clear();
    is >> token;

    if (token.empty()) continue;
    else if (token == "usi") sync_cout << "id name " << engine_info() << Options << "usiok" << sync_endl;
    else if (token == "isready") is_ready_cmd(pos);
    else if (token == "setoption") setoption_cmd(is);
    else if (token == "position" || token == "sfen") position_refused = !position_cmd(pos, is);
    else if (token == "go") {
      if (!wait_for_running_search(cmds, deferred)) {
      } else if (position_refused) {
        sync_cout << "info string Error! no search: the last position command was refused." << sync_endl;
        sync_cout << "bestmove resign" << sync_endl;
      } else go_cmd(pos, is);
    } else if (token == "stop") stop_search();
    else if (token == "quit") stop_search();
    else if (token == "gameover") {
      gameover_handler(cmd);
      stop_search();
    } else if (token == "ponderhit") {
      Time.reset_for_ponderhit();
      Search::Limits.ponder = 0;
    } else if (token == "usinewgame") {
    } else if (token == "user") user_test(pos, is);
    else if (token == "d") std::cout << pos << std::endl;
    else if (token == "eval") Eval::eval_cmd(pos);
    else if (token == "evalstat") Eval::evalstat_cmd(pos);
    else if (token == "moves") {
      for (auto m : GenMoveList<GEN_LEGAL_ALL>(pos)) std::cout << to_usi_string(m.move) << " ";
      std::cout << std::endl;
    } else if (token == "mated") std::cout << is_mated(pos) << std::endl;
    else if (token == "key") std::cout << std::hex << pos.key() << std::dec << std::endl;
    else if (token == "matsuri") {
      pos.set("l6nl/5+P1gk/2np1S3/p1p4Pp/3P2Sp1/1PPb2P1P/P5GS1/R8/LN4bKL w GR5pnsg 1");
      position_refused = false;
    } else if (token == "log") start_logger(true);
    else if (token == "s") generate_moves_cmd(pos);
    else if (token == "perft") perft(pos, is);
    else if (token == "test") test_cmd(pos, is, command_context());
    else if (token == "bench") bench_cmd(pos, is, command_context());
    else if (token == "makebook") Book::makebook_cmd(pos, is, is_ready);
    else if (token == "gensfen") Learner::gen_sfen(pos, is, job_settings());
    else if (token == "learn") Learner::learn(pos, is, job_settings());
    else if (token == "evalexpand") Eval::evalexpand_cmd(is);
    else if (token == "evalsum") std::cout << "eval checksum = " << Eval::calc_check_sum() << std::endl;
    else option_shortcut(token, is);
  } while (token != "quit");

  GoMate::wait();
  Threads.main()->wait_for_search_finished();
}

}  // namespace USI
