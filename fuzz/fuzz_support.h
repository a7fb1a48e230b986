#pragma once
// Shared set-up of the fuzz targets: the engine's global tables and threads,
// a private working directory, silenced output and input splitting.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace FuzzSupport {

// Tables, options (one thread, 1 MB hash) and the thread pool, once per process.
void init_engine();

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the process exits normally, or else by a later fuzz process.
const std::string& work_dir();

// The work directory is the current one while this lives. Only around one
// input: the fuzzer's own paths (corpus, crash files) stay relative to the
// directory it was started in.
struct InWorkDir {
  InWorkDir();
  ~InWorkDir();
  InWorkDir(const InWorkDir&) = delete;
  InWorkDir& operator=(const InWorkDir&) = delete;
  int previous;
};

// Discards std::cout unless FUZZ_VERBOSE is set in the environment: the
// engine's output is not under test and would only slow the runs.
void silence_output();

// The input split at '\n' (a missing final newline still ends a line), at
// most max_lines lines of at most max_length bytes each (longer ones cut).
std::vector<std::string> split_lines(const uint8_t* data, size_t size, size_t max_lines, size_t max_length);

// Writes text to path; false on failure.
bool write_file(const std::string& path, const std::string& text);

// Text printed with a failed check (e.g. the position under test).
void set_context(const std::string& text);

// Prints the failed condition (and the context) and aborts, which the fuzzer records as a crash.
[[noreturn]] void check_failed(const char* cond, const char* file, int line);

}  // namespace FuzzSupport

// An invariant of the code under test; kept in every build type.
#define FUZZ_CHECK(cond)                                               \
  do {                                                                 \
    if (!(cond)) FuzzSupport::check_failed(#cond, __FILE__, __LINE__); \
  } while (0)
