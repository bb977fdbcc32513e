// What a dry run shows of a message it would change: a unified diff of its
// old and new text, line by line as the host's message files end their
// lines (a CR, with an LF right after it belonging to it), each line's code
// page 437 text in UTF-8, three lines of context around each change. A last
// line without a line end is marked "\ No newline at end of file".
#ifndef PENMARK_SIGN_MESSAGE_DIFF_H_
#define PENMARK_SIGN_MESSAGE_DIFF_H_

#include <string>
#include <string_view>

// The diff, "--- |name|" and "+++ |name|" first; empty when nothing differs.
std::string MessageDiff(std::string_view oldText, std::string_view newText, const std::string& name);

#endif  // PENMARK_SIGN_MESSAGE_DIFF_H_
