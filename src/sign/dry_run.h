// The diffs a dry run shows: of a message it would change, and of the mark
// it would leave.
#ifndef PENMARK_SIGN_DRY_RUN_H_
#define PENMARK_SIGN_DRY_RUN_H_

#include <functional>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "platform/folder.h"
#include "platform/replace.h"
#include "sign/bid_mark.h"
#include "sign/message.h"
#include "sign/message_diff.h"

// Writes through |write|, a piece at a time, the diff of the message |m| as
// it was read (its text in memory, or its file) to the new text that
// |newText| holds in its scratch file, under the message's name as found
// below the program's folder |program|, so that patch(1) applies it from
// there. False, with the reason, when a text or a scratch file could not be
// read or written.
bool WriteDryRunDiff(const Folder& program, const Message& m, const FileReplace& newText,
                     DiffForm form, const std::function<void(std::string_view)>& write,
                     Failure* failure);

// The diff of PENMARK.BID in |program| as it is (none: a new file) to the
// mark the run would leave in it, so that a station patched with the whole
// dry run holds what a run leaves, and the next run signs nothing again.
// Empty when the mark stays. False, with the reason, when PENMARK.BID could
// not be read.
bool MarkDiff(const Folder& program, const BidMark& mark, DiffForm form, std::string* diff,
              Failure* failure);

#endif  // PENMARK_SIGN_DRY_RUN_H_
