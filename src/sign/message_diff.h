// What a dry run shows of a message it would change: a unified diff of its
// old and new text that patch(1) applies from the station's directory
// ("patch -p0"), three lines of context around each change.
//
// The lines are patch's: each ends with its line feed, which it keeps (a CR
// before it, the host's line end, is a byte of the line; so is a CR alone).
// A last line without a line feed is followed by "\ No newline at end of
// file". The diff holds the files' own bytes (kBytes), or, for a terminal,
// each line as the plain log shows text (kShown: code page 437 in UTF-8,
// control characters as their glyphs, carriage returns left out).
//
// The texts are read a piece at a time and the diff is written a hunk at a
// time, so memory stays bounded whatever their size: lines are matched within
// a window of lines ahead of each text (a change that no window can bridge
// is shown as the lines removed and added, which is just as true), and a
// hunk that grows large waits in a scratch file outside the station until
// its line counts are known.
#ifndef PENMARK_SIGN_MESSAGE_DIFF_H_
#define PENMARK_SIGN_MESSAGE_DIFF_H_

#include <functional>
#include <string>

#include "core/failure.h"
#include <string_view>

// A text to compare: bytes in memory, or (|fd| >= 0) a file read at offsets
// from its start, its position never moved.
struct DiffText {
  std::string_view memory;
  int fd = -1;
};

enum class DiffForm {
  kBytes,  // the files' own bytes: for patch(1)
  kShown,  // as the log shows text: for a terminal
};

// Lines ahead of each text within which a change is matched.
constexpr size_t kDiffWindow = 4096;

// Writes the diff of |oldText| to |newText|, "--- |name|" and "+++ |name|"
// first, through |write|, a piece at a time; nothing when the texts are the
// same. False, with the reason (in |failure| when given), when a text or the
// scratch file could not be read or written.
bool WriteMessageDiff(const DiffText& oldText, const DiffText& newText, const std::string& name,
                      DiffForm form, const std::function<void(std::string_view)>& write,
                      Failure* failure, size_t window = kDiffWindow);

// The whole diff of two texts in memory.
std::string MessageDiff(std::string_view oldText, std::string_view newText, const std::string& name,
                        DiffForm form = DiffForm::kBytes, size_t window = kDiffWindow);

#endif  // PENMARK_SIGN_MESSAGE_DIFF_H_
