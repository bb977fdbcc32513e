// A machine for tests: a clock that moves one timer tick on every pass of a
// busy wait, scripted keys, and standard output, standard error, the beep,
// the presented screens and the typed keys caught in memory.
#ifndef PENMARK_TESTS_FAKE_MACHINE_H_
#define PENMARK_TESTS_FAKE_MACHINE_H_

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/machine.h"

struct ScriptedKey {
  int key;
  // The key arrives once the clock has run this many milliseconds.
  int64_t atMs;
};

struct FakeMachine {
  // Milliseconds since midnight of |date|.
  int64_t ms = 9 * 3600 * 1000 + 5 * 60 * 1000;  // 09:05
  DosTime date;                                  // year, month, day, dayOfWeek used
  std::deque<ScriptedKey> keys;
  std::string out;
  std::string err;
  int outputError = 0;  // what outputError reports
  int beeps = 0;
  int presents = 0;
  int idles = 0;
  std::string stuffed;
  std::string forwardCommand;  // the command the keys were handed to ("" for the terminal)
  bool stuffFails = false;
  int stopWhileStuffing = 0;  // a stop request that arrives while the keys are handed over
  int stopSignal = 0;  // a stop request, as its signal number
  int startRuns = 0;
  int endRuns = 0;
  // When set, replaces the seeded generator.
  uint32_t (*random)(uint32_t seed, uint32_t n) = nullptr;
  Machine machine;
};

// Wires |m->machine| to |m|. The date starts as 5 March 1998, a Thursday.
void InitFakeMachine(FakeMachine* m);
// Sets the clock.
void SetFakeTime(FakeMachine* m, int year, int month, int day, int dayOfWeek, int hour, int minute);
// A key that is waiting at once.
void PressKey(FakeMachine* m, int key);
// A key that arrives after |ms| more milliseconds.
void PressKeyAfter(FakeMachine* m, int key, int64_t ms);

// A console on |m|, screen mode unless |plain|.
void InitFakeConsole(Console* c, FakeMachine* m, bool plain);

// The text of screen row |row| (1 to 25) as UTF-8.
std::string ScreenRow(const Console& c, int row);

#endif  // PENMARK_TESTS_FAKE_MACHINE_H_
