#include "template/quotes.h"

#include <unistd.h>

#include "platform/syscalls.h"
#include "platform/text_reader.h"

const char kBuiltInQuote[] = "PENMARK gives your message more value !";

namespace {

// The time of day in hundredths of a second: the seed of the draw.
uint32_t HundredthsOfDay(const Platform& platform) {
  const DosTime t = ReadClock(platform);
  return ((static_cast<uint32_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

bool Failed(const std::string& reason, std::string* err) {
  *err = std::string(kQuoteFileName) + ": " + reason;
  return false;
}

// Reads the file anew: its line count, and its text when it is small. The
// file is streamed, never held whole past the bound, and every line of a
// long file counts; only a file of more lines than the draw's 32-bit count
// holds (over 4 GB) offers just its first 2^32 - 1.
bool Load(QuoteFile* q, std::string* err) {
  q->known = false;
  q->exists = false;
  q->whole = false;
  q->text.clear();
  q->count = 0;
  int error = 0;
  struct stat st;
  int fd = OpenRegularIn(*q->dir, kQuoteFileName, &error, &q->entry, &st);
  if (fd < 0) {
    if (!IsMissingFile(error)) return Failed(ErrorText(error), err);
    q->known = true;
    return true;
  }
  q->exists = true;
  q->stamp = StampOf(st);
  TextReader file;
  if (static_cast<size_t>(st.st_size) <= kQuoteFileKept) {
    q->text.resize(static_cast<size_t>(st.st_size));
    const ssize_t n = ReadSome(fd, q->text.data(), q->text.size(), 0);
    close(fd);
    if (n < 0) return Failed(ErrorText(errno), err);
    q->text.resize(static_cast<size_t>(n));
    q->whole = true;
    MemoryTextReader(q->text, &file);
  } else {
    AdoptTextReader(fd, &file);
  }
  UseOperatorRules(&file, q->written);
  std::string line;
  while (!TextAtEnd(&file)) {
    ReadTextLine(&file, &line);
    if (q->count < UINT32_MAX) ++q->count;
  }
  if (file.error) return Failed(ErrorText(file.error), err);
  q->known = true;
  return true;
}

// The file as known, or known again when it changed: one stat.
bool Refresh(QuoteFile* q, std::string* err) {
  if (q->known) {
    struct stat st;
    int error = 0;
    const bool there = StatIn(*q->dir, q->exists ? q->entry : kQuoteFileName, &st, &error);
    if (!there && !IsMissingFile(error)) return Failed(ErrorText(error), err);
    if (there == q->exists && (!there || StampOf(st) == q->stamp)) return true;
  }
  return Load(q, err);
}

}  // namespace

bool PickQuote(QuoteFile* q, const Platform& platform, std::string* quote, std::string* err) {
  if (!Refresh(q, err)) return false;
  if (!q->exists) {
    *quote = kBuiltInQuote;
    return true;
  }
  quote->clear();
  // A file without lines gives an empty quote.
  if (q->count == 0) return true;
  const uint32_t drawn = platform.randomBelow(platform.ctx, HundredthsOfDay(platform), q->count);
  TextReader file;
  if (q->whole) {
    MemoryTextReader(q->text, &file);
  } else {
    int error = 0;
    int fd = OpenRegularIn(*q->dir, q->entry, &error);
    if (fd < 0) return Failed(ErrorText(error), err);
    AdoptTextReader(fd, &file);
  }
  UseOperatorRules(&file, q->written);
  // A file that shrank since it was counted gives an empty quote.
  for (uint32_t i = 0; i <= drawn; ++i) {
    if (TextAtEnd(&file)) {
      quote->clear();
      break;
    }
    ReadTextLine(&file, quote);
  }
  if (file.error) return Failed(ErrorText(file.error), err);
  return true;
}
