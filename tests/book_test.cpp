// Opening book: file format, merging, sorted writing, on-the-fly probing,
// makebook and the root move choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>

#include "book.h"
#include "position.h"
#include "position_test_util.h"
#include "search.h"
#include "temp_dir.h"

namespace {

using namespace Book;

// The tests cut this key by length: dropping the last two characters removes " 1", and replacing
// the last character gives the same position at ply 16 or 17. Both depend on the ply number
// staying a single digit.
const std::string START = "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1";

// Binary mode keeps "\r\n" as stored. A path that can't be opened gives an empty string, which the
// makebook tests use to show that a refused command wrote nothing to its output file.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A final newline adds no empty element, so the size equals the number of lines in the file. Only
// '\n' ends a line; a '\r' would stay in the text.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream is(s);
  for (std::string l; std::getline(is, l);) v.push_back(l);
  return v;
}

// Captures std::cout for the lifetime of the object.
struct CoutCapture {
  // Must be declared before old: members are initialised in declaration order, and the initialiser
  // of old already hands this stream's buffer to std::cout.
  std::ostringstream ss;
  std::streambuf* old;
  CoutCapture() : old(std::cout.rdbuf(ss.rdbuf())) {}
  // The destructor body runs before ss is destroyed, so std::cout is back on its former buffer by
  // the time the capture buffer goes away. This also holds when a failed ASSERT returns early from
  // a test.
  ~CoutCapture() { std::cout.rdbuf(old); }
  std::string text() const { return ss.str(); }
};

// Fixture that gives each test its own scratch directory, with helpers to place files there and to
// turn move lists into comparable text. Files left by one test can't reach another, so tests reuse
// names such as "sorted.db".
class BookTest : public ::testing::Test {
 protected:
  std::string dir;

  // Runs once before the first test of this suite, not once per test.
  static void SetUpTestSuite() { PositionTest::init_tables(); }
  void SetUp() override {
    // Created here rather than in a constructor so that the ASSERT below can report a failure; a
    // fatal failure in SetUp keeps the test body from running.
    scratch.emplace("book_test");
    ASSERT_FALSE(scratch->path.empty());
    dir = scratch->path;
  }
  // Ends the lifetime of the TempDir after each test, while dir remains a plain string.
  void TearDown() override { scratch.reset(); }
  std::optional<TestTemp::TempDir> scratch;

  std::string path(const std::string& name) const { return dir + "/" + name; }
  // The stream is a temporary that is destroyed at the end of its statement, so the bytes are
  // flushed and the file closed before the path is returned. A caller can pass the result straight
  // to read_book. An existing file of that name is replaced.
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }
  // Moves of an entry as "move reply value depth num" texts.
  static std::vector<std::string> texts(const PosMoveList& moves) {
    // The share (prob) is left out of the text, so tests that care about it compare it separately
    // with a float tolerance.
    std::vector<std::string> v;
    for (const BookPos& bp : moves)
      v.push_back(to_usi_string(bp.bestMove) + " " + to_usi_string(bp.nextMove) + " " + std::to_string(bp.value) + " " +
                  std::to_string(bp.depth) + " " + std::to_string(bp.num));
    return v;
  }
};

// Trimming takes digits, spaces and line ends off the tail until another character stops it. "9/9
// w 2P 120\r\n" loses the line end, 120 and the space and stops at P, while "12 34 5" has nothing
// to stop it and becomes empty.
TEST_F(BookTest, TrimSfen) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {START, START.substr(0, START.size() - 2)},
      {"9/9 w 2P 120\r\n", "9/9 w 2P"},
      {"12 34 5", ""},
      {"", ""},
      {"abc", "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_sfen(c.in), c.out) << c.in;
}

// A line needs five fields to be accepted, but the fields themselves are read leniently: an
// unreadable move becomes none and an unreadable number 0. Values and depths are clamped to the
// int range, a negative count becomes 0, and a count is capped at 4611686018427387904 (2^62).
TEST_F(BookTest, MoveLines) {
  struct Case {
    std::string line;
    bool ok;
    std::string text;  // as written back
  } cases[] = {
      {"7g7f 3c3d 0 32 12", true, "7g7f 3c3d 0 32 12"},
      {"P*5e none -45 18 3\r", true, "P*5e none -45 18 3"},
      {"8h2b+ 3a2b 100 4 1", true, "8h2b+ 3a2b 100 4 1"},
      {"resign none 0 0 1", true, "none none 0 0 1"},
      {"zz9z 7g7f x y z", true, "none 7g7f 0 0 0"},
      {"7g7f 3c3d 99999999999 -99999999999 -5", true, "7g7f 3c3d 2147483647 -2147483648 0"},
      {"7g7f 3c3d 1 2 184467440737095516150", true, "7g7f 3c3d 1 2 4611686018427387904"},
      {"K*5e 1a1a 0 0 1", true, "none none 0 0 1"},
      {"7g7f 3c3d 0 32", false, ""},
      {"", false, ""},
      {"garbage", false, ""},
  };
  for (const Case& c : cases) {
    BookPos bp;
    EXPECT_EQ(parse_move_line(c.line, bp), c.ok) << c.line;
    // The contents of bp are compared only for accepted lines; nothing is assumed about them after
    // a refusal.
    if (c.ok) {
      EXPECT_EQ(texts({bp})[0], c.text) << c.line;
    }
  }
}

TEST_F(BookTest, ReadMergesCountsAndSetsProb) {
  const std::string file = write("a.db",
                                 "#TESSARINE-DB2016 1.00\n"
                                 "// a comment\n"
                                 "sfen " +
                                     START +
                                     "\n"
                                     "2g2f 8c8d 0 32 3\n"
                                     "7g7f 3c3d 5 30 4\n"
                                     "5g5f none 0 32 3\n"
                                     "7g7f 8c8d 7 33 2\n"
                                     "\n"
                                     "sfen lnsgkgsnl/1r5b1/ppppppppp/9/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL w - 2\r\n"
                                     "3c3d 2g2f 0 32 0\r\n"
                                     "8c8d 2g2f 0 32 0\r\n");
  // Loaded in the default mode, which the on_the_fly check below shows to be the in-memory one.
  MemoryBook b;
  ASSERT_EQ(read_book(file, b), 0);
  EXPECT_EQ(b.file_name, file);
  EXPECT_FALSE(b.on_the_fly);

  const PosMoveList& start = b.book_body.at(START);
  // The repeated move keeps the later fields and sums the counts; equal counts keep file order.
  EXPECT_EQ(texts(start), (std::vector<std::string>{"7g7f 8c8d 7 33 6", "2g2f 8c8d 0 32 3", "5g5f none 0 32 3"}));
  // 7g7f occurs with counts 4 and 2, giving 6, and the whole list adds up to 6 + 3 + 3 = 12. The
  // merged count also moves it ahead of 2g2f, which came first in the file.
  EXPECT_FLOAT_EQ(start[0].prob, 6.0f / 12);
  EXPECT_FLOAT_EQ(start[1].prob, 3.0f / 12);
  // A position whose counts are all 0 divides by 1.
  const PosMoveList& second = b.book_body.at("lnsgkgsnl/1r5b1/ppppppppp/9/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL w - 2");
  // This block of the file ends its lines with "\r\n". Finding the key without a '\r' and reading
  // the last field as 0 shows that the carriage return is dropped from both kinds of line.
  EXPECT_EQ(texts(second), (std::vector<std::string>{"3c3d 2g2f 0 32 0", "8c8d 2g2f 0 32 0"}));
  EXPECT_EQ(second[0].prob, 0.0f);

  Position pos;
  pos.set(START);
  auto it = b.find(pos);
  ASSERT_NE(it, b.end());
  // Completed for the position: the moved piece is known.
  EXPECT_EQ(it->second[0].bestMove, pos.move16_to_move(move_from_usi("7g7f")));
  // Moves in a file carry no moved piece, so a list taken directly from book_body has 16-bit
  // moves. Going through find is what makes them usable with pos.legal.
  EXPECT_TRUE(pos.legal(it->second[0].bestMove));
  // The ply number is part of the in-memory key.
  pos.set_game_ply(3);
  EXPECT_EQ(b.find(pos), b.end());

  // The same name again does nothing, whatever the mode.
  b.book_body.clear();
  // The body was emptied by hand, so a repeated load would fill it again and the changed mode
  // argument would show in on_the_fly. Neither happens, because the stored file name matches.
  EXPECT_EQ(read_book(file, b, true), 0);
  EXPECT_FALSE(b.on_the_fly);
  EXPECT_TRUE(b.book_body.empty());
}

// Shares come from the list's own total, so no share exceeds 1 and the
// weighted draw stays within its integers: a key that occurs twice in a file
// adds to the list it already has, and counts saturate instead of wrapping.
TEST_F(BookTest, RepeatedKeysAndHugeCountsKeepSharesWithinOne) {
  // Five counts at the largest value a line holds (2^62) overflow 64 bits.
  std::string five_huge;
  for (int i = 0; i < 5; ++i) five_huge += "7g7f 3c3d 0 20 9223372036854775807\n";
  // The second block for the start position holds a different move. The list must end with both
  // moves, with shares 100/101 and 1/101; replacing the first block would leave one.
  const std::string repeated =
      "sfen " + START +
      "\n7g7f 3c3d 0 20 100\n"
      "sfen lnsgkgsnl/1r5b1/ppppppppp/9/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL w - 2\n3c3d 2g2f 0 20 5\n"
      "sfen " +
      START + "\n2g2f 8c8d 0 20 1\n";
  const std::string saturated = "sfen " + START + "\n" + five_huge + "2g2f 8c8d 0 20 1\n";
  struct Case {
    const char* name;
    std::string text;
    bool on_the_fly;
    uint64_t top_count;
  } cases[] = {
      {"key twice", repeated, false, 100},
      {"saturated counts", saturated, false, UINT64_MAX},
      {"saturated counts on the fly", saturated, true, UINT64_MAX},
  };
  Position pos;
  pos.set(START);
  ProbeOptions o;
  // Depth, evaluation difference and evaluation limit are opened wide so that both moves reach the
  // weighted draw, which is the step that turns shares into integers.
  o.depth_limit = 0;
  o.eval_diff = 99999;
  o.eval_black_limit = -99999;
  o.quantum = true;
  for (const Case& c : cases) {
    MemoryBook b;
    ASSERT_EQ(read_book(write("b.db", c.text), b, c.on_the_fly), 0) << c.name;
    auto it = b.find(pos);
    ASSERT_NE(it, b.end()) << c.name;
    ASSERT_EQ(it->second.size(), 2u) << c.name;
    // Wrapping arithmetic would turn five times 2^62 into 2^62 again, a believable number.
    // Comparing with UINT64_MAX is what shows that the sum stops at the top.
    EXPECT_EQ(it->second[0].num, c.top_count) << c.name;
    float total = 0;
    for (const BookPos& bp : it->second) {
      EXPECT_GE(bp.prob, 0.0f) << c.name;
      EXPECT_LE(bp.prob, 1.0f) << c.name;
      total += bp.prob;
    }
    EXPECT_NEAR(total, 1.0f, 1e-6f) << c.name;
    PRNG prng(7);
    BookPos chosen;
    CoutCapture cap;
    ASSERT_TRUE(choose_book_move(pos, it->second, o, prng, true, chosen)) << c.name;
    // Either move is a valid result of the draw. The check is that the choice is one of the two
    // entries and not something picked by a weight out of range.
    EXPECT_TRUE(chosen.bestMove == it->second[0].bestMove || chosen.bestMove == it->second[1].bestMove) << c.name;
  }
}

TEST_F(BookTest, UnreadableFileReportsError) {
  MemoryBook b;
  // A directory opens as a stream but holds no lines: it cannot be read either.
  ASSERT_EQ(std::system(("mkdir '" + path("dir.db") + "'").c_str()), 0);
  // The same book object goes through all four combinations, so each name is tried twice in a row.
  // If a failed read stored the name, the second try would count as already loaded and return 0.
  for (const char* name : {"missing.db", "dir.db"})
    for (bool fly : {false, true}) {
      CoutCapture cap;
      EXPECT_EQ(read_book(path(name), b, fly), 1) << name << fly;
      EXPECT_EQ(cap.text(), "info string Error! : can't read " + path(name) + "\n");
      EXPECT_EQ(b.file_name, "");
    }
  Position pos;
  pos.set(START);
  EXPECT_EQ(b.find(pos), b.end());  // failed on-the-fly open: nothing to probe

  // After a failed switch the old book can be chosen again and loads anew.
  const std::string good = write("good.db", "sfen " + START + "\n7g7f 3c3d 0 32 1\n");
  // The four combinations cover a failed switch within one mode and across modes. The failure must
  // drop the old contents and the old name, otherwise the last read_book would be skipped as a
  // repeat and find would still miss.
  for (bool fly : {false, true})
    for (bool fly_after : {false, true}) {
      MemoryBook g;
      ASSERT_EQ(read_book(good, g, fly), 0);
      CoutCapture cap;
      // Also across modes: the old book answers no more.
      EXPECT_EQ(read_book(path("missing.db"), g, fly_after), 1);
      EXPECT_EQ(g.find(pos), g.end()) << fly << fly_after;
      EXPECT_EQ(read_book(good, g, fly), 0);
      EXPECT_NE(g.find(pos), g.end()) << fly << fly_after;
    }
}

TEST_F(BookTest, MalformedInputNeverCrashes) {
  // Covers position lines without a key, a move line ahead of a usable position, a line with too
  // few fields, an unknown position text and bytes outside printable text.
  std::string junk = "sfen\nsfen \n7g7f\n7g7f 3c3d\nsfen x\n1a1a 1a1a 1 1 1\n\x01\x02\xff\n";
  // The very long word still has four fields after it, so it is accepted as a move line with an
  // unreadable move and not refused for its length.
  junk += "sfen " + START + "\n" + std::string(200000, 'x') + " a b c d\n7g7f 3c3d q r 5\n";
  junk += "move lines before header are taken\n";
  for (const char* name : {"junk.db", "noheader.db"}) {
    // name is converted to std::string because comparing two char pointers would compare
    // addresses. The second file holds a lone move line with no position above it.
    const std::string file = write(name, name == std::string("junk.db") ? junk : "7g7f 3c3d 0 0 1\n");
    MemoryBook b;
    ASSERT_EQ(read_book(file, b), 0);
    Position pos;
    pos.set(START);
    // The results of these probes are not checked; the point is that reading, probing and writing
    // return normally on such input.
    b.find(pos);
    write_book(path("out.db"), b, true);
    MemoryBook fly;
    ASSERT_EQ(read_book(file, fly, true), 0);
    fly.find(pos);
    // Two bare kings, a position stored in neither file, so this probe has to end without a match.
    pos.set("4k4/9/9/9/9/9/9/9/4K4 b - 1");
    fly.find(pos);
  }
  MemoryBook b;
  read_book(path("junk.db"), b);
  // Three lines under START give two entries. "7g7f 3c3d q r 5" keeps its count of 5 with value
  // and depth 0. The long line and the one starting with "move lines" both read as none none 0 0 0
  // and merge into one.
  EXPECT_EQ(texts(b.book_body.at(START)), (std::vector<std::string>{"7g7f 3c3d 0 0 5", "none none 0 0 0"}));
}

TEST_F(BookTest, WriteSortedAndUnsorted) {
  MemoryBook b;
  const std::string keys[] = {
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL w - 2",
      START,
      "lnsgkgsnl/1r5b1/pppppp1pp/6p2/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL b - 3",
      "4k4/9/9/9/9/9/9/9/4K4 b P 10",
  };
  // The less frequent move goes in first on purpose: the writer has to put 8c8d with count 5 ahead
  // of 3c3d with count 1.
  insert_book_pos(b, keys[0], BookPos(move_from_usi("3c3d"), MOVE_NONE, 0, 32, 1));
  insert_book_pos(b, keys[0], BookPos(move_from_usi("8c8d"), move_from_usi("2g2f"), 0, 32, 5));
  insert_book_pos(b, keys[1], BookPos(move_from_usi("7g7f"), move_from_usi("3c3d"), 0, 32, 2));
  insert_book_pos(b, keys[2], BookPos(move_from_usi("2g2f"), MOVE_NONE, -3, 20, 1));
  insert_book_pos(b, keys[3], BookPos(move_from_usi("P*5e"), MOVE_NONE, 9, 1, 1));
  b.book_body["9/9/9 b - 1"];  // empty entries are not written

  // The flag concerns the order of positions. The moves within a position are written by falling
  // count in either case, as the comparison with the stable-sorted lists shows.
  write_book(path("unsorted.db"), b, false);
  MemoryBook back;
  ASSERT_EQ(read_book(path("unsorted.db"), back), 0);
  // Drops the entry for lines ahead of the first position, if reading made one, so that the size
  // counts real positions.
  back.book_body.erase("");
  EXPECT_EQ(back.book_body.size(), 4u);
  for (const std::string& k : keys) {
    PosMoveList sorted = b.book_body.at(k);
    std::stable_sort(sorted.begin(), sorted.end());
    EXPECT_EQ(texts(back.book_body.at(k)), texts(sorted)) << k;
  }
  EXPECT_EQ(texts(back.book_body.at(keys[0])), (std::vector<std::string>{"8c8d 2g2f 0 32 5", "3c3d none 0 32 1"}));

  write_book(path("sorted.db"), b, true);
  std::vector<std::string> lines = lines_of(slurp(path("sorted.db")));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "#TESSARINE-DB2016 1.00");
  std::vector<std::string> sfens;
  for (const std::string& l : lines)
    if (l.rfind("sfen ", 0) == 0) sfens.push_back(l);
  std::vector<std::string> expected;
  for (const std::string& k : keys) expected.push_back("sfen " + k);
  // Plain string order of the complete "sfen" lines is the order expected in the file. It has
  // nothing to do with ply: the key for ply 10 starts with '4' and so sorts ahead of the others.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sfens, expected);
  // One header, four position lines and five move lines. A line written for the empty entry would
  // raise the total.
  EXPECT_EQ(lines.size(), 1 + 4 + 5u);
}

// A sorted book of positions from random playouts, with every position also
// kept for probing.
struct PlayoutBook {
  std::vector<std::string> sfens;  // sorted
  // Holds the entries under full keys, ply number included, in the form write_book takes.
  MemoryBook mem;
};

// Plays random legal games and records one or two moves for each position the first time it is
// seen. The text in seen includes the ply number, so the same board at another ply counts as a new
// key.
PlayoutBook make_playout_book(int games, int plies, uint64_t seed) {
  PlayoutBook pb;
  PRNG prng(seed);
  std::set<std::string> seen;
  for (int g = 0; g < games; ++g) {
    Position pos;
    pos.set(SFEN_HIRATE);
    // Sized before the game starts, with one element per ply, so no StateInfo moves in memory
    // while the position is still being played forward.
    std::vector<StateInfo> st(plies + 1);
    for (int p = 0; p < plies; ++p) {
      std::vector<Move> moves = PositionTest::legal_moves(pos);
      if (moves.empty()) break;
      Move m = moves[prng.rand(moves.size())];
      // insert reports true only for a new key. Later visits add nothing to the book but still
      // draw a move, so the game goes on.
      if (seen.insert(pos.sfen()).second) {
        // The count starts at 1, so the total of a list can't be zero and its shares add up to 1.
        insert_book_pos(pb.mem, pos.sfen(), BookPos(m, MOVE_NONE, int(prng.rand(100)), 20, 1 + prng.rand(9)));
        Move m2 = moves[prng.rand(moves.size())];
        // When both draws give the same move, the entry keeps a single move. Otherwise the second
        // move names the first as its reply, purely so that the reply field has varied data.
        if (m2 != m) insert_book_pos(pb.mem, pos.sfen(), BookPos(m2, m, 0, 20, 1 + prng.rand(9)));
      }
      pos.do_move(m, st[p]);
    }
  }
  // A std::set iterates in ascending order, which gives the sorted list promised by the struct.
  pb.sfens.assign(seen.begin(), seen.end());
  return pb;
}

TEST_F(BookTest, OnTheFlyProbes) {
  PlayoutBook pb = make_playout_book(40, 30, 7);
  // Keeps the test from passing on a tiny book, where a search over the file would hardly have to
  // narrow anything down.
  ASSERT_GT(pb.sfens.size(), 500u);
  write_book(path("sorted.db"), pb.mem, true);
  MemoryBook mem, fly;
  ASSERT_EQ(read_book(path("sorted.db"), mem), 0);
  ASSERT_EQ(read_book(path("sorted.db"), fly, true), 0);
  EXPECT_TRUE(fly.on_the_fly);

  // Sorted order of the file is the order of the trimmed keys.
  std::vector<std::string> by_file;
  for (const std::string& l : lines_of(slurp(path("sorted.db"))))
    if (l.rfind("sfen ", 0) == 0) by_file.push_back(l.substr(5));
  // Checks that no position was lost or written twice before the file order is used for the first
  // and last keys.
  ASSERT_EQ(by_file.size(), pb.sfens.size());
  const std::string first = by_file.front(), last = by_file.back();

  Position pos;
  for (const std::string& s : by_file) {
    pos.set(s);
    auto m = mem.find(pos);
    auto f = fly.find(pos);
    ASSERT_NE(m, mem.end()) << s;
    ASSERT_NE(f, fly.end()) << s;
    // On the fly the entry is filed under the key without ply, while the in-memory map uses the
    // full one. Code that compares keys across the modes has to trim first.
    EXPECT_EQ(f->first, trim_sfen(s));
    EXPECT_EQ(texts(f->second), texts(m->second)) << s;
    ASSERT_EQ(f->second.size(), m->second.size());
    for (size_t i = 0; i < f->second.size(); ++i) {
      EXPECT_EQ(f->second[i].bestMove, m->second[i].bestMove);
      EXPECT_FLOAT_EQ(f->second[i].prob, m->second[i].prob);
      EXPECT_TRUE(pos.legal(f->second[i].bestMove)) << s;
    }
    // A probe on the fly keeps just its own result in book_body. The entry of the previous
    // position is gone after the next find, so results must be used before probing again.
    EXPECT_EQ(fly.book_body.size(), 1u);
  }
  // On the fly the ply number does not matter.
  pos.set(last);
  pos.set_game_ply(pos.game_ply() + 100);
  EXPECT_NE(fly.find(pos), fly.end());

  // Before the first, after the last, and in between.
  const std::string outside[] = {"+p3k4/9/9/9/9/9/9/9/4K4 b - 1", "ss2k4/9/9/9/9/9/9/9/4K4 b - 1",
                                 "4k4/9/9/9/9/9/9/9/4K4 b - 1", "4k4/9/9/9/9/9/9/9/4K4 w - 1"};
  // Makes sure the first two keys really lie outside the book's range. '+' sorts below digits and
  // letters in ASCII and 's' above the other piece letters, but whether a key lies beyond both
  // ends depends on the random games.
  ASSERT_LT(trim_sfen(outside[0]), trim_sfen(first));
  ASSERT_GT(trim_sfen(outside[1]), trim_sfen(last));
  for (const std::string& s : outside) {
    pos.set(s);
    EXPECT_EQ(fly.find(pos), fly.end()) << s;
    // A miss clears the previous result too, so an old list can't be mistaken for the answer.
    EXPECT_TRUE(fly.book_body.empty());
  }
}

TEST_F(BookTest, OnTheFlySmallAndOddFiles) {
  Position start;
  start.set(START);
  // The counts 2 and 1 give the first move a share of 2/3, which is checked below for each file
  // that holds this position.
  const std::string block = "sfen " + START + "\n7g7f 3c3d 0 32 2\n2g2f none 0 32 1\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool found;
  } cases[] = {
      {"empty.db", "", false},
      {"header.db", "#TESSARINE-DB2016 1.00\n", false},
      {"one.db", "#TESSARINE-DB2016 1.00\n" + block, true},
      {"crlf.db", "#TESSARINE-DB2016 1.00\r\nsfen " + START + "\r\n7g7f 3c3d 0 32 2\r\n2g2f none 0 32 1\r\n", true},
      {"no_newline.db", "#TESSARINE-DB2016 1.00\n" + block.substr(0, block.size() - 1), true},
      // A headerless book still probes: the first line is not skipped blindly.
      {"headerless.db", block, true},
  };
  for (const Case& c : cases) {
    MemoryBook fly;
    ASSERT_EQ(read_book(write(c.name, c.bytes), fly, true), 0);
    auto it = fly.find(start);
    EXPECT_EQ(it != fly.end(), c.found) << c.name;
    // The second condition keeps the list from being read through end() when the expectation above
    // has already failed.
    if (c.found && it != fly.end()) {
      EXPECT_EQ(texts(it->second), (std::vector<std::string>{"7g7f 3c3d 0 32 2", "2g2f none 0 32 1"})) << c.name;
      EXPECT_FLOAT_EQ(it->second[0].prob, 2.0f / 3);
    }
  }
}

TEST_F(BookTest, UnsortedFileProbeTerminates) {
  PlayoutBook pb = make_playout_book(20, 30, 11);
  write_book(path("unsorted.db"), pb.mem, false);
  MemoryBook fly;
  ASSERT_EQ(read_book(path("unsorted.db"), fly, true), 0);
  Position pos;
  // How many positions turn up is left open, because a search that relies on sorted order may miss
  // some in this file. The test demands that each probe returns and that a hit carries the right
  // key.
  int found = 0;
  for (const std::string& s : pb.sfens) {
    pos.set(s);
    auto it = fly.find(pos);
    found += it != fly.end();
    // Whatever is found belongs to the probed position.
    if (it != fly.end()) {
      EXPECT_EQ(it->first, trim_sfen(s));
    }
  }
  EXPECT_LE(found, int(pb.sfens.size()));
}

// ---- makebook

std::string run_makebook(Position& pos, const std::string& args) {
  // The command reports through std::cout, so its text is collected here and copied into the
  // result before the capture is undone.
  CoutCapture cap;
  std::istringstream is(args);
  makebook_cmd(pos, is, nullptr);
  return cap.text();
}

TEST_F(BookTest, MakebookUsageAndErrors) {
  Position pos;
  const std::string usage =
      "usage\n> makebook from_sfen book.sfen book.db moves 24\n> makebook think book.sfen book.db moves 16 depth 18\n"
      "> makebook merge book_src1.db book_src2.db book_merged.db\n> makebook sort book_src.db book_sorted.db\n";
  EXPECT_EQ(run_makebook(pos, ""), usage);
  EXPECT_EQ(run_makebook(pos, "foo"), usage);
  EXPECT_EQ(run_makebook(pos, "think a b moves 3"), "Error!:define EVAL_LEARN and TESSARINE_2016_MID_ENGINE\n");
  EXPECT_EQ(run_makebook(pos, "merge a.db b.db"), "Error! book name is empty.\n");
  // Every sub-command refuses missing names and stray words before it starts.
  for (const char* args : {"from_sfen", "from_sfen a", "from_sfen a b", "merge", "sort", "sort a.db"})
    EXPECT_EQ(run_makebook(pos, args), "Error! book name is empty.\n") << args;
  // The output path is complete and valid, so the empty file content checked below comes from the
  // stray word being noticed before anything is written.
  EXPECT_EQ(run_makebook(pos, "merge a.db b.db " + path("o.db") + " c.db"), "Error! : Illigal token = c.db\n");
  EXPECT_EQ(run_makebook(pos, "sort a.db " + path("o.db") + " -x"), "Error! : Illigal token = -x\n");
  EXPECT_EQ(slurp(path("o.db")), "");
  // A directory to sort is a book that cannot be read.
  ASSERT_EQ(std::system(("mkdir -p '" + path("dir.db") + "'").c_str()), 0);
  // The read error doesn't stop the sort command: it goes on to write and prints its closing line.
  // The merge at the end of this test stops instead.
  EXPECT_EQ(run_makebook(pos, "sort " + path("dir.db") + " " + path("s.db")),
            "book sort from " + path("dir.db") + " , write to " + path("s.db") + "\ninfo string Error! : can't read " +
                path("dir.db") + "\nwrite....done!\n");
  EXPECT_EQ(run_makebook(pos, "from_sfen a b " + path("o.db") + " moves 3 plies 4"),
            "Error! : Illigal token = plies\n");
  EXPECT_EQ(slurp(path("o.db")), "");
  // Limits that are no integers end the command the same way.
  const std::pair<const char*, const char*> bad_values[] = {
      {" moves x", "x"}, {" moves", "moves"}, {" moves 3 depth 3z", "3z"}, {" moves 99999999999", "99999999999"}};
  // A number must fill the whole word and fit an int, so 3z and 99999999999 are refused. When the
  // value is absent, the option's own name is reported. The depth value is checked too, although
  // these commands are from_sfen.
  for (const auto& [args, word] : bad_values) {
    EXPECT_EQ(run_makebook(pos, "from_sfen a b " + path("o.db") + args),
              std::string("Error! : Illigal token = ") + word + "\n")
        << args;
    EXPECT_EQ(slurp(path("o.db")), "") << args;
  }
  std::string out = run_makebook(pos, "merge " + path("none1.db") + " " + path("none2.db") + " " + path("r.db"));
  // The command ends at the first book that can't be read: the second is not reported and no
  // closing line about writing follows.
  EXPECT_EQ(out, "book merge from " + path("none1.db") + " and " + path("none2.db") + " to " + path("r.db") +
                     "\ninfo string Error! : can't read " + path("none1.db") + "\n");
}

TEST_F(BookTest, MakebookFromSfen) {
  const std::string a = write("a.sfen", "startpos moves 7g7f 3c3d 2g2f 8c8d\n");
  // The second file supplies White's moves, so leaving it empty restricts the book to Black's.
  const std::string e = write("e.sfen", "");
  Position pos;
  std::string out = run_makebook(pos, "from_sfen " + a + " " + e + " " + path("o.db") + " moves 2");
  // Of the moves within the limit, 7g7f is Black's and is stored with 3c3d as its reply. 3c3d
  // itself is White's move and would have to come from the empty file.
  EXPECT_EQ(slurp(path("o.db")), "#TESSARINE-DB2016 1.00\nsfen " + START + "\n7g7f 3c3d 0 32 1\n");
  // The echo goes one move past the limit of 2, up to 2g2f. That extra move is needed as the reply
  // to the last move that may be stored, so parsing can't stop exactly at the limit.
  EXPECT_EQ(out,
            "read sfen moves 2\n..done\nparse..0,startpos moves 7g7f 3c3d 2g2f 8c8d\n7g7f\n3c3d\n2g2f\n"
            ".done(sente)\ndone(gote)\nwrite..finished.\n");

  // Twice the game, default 16 moves, both sides; an illegal move cuts a line short.
  write("a2.sfen", "startpos moves 7g7f 3c3d 2g2f\n7g7f 3c3d 2g2f\nstartpos moves 7g7f 3c3d 2g2f 5e5d 8c8d 5g5f\n");
  write("b2.sfen", "startpos moves 7g7f 3c3d 2g2f 8c8d\nstartpos moves 7g7f resign\n");
  out = run_makebook(pos, "from_sfen " + path("a2.sfen") + " " + path("b2.sfen") + " " + path("o2.db"));
  // The line number counts from 1, and the offending move is echoed before the message. The moves
  // before it remain in use.
  EXPECT_NE(out.find("\n5e5d\nillegal move : line = 3 , startpos moves 7g7f 3c3d 2g2f 5e5d 8c8d 5g5f , move = 5e5d\n"),
            std::string::npos)
      << out;
  MemoryBook b;
  ASSERT_EQ(read_book(path("o2.db"), b), 0);
  b.book_body.erase("");
  // A move needs a reply after it to be stored. In the first file 2g2f is the last usable move of
  // each line, and in the second 8c8d ends its line, so only the start position and the one after
  // 7g7f remain.
  ASSERT_EQ(b.book_body.size(), 2u);
  Position p;
  p.set(SFEN_HIRATE);
  StateInfo st;
  // Three lines of the first file contribute, including the one without "startpos moves" in front
  // and the one cut short at 5e5d.
  EXPECT_EQ(texts(b.book_body.at(p.sfen())), (std::vector<std::string>{"7g7f 3c3d 0 32 3"}));
  // White's moves come only from the second file, the resigned game adds none.
  p.do_move(p.move16_to_move(move_from_usi("7g7f")), st);
  EXPECT_EQ(texts(b.book_body.at(p.sfen())), (std::vector<std::string>{"3c3d 2g2f 0 32 1"}));
}

TEST_F(BookTest, MakebookMergeAndSort) {
  const std::string k1 = START;
  const std::string k2 = "lnsgkgsnl/1r5b1/ppppppppp/9/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL w - 2";
  const std::string k3 = "lnsgkgsnl/1r5b1/ppppppppp/9/9/7P1/PPPPPPP1P/1B5R1/LNSGKGSNL w - 2";
  // The depths decide the merge: equal at 20 for k1, 40 against 41 for k2, while k3 exists in this
  // file alone.
  write("p.db", "#\nsfen " + k1 + "\n7g7f none 0 20 1\n2g2f none 0 20 1\nsfen " + k2 + "\n3c3d none 0 40 1\nsfen " +
                    k3 + "\n8c8d none 0 10 1\n");
  write("q.db", "#\nsfen " + k1 + "\n5g5f none 0 20 3\nsfen " + k2 + "\n8c8d none 0 41 1\n");
  Position pos;
  std::string out = run_makebook(pos, "merge " + path("p.db") + " " + path("q.db") + " " + path("m.db"));
  // The empty key of the lines before the first position counts on both sides.
  EXPECT_NE(out.find("merge....done\nsame nodes = 3 , different nodes =  1\nwrite....done!\n"), std::string::npos)
      << out;
  MemoryBook m;
  ASSERT_EQ(read_book(path("m.db"), m), 0);
  // With equal depths the first book's list is kept as it is. The other book's 5g5f is left out
  // despite its count of 3: merging picks one whole list and doesn't add counts.
  EXPECT_EQ(texts(m.book_body.at(k1)), (std::vector<std::string>{"7g7f none 0 20 1", "2g2f none 0 20 1"}));
  // Depth 41 beats 40, so the second book's list replaces 3c3d completely.
  EXPECT_EQ(texts(m.book_body.at(k2)), (std::vector<std::string>{"8c8d none 0 41 1"}));
  EXPECT_EQ(texts(m.book_body.at(k3)), (std::vector<std::string>{"8c8d none 0 10 1"}));

  out = run_makebook(pos, "sort " + path("m.db") + " " + path("s.db"));
  EXPECT_EQ(out, "book sort from " + path("m.db") + " , write to " + path("s.db") + "\nwrite....done!\n");
  std::vector<std::string> sfens;
  for (const std::string& l : lines_of(slurp(path("s.db"))))
    if (l.rfind("sfen ", 0) == 0) sfens.push_back(l);
  EXPECT_EQ(sfens.size(), 3u);
  EXPECT_TRUE(std::is_sorted(sfens.begin(), sfens.end()));
  MemoryBook fly;
  ASSERT_EQ(read_book(path("s.db"), fly, true), 0);
  // Each key must be found by the on-the-fly search, which shows that the order written by the
  // sort command is the order this search expects.
  for (const std::string& k : {k1, k2, k3}) {
    pos.set(k);
    EXPECT_NE(fly.find(pos), fly.end()) << k;
  }
  // A missing input leaves only the header.
  run_makebook(pos, "sort " + path("nothing.db") + " " + path("s2.db"));
  EXPECT_EQ(slurp(path("s2.db")), "#TESSARINE-DB2016 1.00\n");
}

// ---- root choice

PosMoveList list_of(std::initializer_list<std::pair<int, int>> value_depth) {
  PosMoveList l;
  // Moves are taken from this array in order, so a list may have at most four value and depth
  // pairs.
  const char* moves[] = {"7g7f", "2g2f", "5g5f", "6g6f"};
  int i = 0;
  for (auto [v, d] : value_depth) l.push_back(BookPos(move_from_usi(moves[i++]), move_from_usi("3c3d"), v, d, 1));
  // Done in a second pass because the share depends on the final size: three moves get 1/3 each.
  for (BookPos& bp : l) bp.prob = 1.0f / float(l.size());
  return l;
}

TEST_F(BookTest, ChoiceFilters) {
  Position black, white;
  black.set(START);
  white.set("lnsgkgsnl/1r5b1/ppppppppp/9/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL w - 2");
  struct Case {
    bool white_to_move;
    // In the first row the best value is 50 and the difference 30, so the floor is 20: 50 and 30
    // stay, 10 goes. In the third the white limit of 40 is above that floor and removes 39. A
    // value or depth equal to its limit passes.
    int diff, black_limit, white_limit, depth_limit;
    PosMoveList moves;
    int count;  // candidates; 0: no choice
    // Empty when the filters remove nothing, since a message appears only if the list got shorter
    // or the depth limit ended the choice.
    std::string message;
  } cases[] = {
      {false, 30, 0, -140, 16, list_of({{50, 20}, {30, 20}, {10, 20}}), 2,
       "info string BookEvalDiff = 30 , moves to 2 moves."},
      {true, 30, 0, -140, 16, list_of({{50, 20}, {30, 20}, {10, 20}}), 2,
       "info string BookEvalDiff = 30 , moves to 2 moves."},
      {true, 30, 0, 40, 16, list_of({{50, 20}, {45, 20}, {39, 20}}), 2,
       "info string BookEvalWhiteLimit = 40 , moves to 2 moves."},
      {false, 30, 60, -140, 16, list_of({{50, 20}, {45, 20}}), 0,
       "info string BookEvalBlackLimit = 60 , moves to 0 moves."},
      {false, 30, 0, -140, 16, list_of({{50, 20}, {45, 20}}), 2, ""},
      // Leading moves only: a later qualifying move after a weak one is not a candidate.
      {false, 30, 0, -140, 16, list_of({{50, 20}, {0, 20}, {50, 20}}), 1,
       "info string BookEvalDiff = 30 , moves to 1 moves."},
      {false, 30, 0, -140, 16, list_of({{50, 10}}), 0,
       "info string BookDepthLimit is lower than the depth of this node."},
      {false, 30, 0, -140, 0, list_of({{50, 10}}), 1, ""},
      {false, 30, 0, -140, 10, list_of({{50, 10}}), 1, ""},
  };
  for (const Case& c : cases) {
    ProbeOptions o;
    o.eval_diff = c.diff;
    o.eval_black_limit = c.black_limit;
    o.eval_white_limit = c.white_limit;
    o.depth_limit = c.depth_limit;
    o.quantum = false;
    std::set<uint32_t> picked;
    // The seeds are fixed, so the result is the same on every run. Sixty draws are ample for two
    // candidates to both appear, which the comparison of the sets requires.
    for (uint64_t seed = 1; seed <= 60; ++seed) {
      PRNG prng(seed);
      BookPos chosen;
      CoutCapture cap;
      // The true argument keeps the candidate listing from being printed, so the captured text is
      // the filter message alone. Black and White rows use the same values with the same outcome:
      // a value is seen from the side to move.
      bool ok = choose_book_move(c.white_to_move ? white : black, c.moves, o, prng, true, chosen);
      EXPECT_EQ(ok, c.count > 0);
      EXPECT_EQ(cap.text(), c.message.empty() ? "" : c.message + "\n");
      if (ok) picked.insert(chosen.bestMove);
    }
    // Uniform among the first `count` moves: every candidate turns up.
    std::set<uint32_t> expected;
    for (int i = 0; i < c.count; ++i) expected.insert(c.moves[i].bestMove);
    EXPECT_EQ(picked, expected) << c.message;
  }
}

TEST_F(BookTest, ChoiceListsCandidatesAndQuantumWeights) {
  Position pos;
  pos.set(START);
  PosMoveList l = list_of({{10, 20}, {5, 20}, {0, 20}});
  const float probs[] = {0.5f, 0.3f, 0.2f};
  // Replaces the equal shares from list_of. In thousandths the running totals become 500, 800 and
  // 1000, the numbers expected in the printed line.
  for (int i = 0; i < 3; ++i) l[i].prob = probs[i];
  ProbeOptions o;
  o.eval_diff = 99999;
  o.eval_black_limit = -99999;
  o.depth_limit = 0;
  o.quantum = true;
  std::map<uint32_t, int> hits;
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    PRNG prng(seed);
    BookPos chosen;
    CoutCapture cap;
    ASSERT_TRUE(choose_book_move(pos, l, o, prng, seed != 1, chosen));
    std::vector<std::string> lines = lines_of(cap.text());
    if (seed == 1) {
      // Three candidates plus the line about the draw. The listing runs from the last candidate to
      // the best one, so multipv 3 comes first.
      ASSERT_EQ(lines.size(), 4u);
      EXPECT_EQ(lines[0], "info pv 5g5f 3c3d (20.00%) score cp 0 depth 20 multipv 3");
      EXPECT_EQ(lines[2], "info pv 7g7f 3c3d (50.00%) score cp 10 depth 20 multipv 1");
    }
    // r is the second draw modulo the last weight.
    PRNG replay(seed);
    // The first draw is taken before the weighted one, so the replay has to discard it to stay in
    // step with the generator inside choose_book_move.
    replay.rand();
    const uint64_t r = replay.rand() % 1000;
    EXPECT_EQ(lines.back(), "info string vornish book " + std::to_string(r) + " from 500,800,1000,");
    // A move owns the range below its running total: 499 still gives the first move, 500 the
    // second and 800 the third.
    EXPECT_EQ(chosen.bestMove, l[r < 500 ? 0 : r < 800 ? 1 : 2].bestMove);
    ++hits[chosen.bestMove];
  }
  EXPECT_EQ(hits.size(), 3u);
  // CoutCapture swaps just the buffer; number formatting belongs to std::cout itself. The
  // percentages printed for seed 1 change it, so the defaults are put back for whatever prints
  // next.
  std::cout.unsetf(std::ios::floatfield);
  std::cout.precision(6);
}

TEST_F(BookTest, ProbeRoot) {
  const std::string file =
      write("root.db", "#\nsfen " + START + "\n7g7f 3c3d 0 32 1\n2g2f none 0 32 1\n5a5b none 0 32 1\n");
  ProbeOptions o;
  o.depth_limit = 0;
  o.eval_diff = 30;
  o.eval_black_limit = 0;
  o.quantum = false;
  o.book_moves = 16;

  Position pos;
  pos.set(START);
  MemoryBook book;
  // In memory and on the fly alike.
  for (bool fly : {false, true}) {
    // Without a fresh object the second pass would see the same file name, skip the load and stay
    // in memory mode.
    book = MemoryBook();
    ASSERT_EQ(read_book(file, book, fly), 0);
    std::set<std::string> seen;
    for (uint64_t seed = 1; seed <= 60; ++seed) {
      Search::RootMoves rms;
      // Rebuilt for each seed because a successful probe brings the chosen move to the front and
      // may add a reply to its line.
      for (Move m : PositionTest::legal_moves(pos)) rms.emplace_back(m);
      PRNG prng(seed);
      CoutCapture cap;
      bool ok = Search::probe_book(book, pos, rms, o, prng, true);
      PRNG replay(seed);
      // The stored 5a5b is no legal move: choosing it falls back to the search.
      const bool expect_ok = replay.rand() % 3 != 2;
      ASSERT_EQ(ok, expect_ok);
      if (!ok) continue;
      const std::string first = to_usi_string(rms[0].pv[0]);
      seen.insert(first);
      if (first == "7g7f") {
        // The stored reply extends the line to two moves. 2g2f was stored with none, so its line
        // stays at one.
        ASSERT_EQ(rms[0].pv.size(), 2u);
        EXPECT_EQ(to_usi_string(rms[0].pv[1]), "3c3d");
      } else EXPECT_EQ(rms[0].pv.size(), 1u);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"7g7f", "2g2f"})) << fly;
  }

  // The reply becomes the ponder move only when it is a legal answer.
  const std::pair<std::string, std::string> replies[] = {{"3c3d", "3c3d"}, {"none", ""},    {"7g7f", ""},
                                                         {"P*5e", ""},     {"3c3c", ""},    {"8b2b", ""},
                                                         {"2b8h+", ""},    {"8b4b", "8b4b"}};
  // Numbers the files so that each has its own name. Under a repeated name read_book would do
  // nothing and the previous reply would be tested again.
  int n = 0;
  // After 7g7f the square 7g is empty, no pawn is in hand for P*5e, 3c3c doesn't move, 8b2b lands
  // on White's own bishop and the pawn on 3c blocks 2b8h+. The rook's way to 4b is free, so 8b4b
  // is kept.
  for (const auto& [stored, ponder] : replies) {
    ASSERT_EQ(
        read_book(write("reply" + std::to_string(n++) + ".db", "sfen " + START + "\n7g7f " + stored + " 0 32 1\n"),
                  book),
        0);
    Search::RootMoves rms;
    for (Move m : PositionTest::legal_moves(pos)) rms.emplace_back(m);
    PRNG prng(3);
    CoutCapture cap;
    ASSERT_TRUE(Search::probe_book(book, pos, rms, o, prng, true)) << stored;
    EXPECT_EQ(to_usi_string(rms[0].pv[0]), "7g7f");
    ASSERT_EQ(rms[0].pv.size(), ponder.empty() ? 1u : 2u) << stored;
    if (!ponder.empty()) {
      EXPECT_EQ(to_usi_string(rms[0].pv[1]), ponder);
    }
  }

  // Beyond "BookMoves" the book is not consulted; at the limit it is.
  Search::RootMoves rms;
  for (Move m : PositionTest::legal_moves(pos)) rms.emplace_back(m);
  PRNG prng(1);
  // Replaces the final "1" of the start key, giving the same board at plies 16 and 17. Both are
  // stored, so the refusal at 17 comes from the limit of 16 and not from a missing entry.
  std::string key16 = START.substr(0, START.size() - 1) + "16", key17 = START.substr(0, START.size() - 1) + "17";
  write("ply.db", "#\nsfen " + key16 + "\n7g7f 3c3d 0 32 1\nsfen " + key17 + "\n7g7f 3c3d 0 32 1\n");
  ASSERT_EQ(read_book(path("ply.db"), book), 0);
  pos.set(key17);
  EXPECT_FALSE(Search::probe_book(book, pos, rms, o, prng, true));
  pos.set(key16);
  EXPECT_TRUE(Search::probe_book(book, pos, rms, o, prng, true));
}

}  // namespace

// ---- through the engine: build a book with makebook, then play from it

#ifdef ENGINE_BINARY
#include "usi_process.h"

namespace {

// Runs the engine as a child process three times over: building a book and playing from it,
// switching books on the fly, and choosing a directory as a book. It is skipped where the
// evaluation files are absent.
TEST(BookEngine, MakebookThenPlayFromBook) {
  const std::string engine = ENGINE_BINARY;
  const std::string eval_dir = engine.substr(0, engine.rfind('/')) + "/eval";
  if (std::ifstream(eval_dir + "/KPP_synthesized.bin").fail()) GTEST_SKIP() << "no default evaluation directory";
  // Kept as a named object so that the directory lasts through all the engine runs below.
  const UsiTest::ScratchDir dir_scratch;
  const std::string dir = dir_scratch.path;
  // The sort command writes into this directory, and the BookFile option is looked up in it, as
  // the path in the error message below shows.
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/book'").c_str()), 0);
  // Black's moves come from the first file and White's from the second. That gives 7g7f at the
  // start, 2g2f after 7g7f 3c3d, and 8c8d as White's answer to 2g2f.
  std::ofstream(dir + "/black.sfen") << "startpos moves 7g7f 3c3d 2g2f 8c8d\n";
  std::ofstream(dir + "/white.sfen") << "startpos moves 2g2f 8c8d 2f2e\n";

  // File names are relative because the engine runs inside the scratch directory. The book is
  // sorted before isready, since the options set before it name the finished file.
  auto r = UsiTest::run_engine("setoption name EvalDir value " + eval_dir +
                                   "\nmakebook from_sfen black.sfen white.sfen made.db moves 4"
                                   "\nmakebook sort made.db book/user_book1.db"
                                   "\nsetoption name BookFile value user_book1.db\nisready\nposition startpos"
                                   "\ngo btime 0 wtime 0 byoyomi 100\nquit\n",
                               "", dir);
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(UsiTest::has_line(r, "write..finished.")) << r.out;
  // The 2g2f game is in White's file, so it adds nothing for Black here and 7g7f holds the entire
  // share.
  EXPECT_TRUE(UsiTest::has_line(r, "info pv 7g7f 3c3d (100.00%) score cp 0 depth 32 multipv 1")) << r.out;
  EXPECT_TRUE(UsiTest::has_line(r, "bestmove 7g7f ponder 3c3d")) << r.out;

  // On the fly, after a failed switch to a missing book and back.
  r = UsiTest::run_engine("setoption name EvalDir value " + eval_dir +
                              "\nsetoption name BookFile value user_book1.db\nisready"
                              "\nsetoption name BookOnTheFly value true"
                              "\nsetoption name BookFile value user_book2.db\nisready"
                              "\nsetoption name BookFile value user_book1.db\nisready"
                              "\nposition startpos moves 7g7f 3c3d\ngo btime 0 wtime 0 byoyomi 100\nquit\n",
                          "", dir);
  EXPECT_TRUE(UsiTest::has_line(r, "info string Error! : can't read book/user_book2.db")) << r.out;
  // This position follows 7g7f 3c3d, so the answer shows that the first book was loaded again
  // after the failed switch.
  EXPECT_TRUE(UsiTest::has_line(r, "info pv 2g2f 8c8d (100.00%) score cp 0 depth 32 multipv 1")) << r.out;
  EXPECT_TRUE(UsiTest::has_line(r, "bestmove 2g2f ponder 8c8d")) << r.out;
  std::vector<std::string> sfens;
  for (const std::string& l : lines_of(slurp(dir + "/book/user_book1.db")))
    if (l.rfind("sfen ", 0) == 0) sfens.push_back(l);
  // The start position, the one after 7g7f 3c3d and the one after 2g2f. The last move of each game
  // has no reply and isn't stored.
  EXPECT_EQ(sfens.size(), 3u);
  EXPECT_TRUE(std::is_sorted(sfens.begin(), sfens.end()));

  // A directory chosen as the book is reported like a missing file.
  ASSERT_EQ(std::system(("mkdir '" + dir + "/book/user_book3.db'").c_str()), 0);
  // Opening a directory can succeed as a stream, so both modes have to notice that nothing can be
  // read from it.
  for (const char* fly : {"false", "true"}) {
    r = UsiTest::run_engine("setoption name EvalDir value " + eval_dir + "\nsetoption name BookOnTheFly value " + fly +
                                "\nsetoption name BookFile value user_book3.db\nisready\nquit\n",
                            "", dir);
    EXPECT_TRUE(UsiTest::has_line(r, "info string Error! : can't read book/user_book3.db")) << fly << r.out;
  }
}

}  // namespace
#endif
