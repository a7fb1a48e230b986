// Where a relative data directory (evaluation tables, books, learned tables)
// is looked for: the working directory, then the executable's directory,
// then the installed data directory. GUIs and match runners start the
// engine from folders of their own, so the working directory alone is not
// enough.
#pragma once

#include <string>
#include <vector>

namespace DataPath {

// The directories dir stands for, in search order. An absolute dir stands
// only for itself; a relative one for itself (the working directory), then
// dir below exe_dir and below each of data_dirs (empty entries skipped,
// repeats dropped).
std::vector<std::string> candidates(const std::string& dir, const std::string& exe_dir,
                                    const std::vector<std::string>& data_dirs);

// candidates() for this process: the directory of /proc/self/exe and the
// installed data directories the build was configured with.
std::vector<std::string> candidates(const std::string& dir);

// Only relative directories are searched for; absolute ones are used as given.
bool is_relative(const std::string& dir);

// Does dir hold every one of files (regular files, links followed)?
bool holds(const std::string& dir, const std::vector<std::string>& files);

// The first candidate of dir that holds every one of files; dir as given
// when none does.
std::string resolve(const std::string& dir, const std::vector<std::string>& files);

// For a directory that is written into: the first candidate that already
// exists as a writable directory; dir as given when none does.
std::string resolve_writable(const std::string& dir);

// The candidates of dir as one comma-separated list, for messages.
std::string search_list(const std::string& dir);

// Absolute, lexically normal form of path, for messages.
std::string absolute(const std::string& path);

}  // namespace DataPath
