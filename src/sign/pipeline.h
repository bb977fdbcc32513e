// Signing one message: the entry tests, the BID mark, the passes that
// rewrite the message, and the log lines of each outcome.
//
// The message is read once; each pass reads the text the pass before it
// left, in memory (or, for a very large message, in a scratch file). Only
// the final text of a call is written to the temporary file PENMARK.$$$ in
// the mail directory, flushed to disk and renamed over the message file,
// once, together with the new BID mark, so a kill at any moment leaves the
// message either as it was before the call or as the call leaves it.
#ifndef PENMARK_SIGN_PIPELINE_H_
#define PENMARK_SIGN_PIPELINE_H_

#include <cstdint>
#include <string>

#include "sign/signer.h"

enum class SignResult {
  kDone,    // whatever the outcome, the run goes on
  kEndRun,  // the run ends with exit code 255 (forward flags cleared): a
            // "/FILE" without files, or a failure of the system that the
            // next run may not meet (the message and its mark are as they were)
};

// Signs message |number| of the current record (s->record) with |callsign|.
// A message whose own text or kind keeps it from being rewritten without
// loss is left as it is, reported and marked, and the run goes on; a message
// file that is not there at all is reported and marked too.
SignResult SignMessage(Signer* s, int32_t number, const std::string& callsign);

#endif  // PENMARK_SIGN_PIPELINE_H_
