/*
 * Reports fatal error 102 with a limit's name from kLimits, both for a count over the limit's
 * largest value and for a table that could not grow.
 */
#include "compiler_limits.h"

#include "context.h"

namespace tessera {

void check_limit(Compilation& c, Limit limit, std::int64_t count) {
  if (count > limit_row(limit).max) report_limit_full(c, limit);
}

void report_limit_full(Compilation& c, Limit limit) {
  c.diag.report_fatal(Diag::TableFull, {limit_row(limit).name});
}

}  // namespace tessera
