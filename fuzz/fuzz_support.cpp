/*
 * Gives a fuzz process its engine set-up, a private directory, a muted std::cout and a way to stop
 * on a failed check. The first work_dir() call sweeps out directories of dead processes, makes a
 * new one and registers its removal at exit; InWorkDir steps into it and back. A failed check
 * aborts, which skips exit handlers, so that directory is left for a later process to sweep.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>

#include "../tests/search_setup.h"

namespace FuzzSupport {

namespace {

// Both overrides report success, since a failure would set the stream's error state; overflow
// therefore answers EOF with 0.
struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c == EOF ? 0 : c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

constexpr const char* WORK_DIR_PREFIX = "engine_fuzz_";

// Directories of fuzz processes that were killed (no exit handler ran) are
// named after a process that no longer exists.
void remove_stale_work_dirs(const std::filesystem::path& tmp) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(tmp, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(WORK_DIR_PREFIX, 0) != 0) continue;
    // atol stops at the underscore, so "engine_fuzz_1234_ab12CD" gives 1234. A name without a
    // number gives 0, which must not reach kill, where it means the caller's process group.
    const long pid = std::atol(name.c_str() + std::strlen(WORK_DIR_PREFIX));
    // Signal 0 only tests for existence. Failure with EPERM means the process is alive under
    // another user, so only ESRCH permits removal.
    if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH) std::filesystem::remove_all(entry.path(), ec);
  }
}

std::string make_work_dir() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && *tmp ? tmp : "/tmp";
  remove_stale_work_dirs(base);
  std::string tmpl = base + "/" + WORK_DIR_PREFIX + std::to_string(getpid()) + "_XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  return tmpl;
}

// A separate heap copy, never freed: the static string in work_dir() is destroyed before the exit
// handler runs, because the handler is registered during its initialisation.
std::string* dir_to_remove = nullptr;

void remove_work_dir() {
  if (!dir_to_remove) return;
  std::error_code ec;
  std::filesystem::remove_all(*dir_to_remove, ec);
}

}  // namespace

void init_engine() { SearchSetup::init_once(1); }

const std::string& work_dir() {
  static const std::string dir = [] {
    std::string d = make_work_dir();
    dir_to_remove = new std::string(d);
    std::atexit(remove_work_dir);
    return d;
  }();
  return dir;
}

// Holding a descriptor of the old directory lets the destructor return with fchdir, without
// needing its path.
InWorkDir::InWorkDir() : previous(open(".", O_RDONLY | O_DIRECTORY)) {
  if (previous < 0 || chdir(work_dir().c_str()) != 0) {
    std::perror("entering the work directory");
    std::abort();
  }
}

InWorkDir::~InWorkDir() {
  if (fchdir(previous) != 0) std::perror("leaving the work directory");
  close(previous);
}

void silence_output() {
  if (std::getenv("FUZZ_VERBOSE")) return;
  static NullBuffer null_buffer;
  std::cout.rdbuf(&null_buffer);
}

std::vector<std::string> split_lines(const uint8_t* data, size_t size, size_t max_lines, size_t max_length) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < size && lines.size() < max_lines) {
    size_t j = i;
    while (j < size && data[j] != '\n') ++j;
    lines.emplace_back(reinterpret_cast<const char*>(data + i), std::min(j - i, max_length));
    // Skips the newline and whatever was cut from a long line. "ab\n\ncd" gives "ab", "" and "cd",
    // while a final newline adds no empty line.
    i = j + 1;
  }
  return lines;
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  return bool(f);
}

namespace {
std::string context;
}

void set_context(const std::string& text) { context = text; }

void check_failed(const char* cond, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, cond);
  if (!context.empty()) std::fprintf(stderr, "context: %s\n", context.c_str());
  std::abort();
}

}  // namespace FuzzSupport
