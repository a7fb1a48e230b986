#include "search_limits.h"

namespace Search {
LimitsType Limits;
}  // namespace Search
