#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

struct tm LocalAt(int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = 98;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_wday = 4;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

DosTime AtMs(int64_t msOfDay) {
  struct tm t = LocalAt(int(msOfDay / 3600000), int(msOfDay / 60000 % 60), int(msOfDay / 1000 % 60));
  return DosTimeAt(t, int(msOfDay % 1000));
}

int64_t Hundredths(const DosTime& t) {
  return ((int64_t(t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

TEST(DosClock, DateAndTimeOfTheLocalCalendar) {
  DosTime t = DosTimeAt(LocalAt(9, 5, 30), 0);
  EXPECT_EQ(t.year, 1998);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 5);
  EXPECT_EQ(t.dayOfWeek, 4);
  EXPECT_EQ(t.hour, 9);
  EXPECT_EQ(t.minute, 5);
  // The last tick before 09:05:30.000 came a little earlier.
  EXPECT_EQ(t.second, 29);
  EXPECT_GE(t.hundredths, 94);
  DosTime late = DosTimeAt(LocalAt(23, 59, 60), 999);  // a leap second
  EXPECT_EQ(late.hour, 23);
  EXPECT_EQ(late.minute, 59);
  EXPECT_EQ(late.second, 59);
}

TEST(DosClock, TimeMovesInTimerTicks) {
  // Over ten seconds the time changes 182 times (18.2 a second), never goes
  // back, and each change is a step of about 55 ms.
  for (int64_t start : {int64_t(0), int64_t(9 * 3600000 + 5 * 60000), int64_t(86400000 - 10000)}) {
    int changes = 0;
    int64_t last = Hundredths(AtMs(start));
    for (int64_t ms = start + 1; ms < start + 10000; ++ms) {
      int64_t now = Hundredths(AtMs(ms));
      ASSERT_GE(now, last) << ms;
      if (now != last) {
        ++changes;
        EXPECT_GE(now - last, 5) << ms;
        EXPECT_LE(now - last, 6) << ms;
      }
      last = now;
    }
    EXPECT_NEAR(changes, 182, 1) << start;
  }
}

TEST(DosClock, TwoChangesOfTheHundredthsTakeFiftyFiveToOneHundredTenMs) {
  // What WaitTicks(1) watches, from every starting millisecond of a stretch.
  for (int64_t start = 3600000; start < 3600000 + 2000; ++start) {
    int changes = 0;
    uint8_t noted = AtMs(start).hundredths;
    int64_t ms = start;
    while (changes < 2) {
      ++ms;
      uint8_t h = AtMs(ms).hundredths;
      if (h != noted) {
        ++changes;
        noted = h;
      }
    }
    EXPECT_GE(ms - start, 55) << start;
    EXPECT_LE(ms - start, 110) << start;
  }
}

}  // namespace
