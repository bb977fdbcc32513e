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

bool PickQuote(const Platform* platform, std::string* quote, std::string* err) {
  TextReader file;
  std::string reason;
  if (!OpenTextReader(kQuoteFileName, &file, &reason)) {
    if (!IsMissingFile(file.error)) {
      *err = std::string(kQuoteFileName) + ": " + reason;
      return false;
    }
    *quote = kBuiltInQuote;
    return true;
  }

  // First pass: count the lines. The file is streamed, never held whole, and
  // every line of a long file counts; only a file of more lines than the
  // draw's 32-bit count holds (over 4 GB) offers just its first 2^32 - 1.
  std::string line;
  uint32_t count = 0;
  while (!TextAtEnd(&file)) {
    ReadTextLine(&file, &line);
    if (count < UINT32_MAX) ++count;
  }
  // Second pass: the drawn line, seeded from the clock right before the draw.
  // A file without lines gives an empty quote; if the file shrank in
  // between, reading on past its end gives an empty quote too.
  line.clear();
  if (count > 0 && file.error == 0 && RewindText(&file)) {
    const uint32_t drawn = DrawBelow(platform, HundredthsOfDay(platform), count);
    for (uint32_t i = 0; i <= drawn; ++i) {
      if (TextAtEnd(&file)) {
        line.clear();
        break;
      }
      ReadTextLine(&file, &line);
    }
  }
  if (file.error != 0) {
    *err = std::string(kQuoteFileName) + ": " + ErrorText(file.error);
    return false;
  }
  *quote = line;
  return true;
}
