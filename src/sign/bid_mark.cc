#include "sign/bid_mark.h"

#include <cerrno>
#include <charconv>

#include "platform/syscalls.h"
#include "sign/mail_files.h"

namespace {

constexpr size_t kBidMarkMax = 13;
// The bits a replaced mark always has: readable and writable by its owner.
constexpr mode_t kBidMarkMode = 0600;
// What a staged mark, or a mark cut short, can hold: the serial and one line.
constexpr size_t kStagedMax = 1024;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kStagedTag = "PENMARK.$$$ ";

// The mark's first line: up to the first CR or Ctrl-Z.
std::string_view FirstLine(std::string_view bytes) {
  return bytes.substr(0, bytes.find_first_of(std::string_view("\r\x1A", 2)));
}

bool ReadNumber(std::string_view* rest, unsigned long long* value) {
  const size_t blank = rest->find(' ');
  if (blank == std::string_view::npos) return false;
  const std::string_view digits = rest->substr(0, blank);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), *value);
  rest->remove_prefix(blank + 1);
  return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty();
}

// A staged mark: the serial, and the message it goes with.
struct Staged {
  std::string serial;
  unsigned long long device = 0, inode = 0, size = 0;
  std::string entry;
};

// Reads the staged mark's bytes; false when they are not a whole one that
// goes with a message (one cut short by a kill, or one without a message).
bool ParseStaged(std::string_view bytes, Staged* s) {
  if (!bytes.ends_with(kLineEnd)) return false;
  bytes.remove_suffix(kLineEnd.size());
  const size_t end = bytes.rfind(kLineEnd);
  if (end == std::string_view::npos || end > kBidMarkMax - 1) return false;
  std::string_view line = bytes.substr(end + kLineEnd.size());
  if (!line.starts_with(kStagedTag)) return false;
  line.remove_prefix(kStagedTag.size());
  if (!ReadNumber(&line, &s->device) || !ReadNumber(&line, &s->inode) ||
      !ReadNumber(&line, &s->size) || line.empty())
    return false;
  s->serial = std::string(bytes.substr(0, end));
  s->entry = std::string(line);
  return true;
}

bool Failed(std::string_view name, const char* what, int error, Failure* failure) {
  *failure = Failure{std::string(name) + what + ErrorText(error), false};
  return false;
}

}  // namespace

bool LoadBidMark(const DirHandle& dir, BidMark* mark, Failure* failure) {
  *mark = BidMark();
  int error = 0;
  FileFacts facts;
  FileDescriptor file;
  if (!OpenRegularIn(dir, kBidMarkName, &file, &error, &mark->entry, &facts)) {
    mark->entry = kBidMarkName;
    if (IsMissingFile(error)) return true;
    *failure = FailureOf(error);
    return false;
  }
  std::string bytes;
  if (!ReadFileKeep(file.fd, facts, &mark->keep, &error) ||
      !ReadFileBounded(file.fd, kBidMarkMax, &bytes, &error)) {
    *failure = FailureOf(error);
    *mark = BidMark();
    return false;
  }
  mark->present = true;
  mark->serial = std::string(FirstLine(bytes));
  return true;
}

bool SettleStagedMark(const DirHandle& program, const DirHandle& mail, StagedMark* what,
                      std::string* serial, Failure* failure) {
  *what = StagedMark::kNone;
  std::string bytes, entry;
  int error = 0;
  // A mark renamed into place by a run killed before it cut what followed.
  // (A PENMARK.BID that cannot be read is said when the mark is read.)
  if (ReadFilePrefix(program, kBidMarkName, kStagedMax, &bytes, &error, &entry)) {
    const size_t cr = bytes.find('\r');
    if (cr != std::string::npos && std::string_view(bytes).substr(cr).starts_with(kLineEnd) &&
        std::string_view(bytes).substr(cr + kLineEnd.size()).starts_with(kStagedTag) &&
        !program.preview && !CutFileIn(program, entry, static_cast<off_t>(cr), &error))
      return Failed(kBidMarkName, " could not be completed: ", error, failure);
  }

  if (!ReadFilePrefix(program, kBidTemporaryName, kStagedMax, &bytes, &error, &entry)) {
    // What is no file of ours is left to the removal of leftovers.
    if (IsMissingFile(error) || error == kErrorNotRegular) return true;
    return Failed(kBidTemporaryName, " could not be read: ", error, failure);
  }
  Staged staged;
  bool complete = false;
  FileFacts facts;
  if (ParseStaged(bytes, &staged) && StatIn(mail, staged.entry, &facts, &error)) {
    complete = static_cast<unsigned long long>(facts.stamp.device) == staged.device &&
               static_cast<unsigned long long>(facts.stamp.inode) == staged.inode &&
               static_cast<unsigned long long>(facts.stamp.size) == staged.size;
  }
  *what = complete ? StagedMark::kCompleted : StagedMark::kRemoved;
  if (complete) *serial = staged.serial;
  if (program.preview) return true;
  if (!complete) {
    if (!RemoveEntry(program, entry, &error))
      return Failed(kBidTemporaryName, " could not be removed: ", error, failure);
    return true;
  }
  std::string markEntry;
  bool exists = false;
  if (!FindEntry(program, kBidMarkName, &markEntry, &exists, &error) ||
      !RenameEntry(program, entry, markEntry, &error) ||
      !CutFileIn(program, markEntry, static_cast<off_t>(staged.serial.size()), &error) ||
      !FlushDirHandle(program, &error))
    return Failed(kBidMarkName, " could not be completed: ", error, failure);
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

bool StageBidMark(const DirHandle& dir, const BidMark& mark, std::string_view serial,
                  const MarkedMessage* message, FileReplace* replace) {
  if (!BeginFileReplace(dir, kBidTemporaryName, mark.entry, replace, kBidMarkMode, &mark.keep))
    return false;
  WriteText(&replace->out, serial);
  if (message) {
    const FileStamp& t = message->temporary;
    WriteText(&replace->out, kLineEnd);
    WriteText(&replace->out, kStagedTag);
    WriteText(&replace->out, std::to_string(static_cast<unsigned long long>(t.device)) + " " +
                                 std::to_string(static_cast<unsigned long long>(t.inode)) + " " +
                                 std::to_string(static_cast<long long>(t.size)) + " ");
    WriteText(&replace->out, message->entry);
    WriteText(&replace->out, kLineEnd);
    replace->lengthAfterRename = static_cast<off_t>(serial.size());
  }
  return FinishFileReplace(replace);
}

void MarkReplaced(BidMark* mark, const FileReplace& replace, std::string_view serial) {
  mark->present = true;
  mark->pending = false;
  mark->serial = std::string(serial);
  if (mark->keep.exists) mark->keep.mode = replace.mode;
}

void MarkHandled(BidMark* mark, std::string_view serial) {
  mark->present = true;
  mark->pending = true;
  mark->serial = std::string(serial);
}

bool WritePendingMark(const DirHandle& dir, BidMark* mark, Failure* failure) {
  if (!mark->pending) return true;
  FileReplace r;
  if (!StageBidMark(dir, *mark, mark->serial, nullptr, &r) || !CommitFileReplace(&r)) {
    *failure = FailureOf(r.error);
    return false;
  }
  MarkReplaced(mark, r, mark->serial);
  return true;
}
