// How the forward keys were handed to the host, or what kept them back.
#ifndef PENMARK_CORE_FORWARD_RESULT_H_
#define PENMARK_CORE_FORWARD_RESULT_H_

#include <string>

struct ForwardResult {
  enum class How {
    kDelivered,
    kNoTerminal,      // there is no controlling terminal to type into
    kRefused,         // the system refuses to type into a terminal (TIOCSTI)
    kTerminalFailed,  // the terminal failed otherwise: |error|
    kExited,          // the forward command exited with |exitCode|, not 0
    kSignalled,       // ... was killed by |signal|
    kTimedOut,        // ... did not finish in time
    kStopped,         // ... was ended by a stop request, |signal|
    kNotStarted,      // ... could not be started: |error|
  };
  How how = How::kDelivered;
  int error = 0;
  int exitCode = 0;
  int signal = 0;
  std::string output;  // what the command wrote, as caught
};

#endif  // PENMARK_CORE_FORWARD_RESULT_H_
