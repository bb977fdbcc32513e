#include "template/quotes.h"

#include "core/failure.h"
#include "platform/file.h"
#include "platform/text_reader.h"

const char kBuiltInQuote[] = "PENMARK gives your message more value !";

namespace {

// The time of day in hundredths of a second: the seed of the draw.
uint32_t HundredthsOfDay(const Machine& machine) {
  const DosTime t = ReadClock(machine);
  return ((static_cast<uint32_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

bool Failed(int error, Failure* failure) {
  *failure = FailureOf(kQuoteFileName, error);
  failure->lasting = false;  // a file of the station's, not the message's: the run ends
  return false;
}

// Reads the file anew: its line count, and its text when it is small. The
// file is streamed, never held whole past the bound, and every line of a
// long file counts; only a file of more lines than the draw's 32-bit count
// holds (over 4 GB) offers just its first 2^32 - 1.
bool Load(QuoteFile* q, Failure* failure) {
  q->whole = false;
  q->text.clear();
  q->count = 0;
  FileDescriptor opened;
  int64_t size = 0;
  int error = 0;
  if (!OpenWatchedFile(*q->dir, kQuoteFileName, &q->file, &opened, &size, &error))
    return Failed(error, failure);
  if (!q->file.exists) return true;
  TextReader file;
  if (static_cast<size_t>(size) <= kQuoteFileKept) {
    if (!ReadFileBounded(opened.fd, kQuoteFileKept, &q->text, &error)) {
      q->file = WatchedFile();
      return Failed(error, failure);
    }
    q->whole = true;
    MemoryTextReader(q->text, &file);
  } else {
    AdoptTextReader(ReleaseFile(&opened), &file);
  }
  UseOperatorRules(&file, q->written);
  std::string line;
  while (!TextAtEnd(&file)) {
    ReadTextLine(&file, &line);
    if (q->count < UINT32_MAX) ++q->count;
  }
  if (file.error) {
    q->file = WatchedFile();
    return Failed(file.error, failure);
  }
  return true;
}

// The file as known, or known again when it changed: one look at most.
bool Refresh(QuoteFile* q, Failure* failure) {
  bool again = true;
  int error = 0;
  if (!MustReadAgain(*q->dir, kQuoteFileName, &q->file, &again, &error)) return Failed(error, failure);
  return !again || Load(q, failure);
}

}  // namespace

bool PickQuote(QuoteFile* q, const Machine& machine, std::string* quote, Failure* failure) {
  if (!Refresh(q, failure)) return false;
  if (!q->file.exists) {
    *quote = kBuiltInQuote;
    return true;
  }
  quote->clear();
  // A file without lines gives an empty quote.
  if (q->count == 0) return true;
  const uint32_t drawn = machine.randomBelow(machine.ctx, HundredthsOfDay(machine), q->count);
  TextReader file;
  if (q->whole) {
    MemoryTextReader(q->text, &file);
  } else {
    int error = 0;
    FileDescriptor opened;
    if (!OpenRegularIn(*q->dir, q->file.entry, &opened, &error)) return Failed(error, failure);
    AdoptTextReader(ReleaseFile(&opened), &file);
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
  if (file.error) return Failed(file.error, failure);
  return true;
}
