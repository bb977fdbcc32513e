// What a dry run shows of a message that it would change.
#ifndef PENMARK_SIGN_DRY_RUN_H_
#define PENMARK_SIGN_DRY_RUN_H_

#include <string>

#include "platform/replace.h"
#include "sign/signing_state.h"

// Writes to the log the diff of the message |m| as it was read (its text in
// memory, or its file) to the new text that |newText| holds in its scratch
// file, under the message's name as found below the station's directory,
// so that patch(1) applies it from there: the files' own bytes, or, when
// standard output is a terminal, the text as the log shows it. False, with
// the reason, when a text or a scratch file could not be read or written.
bool ShowMessageDiff(SigningState* s, const Message& m, const FileReplace& newText,
                     Failure* failure);

// Writes to the log the diff of PENMARK.BID as it is (none: a new file) to
// the mark the run would leave in it, so that a station patched with the
// whole dry run holds what a run leaves, and the next run signs nothing
// again. Nothing when the mark stays. False, with the reason, when
// PENMARK.BID could not be read.
bool ShowMarkDiff(SigningState* s, Failure* failure);

#endif  // PENMARK_SIGN_DRY_RUN_H_
