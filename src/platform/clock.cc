#include "platform/clock.h"

#include <time.h>

namespace {

// The PC timer chip runs at 1193182 Hz and ticks every 65536 counts.
constexpr int64_t kTimerHz = 1193182;
constexpr int64_t kCountsPerTick = 65536;
constexpr int64_t kMsPerDay = 24 * 3600 * 1000;

}  // namespace

int64_t TicksAtMs(int64_t msOfDay) { return msOfDay * kTimerHz / (kCountsPerTick * 1000); }

DosTime DosTimeAt(const struct tm& local, int ms) {
  DosTime t;
  t.year = static_cast<uint16_t>(local.tm_year + 1900);
  t.month = static_cast<uint8_t>(local.tm_mon + 1);
  t.day = static_cast<uint8_t>(local.tm_mday);
  t.dayOfWeek = static_cast<uint8_t>(local.tm_wday);
  // A leap second counts as the last moment of its minute.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  int64_t msOfDay = (static_cast<int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + second) * 1000 + ms;
  if (msOfDay < 0) msOfDay = 0;
  if (msOfDay >= kMsPerDay) msOfDay = kMsPerDay - 1;
  // The time of the last tick, rounded down to the millisecond.
  const int64_t tickMs = TicksAtMs(msOfDay) * kCountsPerTick * 1000 / kTimerHz;
  t.hour = static_cast<uint8_t>(tickMs / 3600000);
  t.minute = static_cast<uint8_t>(tickMs / 60000 % 60);
  t.second = static_cast<uint8_t>(tickMs / 1000 % 60);
  t.hundredths = static_cast<uint8_t>(tickMs % 1000 / 10);
  return t;
}

void ReadDosClock(DosTime* t) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  *t = DosTimeAt(local, static_cast<int>(now.tv_nsec / 1000000));
}
