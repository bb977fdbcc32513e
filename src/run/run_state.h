// Everything one run of the program holds: the command line, the signing
// with its settings, station and console, and the state of the end.
// Filled at start-up, passed to every step of the run.
#ifndef PENMARK_RUN_RUN_STATE_H_
#define PENMARK_RUN_RUN_STATE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/station_paths.h"
#include "sign/signing_state.h"

struct RunState {
  // Argument 0 (the program as started) and the arguments after it.
  std::string argv0;
  std::vector<std::string> args;
  // --forward-command CMD: put over FORWARDCMD= once PENMARK.CFG is read.
  std::string forwardCommand;
  // "/F": the host is handed the forward at the end when one is pending
  // (SigningState::forwardPending). An end of the run with exit code 255
  // clears it.
  bool forwardWhenDone = false;

  SigningState signing;  // settings, station, console and machine of the run
  uint8_t savedTextAttr = 7;
  bool endOfRunDone = false;  // EndOfRun has run
  // What is said of ignored arguments once the terminal is given back
  // (in plain mode it is said at once).
  std::string argumentNotice;
  // Why a run that could have drawn the status screen runs in plain mode
  // (a terminal too small), said at its start.
  std::string plainModeNotice;
};

#endif  // PENMARK_RUN_RUN_STATE_H_
