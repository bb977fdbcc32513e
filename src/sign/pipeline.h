// Signing one message: the entry tests, the BID mark, the phases that rewrite
// the message file, and the log lines of each outcome.
#ifndef PENMARK_SIGN_PIPELINE_H_
#define PENMARK_SIGN_PIPELINE_H_

#include <cstdint>
#include <string>

#include "run/run_state.h"

enum class SignResult {
  kDone,     // whatever the outcome, the run goes on
  kAborted,  // the run ends with exit code 255 (forward flags cleared)
};

// Signs message |number| of the current record (run->record) with |callsign|.
SignResult SignMessage(RunState* run, int32_t number, const std::string& callsign);

// The message file's name: the number zero-padded to 8 digits, then ".MES".
std::string MessageFileName(int32_t number);

#endif  // PENMARK_SIGN_PIPELINE_H_
