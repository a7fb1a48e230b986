// "gensfen": self-play games with shallow searches on every engine thread;
// every searched position becomes a training record.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "book.h"
#include "learner.h"
#include "movegen.h"
#include "position.h"
#include "search_context.h"
#include "thread.h"

namespace Learner {

namespace {

// The search's book is shared by all generator threads, and finding an entry
// may rewrite it (the on-the-fly book keeps only the last entry).
std::mutex book_mutex;

bool book_moves_of(Book::MemoryBook& book, const Position& pos, Book::PosMoveList& out) {
  std::lock_guard<std::mutex> lk(book_mutex);
  auto it = book.find(pos);
  if (it == book.end() || it->second.empty()) return false;
  out = it->second;
  return true;
}

// Moves played in one iteration of a game never exceed the last index.
constexpr int MAX_GAME_PLY = 491;

}  // namespace

// ---------------------------------------------------------------- writer

SfenWriter::SfenWriter(const std::string& filename, size_t thread_num) {
  fs.open(filename, std::ios::out | std::ios::binary | std::ios::app);
  sfen_buffers.resize(thread_num);
  start_file_write_worker();
}

SfenWriter::~SfenWriter() {
  finished = true;
  file_worker_thread.join();
  fs.close();
}

void SfenWriter::write(size_t thread_id, const PackedSfenValue& psv) {
  std::shared_ptr<PSVector>& buf = sfen_buffers[thread_id];
  if (!buf) {
    buf = std::make_shared<PSVector>();
    buf->reserve(write_batch_size);
  }
  buf->push_back(psv);
  if (buf->size() >= write_batch_size) {
    {
      std::lock_guard<std::mutex> lk(mutex);
      sfen_buffers_pool.push_back(buf);
    }
    buf = std::make_shared<PSVector>();
    buf->reserve(write_batch_size);
  }
}

void SfenWriter::finalize(size_t thread_id) {
  std::shared_ptr<PSVector>& buf = sfen_buffers[thread_id];
  if (!buf || buf->empty()) return;
  std::lock_guard<std::mutex> lk(mutex);
  sfen_buffers_pool.push_back(buf);
  buf.reset();
}

void SfenWriter::start_file_write_worker() {
  file_worker_thread = std::thread([this] { file_write_worker(); });
}

void SfenWriter::file_write_worker() {
  auto pool_empty = [&] {
    std::lock_guard<std::mutex> lk(mutex);
    return sfen_buffers_pool.empty();
  };
  while (!finished || !pool_empty()) {
    std::vector<std::shared_ptr<PSVector>> buffers;
    {
      std::lock_guard<std::mutex> lk(mutex);
      buffers.swap(sfen_buffers_pool);
    }
    if (buffers.empty()) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      continue;
    }
    for (const auto& buf : buffers) {
      fs.write(reinterpret_cast<const char*>(buf->data()), std::streamsize(buf->size() * sizeof(PackedSfenValue)));
      sfen_write_count += buf->size();
      std::cout << "." << std::flush;
      if (++batch_count % 40 == 0) {
        std::cout << std::endl << sfen_write_count << " sfens , at " << now_text() << std::flush;
        fs.flush();
      }
    }
  }
  std::cout << std::endl << sfen_write_count << " sfens , at " << now_text() << std::flush;
  fs.flush();
}

// ---------------------------------------------------------------- generator

namespace {

// Result of a record whose side to move is c, for a game won by winner
// (COLOR_NB: drawn).
GameResult result_for(Color c, Color winner) {
  if (winner == COLOR_NB) return RESULT_DRAW;
  return c == winner ? RESULT_WIN : RESULT_LOSS;
}

}  // namespace

void MultiThinkGenSfen::thread_worker(size_t thread_id) {
  Thread* th = settings.search->threads[thread_id];
  Position& pos = th->root_pos;
  std::vector<StateInfo> states(MAX_GAME_PLY + 3);
  const int book_moves = settings.book_moves;

  // The records of the game being played and their sides to move; written
  // once the result is known.
  PSVector game;
  std::vector<Color> game_sides;
  auto flush_game = [&](GameResult unfinished_or_none, Color winner) {
    for (size_t i = 0; i < game.size(); ++i) {
      const GameResult r = unfinished_or_none == RESULT_NONE ? result_for(game_sides[i], winner) : unfinished_or_none;
      game[i].game_info = make_game_info(r, game[i].game_info);
      sw.write(thread_id, game[i]);
    }
    game.clear();
    game_sides.clear();
  };

  while (true) {
    pos.set(SFEN_HIRATE);
    pos.set_this_thread(th);

    // A game that ends before any position was counted still uses up one
    // count: otherwise a table entry that keeps ending games at once (the
    // table is shared and never cleared here) would loop forever.
    bool counted = false;
    Color winner = COLOR_NB;  // a game cut by the ply limit is drawn
    for (int ply = 0; ply <= MAX_GAME_PLY; ++ply) {
      if (is_mated(pos)) {
        winner = ~pos.side_to_move();
        break;
      }

      if (pos.game_ply() <= book_moves) {
        Book::PosMoveList moves;
        if (book_moves_of(settings.search->book, pos, moves)) {
          const Move m = moves[rand(moves.size())].bestMove;
          if (is_valid_move(pos, m)) {
            pos.do_move(m, states[ply], pos.gives_check(m));
            continue;
          }
        }
        // Not in the book or refused: the search plays this ply, so a game
        // always leaves the opening.
      }

      const ValueAndPV r = search(pos, Value(-eval_limit), Value(eval_limit), search_depth);
      const Value value = r.first;
      const std::vector<Move>& pv = r.second;

      // A decided search value adjudicates the game.
      if (std::abs(int(value)) >= eval_limit) {
        winner = value > 0 ? pos.side_to_move() : ~pos.side_to_move();
        break;
      }
      const RepetitionState rep = pos.is_repetition(16);
      if (rep != REPETITION_NONE) {
        winner = rep == REPETITION_WIN ? pos.side_to_move() : rep == REPETITION_LOSE ? ~pos.side_to_move() : COLOR_NB;
        break;
      }

      counted = true;
      if (get_next_loop_count() == LOOP_END) {
        flush_game(RESULT_UNFINISHED, COLOR_NB);
        sw.finalize(thread_id);
        return;
      }

      if (int(pv.size()) >= search_depth) {
        PackedSfenValue psv{};
        pos.sfen_pack(psv.sfen);
        psv.score = int16_t(value);
        // The ply waits here until the result joins it.
        psv.game_info = uint16_t(std::min(pos.game_ply(), MAX_RECORDED_GAME_PLY));
        for (size_t i = 0; i < 4 && i < pv.size(); ++i) psv.pv[i] = pv[i];
        game.push_back(psv);
        game_sides.push_back(pos.side_to_move());
      }

      Move m;
      if ((pos.game_ply() > random_move_ply || rand() % 5 != 0) && !pv.empty()) {
        m = pv[0];
        pos.do_move(m, states[ply], pos.gives_check(m));
      } else {
        const GenMoveList<GEN_LEGAL> legal(pos);
        m = legal[rand(legal.size())];
        pos.do_move(m, states[ply], pos.gives_check(m));

        // Now and then the side that moved its king moves it once more.
        if (type_of(moved_piece_after(m)) == KING && !pos.checkers() && rand() % 2 == 0) {
          pos.do_null_move(states[ply + 1]);
          const GenMoveList<GEN_LEGAL> replies(pos);
          std::vector<Move> king_moves;
          for (const ExtMove& e : replies)
            if (type_of(moved_piece_after(e.move)) == KING) king_moves.push_back(e.move);
          if (king_moves.empty()) {
            pos.undo_null_move();
            ply += 1;
          } else {
            const Move k = king_moves[rand(king_moves.size())];
            pos.do_move(k, states[ply + 2], pos.gives_check(k));
            ply += 2;
          }
        }
      }
    }
    flush_game(RESULT_NONE, winner);
    if (!counted && get_next_loop_count() == LOOP_END) {
      sw.finalize(thread_id);
      return;
    }
  }
}

void gen_sfen(Position&, std::istringstream& is, const JobSettings& settings) {
  const int thread_num = settings.threads;
  int search_depth = 3;
  uint64_t loop_max = 8000000000ULL;
  int eval_limit = 2000;
  std::string output_file_name = "generated_kifu.bin";
  int random_move_ply = MAX_PLY_NUMBER;
  // 0: drawn from the random device, so two runs differ.
  uint64_t seed = 0;

  // A malformed or out-of-range value starts nothing: a default job would
  // run for days.
  std::string token;
  while (is >> token) {
    bool ok = true;
    if (token == "depth") ok = read_word_value(is, "gensfen", token, search_depth, 1, MAX_PLY - 1);
    else if (token == "loop") ok = read_word_value(is, "gensfen", token, loop_max, uint64_t(1), uint64_t(1) << 62);
    else if (token == "file") ok = read_word_text(is, "gensfen", token, output_file_name);
    else if (token == "eval_limit") ok = read_word_value(is, "gensfen", token, eval_limit, 1, int(VALUE_INFINITE));
    else if (token == "random_ply") ok = read_word_value(is, "gensfen", token, random_move_ply, 0, MAX_PLY_NUMBER);
    else if (token == "seed") ok = read_word_value(is, "gensfen", token, seed, uint64_t(1), ~uint64_t(0));
    if (!ok) return;
  }

  const int book_moves = settings.book_moves;
  std::cout << "gen_sfen : "
            << "search_depth = " << search_depth << " , loop_max = " << loop_max << " , eval_limit = " << eval_limit
            << " , thread_num (set by USI setoption) = " << thread_num
            << " , book_moves (set by USI setoption) = " << book_moves << " , filename = " << output_file_name
            << std::endl;
  if (random_move_ply != MAX_PLY_NUMBER) std::cout << "random moves up to ply " << random_move_ply << std::endl;
  if (seed) std::cout << "seed " << seed << std::endl;

  {
    SfenWriter sw(output_file_name, size_t(std::max(thread_num, 1)));
    // Generating into a file that takes nothing would report success.
    if (!sw.fs.is_open()) {
      std::cout << "Error! gensfen: can't open " << output_file_name << " for writing." << std::endl;
      return;
    }
    MultiThinkGenSfen multi_think(search_depth, eval_limit, sw);
    multi_think.settings = settings;
    multi_think.random_move_ply = random_move_ply;
    multi_think.loop_max = loop_max;
    // A seed repeats a one-thread run exactly; with more threads the order
    // in which they draw from the shared generator still varies.
    multi_think.prng = seed ? PRNG(seed) : PRNG();
    multi_think.go_think();
    if (!sw.fs.good()) {
      std::cout << "Error! gensfen: writing " << output_file_name << " failed." << std::endl;
      return;
    }
  }
  std::cout << "gen_sfen finished." << std::endl;
}

}  // namespace Learner
