// An engine child process driven interactively over pipes: commands are
// written with any timing, output lines are collected by a reader thread
// with their arrival time.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace PlayTest {

using Clock = std::chrono::steady_clock;

// Sanitized builds run the engine several times slower, and their test runs
// share the machine: waits that a fast build never reaches scale with it.
#if defined(__SANITIZE_THREAD__)
constexpr int SLOWDOWN = 6;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int SLOWDOWN = 3;
#else
constexpr int SLOWDOWN = 1;
#endif

struct Line {
  std::string text;
  Clock::time_point at;
};

// Directory of the built engine, where the default "eval" folder lives.
inline std::string engine_dir() {
  std::string p = ENGINE_BINARY;
  return p.substr(0, p.rfind('/'));
}

struct Engine {
  // Runs in dir (default: the build directory, next to the default "eval").
  explicit Engine(const std::vector<std::string>& args = {}, const std::string& dir = engine_dir()) {
    int in[2], out[2];
    if (pipe(in) || pipe(out)) return;
    std::string tmpl = TestTemp::temp_root() + "/play_stderr_XXXXXX";
    const int errfd = mkstemp(tmpl.data());
    if (errfd >= 0) stderr_path = tmpl;
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // Sanitizer reports land here; see sanitizer_report().
      if (errfd >= 0) dup2(errfd, 2);
      close(in[1]);
      close(out[0]);
      if (chdir(dir.c_str()) != 0) _exit(126);
      std::vector<char*> argv{const_cast<char*>(ENGINE_BINARY)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(ENGINE_BINARY, argv.data());
      _exit(127);
    }
    if (errfd >= 0) close(errfd);
    close(in[0]);
    close(out[1]);
    to_engine = in[1];
    from_engine = out[0];
    signal(SIGPIPE, SIG_IGN);
    reader = std::thread([this] { read_loop(); });
  }

  ~Engine() {
    if (to_engine >= 0) close(to_engine);
    if (pid > 0 && !exited) {
      // Give it a moment to end on end of input, then make sure.
      for (int i = 0; i < 100 && !reaped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!exited) {
        kill(pid, SIGKILL);
        reap();
      }
    }
    if (reader.joinable()) reader.join();
    if (from_engine >= 0) close(from_engine);
    if (!stderr_path.empty()) unlink(stderr_path.c_str());
  }

  // Lines of the child's standard error that come from a sanitizer.
  std::string sanitizer_report() {
    std::string report, l;
    std::ifstream f(stderr_path);
    while (std::getline(f, l))
      if (l.find("runtime error") != std::string::npos || l.find("Sanitizer") != std::string::npos) report += l + "\n";
    return report;
  }

  void send(const std::string& cmd) {
    const std::string l = cmd + "\n";
    if (write(to_engine, l.data(), l.size()) < 0) write_failed = true;
  }

  // Waits until some line from index `from` on satisfies pred; returns its
  // index or -1 on timeout / end of output.
  int wait_for(const std::function<bool(const std::string&)>& pred, int timeout_ms, size_t from = 0) {
    std::unique_lock<std::mutex> lk(mutex);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (size_t i = from;;) {
      for (; i < lines.size(); ++i)
        if (pred(lines[i].text)) return int(i);
      if (eof) return -1;
      if (cv.wait_until(lk, deadline) == std::cv_status::timeout) {
        for (; i < lines.size(); ++i)
          if (pred(lines[i].text)) return int(i);
        return -1;
      }
    }
  }
  int wait_for_line(const std::string& exact, int timeout_ms, size_t from = 0) {
    return wait_for([&](const std::string& l) { return l == exact; }, timeout_ms, from);
  }
  int wait_for_prefix(const std::string& prefix, int timeout_ms, size_t from = 0) {
    return wait_for([&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; }, timeout_ms, from);
  }

  size_t line_count() {
    std::lock_guard<std::mutex> lk(mutex);
    return lines.size();
  }
  std::vector<Line> snapshot() {
    std::lock_guard<std::mutex> lk(mutex);
    return lines;
  }
  int count_prefix(const std::string& prefix) {
    int n = 0;
    for (const Line& l : snapshot()) n += l.text.compare(0, prefix.size(), prefix) == 0;
    return n;
  }

  // Waits for the process to end; returns its exit code (or 128 + signal, -1 on timeout).
  int wait_exit(int timeout_ms) {
    for (int t = 0; t < timeout_ms; t += 10) {
      if (reaped()) return exit_code;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return reaped() ? exit_code : -1;
  }

  // Start-up used by most tests: default evaluation of the build, one ready.
  bool ready(int timeout_ms = 60000) {
    send("setoption name EvalDir value " + engine_dir() + "/eval");
    send("isready");
    return wait_for_line("readyok", timeout_ms) >= 0;
  }

  pid_t pid = -1;
  bool write_failed = false;
  std::string stderr_path;

 private:
  void read_loop() {
    std::string partial;
    char buf[4096];
    for (;;) {
      ssize_t n = read(from_engine, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == '\n') {
          std::lock_guard<std::mutex> lk(mutex);
          if (!partial.empty() && partial.back() == '\r') partial.pop_back();
          lines.push_back({partial, Clock::now()});
          partial.clear();
          cv.notify_all();
        } else partial += buf[i];
      }
    }
    std::lock_guard<std::mutex> lk(mutex);
    eof = true;
    cv.notify_all();
  }
  bool reaped() {
    if (exited) return true;
    int st;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      exited = true;
      exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    return exited;
  }
  void reap() {
    int st;
    if (waitpid(pid, &st, 0) == pid) {
      exited = true;
      exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
  }

  int to_engine = -1, from_engine = -1;
  bool exited = false;
  int exit_code = -1;
  std::thread reader;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Line> lines;
  bool eof = false;
};

}  // namespace PlayTest
