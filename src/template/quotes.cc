#include "template/quotes.h"

#include <cstdint>

#include "platform/files.h"

const char kBuiltInQuote[] = "PENMARK gives your message more value !";

namespace {

constexpr char kQuoteFileName[] = "PENMARK.ORI";

// The time of day in hundredths of a second: the seed of the draw.
uint32_t HundredthsOfDay(const Platform* platform) {
  DosTime t;
  if (platform && platform->getTime) platform->getTime(platform->ctx, &t);
  return ((static_cast<uint32_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

uint32_t DrawBelow(const Platform* platform, uint32_t seed, uint32_t n) {
  if (platform && platform->randomBelow) return platform->randomBelow(platform->ctx, seed, n);
  return SeededRandomBelow(seed, n);
}

}  // namespace

std::string PickQuote(const Platform* platform) {
  TextReader file;
  std::string err;
  if (!OpenTextReader(kQuoteFileName, &file, &err)) return kBuiltInQuote;

  // First pass: count the lines. The file is streamed, never held whole, and
  // every line of a long file counts; only a file of more lines than the
  // draw's 32-bit count holds (over 4 GB) offers just its first 2^32 - 1.
  std::string line;
  uint32_t count = 0;
  while (!TextAtEnd(&file)) {
    ReadTextLine(&file, &line);
    if (count < UINT32_MAX) ++count;
  }
  // A file without lines gives an empty quote.
  if (count == 0) return std::string();

  // Second pass: the drawn line, seeded from the clock right before the draw.
  // A failed rewind or read ends the text early; reading on past the end
  // gives empty lines, so the quote is then empty.
  RewindText(&file);
  const uint32_t drawn = DrawBelow(platform, HundredthsOfDay(platform), count);
  for (uint32_t i = 0; i <= drawn; ++i) {
    if (TextAtEnd(&file)) {
      line.clear();
      break;
    }
    ReadTextLine(&file, &line);
  }
  CloseTextReader(&file);
  return line;
}
