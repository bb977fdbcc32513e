// The quote file PENMARK.ORI: one quote per line, drawn at random.
#ifndef PENMARK_TEMPLATE_QUOTES_H_
#define PENMARK_TEMPLATE_QUOTES_H_

#include <cstdint>
#include <string>

#include "core/failure.h"
#include "platform/folder.h"
#include "pc/machine.h"
#include "platform/text_reader.h"
#include "platform/watched_file.h"

constexpr char kQuoteFileName[] = "PENMARK.ORI";
extern const char kBuiltInQuote[];  // "PENMARK gives your message more value !"

// PENMARK.ORI as the run knows it: looked up once in the current directory,
// its lines counted once and, up to a bound, its text kept; each draw then
// looks at the file with one stat and reads it again only when it changed.
struct QuoteFile {
  const Folder* dir = nullptr;  // the current directory
  OperatorText written = OperatorText::kMarked;  // CHARSET=UTF-8: it is in UTF-8
  WatchedFile file;
  uint32_t count = 0;              // its lines
  bool whole = false;              // |text| holds all of it
  std::string text;
};

// Files up to this size are kept in memory for the run.
constexpr size_t kQuoteFileKept = 1 << 20;

// A line of PENMARK.ORI into |quote|, every line equally likely, the draw
// seeded from the time of day in hundredths read right before it; the
// built-in sentence when there is no such file, an empty quote for a file
// without lines. False, with the reason (naming the file), when the file is
// there but cannot be read to its end, or is no regular file.
bool PickQuote(QuoteFile* q, const Machine& machine, std::string* quote, Failure* failure);

#endif  // PENMARK_TEMPLATE_QUOTES_H_
