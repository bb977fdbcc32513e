// Signing one message: the entry tests, the BID mark, the phases that rewrite
// the message file, and the log lines of each outcome.
//
// Each phase reads the text the phase before it left: the message file
// itself, or an unnamed scratch file. Only the final text of a call is
// written to the temporary file PENMARK.$$$ in the mail directory, flushed to
// disk and renamed over the message file, once, together with the new BID
// mark, so a kill at any moment leaves the message either as it was before
// the call or as the call leaves it.
#ifndef PENMARK_SIGN_PIPELINE_H_
#define PENMARK_SIGN_PIPELINE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "run/run_state.h"

enum class SignResult {
  kDone,    // whatever the outcome, the run goes on
  kEndRun,  // the run ends with exit code 255 (forward flags cleared): a
            // "/FILE" without files, or a failure of the system that the
            // next run may not meet (the message and its mark are as they were)
};

// The temporary file of a message's new text, in the mail directory.
constexpr char kTemporaryName[] = "PENMARK.$$$";
// The BID mark, in the program's directory, and the temporary file of its
// new contents beside it.
constexpr char kBidMarkName[] = "PENMARK.BID";
constexpr char kBidTemporaryName[] = "PENMARK.BI$";

// Signs message |number| of the current record (run->record) with |callsign|.
// A message whose own text or kind keeps it from being rewritten without
// loss is left as it is, reported and marked, and the run goes on; a message
// file that is not there at all is reported and marked too.
SignResult SignMessage(RunState* run, int32_t number, const std::string& callsign);

// Reads PENMARK.BID into run->bidMark once, at the start of a run, after the
// station lock is taken: from then on this run is its only writer and keeps
// the copy up to date. A missing file is no mark; false, with the reason,
// when the file is there but cannot be read.
bool LoadBidMark(RunState* run, std::string* err);

// The message file's name: the number in decimal, read as the unsigned
// 32-bit value of its bits so that it has no sign, zero-padded on the left
// to 8 digits (a longer number is not cut), then ".MES".
std::string MessageFileName(int32_t number);

// The stored mark |stored| counts a message with the serial |serial| as
// handled: byte-wise, the first differing byte decides by its value and a
// text that begins the other is the smaller; equal counts as handled.
bool MarkCoversSerial(std::string_view stored, std::string_view serial);

// Removes what a run that was killed may have left: the temporary file in
// the mail directory (in any letter case) and the BID mark's temporary file.
void RemoveLeftoverTemporaryFiles(const RunState& run);

#endif  // PENMARK_SIGN_PIPELINE_H_
