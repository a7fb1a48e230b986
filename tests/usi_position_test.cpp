// "position" and "go" parsing and the position-aware move reader.

#include <gtest/gtest.h>

#include <climits>
#include <iostream>
#include <sstream>

#include "bitboard.h"
#include "position.h"
#include "position_test_util.h"
#include "startup.h"
#include "usi.h"

namespace {

class UsiPosition : public ::testing::Test {
 protected:
  std::string position(Position& pos, const std::string& args) {
    return PositionTest::position_cmd_output(engine, pos, args);
  }

  Search::LimitsType go(const Position& pos, const std::string& args) {
    std::istringstream is(args);
    return go_limits(engine, pos, is);
  }

  // Every test has an engine of its own: go_limits reads its options.
  USI::Engine engine{1, 1};
};

constexpr Square sq(File f, Rank r) { return make_square(f, r); }

// The last field is the number of the next move: it starts at 1 and grows by one per ply, so two
// moves give 3.
const std::string AFTER_7G7F_3C3D = "lnsgkgsnl/1r5b1/pppppp1pp/6p2/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL b - 3";
const std::string AFTER_7G7F = "lnsgkgsnl/1r5b1/ppppppppp/9/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL w - 2";

}  // namespace

TEST_F(UsiPosition, SetsPositionAndPlaysMovesUntilTheFirstIllegalOne) {
  struct Case {
    const char* args;
    std::string sfen;
    size_t records;
  } cases[] = {
      {"startpos", SFEN_HIRATE, 0},
      {"startpos moves 7g7f 3c3d", AFTER_7G7F_3C3D, 2},
      {"startpos moves 7g7f 7g7f 2g2f", AFTER_7G7F, 1},
      {"startpos moves 7g7f xyz 3c3d", AFTER_7G7F, 1},
      {"startpos moves 7g7f 3c3d+ 3c3d", AFTER_7G7F, 1},
      {"startpos moves 7g7f resign 3c3d", AFTER_7G7F, 1},
      {"sfen lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1", SFEN_HIRATE, 0},
      {"sfen lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1 moves 7g7f 3c3d", AFTER_7G7F_3C3D, 2},
      // the loop's "sfen ..." shorthand hands the board field first
      {"lnsgkgsnl/1r5b1/ppppppppp/9/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL w - 2 moves 3c3d", AFTER_7G7F_3C3D, 1},
  };
  for (const auto& c : cases) {
    Position pos;
    EXPECT_EQ(position(pos, c.args), "") << c.args;
    EXPECT_EQ(pos.sfen(), c.sfen) << c.args;
    ASSERT_TRUE(engine.setup_states) << c.args;
    EXPECT_EQ(engine.setup_states->size(), c.records) << c.args;
  }
}

TEST_F(UsiPosition, InvalidSfenKeepsThePreviousPosition) {
  const char* bad[] = {
      "sfen",
      "sfen lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNLL b - 1",
      "sfen 4k4/9/9/9/9/9/9/9/3KK4 b - 1",
      "sfen lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b 19P 1",
      "nonsense words",
  };
  for (const char* args : bad) {
    Position pos;
    position(pos, "startpos moves 7g7f 3c3d");
    StateList* before = engine.setup_states.get();
    std::string out = position(pos, args);
    EXPECT_EQ(out.rfind("info string Error!", 0), 0u) << args << " -> " << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << args;
    EXPECT_EQ(pos.sfen(), AFTER_7G7F_3C3D) << args;
    EXPECT_EQ(engine.setup_states.get(), before) << args;
  }
}

TEST_F(UsiPosition, HistoryStaysAliveForAHolderOfTheRecords) {
  Position pos;
  // Four plies: the repetition test reaches the very first record.
  position(pos, "startpos moves 5i4h 5a4b 4h5i 4b5a");
  EXPECT_EQ(pos.is_repetition(16), REPETITION_DRAW);

  // What a search does at "go": copy the position, keep the records.
  Position search_copy;
  search_copy = pos;
  StateListPtr held = engine.setup_states;

  // A new position command during the search replaces, but cannot free or
  // overwrite, anything the copy reaches through its history.
  position(pos, "sfen 4k4/9/9/9/9/9/9/9/4K4 b - 1");
  position(pos, "startpos moves 2g2f");
  EXPECT_NE(engine.setup_states, held);
  EXPECT_EQ(search_copy.is_repetition(16), REPETITION_DRAW);
  EXPECT_EQ(search_copy.sfen(), SFEN_HIRATE.substr(0, SFEN_HIRATE.size() - 1) + "5");
}

TEST_F(UsiPosition, MoveFromUsiAcceptsOnlyLegalMoves) {
  // A null sfen stands for the starting position. The rows cover malformed text as well as moves
  // that are well formed but break a rule, such as a second pawn on a file, a pinned piece leaving
  // its line or a pawn left without promotion on the last rank.
  struct Case {
    const char* sfen;
    const char* text;
    bool legal;
  } cases[] = {
      {nullptr, "7g7f", true},
      {nullptr, "7g7f+x", true},  // six characters: no promotion
      {nullptr, "7g7f+", false},  // promotion outside the enemy camp
      {nullptr, "7g7e", false},
      {nullptr, "3c3d", false},  // not the side to move
      {nullptr, "5i4h", true},
      {nullptr, "P*5e", false},  // nothing in hand
      {nullptr, "7g7", false},
      {nullptr, "", false},
      {nullptr, "9z9y", false},
      {nullptr, "0a1a", false},
      {nullptr, "7g7f*", true},  // only a fifth character '+' means anything
      {"lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPP1/1B5R1/LNSGKGSNL b P 1", "P*1e", true},
      {"lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPP1/1B5R1/LNSGKGSNL b P 1", "p*1e", false},
      {"lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPP1/1B5R1/LNSGKGSNL b P 1", "P*5e", false},  // two pawns
      {"lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPP1/1B5R1/LNSGKGSNL b P 1", "P*1e+", false},
      {"lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPP1/1B5R1/LNSGKGSNL b P 1", "P*1a", false},
      {"4k4/9/9/9/4r4/9/4S4/9/4K4 b - 1", "5g4f", false},  // pinned silver leaves the file
      {"4k4/9/9/9/4r4/9/4S4/9/4K4 b - 1", "5g5f", true},
      {"4k4/9/9/9/4r4/9/9/4K4/9 b - 1", "5h5i", false},  // still on the checking file
      {"4k4/9/9/9/4r4/9/9/4K4/9 b - 1", "5h4i", true},
      {"4k4/9/9/9/3r5/9/9/9/4K4 b - 1", "5i6h", false},
      {"4k4/4P4/9/9/9/9/9/9/4K4 b - 1", "5b5a+", true},
      {"4k4/4P4/9/9/9/9/9/9/4K4 b - 1", "5b5a", false},  // a pawn may not stay on the last rank
  };
  for (const auto& c : cases) {
    Position pos;
    pos.set(c.sfen ? c.sfen : SFEN_HIRATE);
    Move m = move_from_usi(pos, c.text);
    EXPECT_EQ(m != MOVE_NONE, c.legal) << (c.sfen ? c.sfen : "startpos") << " " << c.text;
    if (c.legal) {
      EXPECT_TRUE(pos.legal(m));
      std::string t = c.text;
      // Converting back gives the accepted move in its shortest form. A plus sign survives only as
      // the fifth of exactly five characters: "5b5a+" returns unchanged, while "7g7f+x" and
      // "7g7f*" both return "7g7f".
      EXPECT_EQ(to_usi_string(m), t.size() == 5 && t[4] == '+' ? t : t.substr(0, 4));
    }
  }
  Position pos;
  pos.set(SFEN_HIRATE);
  // The two words for ending a game are accepted without matching any move on the board.
  EXPECT_EQ(move_from_usi(pos, "resign"), MOVE_RESIGN);
  EXPECT_EQ(move_from_usi(pos, "win"), MOVE_WIN);
  // The move also carries the moved piece, which the text does not name and the board has to
  // supply.
  EXPECT_EQ(move_from_usi(pos, "7g7f"), make_move(sq(FILE_7, RANK_7), sq(FILE_7, RANK_6), B_PAWN));
}

TEST_F(UsiPosition, GoArgumentsFillTheLimits) {
  Position pos;
  pos.set(SFEN_HIRATE);
  engine.options["EnteringKingRule"] = "TryRule";
  engine.max_game_ply = 256;

  Search::LimitsType l = go(pos, "btime 60000 wtime 50000 byoyomi 10000");
  EXPECT_EQ(l.time[BLACK], 60000);
  EXPECT_EQ(l.time[WHITE], 50000);
  EXPECT_EQ(l.byoyomi[BLACK], 10000);
  EXPECT_EQ(l.byoyomi[WHITE], 10000);
  EXPECT_EQ(l.entering_king_rule, 3);
  EXPECT_EQ(l.max_game_ply, 256);
  EXPECT_TRUE(l.use_time_management());

  // Without any of black's clock values a second of byoyomi is assumed.
  for (const char* args : {"", "wtime 30000", "infinite", "depth 5", "winc 100"}) {
    l = go(pos, args);
    EXPECT_EQ(l.byoyomi[BLACK], 1000) << args;
    EXPECT_EQ(l.byoyomi[WHITE], 1000) << args;
  }
  for (const char* args : {"binc 1", "btime 1", "rtime 1", "byoyomi 7"}) {
    l = go(pos, args);
    EXPECT_NE(l.byoyomi[BLACK], 1000) << args;
  }
  // The clock that counts is the side to move's: white on sudden death with
  // black's clock spent gets no byoyomi, white without a clock gets one.
  {
    Position white_to_move;
    white_to_move.set("lnsgkgsnl/1r5b1/ppppppppp/9/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL w - 2");
    for (const auto& [args, byoyomi] : {std::pair<const char*, int>{"btime 0 wtime 30000", 0},
                                        {"btime 30000 wtime 0", 1000},
                                        {"btime 0 wtime 0 winc 100", 0},
                                        {"", 1000}}) {
      l = go(white_to_move, args);
      EXPECT_EQ(l.byoyomi[WHITE], byoyomi) << args;
      EXPECT_EQ(l.byoyomi[BLACK], byoyomi) << args;
    }
  }

  l = go(pos, "binc 100 winc 200 rtime 300 depth 7 nodes 10000000000");
  EXPECT_EQ(l.inc[BLACK], 100);
  EXPECT_EQ(l.inc[WHITE], 200);
  EXPECT_EQ(l.rtime, 300);
  EXPECT_EQ(l.depth, 7);
  EXPECT_EQ(l.nodes, 10000000000LL);
  EXPECT_EQ(l.byoyomi[BLACK], 0);

  EXPECT_EQ(go(pos, "mate infinite").mate, INT_MAX);
  EXPECT_EQ(go(pos, "mate 9").mate, 9);
  EXPECT_EQ(go(pos, "infinite").infinite, 1);
  EXPECT_EQ(go(pos, "foo depth 3 bar").depth, 3);

  // A value that is no number ends the parsing.
  l = go(pos, "depth abc nodes 5");
  EXPECT_EQ(l.depth, 0);
  EXPECT_EQ(l.nodes, 0);
  l = go(pos, "byoyomi x btime 5");
  EXPECT_EQ(l.time[BLACK], 0);
  EXPECT_EQ(l.byoyomi[BLACK], 1000);
  EXPECT_EQ(go(pos, "depth").depth, 0);

  l = go(pos, "searchmoves 7g7f 2g2f 1a1b resign");
  EXPECT_EQ(l.searchmoves,
            (std::vector<Move>{make_move(sq(FILE_7, RANK_7), sq(FILE_7, RANK_6), B_PAWN),
                               make_move(sq(FILE_2, RANK_7), sq(FILE_2, RANK_6), B_PAWN), MOVE_NONE, MOVE_RESIGN}));

  EXPECT_FALSE(engine.ponder_mode);
  l = go(pos, "ponder btime 1000");
  EXPECT_EQ(l.ponder, 1);
  EXPECT_TRUE(l.ponder_mode);
  EXPECT_TRUE(engine.ponder_mode);
  l = go(pos, "btime 1000");  // sticky until "isready"
  EXPECT_EQ(l.ponder, 0);
  EXPECT_TRUE(l.ponder_mode);
}
