// The USI command loop: reads one command per line from the argument queue
// or stdin and dispatches on its first word through the command tables.

#include "usi.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

#include "book.h"
#include "evaluate_kppt.h"
#include "go_mate.h"
#include "loop_commands.h"
#include "misc.h"
#include "position.h"
#include "search.h"
#include "search_context.h"
#include "thread.h"
#include "timeman.h"

void is_ready(USI::Engine& e) {
  const USI::OptionsMap& options = e.options;
  Eval::is_ready_eval(options["EvalDir"],
                      int(options["EvalShare"]) ? Eval::TableStorage::SHARED : Eval::TableStorage::PRIVATE);
  Search::clear_search_state(e.search);
  const USI::Option& book_file = options["BookFile"];
  Book::load_search_book(e.search.book, book_file, int(options["BookOnTheFly"]) != 0,
                         std::string(book_file) == book_file.defaultValue);
  e.search.time.available_nodes = 0;
}

void is_ready_cmd(USI::Engine& e, Position& pos) {
  // A ping during a search (e.g. while pondering) must not clear the tables
  // or the histories the running search uses.
  if (!e.search.threads.is_searching()) {
    is_ready(e);
    pos.set(SFEN_HIRATE);
    e.ponder_mode = false;
  }
  sync_cout << "readyok" << sync_endl;
}

namespace {

// Raise the stop flag and wake the main search thread.
void stop_search(USI::Engine& e) {
  GoMate::stop(e.mate);
  e.search.signals.stop = true;
  MainThread* th = e.search.threads.main();
  std::lock_guard<std::mutex> lk(th->mutex);
  th->sleep_condition.notify_one();
}

bool equals_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// An unknown word is taken as an option name: "hash 256".
void option_shortcut(USI::Engine& e, const std::string& token, std::istringstream& is) {
  std::string value;
  is >> value;
  for (auto& it : e.options)
    if (equals_ignoring_case(it.first, token)) {
      if (USI::option_locked(e, it.first)) {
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

// The next line: lines held back while a go waited, then the queued
// commands, then standard input. Blocking, it always gives a line (end of
// input reads "quit"); otherwise false when standard input had none within
// a few milliseconds.
bool next_line(LoopState& s, std::string& line, bool blocking) {
  if (!s.deferred.empty()) {
    line = s.deferred.front();
    s.deferred.pop_front();
  } else if (!s.queued.empty()) {
    line = s.queued.front();
    s.queued.pop_front();
  } else if (!blocking) return input_reader().next(line, std::chrono::milliseconds(5));
  else if (input_reader().started()) {
    while (!input_reader().next(line, std::chrono::seconds(1))) {}
  } else if (!std::getline(std::cin, line)) line = "quit";
  return true;
}

std::string first_word(std::istringstream& is) {
  std::string word;
  is >> word;
  return word;
}

// The search notices the change itself.
void ponderhit(SearchContext& ctx) {
  ctx.time.reset_for_ponderhit();
  ctx.limits.ponder = 0;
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
bool wait_for_running_search(LoopState& s) {
  std::deque<std::string> kept;
  USI::Engine& e = s.engine;
  while (e.search.threads.is_searching() || GoMate::running(e.mate)) {
    std::string line;
    if (!next_line(s, line, false)) continue;
    std::istringstream is(line);
    const std::string token = first_word(is);
    if (token == "isready") {
      sync_cout << "readyok" << sync_endl;
      continue;
    }
    if (token == "quit") {
      stop_search(e);
      s.queued.clear();
      s.deferred.assign(1, line);
      return false;
    }
    if (token == "stop" || token == "gameover") stop_search(e);
    else if (token == "ponderhit") ponderhit(e.search);
    kept.push_back(line);
  }
  kept.insert(kept.end(), s.deferred.begin(), s.deferred.end());
  s.deferred.swap(kept);
  return true;
}

void go(LoopState& s, std::istringstream& is) {
  if (!wait_for_running_search(s)) return;
  if (s.position_refused) {
    sync_cout << "info string Error! no search: the last position command was refused." << sync_endl;
    sync_cout << "bestmove resign" << sync_endl;
  } else go_cmd(s.engine, s.pos, is);
}

void set_position(LoopState& s, std::istringstream& is) { s.position_refused = !position_cmd(s.engine, s.pos, is); }

// Written under the output lock: a search may be running.
const LoopCommand PROTOCOL_COMMANDS[] = {
    {"usi",
     [](LoopState& s, std::istringstream&) {
       sync_cout << "id name " << engine_info() << s.engine.options << "usiok" << sync_endl;
     }},
    {"isready", [](LoopState& s, std::istringstream&) { is_ready_cmd(s.engine, s.pos); }},
    {"setoption", [](LoopState& s, std::istringstream& is) { setoption_cmd(s.engine, is); }},
    {"position", set_position},
    {"sfen", set_position},  // "sfen <four fields> [moves ...]" as a position command
    {"go", go},
    {"stop", [](LoopState& s, std::istringstream&) { stop_search(s.engine); }},
    {"quit", [](LoopState& s, std::istringstream&) { stop_search(s.engine); }},  // the loop then waits and ends
    {"gameover", [](LoopState& s, std::istringstream&) { stop_search(s.engine); }},
    {"ponderhit", [](LoopState& s, std::istringstream&) { ponderhit(s.engine.search); }},
    {"usinewgame", [](LoopState&, std::istringstream&) {}},  // nothing to prepare
};

}  // namespace

const LoopCommand* find_loop_command(const std::string& word) {
  if (const LoopCommand* c = find_command(PROTOCOL_COMMANDS, word)) return c;
  if (const LoopCommand* c = find_debug_command(word)) return c;
  return find_batch_command(word);
}

namespace USI {

void loop(Engine& engine, int argc, char* argv[]) {
  LoopState s(engine);
  s.queued = queued_commands(argc, argv);
  std::string line, token;
  do {
    next_line(s, line, true);
    std::istringstream is(line);
    token = first_word(is);
    if (token.empty()) continue;
    if (const LoopCommand* c = find_loop_command(token)) c->run(s, is);
    else option_shortcut(engine, token, is);
  } while (token != "quit");

  GoMate::wait(engine.mate);
  engine.search.threads.main()->wait_for_search_finished();
}

}  // namespace USI
