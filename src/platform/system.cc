#include "platform/system.h"

#include <unistd.h>

#include <ctime>

// Placeholder until the terminal layer lands: plain mode only.
namespace {
void GetTime(void*, DosTime* t) {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  t->year = static_cast<uint16_t>(tm.tm_year + 1900);
  t->month = static_cast<uint8_t>(tm.tm_mon + 1);
  t->day = static_cast<uint8_t>(tm.tm_mday);
  t->dayOfWeek = static_cast<uint8_t>(tm.tm_wday);
  t->hour = static_cast<uint8_t>(tm.tm_hour);
  t->minute = static_cast<uint8_t>(tm.tm_min);
  t->second = static_cast<uint8_t>(tm.tm_sec);
  t->hundredths = 0;
}
void WriteFd(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = write(fd, s.data(), s.size());
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}
void WriteOut(void*, std::string_view s) { WriteFd(1, s); }
void WriteErr(void*, std::string_view s) { WriteFd(2, s); }
uint32_t Random(void*, uint32_t seed, uint32_t n) { return SeededRandomBelow(seed, n); }
}  // namespace

void InitSystemPlatform(Platform* p) {
  p->getTime = GetTime;
  p->writeOut = WriteOut;
  p->writeErr = WriteErr;
  p->randomBelow = Random;
}

bool ScreenModeWanted() { return false; }
