#include "platform/settle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/process.h"
#include "platform/syscalls.h"
#include "platform/writers.h"

namespace {

constexpr int kPollMs = 50;

long long MonotonicMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The time a wait has taken: by the clock, and at least its pauses, so that
// a clock that stands still (a frozen test clock) never makes it endless.
struct WaitTime {
  long long start = MonotonicMs();
  long long paused = 0;
  long long Ms() const { return std::max(MonotonicMs() - start, paused); }
};

// One pause of a wait; a signal cuts it short, and only what was slept
// counts.
void Pause(WaitTime* t) {
  struct timespec pause = {0, kPollMs * 1000000L}, left = {0, 0};
  if (nanosleep(&pause, &left) != 0) {
    t->paused += kPollMs - (left.tv_sec * 1000 + left.tv_nsec / 1000000);
    return;
  }
  t->paused += kPollMs;
}

struct Look {
  bool exists = false;
  FileStamp stamp;
  bool written = false;  // a process has it open for writing
  bool operator==(const Look& o) const {
    return exists == o.exists && (!exists || stamp == o.stamp) && written == o.written;
  }
};

// A read lease cannot be had while a process has the file open for writing;
// where there are no leases, /proc tells.
bool OpenForWriting(const Folder& d, const std::string& name) {
  int fd = OpenAtRetrying(d.fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  bool written = false;
  if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
    fcntl(fd, F_SETLEASE, F_UNLCK);
  else
    written = errno == EAGAIN || HeldOpenForWriting(fd);
  close(fd);
  return written;
}

// The file |name| of |d|; one that must come may come in any letter case.
bool LookAt(const Folder& d, const std::string& name, Presence presence, Look* look,
            int* error) {
  *look = Look();
  FileFacts facts;
  std::string found = name;
  if (!StatIn(d, found, &facts, error)) {
    if (!IsMissingFile(*error)) return false;
    if (presence == Presence::kAny) return true;
    bool exists = false;
    if (!FindEntry(d, name, &found, &exists, error)) return false;
    if (!exists) return true;
    if (!StatIn(d, found, &facts, error)) return IsMissingFile(*error);
  }
  look->exists = true;
  look->stamp = facts.stamp;
  look->written = facts.regular && OpenForWriting(d, found);
  return true;
}

}  // namespace

Settled WaitUntilQuiet(const Folder& d, const std::string& name, int* budgetMs, int* error,
                       Presence presence) {
  WaitTime time;
  Look last;
  if (!LookAt(d, name, presence, &last, error)) return Settled::kFailed;
  long long since = 0;  // when |last| was first seen
  for (;;) {
    if (StopSignalPending()) return Settled::kStopped;
    const long long used = time.Ms();
    const bool there = last.exists || presence == Presence::kAny;
    if (there && !last.written && used - since >= kQuietMs) {
      *budgetMs -= static_cast<int>(std::min<long long>(used, *budgetMs));
      return Settled::kQuiet;
    }
    if (used >= *budgetMs) {
      *budgetMs = 0;
      return Settled::kChanging;
    }
    Pause(&time);
    Look now;
    if (!LookAt(d, name, presence, &now, error)) return Settled::kFailed;
    if (!(now == last)) since = time.Ms();
    last = now;
  }
}

int64_t FileClockNs() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool ModifiedTime(const Folder& d, std::string_view name, int64_t* ns, int* error) {
  *ns = 0;
  if (d.fd < 0) {
    *error = d.error ? d.error : EBADF;
    return IsMissingFile(*error);
  }
  struct stat st;
  const int got = name.empty() ? fstat(d.fd, &st) : fstatat(d.fd, std::string(name).c_str(), &st, 0);
  if (got != 0) {
    *error = errno;
    return IsMissingFile(*error);
  }
  *ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

bool PauseForHost(int* budgetMs) {
  if (*budgetMs <= 0 || StopSignalPending()) {
    if (*budgetMs < 0) *budgetMs = 0;
    return false;
  }
  WaitTime time;
  Pause(&time);
  const long long used = time.Ms();
  *budgetMs = used >= *budgetMs ? 0 : *budgetMs - static_cast<int>(used);
  return !StopSignalPending();
}
