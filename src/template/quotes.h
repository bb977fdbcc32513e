// The quote file PENMARK.ORI: one quote per line, drawn at random.
#ifndef PENMARK_TEMPLATE_QUOTES_H_
#define PENMARK_TEMPLATE_QUOTES_H_

#include <string>

#include "platform/platform.h"

extern const char kBuiltInQuote[];  // "PENMARK gives your message more value !"

// A line of PENMARK.ORI in the current directory, every line equally likely,
// the draw seeded from the time of day in hundredths; the built-in sentence
// when the file cannot be opened, an empty quote for a file without lines.
std::string PickQuote(const Platform* platform);

#endif  // PENMARK_TEMPLATE_QUOTES_H_
