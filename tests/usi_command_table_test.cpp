// The loop's command tables: every command word is found, exactly as typed,
// and no command hides an option from the option shortcut.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "engine.h"
#include "loop_commands.h"
#include "usi.h"

namespace {

// Checks find_loop_command against a hand-kept list of words: each must be found under its exact
// spelling and missed once its first letter is upper case. The same list is then compared with the
// lower-cased option names, so a command left out of it escapes both tests.
const char* const COMMAND_WORDS[] = {"usi",      "isready", "setoption", "position",   "sfen",       "go",
                                     "stop",     "quit",    "gameover",  "ponderhit",  "usinewgame", "user",
                                     "d",        "eval",    "evalstat",  "moves",      "mated",      "key",
                                     "matsuri",  "log",     "s",         "perft",      "test",       "bench",
                                     "makebook", "gensfen", "learn",     "evalexpand", "evalsum"};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

}  // namespace

TEST(UsiCommandTable, EveryCommandWordIsFoundAndOnlyAsTyped) {
  for (const char* word : COMMAND_WORDS) {
    const LoopCommand* c = find_loop_command(word);
    ASSERT_NE(c, nullptr) << word;
    EXPECT_EQ(std::string(c->word), word);
    std::string upper = word;
    upper[0] = char(std::toupper(static_cast<unsigned char>(upper[0])));
    EXPECT_EQ(find_loop_command(upper), nullptr) << upper;  // tried as an option name instead
  }
  // The near misses show that the whole string must match: "go " fails on its trailing space and
  // "sfenx" on its extra letter.
  for (const char* other : {"", "hash", "Hash", "usiok", "go ", "sfenx"}) EXPECT_EQ(find_loop_command(other), nullptr);
}

TEST(UsiCommandTable, NoCommandShadowsAnOptionShortcut) {
  const USI::Engine engine(1, 1);
  for (const auto& option : engine.options) {
    // Lowering one side is enough because the listed words are already lower case: Hash becomes
    // "hash", which would clash if a command had that name.
    const std::string name = lower(option.first);
    for (const char* word : COMMAND_WORDS) EXPECT_NE(name, word) << option.first;
  }
}
