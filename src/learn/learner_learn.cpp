// "learn": the reader thread streaming shuffled records, the workers that
// turn every record into gradients, and worker 0's updates, saves and
// error reports.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>

#include "evaluate_kppt_learn.h"
#include "learner.h"
#include "learner_qsearch.h"
#include "learner_test_only.h"
#include "movegen.h"
#include "position.h"
#include "search_context.h"
#include "thread.h"
#include "tt.h"

namespace Learner {

namespace {

// Margin by which a move other than the recorded one must be worse.
constexpr int MARGIN = 40;
// Values at or below this are mates (or depth-0 non-values): no gradient.
constexpr int MIN_USEFUL_VALUE = -1999;

// Play the recorded moves of ps on pos as far as they are valid, report the
// first refused one, and take them all back.
template <typename Report>
void validate_record_moves(Position& pos, const PackedSfenValue& ps, Report report) {
  // One entry per recorded move, since a record holds at most four. Each must stay alive until its
  // move is undone, which is why they belong to the whole function and not to the loop body.
  StateInfo states[4];
  int played = 0;
  for (int j = 0; j < 4 && ps.pv[j] != MOVE_NONE; ++j) {
    // When report runs, the earlier moves are still played, so a caller that prints pos shows the
    // position in which the move was refused.
    const Move m = ps.pv[j];
    // A refused move is not played: it could corrupt the position.
    if (!is_valid_move(pos, m)) {
      report(j, m);
      break;
    }
    pos.do_move(m, states[played++], pos.gives_check(m));
  }
  while (played > 0) pos.undo_move(ps.pv[--played]);
}

}  // namespace

// ---------------------------------------------------------------- reader

SfenReader::SfenReader(size_t thread_num) : prng(20160720) { packed_sfens.resize(thread_num); }

// Covers the early returns of learn, where the reader was never started, as well as a finished
// run, where learn_from has already joined it. A std::thread that is destroyed while still
// joinable ends the program.
SfenReader::~SfenReader() {
  quit = true;
  if (file_worker_thread.joinable()) file_worker_thread.join();
}

// Each thread empties its own buffer without a lock and takes the mutex only to fetch the next one
// from the pool, so a thread_id must not be used by two threads at once. The call waits while the
// pool is empty, and returns false only when the flag was set before the pool was found empty.
bool SfenReader::read_to_thread_buffer(size_t thread_id, PackedSfenValue& ps) {
  std::unique_ptr<PSVector>& buf = packed_sfens[thread_id];
  while (!buf || buf->empty()) {
    // Look at the flag before the pool: the last buffers arrive before it is set.
    const bool stopped = stop_flag;
    {
      std::lock_guard<std::mutex> lk(mutex);
      if (!packed_sfens_pool.empty()) {
        buf = std::move(packed_sfens_pool.back());
        packed_sfens_pool.pop_back();
        // Counted when a buffer is handed over, so this runs ahead of the records really learnt
        // and includes the test records.
        total_read += buf->size();
        continue;
      }
    }
    if (stopped) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(1));
  }
  ps = buf->back();
  buf->pop_back();
  return true;
}

void SfenReader::start_file_read_worker() {
  file_worker_thread = std::thread([this] { file_read_worker(); });
}

// Fills chunks of read_size records, shuffles each and hands it to the pool in small buffers. A
// chunk can run across file boundaries, so the end of one file is mixed with the start of the
// next.
void SfenReader::file_read_worker() {
  // A new chunk is read only while fewer than this many buffers wait. With a read_size of 1000 and
  // buffers of 100 the limit is 10: at 9 waiting buffers another 10 are added, so the pool can
  // reach 19.
  const size_t max_pool = std::max<size_t>(read_size / thread_buffer_size, 1);
  auto pool_size = [&] {
    std::lock_guard<std::mutex> lk(mutex);
    return packed_sfens_pool.size();
  };

  // Shuffle a chunk and hand it out in buffers, in order.
  auto deliver = [&](PSVector& chunk) {
    {
      // The generator is shared with calc_rmse, which draws its seeds on another thread while this
      // one may be shuffling.
      std::lock_guard<std::mutex> lk(prng_mutex);
      const size_t n = chunk.size();
      // Each place i swaps with a random one from i to the end: for n = 3, place 0 draws from 0..2
      // and place 1 from 1..2. Writing the bound as i + 1 < n keeps it right for n = 0, where an
      // unsigned n - 1 would wrap round.
      for (size_t i = 0; i + 1 < n; ++i) std::swap(chunk[i], chunk[i + prng.rand(n - i)]);
    }
    // The copies are made before the pool is locked, so workers wait only while pointers are
    // moved.
    std::vector<std::unique_ptr<PSVector>> buffers;
    for (size_t i = 0; i < chunk.size(); i += thread_buffer_size) {
      const size_t end = std::min(chunk.size(), i + thread_buffer_size);
      buffers.emplace_back(new PSVector(chunk.begin() + i, chunk.begin() + end));
    }
    std::lock_guard<std::mutex> lk(mutex);
    for (auto& b : buffers) packed_sfens_pool.push_back(std::move(b));
  };

  while (!quit) {
    while (pool_size() >= max_pool) {
      // Without this test a full pool that nobody empties any more would keep the thread here for
      // good, and the join would never return.
      if (quit) return;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

    PSVector chunk;
    chunk.reserve(read_size);
    while (chunk.size() < read_size) {
      // A read also fails when no file is open yet, so the path below opens the first file as well
      // as the following ones.
      PackedSfenValue p;
      // A truncated last record fails the read and is dropped.
      if (fs.read(reinterpret_cast<char*>(&p), sizeof(p))) {
        chunk.push_back(p);
        continue;
      }
      fs.close();
      if (filenames.empty()) {
        // The incomplete last chunk is learnt from too.
        if (!chunk.empty()) deliver(chunk);
        std::cout << "..end of files.\n";
        // Set only after the last chunk is in the pool. The other way round, read_to_thread_buffer
        // could see the flag with an empty pool and give up before those records arrive.
        stop_flag = true;
        return;
      }
      // Names are taken from the back, so the list has to be filled in reverse. A file that can't
      // be opened is reported, the next read fails, and the loop goes on to the name after it.
      const std::string filename = filenames.back();
      filenames.pop_back();
      fs.clear();
      fs.open(filename, std::ios::in | std::ios::binary);
      std::cout << std::endl << "open filename = " << filename << " ";
      if (!fs.is_open()) std::cout << std::endl << "Error! learn: can't open " << filename << std::endl;
    }
    deliver(chunk);
  }
}

// Plays every legal move of each test record, searches it to a depth of 0 to 2 and compares the
// value with the recorded score. It uses the root positions of the engine threads, so no worker
// may be inside a record meanwhile; thread_worker calls it while updating is set and busy is zero.
void SfenReader::calc_rmse(SearchContext& ctx, int threads) {
  ctx.tt.new_search();
  // The OpenMP thread number indexes ctx.threads below, so there must not be more OpenMP threads
  // than engine threads.
  threads = std::max(1, std::min(threads, int(ctx.threads.size())));
  // One seed per record, drawn in record order, so that the depths do not
  // depend on how the records are shared out between threads.
  std::vector<uint64_t> seeds(sfen_for_mse.size());
  {
    std::lock_guard<std::mutex> lk(prng_mutex);
    // The lowest bit is set so that no seed is zero.
    for (uint64_t& s : seeds) s = prng.rand() | 1;
  }
  double sq = 0, ab = 0;
  uint64_t diffhands = 0;
  std::mutex out_mutex;

#pragma omp parallel num_threads(threads) reduction(+ : sq, ab, diffhands)
  {
    Thread* th = ctx.threads[omp_get_thread_num()];
    Position& pos = th->root_pos;
    pos.set_this_thread(th);
    std::vector<StateInfo> states(1);
#pragma omp for schedule(dynamic, 16)
    for (int64_t i = 0; i < int64_t(sfen_for_mse.size()); ++i) {
      const PackedSfenValue& ps = sfen_for_mse[size_t(i)];
      if (!set_position(pos, ps)) continue;
      PRNG depths(seeds[size_t(i)]);
      if (ps.pv[0] != MOVE_NONE) {
        const Color rootColor = pos.side_to_move();
        const int s = ps.score;
        for (const ExtMove& e : GenMoveList<GEN_LEGAL>(pos)) {
          const Move m = e.move;
          pos.do_move(m, states[0], pos.gives_check(m));
          // Drawn for every legal move, including those that the filter below leaves out, so the
          // depths depend only on the seed and the move order.
          const int d = int(depths.rand() % 3);
          const int D = search(pos, -VALUE_INFINITE, VALUE_INFINITE, d).first;
          // The recorded score seen by the side to move after m. With s = 100 and the turn passed
          // on, C is -100: the recorded move should give D = -100, and any other move at least
          // -60. A D of -80 for another move therefore counts, with n = -80 + 100 - 40 = -20.
          const int C = pos.side_to_move() == rootColor ? s : -s;
          if (D >= MIN_USEFUL_VALUE && (m == ps.pv[0] || D < C + MARGIN)) {
            double err;
            int n;
            if (m == ps.pv[0]) {
              err = winning_percentage(C) - winning_percentage(D);
              n = D - C;
            } else {
              // Counts the moves other than the recorded one that came out too good, that is, not
              // worse by the full margin.
              ++diffhands;
              err = winning_percentage(C + MARGIN) - winning_percentage(D);
              n = D - C - MARGIN;
            }
            sq += err * err;
            ab += std::abs(n);
          }
          pos.undo_move(m);
        }
      }
      validate_record_moves(pos, ps, [&](int j, Move m) {
        // Several OpenMP threads may report at once; the lock keeps each message in one piece.
        std::lock_guard<std::mutex> lk(out_mutex);
        std::cout << j << ","
                  << "illegal move 3!!" << std::endl
                  << pos << to_usi_string(m) << std::endl;
      });
    }
  }

  // An empty test set has no mean to report.
  const double N = double(sfen_for_mse.size());
  // The sums run over moves but are divided by the number of records. One record with two counted
  // moves of squared error 0.01 and 0.03 gives sqrt(0.04 / 1) = 0.2.
  if (N > 0)
    std::cout << std::endl
              << "rmse = " << std::sqrt(sq / N) << " , mean_error = " << ab / N << ", diffhands=" << diffhands
              << std::endl;
}

// ---------------------------------------------------------------- workers

void LearnerThink::save() {
  // Whole billions of records read: at 2,500,000,000 the name is "2", and further saves before
  // three billion pass the same name.
  const std::string name = std::to_string(sr.total_read / 1000000000);
  std::string folder;
  // The factor files go into the folder reported by save_eval, so they are written only if that
  // save succeeded.
  if (Eval::save_eval(settings.eval_save_dir, name, &folder) && quick) quick->save(folder);
  settings.search->tt.new_search();
}

// Each worker takes records until the reader runs dry; worker 0 also runs the updates between its
// own records. Two values keep them apart: busy counts the workers inside a record, and updating
// keeps new ones from entering.
void LearnerThink::thread_worker(size_t thread_id) {
  Thread* th = settings.search->threads[thread_id];
  Position& pos = th->root_pos;
  pos.set_this_thread(th);  // set_position keeps it
  std::vector<StateInfo> states(MAX_PLY + 2);
  uint64_t sfens_output_count = 0, rmse_output_count = 0;

  while (true) {
    if (thread_id == 0 && sr.total_done >= sr.next_update_weights) {
      // Taken before the wait below, during which other workers can still finish records and raise
      // total_done.
      const uint64_t done = sr.total_done;
      if (sfens_output_count++ % 10 == 0) std::cout << std::endl << done << " sfens , at " << now_text() << std::flush;
      else std::cout << "." << std::flush;

      // The others finish the record they are in and wait: the update reads
      // and clears the gradients they add to.
      updating = true;
      while (busy > 0) std::this_thread::sleep_for(std::chrono::microseconds(10));

      if (quick) {
        // The first round only measures: nothing has been learnt yet.
        if (epoch++ > 0) quick->update();
      } else {
        Eval::update_weights();
        ++epoch;
      }
      // With a mini-batch of 1,000,000 the 20th update is the first to exceed the limit, so it
      // saves and the count starts again.
      if (++sr.save_count * mini_batch_size > 19999999) {
        sr.save_count = 0;
        save();
      }
      ++rmse_output_count;
      if (quick) quick->report_test_loss(*settings.search, sr.sfen_for_mse, threads);
      else sr.calc_rmse(*settings.search, threads);
      // Cleared only after the report, which uses the same root positions as the waiting workers.
      updating = false;

      // Records finished during the wait count towards the next batch: with done = 1000, a batch
      // of 100 and total_done = 1003, the next update is due at 1100. The maximum matters when the
      // overshoot is larger than a batch.
      sr.next_update_weights = std::max<uint64_t>(sr.total_done, done + mini_batch_size);
    }

    PackedSfenValue ps;
    // The worker leaves before it counts itself as busy, so an update never waits for it.
    // Gradients still pending are applied by learn_from.
    if (!sr.read_to_thread_buffer(thread_id, ps)) return;

    // Enter the record only while no update runs.
    for (;;) {
      // Must come before the test of updating. If the test came first, worker 0 could set the flag
      // and find busy at zero between the two steps, then update while this worker adds gradients.
      ++busy;
      if (!updating) break;
      --busy;
      while (updating) std::this_thread::sleep_for(std::chrono::microseconds(10));
    }

    const bool decoded = set_position(pos, ps);
    if (!decoded) ++undecodable;
    // A position that is also in the test set is skipped, so the test figures are not measured on
    // positions learnt from.
    if (decoded && !sr.sfen_for_mse_hash.count(pos.key())) {
      ++sr.total_done;
      if (quick) quick->learn_record(pos, ps, states.data(), states.size());
      else if (ps.pv[0] != MOVE_NONE) {
        const Color root = pos.side_to_move();
        const int s = ps.score;
        for (const ExtMove& e : GenMoveList<GEN_LEGAL>(pos)) {
          const Move m = e.move;
          pos.do_move(m, states[0], pos.gives_check(m));
          const int d = int(rand() % 3);
          const ValueAndPV r = search(pos, -VALUE_INFINITE, VALUE_INFINITE, d);
          const int D = r.first;
          const int t = pos.side_to_move() == root ? s : -s;
          // The target for D, seen by the side to move after m. With s = 100 and the turn passed
          // on, t is -100: the recorded move aims at -100, another move at -60, and the latter
          // gives a gradient only while D is below -60.
          const int T = m == ps.pv[0] ? t : t + MARGIN;

          if (D >= MIN_USEFUL_VALUE && (m == ps.pv[0] || D < t + MARGIN)) {
            const double g = winning_percentage(D) - winning_percentage(T);
            // The side to move right after m, before the line is played out: D and g are from its
            // view, whichever side is to move at the leaf.
            const Color leafColor = pos.side_to_move();
            // The gradient belongs to the leaf of the line that gave D.
            size_t played = 0;
            bool whole_line = true;
            for (const Move lm : r.second) {
              // states[0] holds m itself, so the line starts at index 1 and has one entry fewer to
              // use.
              if (played + 1 >= states.size() || !is_valid_move(pos, lm)) {
                std::cout << "illeagal move !!" << std::endl << pos << to_usi_string(lm) << std::endl;
                whole_line = false;
                break;
              }
              pos.do_move(lm, states[1 + played++], pos.gives_check(lm));
            }
            // A line cut short ends in a position that did not produce D, so its gradient is
            // dropped. The undo below counts the moves really played and works for both cases.
            if (whole_line) Eval::add_grad(pos, leafColor, g);
            while (played > 0) pos.undo_move(r.second[--played]);
          }
          pos.undo_move(m);
        }
        validate_record_moves(pos, ps, [&](int, Move m) {
          std::cout << "illeagal move2 !!" << std::endl << pos << to_usi_string(m) << std::endl;
        });
      }
    }

    // Given up only after the last gradient and the last undo, because worker 0 starts its update
    // as soon as the count reaches zero.
    --busy;
    while (updating) std::this_thread::sleep_for(std::chrono::microseconds(10));
  }
}

// ---------------------------------------------------------------- command

void learn_from(SfenReader& sr, LearnerThink& learner, int thread_num) {
  std::cout << "\ninit..";
  if (learner.settings.prepare) learner.settings.prepare();
  // Both targets write into the tables.
  Eval::make_tables_writable();
  learner.threads = std::max(thread_num, 1);
  if (learner.quick) {
    std::cout << "\ninit_factors..";
    // A failed init returns before the reader is started and before anything is learnt or saved.
    if (!learner.quick->init(learner.threads)) return;
  } else {
    std::cout << "\ninit_grad..";
    Eval::init_grad();
    Eval::set_update_threads(thread_num);
  }
  std::cout << "\ninit done." << std::endl;

  sr.start_file_read_worker();

  Thread* th0 = learner.settings.search->threads[0];
  Position& pos0 = th0->root_pos;
  pos0.set_this_thread(th0);
  sr.sfen_for_mse_hash.max_load_factor(1.0f);
  // The test set is the first records of the shuffled stream, taken through buffer 0; what is left
  // in that buffer goes to worker 0. If the stream ends early, the run goes on with the smaller
  // set.
  for (size_t i = 0; i < sr.sfen_for_mse_size; ++i) {
    PackedSfenValue ps;
    if (!sr.read_to_thread_buffer(0, ps)) {
      std::cout << "Error! read packed sfen , failed." << std::endl;
      break;
    }
    sr.sfen_for_mse.push_back(ps);
    // An undecodable record stays in the list but has no key to exclude.
    if (set_position(pos0, ps)) sr.sfen_for_mse_hash.insert(pos0.key());
  }

  const auto start = std::chrono::steady_clock::now();
  // Everything below reads the counters and applies gradients without the busy handshake, so it
  // relies on the workers having finished.
  learner.go_think();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "learnt " << sr.total_done << " records in " << seconds << " s ("
            << uint64_t(double(sr.total_done) / std::max(seconds, 1e-3)) << " records/s)" << std::endl;

  if (learner.undecodable > 0) std::cout << "records dropped as undecodable: " << learner.undecodable << std::endl;
  if (learner.quick && learner.quick->skipped > 0)
    std::cout << "records without a usable leaf (mates, mate scores): " << learner.quick->skipped << std::endl;
  // The gradients since the last update are applied before the final save.
  if (sr.total_done > 0) {
    if (learner.quick) learner.quick->update();
    else {
      Eval::update_weights();
      ++learner.epoch;
    }
    learner.save();
    if (learner.quick) learner.quick->report_test_loss(*learner.settings.search, sr.sfen_for_mse, learner.threads);
  } else std::cout << "Nothing was learnt: the tables are not saved." << std::endl;
  sr.quit = true;
  if (sr.file_worker_thread.joinable()) sr.file_worker_thread.join();
}

// Words that are not options are taken as file names. The options only fill in values; the choice
// of target takes effect after the loop, so their order doesn't matter.
void learn(Position&, std::istringstream& is, const JobSettings& settings) {
  const int thread_num = settings.threads;
  SfenReader sr(size_t(std::max(thread_num, 1)));
  LearnerThink learner(sr);
  learner.settings = settings;

  std::vector<std::string> filenames;
  int loop = 1;
  std::string base_dir, target_dir;
  // The learner only keeps a pointer to this object, which therefore has to outlive the whole run.
  QsearchTarget quick;
  bool use_quick = false;
  bool test_only = false;

  // A malformed or out-of-range value starts nothing.
  std::string option;
  while (is >> option) {
    bool ok = true;
    if (option == "bat") {
      uint64_t n = 0;
      ok = read_word_value(is, "learn", option, n, uint64_t(1), uint64_t(1) << 40);
      // Given in units of 10,000 records: "bat 100" means a mini-batch of 1,000,000.
      learner.mini_batch_size = n * 10000;
    } else if (option == "batchsize")
      ok = read_word_value(is, "learn", option, learner.mini_batch_size, uint64_t(1), uint64_t(1) << 50);
    else if (option == "loop") ok = read_word_value(is, "learn", option, loop, 1, 1 << 20);
    else if (option == "target") {
      std::string t;
      ok = read_word_choice(is, "learn", option, "search", "qsearch", t);
      use_quick = t == "qsearch";
    } else if (option == "lambda") ok = read_word_value(is, "learn", option, quick.lambda, 0.0, 1.0);
    else if (option == "eta") ok = read_word_value(is, "learn", option, quick.eta, 1e-6, 1e6);
    else if (option == "residual_rate") ok = read_word_value(is, "learn", option, quick.residual_rate, 0.0, 1e3);
    else if (option == "optimizer") {
      std::string t;
      ok = read_word_choice(is, "learn", option, "adagrad", "mean", t);
      quick.optimizer = t == "mean" ? OPT_MEAN : OPT_ADAGRAD;
    } else if (option == "damping") ok = read_word_value(is, "learn", option, quick.damping, 0.0, 1e9);
    else if (option == "prior") ok = read_word_value(is, "learn", option, quick.prior, 0.0, 1e12);
    else if (option == "pp_rate") ok = read_word_value(is, "learn", option, quick.pp_rate, 0.0, 1e3);
    else if (option == "rpp_rate") ok = read_word_value(is, "learn", option, quick.rpp_rate, 0.0, 1e3);
    else if (option == "kpp_rate") ok = read_word_value(is, "learn", option, quick.kpp_rate, 0.0, 1e3);
    else if (option == "factors") ok = read_word_text(is, "learn", option, quick.factor_file);
    else if (option == "state") ok = read_word_text(is, "learn", option, quick.state_file);
    else if (option == "test_only") test_only = true;
    else if (option == "basedir") ok = read_word_text(is, "learn", option, base_dir);
    else if (option == "targetdir") {
      // Taken and refused with the message users of the command know.
      is >> target_dir;
      std::cout << "ERROR! : targetdir , this function is only for Windows." << std::endl;
    } else filenames.push_back(option);
    if (!ok) return;
  }
  if (use_quick) learner.quick = &quick;
  if (test_only && !use_quick) {
    std::cout << "Error! learn: test_only measures the test cross-entropy of target qsearch." << std::endl;
    return;
  }

  std::cout << "learn command , ";
  std::cout << "learn from ";
  for (const auto& f : filenames) std::cout << f << " , ";
  std::cout << "\nbase dir        : " << base_dir;
  std::cout << "\ntarget dir      : " << target_dir;
  std::cout << "\nloop            : " << loop;

  // Pushed in reverse because the reader takes names from the back. For files a and b with loop 2
  // the list is b a b a, read as a b a b.
  for (int i = 0; i < loop; ++i)
    for (auto it = filenames.rbegin(); it != filenames.rend(); ++it)
      sr.filenames.push_back(Eval::eval_file_path(base_dir, *it));

  std::cout << "\nGradient Method : "
            << "AdaGrad";
  std::cout << "\nLoss Function   : "
            << "CROSS_ENTOROPY";
  std::cout << "\nmini-batch size : " << learner.mini_batch_size;
  if (use_quick)
    std::cout << "\ntarget          : qsearch , lambda = " << quick.lambda << " , eta = " << quick.eta
              << " , residual_rate = " << quick.residual_rate << " , pp_rate = " << quick.pp_rate
              << " , rpp_rate = " << quick.rpp_rate << " , kpp_rate = " << quick.kpp_rate
              << " , optimizer = " << (quick.optimizer == OPT_MEAN ? "mean" : "adagrad")
              << " , damping = " << quick.damping << " , prior = " << quick.prior
              << " , factors = " << (quick.factor_file.empty() ? "(zero)" : quick.factor_file);

  if (test_only) {
    std::cout << "\ntest only       : every record is a test record" << std::endl;
    // Each record once, whatever loop says.
    std::vector<std::string> files;
    // Kept in the order given, unlike the reader's list, which is not used on this path.
    for (const auto& f : filenames) files.push_back(Eval::eval_file_path(base_dir, f));
    measure_test_set(files, quick, settings);
    return;
  }
  learn_from(sr, learner, thread_num);
}

}  // namespace Learner
