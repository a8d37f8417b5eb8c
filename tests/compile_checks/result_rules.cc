// The rules of Result that the build holds: a result dropped unread and CORVANITE_TRY
// on a named variable do not compile. The tests compile_check_* build this file once
// with each case below switched on and expect the build to fail for that case's
// reason, and once with none, when it builds: the accepted uses beside the cases are
// compiled every time.
#include <utility>

#include "util/error.h"

namespace corvanite::compile_check {

Result<int> count() { return 1; }
Result<void> step() { return {}; }

Result<int> uses() {
  // Accepted: a result read, passed on, or dropped with a (void) that says so.
  const int first = CORVANITE_TRY(count());
  CORVANITE_TRY(step());
  Result<int> named = count();
  const int second = CORVANITE_TRY(std::move(named));
  (void)step();  // dropped on purpose: only its compiling matters here
#if defined(COMPILE_CHECK_DISCARDED_VALUE_RESULT)
  count();
#elif defined(COMPILE_CHECK_DISCARDED_VOID_RESULT)
  step();
#elif defined(COMPILE_CHECK_TRY_NAMED_VARIABLE)
  Result<int> again = count();
  const int third = CORVANITE_TRY(again);
  (void)third;
#endif
  return first + second;
}

}  // namespace corvanite::compile_check
