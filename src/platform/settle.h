// A file that another process may be writing, watched until it comes to
// rest: the host writes its message files while a run signs them.
#ifndef PENMARK_PLATFORM_SETTLE_H_
#define PENMARK_PLATFORM_SETTLE_H_

#include <string>

#include "platform/directory.h"

// How long a file must stay the same to count as written.
constexpr int kQuietMs = 500;
// How long a run waits in all for one file to come to rest.
constexpr int kSettleBudgetMs = 10000;

enum class Settled {
  kQuiet,     // it stayed the same for kQuietMs
  kChanging,  // the budget ran out first
  kStopped,   // a stop request came
  kFailed,    // it could not be looked at: errno in |error|
};

// Watches the file |name| of |d| until for kQuietMs it is the same file
// with the same size and times, and no process has it open for writing (as
// far as leases tell), or it is not there at all. The time spent is taken
// off |budgetMs|.
Settled WaitUntilQuiet(const DirHandle& d, const std::string& name, int* budgetMs, int* error);

#endif  // PENMARK_PLATFORM_SETTLE_H_
