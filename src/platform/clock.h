// The DOS clock on the system's local time: the date, and a time of day that
// moves on in steps of the PC timer tick (65536 / 1193182 s, about 55 ms,
// 18.2 steps a second), so a wait that watches the hundredths lasts as long
// as it did on the PC.
#ifndef PENMARK_PLATFORM_CLOCK_H_
#define PENMARK_PLATFORM_CLOCK_H_

#include <cstdint>
#include <ctime>

#include "pc/machine.h"

// The timer ticks from midnight to |msOfDay| milliseconds past midnight.
int64_t TicksAtMs(int64_t msOfDay);

// The DOS time |msOfDay| milliseconds past the midnight of the date of
// |date| (its year, month, day and weekday). Hours, minutes, seconds and
// hundredths all come from the time of the last timer tick. The one clock
// function of the real machine and of the tests' machine.
DosTime DosTimeOfDay(const DosTime& date, int64_t msOfDay);
// The DOS date and time of the local calendar time |local| plus |ms|
// milliseconds (0 to 999) into its second.
DosTime DosTimeAt(const struct tm& local, int ms);

// The local time now.
void ReadDosClock(DosTime* t);

#endif  // PENMARK_PLATFORM_CLOCK_H_
