// The two arguments that are not commands: "--help" and "--version".
#pragma once

namespace USI {

// With "--help" or "--version" as the first and only argument prints the
// usage or the version and returns true (the program then ends with 0).
// Any other argument list is left to the command loop.
bool print_info_argument(int argc, char* argv[]);

}  // namespace USI
