// The quote file PENMARK.ORI: one quote per line, drawn at random.
#ifndef PENMARK_TEMPLATE_QUOTES_H_
#define PENMARK_TEMPLATE_QUOTES_H_

#include <string>

#include "platform/platform.h"

extern const char kBuiltInQuote[];  // "PENMARK gives your message more value !"

// A line of PENMARK.ORI in the current directory into |quote|, every line
// equally likely, the draw seeded from the time of day in hundredths; the
// built-in sentence when there is no such file, an empty quote for a file
// without lines. False, with the reason (naming the file), when the file is
// there but cannot be read to its end, or is no regular file.
bool PickQuote(const Platform* platform, std::string* quote, std::string* err);

#endif  // PENMARK_TEMPLATE_QUOTES_H_
