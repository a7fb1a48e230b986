#include "search_limits.h"

namespace Search {
LimitsType Limits;
StateListPtr SetupStates;
}  // namespace Search
