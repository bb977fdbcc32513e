// Quoted reply lines of a message body: the blanks between the quote marks at
// the start of the line are closed up, and the line is laid out in the
// compact form or, with Nice_Re, with a blank before and after the marks.
#ifndef PENMARK_SIGN_REPLY_H_
#define PENMARK_SIGN_REPLY_H_

#include <string>
#include <string_view>

#include "platform/text_writer.h"

// The reformatted text of |line|, which begins with '>' (without a line end).
std::string ReformattedReplyLine(std::string_view line, bool niceRe);

// Writes the reformatted |line| and a line end to |out|.
void ReformatReplyLine(TextWriter* out, std::string_view line, bool niceRe);

#endif  // PENMARK_SIGN_REPLY_H_
