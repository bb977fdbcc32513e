// The settings of a run, filled once at start-up from PENMARK.CFG and the
// command line and then only read.
#ifndef PENMARK_CORE_OPTIONS_H_
#define PENMARK_CORE_OPTIONS_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t kSupCallSlots = 7;
constexpr size_t kNoSignRows = 30;
constexpr size_t kCallsignMax = 6;
constexpr size_t kFileBaseMax = 8;
constexpr size_t kDirMax = 255;

struct NoSignEntry {
  std::string callsign;  // at most 6 characters
  std::string fileBase;  // at most 8 characters, may be empty
};

struct SignerOptions {
  bool copyLine = true;
  bool ackP = false;
  bool removeHostLine = true;
  bool niceRe = false;
  bool acd = true;
  bool skip7Plus = true;
  unsigned noSignCount = 0;
  std::array<std::string, kSupCallSlots> supCalls;
  std::array<NoSignEntry, kNoSignRows> noSign;
  std::string plusSignBase;  // at most 8 characters, upper case
  // FORWARDCMD=: the command that hands the host the forward keys, as
  // written; empty when the keys are typed into the terminal.
  std::string forwardCommand;
  // Why that command is not run, when PENMARK.CFG can be changed by other
  // users than the one the run works as (it would run with the rights of
  // whoever starts the program); empty when it may run.
  std::string forwardRefusal;
  // CHARSET=UTF-8: the templates and PENMARK.ORI are written in UTF-8.
  bool utf8Templates = false;
};

// |s| cut to its first |max| bytes.
std::string Truncated(std::string_view s, size_t max);

#endif  // PENMARK_CORE_OPTIONS_H_
