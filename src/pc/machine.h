// The seam between the program and the machine it runs on. Every machine
// fills every pointer, so no caller ever checks one. Everything that
// reads the clock or the keyboard, sounds the beep, writes to the terminal or
// to standard output and error, or types into the terminal's input queue goes
// through one of these function pointers. The real machine fills them in
// platform/system.cc; tests fill them with a fixed clock, scripted keys and
// strings.
#ifndef PENMARK_PC_MACHINE_H_
#define PENMARK_PC_MACHINE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/forward_result.h"

struct Console;

// The DOS date and time. |hundredths| moves in steps of the PC timer tick.
struct DosTime {
  uint16_t year = 1980;
  uint8_t month = 1;      // 1 to 12
  uint8_t day = 1;        // 1 to 31
  uint8_t dayOfWeek = 2;  // 0 = Sunday
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
};

// Key codes: a byte 0 to 255, or kExtendedKey plus a code for a function or
// cursor key (one escape sequence of the terminal).
constexpr int kExtendedKey = 0x100;
constexpr int kEscKey = 27;

struct Machine {
  void* ctx = nullptr;
  void (*getTime)(void* ctx, DosTime* t) = nullptr;
  // A key can be read without blocking.
  bool (*keyWaiting)(void* ctx) = nullptr;
  // Reads one key; only called when one is waiting.
  int (*readKey)(void* ctx) = nullptr;
  // Called on every pass of a busy wait, so the real machine can sleep a
  // moment instead of spinning, and a test clock can move on.
  void (*idle)(void* ctx) = nullptr;
  // The three-tone beep's sound: one BEL to the terminal.
  void (*beep)(void* ctx) = nullptr;
  // Brings the terminal up to date with the console (screen mode only).
  void (*present)(void* ctx, const Console& console) = nullptr;
  // Standard output and standard error, as bytes.
  void (*writeOut)(void* ctx, std::string_view text) = nullptr;
  void (*writeErr)(void* ctx, std::string_view text) = nullptr;
  // The errno of the first write to standard output that failed (said once
  // on standard error, unless the pipe was closed), or 0.
  int (*outputError)(void* ctx) = nullptr;
  // A uniform draw from 0 to n - 1 (n > 0) of a generator seeded with |seed|.
  uint32_t (*randomBelow)(void* ctx, uint32_t seed, uint32_t n) = nullptr;
  // Hands |keys| to the host: to the forward |command| when it is not
  // empty, else into the input queue of the controlling terminal. False
  // with what kept them back in |result| when they could not be delivered.
  bool (*stuffKeys)(void* ctx, std::string_view keys, const std::string& command,
                    ForwardResult* result) = nullptr;
  // The stop request that has arrived (its signal number), or 0: the run is
  // to end at the next safe point.
  int (*stopSignal)(void* ctx) = nullptr;
  // The start of the run proper: SIGTERM, SIGHUP, Ctrl-C and Ctrl-\ only ask
  // for the end, the keyboard goes raw, Ctrl-Z gives the terminal back.
  void (*startRun)(void* ctx) = nullptr;
  // The terminal given back: the screen brought up to date, raw mode off,
  // cursor shown, colours reset. Safe to call more than once.
  void (*endRun)(void* ctx, const Console& console) = nullptr;
};

// The clock of |p|.
inline DosTime ReadClock(const Machine& p) {
  DosTime t;
  p.getTime(p.ctx, &t);
  return t;
}

// The default generator: a fixed function of seed and n, uniform over 0 to n - 1.
uint32_t SeededRandomBelow(uint32_t seed, uint32_t n);

#endif  // PENMARK_PC_MACHINE_H_
