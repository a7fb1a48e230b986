// A value that one thread changes while others poll it (the command loop and
// the search threads): atomic, and still copyable, so that the records that
// hold one (search limits, time budgets) copy as before.
#pragma once

#include <atomic>

// Flags use Polled<T, std::memory_order_release, std::memory_order_acquire>:
// what was written before a store is seen by the thread that loads the new
// value. Plain counters and times use the relaxed default.
template <typename T, std::memory_order Store = std::memory_order_relaxed,
          std::memory_order Load = std::memory_order_relaxed>
class Polled {
 public:
  Polled(T v = T()) : v_(v) {}
  Polled(const Polled& o) : v_(o.load()) {}
  Polled& operator=(const Polled& o) {
    store(o.load());
    return *this;
  }
  Polled& operator=(T v) {
    store(v);
    return *this;
  }
  operator T() const { return load(); }
  // Only for a value with a single writer, the thread that owns it.
  Polled& operator++() {
    store(T(load() + 1));
    return *this;
  }

  T load() const { return v_.load(Load); }
  void store(T v) { v_.store(v, Store); }

 private:
  std::atomic<T> v_;
  static_assert(std::atomic<T>::is_always_lock_free, "polled values are lock-free");
};

// A flag raised or cleared by one thread for others.
template <typename T>
using PolledFlag = Polled<T, std::memory_order_release, std::memory_order_acquire>;
