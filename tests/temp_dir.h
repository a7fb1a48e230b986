// Scratch space for tests: a fresh directory below the temporary directory
// ($TMPDIR, else /tmp), removed with everything in it when the object goes,
// so a test leaves nothing behind also when an assertion ends it early.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace TestTemp {

// The temporary directory tests work in.
inline std::string temp_root() {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : p.string();
}

struct TempDir {
  explicit TempDir(const std::string& prefix = "engine_test") {
    std::string tmpl = temp_root() + "/" + prefix + "_XXXXXX";
    if (mkdtemp(tmpl.data())) path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name) const { return path + "/" + name; }

  std::string path;  // empty when the directory could not be made
};

}  // namespace TestTemp
