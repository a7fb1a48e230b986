// Start-up check that the processor has the instructions this build was
// compiled to use, so that an unsupported processor gets one clear line
// instead of an illegal-instruction crash.
#pragma once

#include <cstddef>

namespace CpuCheck {

// Name of the environment variable that replaces the processor's features
// by a list (feature names as in __builtin_cpu_supports, separated by blanks
// or commas), to try the check on a processor one does not have.
constexpr const char* MASK_VARIABLE = "TESSARINE_CPU_FEATURES";

// Writes into buf (size bytes) the error line naming every feature this
// build needs that the processor lacks; mask is a feature list as in
// MASK_VARIABLE, or nullptr for the real processor. Returns false (buf
// empty) when nothing is missing.
bool missing_features(const char* mask, char* buf, size_t size);

// Runs the check against the processor (or the mask variable when set);
// on a missing feature prints the line on standard output and exits with 1.
// Also runs by itself before any static initialiser of the program.
void require_supported();

}  // namespace CpuCheck
