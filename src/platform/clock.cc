#include "platform/clock.h"

#include <time.h>

namespace {

// The PC timer chip runs at 1193182 Hz and ticks every 65536 counts.
constexpr int64_t kTimerHz = 1193182;
constexpr int64_t kCountsPerTick = 65536;
constexpr int64_t kMsPerDay = 24 * 3600 * 1000;

}  // namespace

int64_t TicksAtMs(int64_t msOfDay) { return msOfDay * kTimerHz / (kCountsPerTick * 1000); }

DosTime DosTimeOfDay(const DosTime& date, int64_t msOfDay) {
  DosTime t = date;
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

DosTime DosTimeAt(const struct tm& local, int ms) {
  DosTime date;
  date.year = static_cast<uint16_t>(local.tm_year + 1900);
  date.month = static_cast<uint8_t>(local.tm_mon + 1);
  date.day = static_cast<uint8_t>(local.tm_mday);
  date.dayOfWeek = static_cast<uint8_t>(local.tm_wday);
  // A leap second counts as the last moment of its minute.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return DosTimeOfDay(date, (static_cast<int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + second) * 1000 + ms);
}

void ReadDosClock(DosTime* t) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  *t = DosTimeAt(local, static_cast<int>(now.tv_nsec / 1000000));
}
