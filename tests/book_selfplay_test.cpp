// Round trip through the engine: self-play games become a book with
// "makebook from_sfen", are sorted with "makebook sort", every stored
// position is probed in memory and on the fly, and the engine then plays a
// game from that book.
#include <gtest/gtest.h>

#ifdef ENGINE_BINARY

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "book.h"
#include "position.h"
#include "position_test_util.h"
#include "usi.h"
#include "temp_dir.h"

namespace {

// An engine child process in a given working directory, driven line by line.
struct EngineProcess {
  explicit EngineProcess(const std::string& dir) {
    int in[2], out[2];
    if (pipe(in) || pipe(out)) return;
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) dup2(devnull, 2);
      close(in[1]);
      close(out[0]);
      if (chdir(dir.c_str()) != 0) _exit(126);
      execl(ENGINE_BINARY, ENGINE_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_engine = in[1];
    from_engine = out[0];
    signal(SIGPIPE, SIG_IGN);
  }
  ~EngineProcess() {
    send("quit");
    close(to_engine);
    close(from_engine);
    if (pid > 0) {
      int st;
      for (int i = 0; i < 200 && waitpid(pid, &st, WNOHANG) == 0; ++i) usleep(10000);
      if (waitpid(pid, &st, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
      }
    }
  }
  void send(const std::string& cmd) {
    const std::string l = cmd + "\n";
    if (write(to_engine, l.data(), l.size()) < 0) failed = true;
  }
  // Next output line; false on end of output or after timeout_ms without one.
  bool read_line(std::string& line, int timeout_ms) {
    for (;;) {
      size_t nl = buf.find('\n');
      if (nl != std::string::npos) {
        line = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        return true;
      }
      pollfd p{from_engine, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) return false;
      char chunk[4096];
      ssize_t n = read(from_engine, chunk, sizeof chunk);
      if (n <= 0) return false;
      buf.append(chunk, size_t(n));
    }
  }
  // Lines up to and including the first one starting with prefix (empty on failure).
  std::vector<std::string> read_until(const std::string& prefix, int timeout_ms) {
    std::vector<std::string> lines;
    for (std::string l; read_line(l, timeout_ms);) {
      lines.push_back(l);
      if (l.compare(0, prefix.size(), prefix) == 0) return lines;
    }
    return {};
  }

  pid_t pid = -1;
  int to_engine = -1, from_engine = -1;
  bool failed = false;
  std::string buf;
};

std::string build_dir() {
  std::string p = ENGINE_BINARY;
  return p.substr(0, p.rfind('/'));
}

std::vector<std::string> words_of(const std::string& s) {
  std::istringstream is(s);
  std::vector<std::string> v;
  for (std::string w; is >> w;) v.push_back(w);
  return v;
}

// One move of the expected book, as "from_sfen" should have stored it.
struct Expected {
  Move move;  // 16-bit
  Move next;
  uint64_t num;
};

// Models "from_sfen" with the default limit of 16 moves: key -> moves in
// insertion order, then most frequent first (stable).
std::map<std::string, std::vector<Expected>> expected_book(const std::vector<std::vector<std::string>>& games,
                                                           int limit) {
  std::map<std::string, std::vector<Expected>> book;
  for (int parity : {0, 1})
    for (const auto& g : games) {
      Position pos;
      pos.set(SFEN_HIRATE);
      std::vector<StateInfo> st(g.size() + 1);
      std::vector<std::pair<std::string, Move>> played;
      for (size_t i = 0; i < g.size(); ++i) {
        Move m = move_from_usi(pos, g[i]);
        if (m == MOVE_NONE || is_special(m)) break;
        played.emplace_back(pos.sfen(), m);
        pos.do_move(m, st[i]);
        if (int(played.size()) > limit) break;
      }
      for (size_t j = 0; j + 1 < played.size(); ++j) {
        if (int(j % 2) != parity) continue;
        auto& list = book[played[j].first];
        const Move m16 = Move(move16(played[j].second)), n16 = Move(move16(played[j + 1].second));
        auto it = std::find_if(list.begin(), list.end(), [&](const Expected& e) { return e.move == m16; });
        if (it == list.end()) list.push_back({m16, n16, 1});
        else {
          it->next = n16;
          ++it->num;
        }
      }
    }
  for (auto& e : book)
    std::stable_sort(e.second.begin(), e.second.end(),
                     [](const Expected& a, const Expected& b) { return a.num > b.num; });
  return book;
}

using ExpectedBook = std::map<std::string, std::vector<Expected>>;

// The on-the-fly probe compares keys without the ply number, so a position
// that the games reached at several plies may answer with the moves stored
// under any of them; in memory only the exact key counts.
std::vector<const std::vector<Expected>*> fly_candidates(const ExpectedBook& book, const std::string& key) {
  std::vector<const std::vector<Expected>*> c;
  const std::string trimmed = Book::trim_sfen(key);
  for (const auto& e : book)
    if (Book::trim_sfen(e.first) == trimmed) c.push_back(&e.second);
  return c;
}

// The expected list among the candidates that the probed list equals, or the
// first (so that a mismatch is reported against it).
const std::vector<Expected>& matching_list(const std::vector<const std::vector<Expected>*>& candidates,
                                           const Book::PosMoveList& got) {
  for (const auto* c : candidates) {
    bool same = c->size() == got.size();
    for (size_t k = 0; same && k < got.size(); ++k)
      same = move16(got[k].bestMove) == move16((*c)[k].move) && move16(got[k].nextMove) == move16((*c)[k].next) &&
             got[k].num == (*c)[k].num;
    if (same) return *c;
  }
  return *candidates.front();
}

std::string fixed2(float x) {
  std::ostringstream ss;
  ss << std::fixed << std::setprecision(2) << x;
  return ss.str();
}

TEST(BookSelfPlay, GamesToSortedBookProbedAndPlayed) {
  const std::string eval_dir = build_dir() + "/eval";  // the default evaluation
  if (std::ifstream(eval_dir + "/KPP_synthesized.bin").fail()) GTEST_SKIP() << "no default evaluation directory";
  PositionTest::init_tables();

  const TestTemp::TempDir scratch("book_selfplay");
  ASSERT_FALSE(scratch.path.empty());
  const std::string& dir = scratch.path;
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/book'").c_str()), 0);

  // 1. Self-play: a few random opening plies for variety (fewer plies for
  // some games, so openings repeat and counts add up), then the engine
  // plays both sides at depth 1 or 2, 20 plies in all.
  const int GAMES = 300, PLIES = 20, LIMIT = 16;
  std::vector<std::vector<std::string>> games;
  {
    EngineProcess e(dir);
    e.send("setoption name EvalDir value " + eval_dir);
    e.send("setoption name BookFile value no_book");
    e.send("setoption name Threads value 1");
    e.send("isready");
    ASSERT_FALSE(e.read_until("readyok", 120000).empty());
    PRNG prng(20260101);
    for (int g = 0; g < GAMES; ++g) {
      std::vector<std::string> moves;
      Position pos;
      pos.set(SFEN_HIRATE);
      std::vector<StateInfo> st(PLIES + 1);
      const int random_plies = 1 + g % 3;
      for (int ply = 0; ply < PLIES; ++ply) {
        std::vector<Move> legal = PositionTest::legal_moves(pos);
        if (legal.empty()) break;
        std::string mv;
        if (ply < random_plies) mv = to_usi_string(legal[prng.rand(legal.size())]);
        else {
          std::string cmd = "position startpos moves";
          for (const std::string& m : moves) cmd += " " + m;
          e.send(cmd);
          e.send(g % 2 ? "go depth 2" : "go depth 1");
          std::vector<std::string> out = e.read_until("bestmove", 60000);
          ASSERT_FALSE(out.empty()) << "no answer in game " << g;
          mv = words_of(out.back())[1];
        }
        if (mv == "resign" || mv == "win") {
          moves.push_back(mv);
          break;
        }
        Move m = move_from_usi(pos, mv);
        ASSERT_NE(m, MOVE_NONE) << mv;
        moves.push_back(mv);
        pos.do_move(m, st[ply]);
      }
      games.push_back(moves);
    }
  }
  {
    std::ofstream f(dir + "/games.sfen");
    for (const auto& g : games) {
      f << "startpos moves";
      for (const std::string& m : g) f << " " << m;
      f << "\n";
    }
  }

  // 2. Book from the games (black's moves from the first file, white's from
  // the second: the same games), sorted for on-the-fly probing.
  {
    EngineProcess e(dir);
    e.send("setoption name EvalDir value " + eval_dir);
    e.send("setoption name BookFile value no_book");
    e.send("makebook from_sfen games.sfen games.sfen made.db");
    ASSERT_FALSE(e.read_until("write..finished.", 120000).empty());
    e.send("makebook sort made.db book/user_book1.db");
    ASSERT_FALSE(e.read_until("write....done!", 60000).empty());
  }
  std::ifstream sorted_file(dir + "/book/user_book1.db");
  std::vector<std::string> keys;
  std::string first_line;
  std::getline(sorted_file, first_line);
  EXPECT_EQ(first_line, "#TESSARINE-DB2016 1.00");
  for (std::string l; std::getline(sorted_file, l);)
    if (l.rfind("sfen ", 0) == 0) keys.push_back(l);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

  // 3. Every position of every game up to the limit, in memory and on the fly.
  const auto expected = expected_book(games, LIMIT);
  EXPECT_EQ(keys.size(), expected.size());
  EXPECT_GT(expected.size(), 1000u);
  size_t repeated = 0;
  for (const auto& e : expected)
    for (const Expected& x : e.second) repeated += x.num > 1;
  EXPECT_GT(repeated, 20u);  // the games share openings: counts were merged

  Book::MemoryBook mem, fly;
  ASSERT_EQ(Book::read_book(dir + "/book/user_book1.db", mem, false), 0);
  ASSERT_EQ(Book::read_book(dir + "/book/user_book1.db", fly, true), 0);
  size_t probed = 0;
  for (const auto& g : games) {
    Position pos;
    pos.set(SFEN_HIRATE);
    std::vector<StateInfo> st(g.size() + 1);
    for (size_t i = 0; i < g.size() && !is_special(move_from_usi(pos, g[i])); ++i) {
      const std::string key = pos.sfen();
      auto want = expected.find(key);
      auto m = mem.find(pos);
      if (want == expected.end()) {
        // Past the limit (or the last move of a short game): not stored.
        EXPECT_EQ(m, mem.end()) << key;
      } else {
        ASSERT_LT(int(i), LIMIT) << key;
        auto f = fly.find(pos);
        ASSERT_NE(m, mem.end()) << key;
        ASSERT_NE(f, fly.end()) << key;
        const std::vector<Move> legal = PositionTest::legal_moves(pos);
        for (const Book::PosMoveList* list : {&m->second, &f->second}) {
          const std::vector<Expected>& exp =
              list == &m->second ? want->second : matching_list(fly_candidates(expected, key), *list);
          uint64_t sum = 0;
          for (const Expected& x : exp) sum += x.num;
          ASSERT_EQ(list->size(), exp.size()) << key;
          for (size_t k = 0; k < list->size(); ++k) {
            const Book::BookPos& bp = (*list)[k];
            const Expected& x = exp[k];
            EXPECT_EQ(move16(bp.bestMove), move16(x.move)) << key;
            EXPECT_NE(std::find(legal.begin(), legal.end(), bp.bestMove), legal.end()) << key;
            EXPECT_EQ(move16(bp.nextMove), move16(x.next)) << key;
            EXPECT_EQ(bp.num, x.num) << key;
            EXPECT_EQ(bp.value, 0);
            EXPECT_EQ(bp.depth, 32);
            EXPECT_FLOAT_EQ(bp.prob, float(x.num) / float(sum)) << key;
          }
        }
        ++probed;
      }
      pos.do_move(move_from_usi(pos, g[i]), st[i]);
    }
  }
  EXPECT_GE(probed, size_t(GAMES) * LIMIT * 9 / 10);

  // 4. The engine plays from the book, in memory and on the fly: each "go"
  // on a book position answers without searching, with a book move and its
  // recorded reply as the ponder move, after listing the candidates.
  for (const char* on_the_fly : {"false", "true"}) {
    EngineProcess e(dir);
    e.send("setoption name EvalDir value " + eval_dir);
    e.send("setoption name BookFile value user_book1.db");
    e.send(std::string("setoption name BookOnTheFly value ") + on_the_fly);
    e.send("setoption name Threads value 1");
    e.send("isready");
    ASSERT_FALSE(e.read_until("readyok", 120000).empty());
    for (int game = 0; game < 3; ++game) {
      std::vector<std::string> moves;
      Position pos;
      pos.set(SFEN_HIRATE);
      std::vector<StateInfo> st(LIMIT + 2);
      for (int ply = 0; ply < LIMIT; ++ply) {
        auto want = expected.find(pos.sfen());
        if (want == expected.end()) break;  // a line the games did not continue
        std::string cmd = "position startpos moves";
        for (const std::string& m : moves) cmd += " " + m;
        e.send(cmd);
        // A search would take ten minutes: only a book answer comes in time.
        e.send("go btime 0 wtime 0 byoyomi 600000");
        std::vector<std::string> out = e.read_until("bestmove", 60000);
        ASSERT_FALSE(out.empty()) << "no book answer at " << pos.sfen() << " (" << on_the_fly << ")";
        auto listing_of = [](const std::vector<Expected>& list) {
          uint64_t sum = 0;
          for (const Expected& x : list) sum += x.num;
          std::vector<std::string> listing;
          for (int k = int(list.size()); k >= 1; --k) {
            const Expected& x = list[k - 1];
            listing.push_back("info pv " + to_usi_string(x.move) + " " + to_usi_string(x.next) + " (" +
                              fixed2(float(x.num) / float(sum) * 100) + "%) score cp 0 depth 32 multipv " +
                              std::to_string(k));
          }
          return listing;
        };
        const std::vector<std::string> info(out.begin(), out.end() - 1);
        const std::vector<Expected>* chosen_list = &want->second;
        if (std::string(on_the_fly) == "true")
          for (const auto* c : fly_candidates(expected, pos.sfen()))
            if (listing_of(*c) == info) chosen_list = c;
        const auto& list = *chosen_list;
        EXPECT_EQ(info, listing_of(list)) << pos.sfen();
        const std::vector<std::string> best = words_of(out.back());
        ASSERT_EQ(best.size(), 4u) << out.back();
        EXPECT_EQ(best[2], "ponder");
        auto chosen =
            std::find_if(list.begin(), list.end(), [&](const Expected& x) { return to_usi_string(x.move) == best[1]; });
        ASSERT_NE(chosen, list.end()) << out.back() << " at " << pos.sfen();
        EXPECT_EQ(best[3], to_usi_string(chosen->next));
        const Move m = move_from_usi(pos, best[1]);
        ASSERT_NE(m, MOVE_NONE);
        moves.push_back(best[1]);
        pos.do_move(m, st[ply]);
      }
      EXPECT_GE(moves.size(), 2u);
    }
  }
}

}  // namespace

#endif
