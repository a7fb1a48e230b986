// The training-record reader of "learn": 52 bytes (the input, cut or padded
// with zeros) as a PackedSfenValue through Learner::set_position, then what
// a learning worker does with an accepted record: its recorded moves checked
// and played, its learning target, and a shallow search of the position
// (depth 0 to 2, from the low bits of the score).

#include <cstdint>
#include <cstring>

#include "../tests/search_setup.h"
#include "fuzz_support.h"
#include "learner.h"
#include "learner_qsearch.h"
#include "multi_think.h"
#include "position.h"
#include "position_checks.h"
#include "thread.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::init_engine();
  FuzzSupport::silence_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Learner::PackedSfenValue ps{};
  std::memcpy(&ps, data, std::min(size, sizeof(ps)));
  Thread* th = SearchSetup::context().threads.main();
  Position& pos = th->root_pos;
  pos.set_this_thread(th);
  if (!Learner::set_position(pos, ps)) return 0;
  FUZZ_CHECK(pos.this_thread() == th);
  FuzzChecks::check_position(pos);

  // The recorded line as far as it is valid, then taken back.
  StateInfo states[4];
  int played = 0;
  for (int j = 0; j < 4 && ps.pv[j] != MOVE_NONE; ++j) {
    if (!Learner::is_valid_move(pos, ps.pv[j])) break;
    FUZZ_CHECK(FuzzChecks::is_listed(GenMoveList<GEN_LEGAL_ALL>(pos), ps.pv[j]));
    pos.do_move(ps.pv[j], states[played++]);
  }
  while (played > 0) pos.undo_move(ps.pv[--played]);

  for (double lambda : {0.0, 0.5, 1.0}) {
    const double p = Learner::target_probability(ps, lambda);
    FUZZ_CHECK(p >= 0.0 && p <= 1.0);
  }

  Learner::search(pos, -VALUE_INFINITE, VALUE_INFINITE, int(uint16_t(ps.score) % 3));
  Learner::qsearch(pos, -VALUE_INFINITE, VALUE_INFINITE);
  return 0;
}
