/*
 * Expands a directory name into an ordered list of places and picks the first that suits the
 * caller. The one-argument candidates() looks up the executable's directory and the installed
 * ones, then hands them to the three-argument overload, which works on strings alone and never
 * touches the disk. resolve(), resolve_writable() and search_list() walk that same list, so a
 * message shows the places in the order they are tried. Nothing is cached between calls.
 */
#include "data_path.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

// Set by the install rules: the data directory relative to the binary
// directory (found again after the tree is moved or installed under another
// prefix), and as configured.
#ifndef ENGINE_DATA_DIR_FROM_BIN
#define ENGINE_DATA_DIR_FROM_BIN ""
#endif
#ifndef ENGINE_DATA_DIR
#define ENGINE_DATA_DIR ""
#endif

namespace DataPath {

namespace fs = std::filesystem;

namespace {

std::string exe_dir() {
  std::error_code ec;
  // The link is read on each call; on failure the empty result makes the callers skip this base.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

std::vector<std::string> installed_data_dirs(const std::string& exe) {
  std::vector<std::string> dirs;
  const std::string rel = ENGINE_DATA_DIR_FROM_BIN;
  // Purely textual: "/opt/e/bin" with "../share/e" becomes "/opt/e/share/e", without following
  // links.
  if (!exe.empty() && !rel.empty()) dirs.push_back((fs::path(exe) / rel).lexically_normal().string());
  dirs.push_back(ENGINE_DATA_DIR);
  return dirs;
}

}  // namespace

bool is_relative(const std::string& dir) { return !fs::path(dir).is_absolute(); }

std::vector<std::string> candidates(const std::string& dir, const std::string& exe_dir,
                                    const std::vector<std::string>& data_dirs) {
  std::vector<std::string> c{dir};
  if (!is_relative(dir)) return c;
  auto add_below = [&](const std::string& base) {
    if (base.empty()) return;
    const std::string p = (fs::path(base) / dir).lexically_normal().string();
    // A linear search keeps the first occurrence, so a repeat never changes the order.
    if (std::find(c.begin(), c.end(), p) == c.end()) c.push_back(p);
  };
  add_below(exe_dir);
  for (const std::string& d : data_dirs) add_below(d);
  return c;
}

std::vector<std::string> candidates(const std::string& dir) {
  const std::string exe = exe_dir();
  return candidates(dir, exe, installed_data_dirs(exe));
}

bool holds(const std::string& dir, const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    std::error_code ec;
    // The error code overload turns a missing or unreadable path into false instead of an
    // exception.
    if (!fs::is_regular_file(fs::path(dir.empty() ? "." : dir) / f, ec)) return false;
  }
  return true;
}

std::string resolve(const std::string& dir, const std::vector<std::string>& files) {
  for (const std::string& c : candidates(dir))
    if (holds(c, files)) return c;
  return dir;
}

std::string resolve_writable(const std::string& dir) {
  for (const std::string& c : candidates(dir)) {
    const std::string d = c.empty() ? "." : c;
    std::error_code ec;
    if (fs::is_directory(d, ec) && access(d.c_str(), W_OK) == 0) return c;
  }
  return dir;
}

std::string search_list(const std::string& dir) {
  std::string s;
  for (const std::string& c : candidates(dir)) s += (s.empty() ? "" : ", ") + absolute(c);
  return s;
}

std::string absolute(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::absolute(path.empty() ? "." : path, ec);
  return ec ? path : p.lexically_normal().string();
}

}  // namespace DataPath
