// Signing one message: the entry tests, the BID mark, the passes that
// rewrite the message, and the log lines of each outcome.
//
// The message is read once; each pass reads the text the pass before it
// left, in memory (or, for a very large message, in a scratch file), and
// only decides: this is the one place that acts for a message. Only the
// final text of a call is written to the temporary file PENMARK.$$$ in the
// mail directory, flushed to disk and renamed over the message file, once,
// together with the new BID mark, so a kill at any moment leaves the
// message either as it was before the call or as the call leaves it. The
// log lines of a call are written once its outcome is in place: a line says
// "Removed." or "Signed." only of a change that reached the file.
//
// The host may write a message while it is signed. A message that changed
// between its reading and its replacement is not replaced with what was
// read: once it has stayed the same for half a second it is read and signed
// again; one that is still changing when the run's ten seconds of waiting
// for the host are used up is left for the next run, and with it the rest
// of the scan.
#ifndef PENMARK_SIGN_PIPELINE_H_
#define PENMARK_SIGN_PIPELINE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "sign/mail_files.h"
#include "sign/signing_state.h"

enum class SignResult {
  kDone,     // whatever the outcome, the run goes on
  kEndRun,   // the run ends with exit code 255, with no forward: a "/FILE"
             // without files, a failure of the system that the next run may
             // not meet (the message and its mark are as they were), or a
             // stop request
  kLeftForNextRun,  // the host is writing the message: the scan ends before
                    // it, nothing from it on is marked, the run ends normally
};

// Where the record being signed stands in the host's writing.
struct RecordOrigin {
  // The host added it while the scan ran: its file may not be written yet.
  bool appended = false;
  // The name QUAYNET.DMS was found by: modified a moment ago, it is being
  // written, and the files of its records may still come.
  std::string_view directoryEntry = kDirectoryName;
};

// Signs message |number| of the current record (s->record) with |callsign|.
// A message whose own text or kind keeps it from being rewritten without
// loss is left as it is, reported and marked, and the run goes on; a message
// file that is not there at all is reported and marked too, unless the host
// may not have written it yet: the record is |origin.appended|, or
// QUAYNET.DMS or the mail directory was modified less than kRecentWriteMs
// ago. Such a file is waited for (from the run's budget for waits,
// s->hostWaitMs) and signed when it comes; when it does not, the scan ends
// before it.
SignResult SignMessage(SigningState* s, int32_t number, const std::string& callsign,
                       const RecordOrigin& origin = RecordOrigin());

// Writes a mark that no replacement has taken along yet (bid_mark.h). False,
// after its error line, when it cannot be written.
bool FinishMarks(SigningState* s);

#endif  // PENMARK_SIGN_PIPELINE_H_
