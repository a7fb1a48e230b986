#include "misc.h"

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <mutex>

namespace {

// A stream buffer with no buffer of its own: passes characters through to
// the wrapped buffer and copies them into the log with a direction prefix.
struct Tie : public std::streambuf {
  Tie(std::streambuf* b, std::streambuf* l) : buf(b), logBuf(l) {}

  int sync() override {
    {
      std::lock_guard<std::mutex> lk(log_mutex());
      logBuf->pubsync();
    }
    return buf->pubsync();
  }
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    int r = buf->sputc(char(c));
    if (r != traits_type::eof()) log(r, "<< ");
    // The console's result, not the log's: a log that failed to open must
    // not put std::cout into a failed state.
    return r;
  }
  int underflow() override { return buf->sgetc(); }
  int uflow() override {
    int c = buf->sbumpc();
    if (c != traits_type::eof()) log(c, ">> ");
    return c;
  }

  // The loop thread logs input while search threads log output under the
  // output lock; the shared log buffer needs its own (leaf) lock.
  static std::mutex& log_mutex() {
    static std::mutex m;
    return m;
  }

  void log(int c, const char* prefix) {
    std::lock_guard<std::mutex> lk(log_mutex());
    static int last = '\n';  // shared by both directions
    if (last == '\n') logBuf->sputn(prefix, 3);
    logBuf->sputc(char(c));
    last = c;
  }

  std::streambuf* buf;
  std::streambuf* logBuf;
};

struct Logger {
  Logger() : in(std::cin.rdbuf(), file.rdbuf()), out(std::cout.rdbuf(), file.rdbuf()) {}
  ~Logger() { start(false); }

  static void start(bool on) {
    static Logger l;
    if (on && !l.active) {
      l.file.open("io_log.txt", std::ofstream::out | std::ofstream::trunc);
      l.active = true;
      std::cin.rdbuf(&l.in);
      std::cout.rdbuf(&l.out);
      std::cout << "start logger" << std::endl;
    } else if (!on && l.active) {
      std::cout << "end logger" << std::endl;
      std::cout.rdbuf(l.out.buf);
      std::cin.rdbuf(l.in.buf);
      l.file.close();
      l.file.clear();
      l.active = false;
    }
  }

  std::ofstream file;
  Tie in, out;
  bool active = false;
};

int64_t hits[2], means[2];

}  // namespace

std::ostream& operator<<(std::ostream& os, SyncCout sc) {
  static std::mutex m;
  if (sc == IO_LOCK) m.lock();
  if (sc == IO_UNLOCK) m.unlock();
  return os;
}

void start_logger(bool on) { Logger::start(on); }

void dbg_hit_on(bool hit) {
  ++hits[0];
  if (hit) ++hits[1];
}

void dbg_mean_of(int64_t v) {
  ++means[0];
  means[1] += v;
}

void dbg_print() {
  if (hits[0])
    std::cerr << "Total " << hits[0] << " Hits " << hits[1] << " hit rate (%) " << std::fixed << std::setprecision(3)
              << (100 * float(hits[1]) / float(hits[0])) << std::endl;
  if (means[0]) std::cerr << "Total " << means[0] << " Mean " << double(means[1]) / double(means[0]) << std::endl;
}

std::string engine_info() {
  // product and edition, evaluation type, version, word size, instruction set
#ifdef __AVX2__
  const char* const isa = "AVX2";
#else
  const char* const isa = "SSE42";
#endif
  return std::string("Tessarine 2016 Late_Vorne") + " KPPT" + " 3.98" + " 64" + isa + "\n" + "id author by ferrowick\n";
}

bool is_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

int read_all_lines(const std::string& filename, std::vector<std::string>& lines) {
  std::ifstream fs(filename);
  if (!fs || is_directory(filename)) return 1;
  std::string line;
  while (std::getline(fs, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return 0;
}
