// The checks of the fuzz targets: a failed one names itself on standard
// error and aborts, so that libFuzzer reports it and keeps the input.
#ifndef PENMARK_FUZZ_FUZZ_CHECK_H_
#define PENMARK_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void FuzzCheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : FuzzCheckFailed(#condition, __FILE__, __LINE__))

#endif  // PENMARK_FUZZ_FUZZ_CHECK_H_
