// Expansion of the template codes of header and signature files.
#ifndef PENMARK_TEMPLATE_EXPAND_H_
#define PENMARK_TEMPLATE_EXPAND_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "run/run_state.h"

// Writes |line| with its codes expanded, piece by piece, and a line end.
// Reads run.record, run.language, the clock and the quote file. False, with
// the reason in |err| (when given), when the quote file is there but could
// not be read; the line is then not complete.
bool ExpandTemplateLine(TextWriter* out, std::string_view line, const RunState& run,
                        std::string* err = nullptr);

// |n| in decimal, with a "0" in front when that is one digit.
std::string TwoDigits(uint16_t n);

#endif  // PENMARK_TEMPLATE_EXPAND_H_
