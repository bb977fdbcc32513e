// A file that another process may be writing, watched until it comes to
// rest: the host writes its message files while a run signs them.
#ifndef PENMARK_PLATFORM_SETTLE_H_
#define PENMARK_PLATFORM_SETTLE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/folder.h"

// How long a file must stay the same to count as written.
constexpr int kQuietMs = 500;
// How long a run waits in all for the host: for files to come to rest, for
// message files to come and for records to be written.
constexpr int kSettleBudgetMs = 10000;
// A directory file or a mail directory modified less than this long ago is
// one that the host is writing: a file that its records name may come yet.
constexpr int kRecentWriteMs = 10000;

enum class Settled {
  kQuiet,     // it stayed the same for kQuietMs
  kChanging,  // the budget ran out first
  kStopped,   // a stop request came
  kFailed,    // it could not be looked at: errno in |error|
};

// Whether the file |name| must be there to count as at rest.
enum class Presence {
  kAny,       // a file that is not there is at rest too
  kMustCome,  // it must come (found in any letter case), and then rest
};

// Watches the file |name| of |d| until for kQuietMs it is the same file
// with the same size and times, and no process has it open for writing (as
// far as leases tell), or, unless it must come, it is not there at all. The
// time spent is taken off |budgetMs|.
Settled WaitUntilQuiet(const Folder& d, const std::string& name, int* budgetMs, int* error,
                       Presence presence = Presence::kAny);

// The system's clock, as the times of files are kept: nanoseconds since
// 1970.
int64_t FileClockNs();

// When the entry |name| of |d| (|d| itself when empty) was last modified,
// on that clock; 0 for a file that is not there. False, with the errno in
// |error|, when it cannot be looked at.
bool ModifiedTime(const Folder& d, std::string_view name, int64_t* ns, int* error);

// Sleeps for one pass of a wait for the host, taken off |budgetMs|: false
// when the budget is spent (it is 0 then) or a stop request came.
bool PauseForHost(int* budgetMs);

#endif  // PENMARK_PLATFORM_SETTLE_H_
