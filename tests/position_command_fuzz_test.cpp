// The "position" command on random and mutated SFEN text and move lists,
// checked against a replay that matches the words with the legal-move generator.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "position_test_util.h"
#include "search_limits.h"
#include "usi.h"
#include "test_positions.h"

using namespace PositionTest;

namespace {

struct PositionCommandFuzz : ::testing::Test {
  static void SetUpTestSuite() { init_tables(); }
};

// The words of s joined by single blanks, as the command collects them.
std::string joined_words(const std::string& s) {
  std::istringstream is(s);
  std::string w, r;
  while (is >> w) r += (r.empty() ? "" : " ") + w;
  return r;
}

// The part of a move word that the text decoder reads: four characters and a
// "+" only as the fifth and last one.
std::string decoded_part(const std::string& w) {
  if (w.size() < 4) return std::string();
  return w.substr(0, 4) + (w.size() == 5 && w[4] == '+' ? "+" : "");
}

Move legal_by_text(const Position& pos, const std::string& w) {
  const std::string d = decoded_part(w);
  for (Move m : legal_moves(pos))
    if (to_usi_string(m) == d) return m;
  return MOVE_NONE;
}

std::string random_word(PRNG& rng) {
  static const char* const fixed[] = {"resign", "win", "P*",    "P*5",    "7g7",   "0a0a",  "9j9i",  "K*5e",
                                      "p*5e",   "+",   "moves", "7g7f+x", "7g7fx", "2b8h+", "8h2b+", "5i5h"};
  if (rng.rand(3) == 0) return fixed[rng.rand(std::size(fixed))];
  const std::string alphabet = "123456789abcdefghijPLNSGBRKplnsgbrk*+";
  std::string w;
  for (int n = 1 + int(rng.rand(6)); n > 0; --n) w += alphabet[rng.rand(alphabet.size())];
  return w;
}

TEST_F(PositionCommandFuzz, RandomTextAndMoveLists) {
  USI::Engine engine(1, 1);
  const std::string seeds[] = {
      SFEN_HIRATE,
      TestPositions::MATSURI_SFEN,
      "8l/1l+R2P3/p2pBG1pp/kps1p4/Nn1P2G2/P1P1P2PP/1PS6/1KSG3+r1/LN2+p3L w Sbgn3p 124",
      "4k4/9/9/9/9/9/9/9/4K4 b RB2G2S2N2L9Prb2g2s2n2l9p 1",
      "8k/9/6NG1/9/9/9/9/9/4K4 b P 1",
  };
  PRNG rng(20261221);
  Position pos;
  ASSERT_EQ(PositionTest::position_cmd_output(engine, pos, "startpos"), "");
  int rejected = 0, accepted = 0, played = 0;

  for (int iter = 0; iter < 4000; ++iter) {
    std::string s = seeds[rng.rand(std::size(seeds))];
    const int kind = int(rng.rand(5));  // 4: unchanged
    for (int e = 0, edits = 1 + int(rng.rand(3)); kind < 4 && e < edits && !s.empty(); ++e) edit_sfen(s, kind, rng);
    const bool startpos = rng.rand(8) == 0;
    const std::string sfen = startpos ? SFEN_HIRATE : joined_words(s);

    // Move words: mostly legal ones of the position they reach, then noise.
    Position shadow;
    const bool usable = Position::sfen_error(sfen).empty();
    if (usable) shadow.set(sfen);
    std::vector<std::string> words;
    std::deque<StateInfo> shadowStates;
    for (int n = int(rng.rand(14)); n > 0; --n) {
      const auto legal = usable ? legal_moves(shadow) : std::vector<Move>();
      if (!legal.empty() && rng.rand(10) < 8) {
        const Move m = legal[rng.rand(legal.size())];
        words.push_back(to_usi_string(m));
        shadowStates.emplace_back();
        shadow.do_move(m, shadowStates.back());
      } else {
        words.push_back(random_word(rng));
      }
    }
    std::string cmd = startpos ? "startpos" : (rng.rand(4) ? "sfen " : "") + s;
    if (!words.empty() || rng.rand(2)) cmd += " moves";
    for (const auto& w : words) cmd += " " + w;

    const std::string before = pos.sfen();
    const Key beforeKey = pos.key();
    const StateList* beforeStates = engine.setup_states.get();
    const std::string out = PositionTest::position_cmd_output(engine, pos, cmd);

    if (!usable) {
      ++rejected;
      ASSERT_EQ(out.rfind("info string Error!", 0), 0u) << cmd << " -> " << out;
      ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << cmd;
      ASSERT_EQ(pos.sfen(), before) << cmd;
      ASSERT_EQ(pos.key(), beforeKey) << cmd;
      ASSERT_EQ(engine.setup_states.get(), beforeStates) << cmd;
      continue;
    }
    ++accepted;
    ASSERT_EQ(out, "") << cmd;
    // The reference replay stops at the first word that is not a legal move.
    Position ref;
    ref.set(sfen);
    std::deque<StateInfo> refStates;
    for (const auto& w : words) {
      const Move m = legal_by_text(ref, w);
      if (m == MOVE_NONE) break;
      refStates.emplace_back();
      ref.do_move(m, refStates.back());
    }
    played += int(refStates.size());
    ASSERT_TRUE(pos.pos_is_ok()) << cmd;
    ASSERT_EQ(pos.sfen(), ref.sfen()) << cmd;
    ASSERT_EQ(pos.key(), ref.key()) << cmd;
    ASSERT_TRUE(engine.setup_states) << cmd;
    ASSERT_EQ(engine.setup_states->size(), refStates.size()) << cmd;
    // The history reaches back through every record of the command.
    int depth = 0;
    for (const StateInfo* si = pos.state(); si->previous; si = si->previous) ++depth;
    ASSERT_EQ(depth, int(refStates.size())) << cmd;
  }
  EXPECT_GT(rejected, 500);
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(played, 3000);
}

}  // namespace
