// Option records: acceptance rules, reader conversions, "option" lines.

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include "engine.h"
#include "multi_think.h"
#include "position.h"
#include "tt.h"
#include "usi.h"
#include "usi_option.h"

using USI::Option;

// Exercises option records from the single value up to the whole engine. The first tests assign
// text to free-standing options and check what is stored, how it converts to int and how a map
// prints and looks up its entries. The later ones change options of a private engine and check
// what follows: handlers resize the table or set the game length at once, while search and job
// settings are records built again from the options on each call.
TEST(UsiOption, AcceptanceRulesPerType) {
  struct Case {
    Option opt;
    const char* value;
    const char* stored;  // current value afterwards
    int handler_calls;
  };
  int calls = 0;
  // The lambda captures calls by reference, so every option in the table reports to the same
  // counter; calls must outlive them all.
  auto count = [&calls](const Option&) { ++calls; };
  const std::vector<std::string> combo = {"a", "b"};
  Case cases[] = {
      {Option(16, 1, 1048576, count), "64", "64", 1},
      {Option(16, 1, 1048576, count), "0", "16", 0},
      {Option(16, 1, 1048576, count), "1048577", "16", 0},
      {Option(16, 1, 1048576, count), "abc", "16", 0},
      {Option(16, 1, 1048576, count), "", "16", 0},
      {Option(16, 1, 1048576, count), "1048576", "1048576", 1},
      {Option(16, 1, 1048576, count), "32MB", "32MB", 1},  // text after the number is kept
      {Option(16, 1, 1048576, count), "99999999999", "16", 0},
      {Option(0, -30000, 30000, count), "-30000", "-30000", 1},
      {Option(0, -30000, 30000, count), "-30001", "0", 0},
      {Option(0, INT_MIN, INT_MAX, count), "2147483648", "0", 0},
      {Option(0, INT_MIN, INT_MAX, count), "-2147483648", "-2147483648", 1},
      {Option(false, count), "true", "true", 1},
      {Option(false, count), "yes", "false", 0},
      {Option(true, count), "false", "false", 1},
      {Option(true, count), "TRUE", "true", 0},
      {Option("eval", count), "my dir", "my dir", 1},
      {Option("eval", count), "", "eval", 0},
      {Option(combo, "a", count), "zzz", "zzz", 1},  // combo values are not checked
      {Option(combo, "a", count), "", "a", 0},
  };
  for (auto& c : cases) {
    // Cleared for each row, so a rejected value must show 0 here and not a count left by the row
    // before.
    calls = 0;
    c.opt = c.value;
    EXPECT_EQ(std::string(c.opt), c.stored) << c.value;
    EXPECT_EQ(calls, c.handler_calls) << c.value;
  }
  calls = 0;
  Option button(count);
  // An empty value is refused by the spin, string and combo rows above, but for a button it is the
  // press itself and must run the handler once.
  button = "";
  EXPECT_EQ(calls, 1);
}

TEST(UsiOption, IntegerConversion) {
  Option spin(7, -10, 10);
  EXPECT_EQ(int(spin), 7);
  // The stored text stays "-3xyz"; the range check and the conversion both go by the leading
  // number, -3, which lies within -10 to 10.
  spin = "-3xyz";
  EXPECT_EQ(int(spin), -3);
  Option check(true);
  EXPECT_EQ(int(check), 1);
  // A string option converts to 1 for the text "true" and is not parsed as a number, hence 0 for
  // "1".
  Option str("true"), str2("1");
  EXPECT_EQ(int(str), 1);
  EXPECT_EQ(int(str2), 0);
}

TEST(UsiOption, LinesFollowRegistrationOrderNotNameOrder) {
  USI::OptionsMap m;
  // The names are picked so that no sorting could pass for registration order: by byte value Beta
  // would come first, and ignoring case alpha would.
  m.add("Zeta") << Option(5, 0, 9);
  m.add("alpha") << Option(std::vector<std::string>{"x", "y"}, "y");
  m.add("Beta") << Option(true);
  m.add("Gamma") << Option("s");
  m["Zeta"] = "7";  // current value is never advertised
  std::ostringstream os;
  os << m;
  EXPECT_EQ(os.str(),
            "option name Zeta type spin default 5 min 0 max 9\n"
            "option name alpha type combo default y var x var y\n"
            "option name Beta type check default true\n"
            "option name Gamma type string default s\n");

  // A map registered after others still prints every line, in its own order.
  USI::OptionsMap later;
  later.add("b") << Option(1, 0, 2);
  later.add("a") << Option(false);
  std::ostringstream os2;
  os2 << later;
  EXPECT_EQ(os2.str(),
            "option name b type spin default 1 min 0 max 2\n"
            "option name a type check default false\n");
}

// Lookup never registers: a misspelt name ends the program at its first use
// instead of answering with a new, default option.
TEST(UsiOptionDeathTest, UnregisteredNameEndsTheProgram) {
  // In this style the child process runs the test binary again up to the death statement instead
  // of continuing from a bare fork, which matters if other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  USI::OptionsMap m;
  m.add("Hash") << Option(16, 1, 1024);
  EXPECT_EQ(int(m["Hash"]), 16);
  EXPECT_DEATH(m["Hahs"] = "32", "option \"Hahs\" is not registered");
  const USI::OptionsMap& cm = m;
  // Covers the const lookup as well, and shows that names in the map are case-sensitive: "hash"
  // does not find "Hash".
  EXPECT_DEATH((void)int(cm["hash"]), "option \"hash\" is not registered");
  EXPECT_EQ(m.size(), 1u);
  // Unlike operator[], find accepts an unknown name and answers with end().
  EXPECT_EQ(m.find("Hahs"), m.end());
}

TEST(UsiOption, HandlersOfTheOptionTable) {
  // An engine of its own: the handlers act on its table and game length.
  USI::Engine engine(1, 1);
  engine.options["Hash"] = "64";
  // The option counts megabytes: 64 << 20 is 67108864 bytes, divided by the cluster size. Widening
  // to 64 bits before the shift keeps larger sizes from overflowing an int.
  EXPECT_EQ(engine.search.tt.get_cluster_count(), (uint64_t(64) << 20) / sizeof(TranspositionTable::Cluster));
  for (const char* bad : {"0", "1048577", "x", ""}) {
    engine.options["Hash"] = bad;
    EXPECT_EQ(std::string(engine.options["Hash"]), "64") << bad;
  }
  engine.options["Hash"] = "1";
  EXPECT_EQ(engine.search.tt.get_cluster_count(), (uint64_t(1) << 20) / sizeof(TranspositionTable::Cluster));

  // Zero stands for no limit and is turned into INT_MAX, so code comparing plies needs no special
  // case.
  engine.options["MaxMovesToDraw"] = "0";
  EXPECT_EQ(engine.max_game_ply, INT_MAX);
  engine.options["MaxMovesToDraw"] = "256";
  EXPECT_EQ(engine.max_game_ply, 256);
  // One above the accepted maximum: the assignment is dropped, the handler does not run and 256
  // stays in force.
  engine.options["MaxMovesToDraw"] = "100001";
  EXPECT_EQ(engine.max_game_ply, 256);

  EXPECT_EQ(std::string(engine.options["BookFile"]), "standard_book.db");
  // The value is read word by word and joined with single spaces, so the run of three spaces comes
  // out as one.
  std::istringstream is("name BookFile value my   book.db");
  setoption_cmd(engine, is);
  EXPECT_EQ(std::string(engine.options["BookFile"]), "my book.db");

  EXPECT_EQ(USI::entering_king_rule(engine.options), 2);
  // Row order matters: "nonsense" must follow "TryRule". Combo options store any text, yet an
  // unknown rule ends with the previous one back in place, so both the number 3 and the name
  // "TryRule" are expected again.
  for (auto [value, want] : {std::pair<const char*, int>{"TryRule", 3},
                             {"nonsense", 3},
                             {"NoEnteringKing", 0},
                             {"CSARule24", 1},
                             {"CSARule27", 2}}) {
    engine.options["EnteringKingRule"] = value;
    EXPECT_EQ(USI::entering_king_rule(engine.options), want) << value;
    EXPECT_EQ(std::string(engine.options["EnteringKingRule"]), USI::ekr_rules[size_t(want)]) << value;
  }
}

// The search takes its option values through search_settings(engine.options): the defaults
// of the record equal the options' defaults, and each field follows its option.
TEST(UsiOption, SearchSettingsFollowTheOptions) {
  USI::Engine engine(1, 1);
  const Search::Settings want;
  using S = Search::Settings;
  struct Case {
    const char* name;
    const char* value;
    // Captureless lambdas convert to plain function pointers, which lets one table reach both
    // direct fields and those nested in book, and turn the bool into an int.
    int (*field)(const S&);
  } cases[] = {{"MultiPV", "3", [](const S& s) { return s.multi_pv; }},
               {"PvInterval", "7", [](const S& s) { return s.pv_interval; }},
               {"Contempt", "-5", [](const S& s) { return s.contempt; }},
               {"ResignValue", "800", [](const S& s) { return s.resign_value; }},
               {"NetworkDelay", "13", [](const S& s) { return s.network_delay; }},
               {"NetworkDelay2", "14", [](const S& s) { return s.network_delay2; }},
               {"MinimumThinkingTime", "1500", [](const S& s) { return s.minimum_thinking_time; }},
               {"nodestime", "15", [](const S& s) { return s.nodestime; }},
               {"BookMoves", "3", [](const S& s) { return s.book.book_moves; }},
               {"BookDepthLimit", "4", [](const S& s) { return s.book.depth_limit; }},
               {"BookEvalDiff", "5", [](const S& s) { return s.book.eval_diff; }},
               {"BookEvalBlackLimit", "-6", [](const S& s) { return s.book.eval_black_limit; }},
               {"BookEvalWhiteLimit", "7", [](const S& s) { return s.book.eval_white_limit; }},
               {"QuantumBook", "true", [](const S& s) { return int(s.book.quantum); }}};
  for (const Case& c : cases) {
    // The default is checked just before its own option changes. Earlier rows stay changed, so
    // this also fails if one option leaks into the field of a later row.
    EXPECT_EQ(c.field(search_settings(engine.options)), c.field(want)) << c.name;
    engine.options[c.name] = c.value;
    EXPECT_EQ(c.field(search_settings(engine.options)), c.value == std::string("true") ? 1 : std::stoi(c.value))
        << c.name;
  }
}

// A learning job takes the same options when it starts, and is_ready.
TEST(UsiOption, JobSettingsFollowTheOptions) {
  USI::Engine engine(1, 1);
  const Learner::JobSettings want;
  Learner::JobSettings d = job_settings(engine);
  EXPECT_EQ(d.book_moves, want.book_moves);
  EXPECT_EQ(d.multi_pv, want.multi_pv);
  EXPECT_EQ(d.eval_save_dir, want.eval_save_dir);
  EXPECT_EQ(d.entering_king_rule, USI::entering_king_rule(engine.options));
  // The job must be handed a callable to prepare with; an empty one would convert to false.
  EXPECT_TRUE(bool(d.prepare));
  engine.options["BookMoves"] = "5";
  engine.options["MultiPV"] = "2";
  engine.options["EvalSaveDir"] = "saved";
  engine.options["EnteringKingRule"] = "TryRule";
  // The settings are a record taken at the time of the call, so they are built again after the
  // options change.
  d = job_settings(engine);
  EXPECT_EQ(d.book_moves, 5);
  EXPECT_EQ(d.multi_pv, 2);
  EXPECT_EQ(d.eval_save_dir, "saved");
  EXPECT_EQ(d.entering_king_rule, int(EKR_TRY_RULE));
  EXPECT_EQ(d.threads, int(engine.options["Threads"]));
  // The job refers to the engine's own search, not to a copy, so the engine has to outlive the
  // job.
  EXPECT_EQ(d.search, &engine.search);
}

TEST(UsiOption, ParseLeadingInteger) {
  // Parsing stops at the first non-digit after an optional sign, but at least one digit must come
  // first, and leading blanks are refused. Overflow goes by value and not by length: 2147483648
  // fails by one, while 21 characters of mostly zeros give 1.
  struct Case {
    const char* s;
    bool ok;
    int32_t v;
  } cases[] = {{"0", true, 0},
               {"+12", true, 12},
               {"-7x", true, -7},
               {"12 3", true, 12},
               {"2147483647", true, INT_MAX},
               {"-2147483648", true, INT_MIN},
               {"2147483648", false, 0},
               {"", false, 0},
               {"-", false, 0},
               {" 1", false, 0},
               {"x1", false, 0},
               {"000000000000000000001", true, 1}};
  for (const auto& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(USI::parse_int32_prefix(c.s, &v), c.ok) << c.s;
    // The output is compared after success alone; callers should not count on what a failed parse
    // leaves in it.
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.s;
    }
  }
}
