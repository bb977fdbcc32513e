#include "platform/text_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/codepage.h"
#include "platform/folder.h"
#include "platform/syscalls.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024;

void Reset(TextReader* r) {
  r->data = nullptr;
  r->pos = r->len = 0;
  r->ended = false;
  r->lines = 0;
  r->error = 0;
  r->messageRules = false;
  r->lfEndsLine = false;
  r->bomPending = false;
  r->operatorText = OperatorText::kAsWritten;
  r->utf8 = false;
  r->carry.clear();
  r->memory = false;
  r->offset = -1;
}

// Converts the bytes at hand from UTF-8, in place: a file's block (the
// start of a character cut off at its end is carried to the next read, or
// kept as it is at the end of the file), or the whole of a text in memory,
// copied.
void ConvertAtHand(TextReader* r, bool more) {
  if (r->pos >= r->len) return;
  if (r->memory) {
    r->buf.assign(r->data + r->pos, r->data + r->len);
    r->data = r->buf.data();
    r->pos = 0;
    r->len = r->buf.size();
    more = false;
  }
  char* at = r->buf.data() + r->pos;  // the bytes at hand are always in |buf| here
  size_t cut = 0;
  const size_t converted = Utf8ToCp437InPlace(at, r->len - r->pos, more, &cut);
  r->carry.assign(at + (r->len - r->pos) - cut, cut);
  r->len = r->pos + converted;
}

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Ends the text as a failed read would.
void FailText(TextReader* r, int error) {
  r->error = error;
  r->ended = true;
  r->pos = r->len = 0;
}

// Makes bytes available when those at hand are used up; false at the end of
// the text or on error.
bool Refill(TextReader* r) {
  if (r->pos < r->len) return true;
  if (r->memory) r->ended = true;
  if (r->ended) return false;
  if (r->fd < 0) {  // never had a descriptor: no text can be told apart from this
    FailText(r, EBADF);
    return false;
  }
  if (r->buf.size() < kBufferSize) r->buf.resize(kBufferSize);
  for (;;) {
    // A character that the last read cut off comes first.
    const size_t carried = r->carry.size();
    r->carry.copy(r->buf.data(), carried);
    r->carry.clear();
    const ssize_t n = ReadSome(r->fd, r->buf.data() + carried, r->buf.size() - carried, r->offset);
    if (n < 0 || (n == 0 && carried == 0)) {
      if (n < 0) r->error = errno;
      r->ended = true;
      r->pos = r->len = 0;
      return false;
    }
    if (r->offset >= 0) r->offset += n;
    r->data = r->buf.data();
    r->pos = 0;
    r->len = carried + static_cast<size_t>(n);
    if (r->utf8 && !r->bomPending) ConvertAtHand(r, n > 0);
    if (r->pos < r->len) return true;
  }
}

// Under message rules, a Ctrl-Z may only be followed by more of them (the
// padding of a DOS file); anything else would be lost by a rewrite. Either
// way the text is over afterwards.
void EndAtCtrlZ(TextReader* r) {
  if (!r->messageRules) return;
  while (Refill(r)) {
    for (; r->pos < r->len; ++r->pos) {
      if (r->data[r->pos] != kCtrlZ) {
        FailText(r, kErrorTextAfterCtrlZ);
        return;
      }
    }
  }
}

}  // namespace

TextReader::~TextReader() { CloseTextReader(this); }

bool OpenTextReader(const std::string& path, TextReader* r) {
  CloseTextReader(r);
  int error = 0;
  FileDescriptor file;
  if (!OpenRegularFile(path, &file, &error)) {
    r->error = error;
    return false;
  }
  AdoptTextReader(ReleaseFile(&file), r);
  return true;
}

void AdoptTextReader(int fd, TextReader* r) {
  CloseTextReader(r);
  Reset(r);
  r->fd = fd;
  r->owned = FileDescriptor(fd);
}

void ReadFileFromStart(int fd, TextReader* r) {
  CloseTextReader(r);
  Reset(r);
  r->fd = fd;
  r->offset = 0;
}

void MemoryTextReader(std::string_view bytes, TextReader* r) {
  CloseTextReader(r);
  Reset(r);
  r->view = bytes;
  r->data = bytes.data();
  r->len = bytes.size();
  r->memory = true;
}

void UseMessageRules(TextReader* r) { r->messageRules = true; }

void UseOperatorRules(TextReader* r, OperatorText text) {
  r->lfEndsLine = true;
  r->bomPending = true;
  r->operatorText = text;
}

namespace {

// The byte order mark at the start of an operator's file, skipped once;
// from there on a file in UTF-8 is converted.
void SkipByteOrderMark(TextReader* r) {
  r->utf8 = r->operatorText == OperatorText::kUtf8;
  if (!Refill(r)) {
    r->bomPending = false;
    return;
  }
  // The first read of a file gives its first bytes together.
  if (r->len - r->pos >= 3 && std::string_view(r->data + r->pos, 3) == kByteOrderMark) {
    r->pos += 3;
    r->utf8 = r->operatorText != OperatorText::kAsWritten;
  }
  r->bomPending = false;
  if (r->utf8) ConvertAtHand(r, !r->memory);
  // A text that was only the start of a character goes on with the next read.
  if (r->pos >= r->len && !r->carry.empty()) Refill(r);
}

}  // namespace

bool TextAtEnd(TextReader* r) {
  if (r->bomPending) SkipByteOrderMark(r);
  if (!Refill(r)) return true;
  if (r->data[r->pos] != kCtrlZ) return false;
  EndAtCtrlZ(r);
  return true;
}

namespace {

// The first line end (CR, and LF when it ends lines) or Ctrl-Z in
// [start, end), or |end|: the line end found first, then the others looked
// for only before it.
const char* FirstStop(const char* start, const char* end, bool lf) {
  const char* stop = static_cast<const char*>(std::memchr(start, '\r', static_cast<size_t>(end - start)));
  if (!stop) stop = end;
  if (lf)
    if (const void* n = std::memchr(start, '\n', static_cast<size_t>(stop - start)))
      stop = static_cast<const char*>(n);
  if (const void* z = std::memchr(start, kCtrlZ, static_cast<size_t>(stop - start)))
    stop = static_cast<const char*>(z);
  return stop;
}

}  // namespace

void ReadTextLine(TextReader* r, std::string* line) {
  line->clear();
  ++r->lines;
  if (r->bomPending) SkipByteOrderMark(r);
  const size_t max = r->messageRules ? kMaxMessageLine : kMaxLine;
  const bool lf = r->lfEndsLine;
  while (Refill(r)) {
    // The run of ordinary bytes up to a line end or a Ctrl-Z, taken at once.
    const char* start = r->data + r->pos;
    const char* end = r->data + r->len;
    const char* stop = FirstStop(start, end, lf);
    const size_t run = static_cast<size_t>(stop - start);
    const size_t room = max - std::min(max, line->size());
    line->append(start, std::min(run, room));
    if (run > room && r->messageRules) {
      FailText(r, kErrorLineTooLong);
      return;
    }
    r->pos += run;
    if (stop == end) continue;
    if (*stop == kCtrlZ) {  // stays: the text is over
      EndAtCtrlZ(r);
      return;
    }
    ++r->pos;  // the CR, or an LF that ends a line alone
    if (*stop == '\r' && Refill(r) && r->data[r->pos] == '\n') ++r->pos;
    return;
  }
}

bool RewindText(TextReader* r) {
  r->pos = 0;
  r->ended = false;
  r->lines = 0;
  r->carry.clear();
  if (r->lfEndsLine) r->bomPending = true;
  if (r->memory) {
    r->data = r->view.data();
    r->len = r->view.size();
    r->error = 0;
    return true;
  }
  r->len = 0;
  if (r->fd < 0) return false;
  if (r->offset >= 0) {
    r->offset = 0;
    r->error = 0;
    return true;
  }
  if (lseek(r->fd, 0, SEEK_SET) != 0) {
    r->error = errno;
    r->ended = true;
    return false;
  }
  return true;
}

void CloseTextReader(TextReader* r) {
  r->owned = FileDescriptor();
  r->fd = -1;
  r->pos = r->len = 0;
  r->ended = true;
  r->memory = false;
}
