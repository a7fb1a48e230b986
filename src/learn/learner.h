// Training data: the 52-byte record, self-play generation ("gensfen") and
// learning the evaluation from the records ("learn").
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "multi_think.h"
#include "sfen_packer.h"
#include "shogi.h"

struct Position;

namespace Learner {

// How the game of a record ended, from the record's side to move. Files
// written before results were kept hold 0 (RESULT_NONE) there.
enum GameResult : uint16_t {
  RESULT_NONE = 0,  // not recorded
  RESULT_WIN = 1,
  RESULT_LOSS = 2,
  RESULT_DRAW = 3,
  RESULT_UNFINISHED = 4,  // the job ended before the game did
  RESULT_CODE_NB = 5      // codes from here on are invalid
};

// The 16 bits at offset 34: result in bits 0-2, game ply in bits 3-15.
constexpr int GAME_RESULT_BITS = 3;
constexpr uint16_t GAME_RESULT_MASK = (1 << GAME_RESULT_BITS) - 1;
constexpr int MAX_RECORDED_GAME_PLY = (1 << (16 - GAME_RESULT_BITS)) - 1;
static_assert(RESULT_CODE_NB <= GAME_RESULT_MASK + 1, "result codes fit their bits");

constexpr uint16_t make_game_info(GameResult r, int game_ply) {
  return uint16_t((game_ply > MAX_RECORDED_GAME_PLY ? MAX_RECORDED_GAME_PLY
                   : game_ply < 0                   ? 0
                                                    : game_ply)
                      << GAME_RESULT_BITS |
                  r);
}

// One training record; a file is a plain sequence of them, no header.
struct PackedSfenValue {
  PackedSfen sfen;     // the position, without move number
  int16_t score;       // search value, side to move's view
  uint16_t game_info;  // result and game ply (make_game_info)
  Move pv[4];          // first moves of the principal variation, MOVE_NONE-filled

  // The recorded result; RESULT_CODE_NB for a code that no writer uses.
  GameResult result() const {
    const uint16_t r = game_info & GAME_RESULT_MASK;
    return r < RESULT_CODE_NB ? GameResult(r) : RESULT_CODE_NB;
  }
  int game_ply() const { return game_info >> GAME_RESULT_BITS; }
  bool has_result() const {
    const GameResult r = result();
    return r == RESULT_WIN || r == RESULT_LOSS || r == RESULT_DRAW;
  }
};
static_assert(sizeof(Move) == 4, "moves are stored in their full 32-bit form");
static_assert(offsetof(PackedSfenValue, score) == 32 && offsetof(PackedSfenValue, game_info) == 34 &&
                  offsetof(PackedSfenValue, pv) == 36,
              "record layout");
static_assert(sizeof(PackedSfenValue) == 52, "records are 52 bytes");

typedef std::vector<PackedSfenValue> PSVector;

// ---------------------------------------------------------------- gensfen

// Game plies up to which gensfen plays random moves by default: all of them.
constexpr int MAX_PLY_NUMBER = 1 << 20;

// Collects the records of all generator threads; a thread of its own
// appends full buffers to the file.
struct SfenWriter {
  static constexpr size_t write_batch_size = 5000;

  SfenWriter(const std::string& filename, size_t thread_num);
  ~SfenWriter();

  void write(size_t thread_id, const PackedSfenValue& psv);
  void finalize(size_t thread_id);
  void start_file_write_worker();
  void file_write_worker();

  std::fstream fs;
  std::thread file_worker_thread;
  std::atomic<bool> finished{false};
  std::vector<std::shared_ptr<PSVector>> sfen_buffers;
  std::vector<std::shared_ptr<PSVector>> sfen_buffers_pool;
  std::mutex mutex;
  uint64_t sfen_write_count = 0;
  uint64_t batch_count = 0;
};

struct MultiThinkGenSfen : MultiThink {
  MultiThinkGenSfen(int search_depth_, int eval_limit_, SfenWriter& sw_)
      : search_depth(search_depth_), eval_limit(eval_limit_), sw(sw_) {}

  void thread_worker(size_t thread_id) override;

  int32_t search_depth;
  int32_t eval_limit;
  SfenWriter& sw;
  // One move in five is random while the game ply is at most this.
  int32_t random_move_ply = MAX_PLY_NUMBER;
};

// "gensfen [depth n] [loop n] [file name] [eval_limit n] [random_ply n]"
void gen_sfen(Position& pos, std::istringstream& is, const JobSettings& settings);

// ---------------------------------------------------------------- learn

inline double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }
inline double dsigmoid(double x) { return sigmoid(x) * (1.0 - sigmoid(x)); }
// Win probability of a value.
inline double winning_percentage(double v) { return sigmoid(v * 0.0016666666666666668); }
inline double calc_error(double a, double b) {
  const double d = winning_percentage(b) - winning_percentage(a);
  return d * d;
}
inline double calc_grad(double a, double b) { return winning_percentage(b) - winning_percentage(a); }

// Streams the records of the files, shuffled, to the worker threads.
struct SfenReader {
  static constexpr size_t thread_buffer_size = 10000;
  static constexpr size_t sfen_read_size = 10000000;

  explicit SfenReader(size_t thread_num);
  ~SfenReader();

  // Take the next record for thread i; false once all files are consumed.
  bool read_to_thread_buffer(size_t thread_id, PackedSfenValue& ps);
  void start_file_read_worker();
  void file_read_worker();
  // Error measure of the current tables on the test set, on the positions
  // of the first threads threads of ctx (their workers wait meanwhile).
  void calc_rmse(SearchContext& ctx, int threads = 1);

  // Size of the test set taken before learning (smaller in tests).
  size_t sfen_for_mse_size = 10000;
  // Records per chunk read, shuffled and split (smaller in tests).
  size_t read_size = sfen_read_size;

  std::vector<std::string> filenames;  // taken from the back
  std::thread file_worker_thread;
  uint64_t total_read = 0;
  std::atomic<uint64_t> total_done{0};
  uint64_t next_update_weights = 0;
  uint64_t save_count = 0;
  PRNG prng;
  std::mutex prng_mutex;  // the reader thread and calc_rmse both draw
  std::atomic<bool> stop_flag{false};
  std::atomic<bool> quit{false};  // ends the reader early (learning abandoned)
  std::fstream fs;
  std::vector<std::unique_ptr<PSVector>> packed_sfens;
  std::vector<std::unique_ptr<PSVector>> packed_sfens_pool;
  std::mutex mutex;
  PSVector sfen_for_mse;
  std::unordered_set<Key> sfen_for_mse_hash;
};

struct QsearchTarget;

struct LearnerThink : MultiThink {
  explicit LearnerThink(SfenReader& sr_) : sr(sr_) {}

  void thread_worker(size_t thread_id) override;
  // Save the tables into the folder total_read / 10^9, new table generation.
  void save();

  SfenReader& sr;
  uint64_t epoch = 0;
  uint64_t mini_batch_size = 1000000;
  std::atomic<bool> updating{false};
  // Workers inside a record; worker 0 updates only when none is.
  std::atomic<int> busy{0};
  // The cheap target ("target qsearch"); null for the default one.
  QsearchTarget* quick = nullptr;
  // Records that did not decode to a position.
  std::atomic<uint64_t> undecodable{0};
  int threads = 1;
};

// "learn [bat n] [batchsize n] [loop n] [basedir d] [targetdir d] files..."
void learn(Position& pos, std::istringstream& is, const JobSettings& settings);
// The command after its words are read: initialisation (learner.settings'
// prepare step), the reader thread, the test set, the workers and the final save.
void learn_from(SfenReader& sr, LearnerThink& learner, int thread_num);

// A record's position on pos, keeping pos's thread. False (pos unusable)
// for a record that does not decode or whose side not to move is in check.
bool set_position(Position& pos, const PackedSfenValue& ps);

// Local time in the C library's text form, with its own end of line.
std::string now_text();

// The value after a word of a command: a whole number (or, for floating
// types, a decimal) within [lo, hi]. Otherwise one "Error!" line naming
// the command and the word, and false.
template <typename T>
bool read_word_value(std::istream& is, const char* cmd, const std::string& word, T& out, T lo, T hi);
// The text after a word; false with one "Error!" line when none follows.
bool read_word_text(std::istream& is, const char* cmd, const std::string& word, std::string& out);
// The text after a word, which must be a or b.
bool read_word_choice(std::istream& is, const char* cmd, const std::string& word, const char* a, const char* b,
                      std::string& out);

// Pseudo-legal and legal in pos (a move of a record or of a line).
bool is_valid_move(const Position& pos, Move m);

}  // namespace Learner
