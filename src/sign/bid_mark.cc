#include "sign/bid_mark.h"

#include <unistd.h>

#include <cerrno>

#include "platform/syscalls.h"
#include "sign/mail_files.h"

namespace {

constexpr size_t kBidMarkMax = 13;
// The bits a replaced mark always has: readable and writable by its owner.
constexpr int kBidMarkMode = 0600;

}  // namespace

bool LoadBidMark(const Directory& dir, BidMark* mark, std::string* err) {
  *mark = BidMark();
  int error = 0;
  struct stat st;
  int fd = OpenRegularIn(dir, kBidMarkName, &error, &mark->entry, &st);
  if (fd < 0) {
    mark->entry = kBidMarkName;
    if (IsMissingFile(error)) return true;
    *err = ErrorText(error);
    return false;
  }
  char bytes[kBidMarkMax];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ReadSome(fd, bytes + got, sizeof bytes - got);
    if (n < 0) {
      *err = ErrorText(errno);
      close(fd);
      *mark = BidMark();
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  // The mark is the file's first line.
  std::string_view first(bytes, got);
  first = first.substr(0, first.find_first_of(std::string_view("\r\x1A", 2)));
  mark->present = true;
  mark->serial = std::string(first);
  mark->mode = static_cast<int>(st.st_mode & 07777);
  return true;
}

bool MarkCoversSerial(std::string_view stored, std::string_view serial) {
  const size_t n = stored.size() < serial.size() ? stored.size() : serial.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char s = static_cast<unsigned char>(stored[i]);
    const unsigned char b = static_cast<unsigned char>(serial[i]);
    if (s != b) return s > b;
  }
  return stored.size() >= serial.size();
}

bool MarkCovers(const BidMark& mark, std::string_view serial) {
  return mark.present && MarkCoversSerial(mark.serial, serial);
}

bool StageBidMark(const Directory& dir, const BidMark& mark, std::string_view serial,
                  FileReplace* replace, std::string* err) {
  if (!BeginFileReplace(dir, kBidTemporaryName, mark.entry, replace, err, kBidMarkMode,
                        &mark.mode))
    return false;
  WriteText(&replace->out, serial);
  return FinishFileReplace(replace, err);
}

void MarkReplaced(BidMark* mark, const FileReplace& replace, std::string_view serial) {
  mark->present = true;
  mark->serial = std::string(serial);
  mark->mode = static_cast<int>(replace.mode);
}
