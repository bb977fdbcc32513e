/*
 * Looks at one directory entry about every 50 ms until the looks stay equal for kQuietMs and show
 * no writer. Each look joins a stat with a lease probe, and WaitUntilQuiet compares it with the
 * look before. A missing file is a look like any other, so absence can settle too. The budget is
 * charged on kQuiet and emptied on kChanging; a stop or a failure leaves it as it was.
 */
#include "platform/settle.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"
#include "platform/syscalls.h"

namespace {

constexpr int kPollMs = 50;

long long MonotonicMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

struct Look {
  bool exists = false;
  FileStamp stamp;
  bool written = false;  // a process has it open for writing
  bool operator==(const Look& o) const {
    return exists == o.exists && (!exists || stamp == o.stamp) && written == o.written;
  }
};

// A read lease cannot be had while a process has the file open for writing.
bool OpenForWriting(const DirHandle& d, const std::string& name) {
  int fd = OpenAtRetrying(d.fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  bool written = false;
  // The lease is only a probe, given back at once. A refusal other than EAGAIN counts as no
  // writer.
  if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
    fcntl(fd, F_SETLEASE, F_UNLCK);
  else
    written = errno == EAGAIN;
  close(fd);
  return written;
}

bool LookAt(const DirHandle& d, const std::string& name, Look* look, int* error) {
  *look = Look();
  FileFacts facts;
  if (!StatIn(d, name, &facts, error)) return IsMissingFile(*error);
  look->exists = true;
  look->stamp = facts.stamp;
  look->written = facts.regular && OpenForWriting(d, name);
  return true;
}

}  // namespace

Settled WaitUntilQuiet(const DirHandle& d, const std::string& name, int* budgetMs, int* error) {
  const long long start = MonotonicMs();
  Look last;
  if (!LookAt(d, name, &last, error)) return Settled::kFailed;
  long long since = start;
  for (;;) {
    if (StopSignalPending()) return Settled::kStopped;
    const long long now = MonotonicMs();
    const long long used = now - start;
    // Tested before the budget, so a file that rested long enough settles even when the time is
    // used up.
    if (!last.written && now - since >= kQuietMs) {
      *budgetMs -= static_cast<int>(used);
      return Settled::kQuiet;
    }
    if (used >= *budgetMs) {
      *budgetMs = 0;
      return Settled::kChanging;
    }
    // A stop request cuts the sleep short.
    struct timespec pause = {0, kPollMs * 1000000L};
    nanosleep(&pause, nullptr);
    Look now_;
    if (!LookAt(d, name, &now_, error)) return Settled::kFailed;
    // A difference restarts the quiet period: one seen at 100 ms puts kQuiet at 600 ms or later.
    if (!(now_ == last)) since = MonotonicMs();
    last = now_;
  }
}
