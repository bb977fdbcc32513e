#include "sign/bid_mark.h"

#include <cerrno>
#include <charconv>

#include "platform/identity.h"
#include "platform/syscalls.h"
#include "sign/mail_files.h"

namespace {

constexpr size_t kBidMarkMax = 13;
// The bits a replaced mark always has, and the journal's: readable and
// writable by the owner.
constexpr mode_t kBidMarkMode = 0600;
// The journal is emptied once it holds this much (a thousand records or so);
// a run reads at most this much of one, more than it can ever hold.
constexpr off_t kJournalBound = 64 * 1024;
constexpr size_t kJournalReadMax = 1024 * 1024;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kRecordTag = "\r\nPENMARK.$$$ ";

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

// One record of the journal.
struct Record {
  std::string serial;
  unsigned long long device = 0, inode = 0, size = 0;
  std::string entry;
};

// Reads the record at the start of |*bytes| and moves past it; false when
// no whole record is there (the end, or one cut short by a kill). The serial
// is found by the tag after it, so that any bytes a BID holds are read back.
bool ReadRecord(std::string_view* bytes, Record* r) {
  const size_t tag = bytes->substr(0, kBidMarkMax - 1 + kRecordTag.size()).find(kRecordTag);
  if (tag == std::string_view::npos) return false;
  const size_t from = tag + kRecordTag.size();
  const size_t end = bytes->find(kLineEnd, from);
  if (end == std::string_view::npos) return false;
  std::string_view line = bytes->substr(from, end - from);
  if (!ReadNumber(&line, &r->device) || !ReadNumber(&line, &r->inode) ||
      !ReadNumber(&line, &r->size) || line.empty())
    return false;
  r->serial = std::string(bytes->substr(0, tag));
  r->entry = std::string(line);
  bytes->remove_prefix(end + kLineEnd.size());
  return true;
}

std::string RecordText(std::string_view serial, const MarkedMessage& m) {
  const FileStamp& t = m.temporary;
  std::string text(serial);
  text += kRecordTag;
  text += std::to_string(static_cast<unsigned long long>(t.device)) + " " +
          std::to_string(static_cast<unsigned long long>(t.inode)) + " " +
          std::to_string(static_cast<long long>(t.size)) + " ";
  text += m.entry;
  text += kLineEnd;
  return text;
}

bool Failed(std::string_view name, const char* what, int error, Failure* failure) {
  *failure = Failure{std::string(name) + what + ErrorText(error), false};
  return false;
}

// Writes the mark to PENMARK.BID through PENMARK.BI$.
bool WriteMarkFile(const DirHandle& dir, BidMark* mark, Failure* failure) {
  FileReplace r;
  if (!BeginFileReplace(dir, kBidTemporaryName, mark->entry, &r, kBidMarkMode, &mark->keep) ||
      (WriteText(&r.out, mark->serial), !FinishFileReplace(&r)) || !CommitFileReplace(&r)) {
    *failure = FailureOf(r.error);
    return false;
  }
  mark->pending = false;
  if (mark->keep.exists) mark->keep.mode = r.mode;
  return true;
}

// The serial that a journal's records give PENMARK.BID: that of the last
// record when its message file is the file it names, else that of the one
// before. False, with the reason, when a message cannot be looked at.
bool JournalSerial(std::string_view bytes, const DirHandle& mail, bool* found, std::string* serial,
                   Failure* failure) {
  *found = false;
  Record last, before;
  int records = 0;
  for (Record r; ReadRecord(&bytes, &r); ++records) {
    before = std::move(last);
    last = std::move(r);
  }
  if (records == 0) return true;
  FileFacts facts;
  int error = 0;
  bool inPlace = false;
  if (StatIn(mail, last.entry, &facts, &error)) {
    // Device and inode tell the file; the host may have added to it since.
    inPlace = static_cast<unsigned long long>(facts.stamp.device) == last.device &&
              static_cast<unsigned long long>(facts.stamp.inode) == last.inode;
  } else if (!IsMissingFile(error)) {
    return Failed(mail.shown + last.entry, " could not be looked at: ", error, failure);
  }
  if (!inPlace && records == 1) return true;
  *found = true;
  *serial = inPlace ? last.serial : before.serial;
  return true;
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

bool SettleMarkJournal(const DirHandle& program, const DirHandle& mail, BidMark* mark,
                       Failure* failure) {
  std::string bytes, entry;
  int error = 0;
  if (!ReadFilePrefix(program, kMarkJournalName, kJournalReadMax, &bytes, &error, &entry)) {
    if (IsMissingFile(error)) return true;
    return Failed(kMarkJournalName, " could not be read: ", error, failure);
  }
  bool found = false;
  std::string journaled;
  if (!JournalSerial(bytes, mail, &found, &journaled, failure)) return false;
  // A journal's mark below PENMARK.BID's is one a later run wrote already.
  const bool advances = found && !MarkCovers(*mark, journaled);
  if (advances) MarkHandled(mark, journaled);
  if (program.preview) return true;
  if (advances) {
    if (!WriteMarkFile(program, mark, failure)) {
      failure->text = std::string(kBidMarkName) + " could not be completed: " + failure->text;
      return false;
    }
  }
  if (!RemoveEntry(program, entry, &error))
    return Failed(kMarkJournalName, " could not be removed: ", error, failure);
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

bool JournalMark(const DirHandle& program, const std::string& programDir, const BidMark& mark,
                 MarkJournal* journal, std::string_view serial, const MarkedMessage& message,
                 Failure* failure) {
  if (program.preview) return true;
  int error = 0;
  if (journal->file.fd < 0) {
    // PENMARK.BID is to be replaced from the journal: one that keeps an owner
    // or group this process cannot give stops the run before any message.
    if (mark.keep.exists) {
      if (const int owner = KeepOwnerError(mark.keep.owner, mark.keep.group); owner != 0) {
        *failure = Failure{
            KeepOwnerText(programDir + mark.entry, owner, mark.keep.owner, mark.keep.group), false};
        return false;
      }
    }
    if (!CreateAppendFileIn(program, kMarkJournalName, kBidMarkMode, &journal->file, &error))
      return Failed(kMarkJournalName, ": ", error, failure);
    // Its entry is on disk before any message relies on it.
    if (!FlushDirHandle(program, &error)) {
      journal->file = FileDescriptor();
      int ignored = 0;
      RemoveEntry(program, kMarkJournalName, &ignored);
      return Failed(kMarkJournalName, ": ", error, failure);
    }
    journal->length = journal->before = 0;
  }
  const std::string record = RecordText(serial, message);
  journal->before = journal->length;
  if (!AppendFlushed(journal->file.fd, record)) {
    error = errno;
    // Nothing of a record is left behind it: a later one would vouch for it.
    Failure ignored;
    DropLastRecord(journal, &ignored);
    return Failed(kMarkJournalName, ": ", error, failure);
  }
  journal->length += static_cast<off_t>(record.size());
  return true;
}

bool DropLastRecord(MarkJournal* journal, Failure* failure) {
  if (journal->file.fd < 0) return true;
  // A journal that may still end in that record takes no more: the run
  // ends, and PENMARK.BID takes what its messages did.
  if (!CutFlushed(journal->file.fd, journal->before))
    return Failed(kMarkJournalName, ": ", errno, failure);
  journal->length = journal->before;
  return true;
}

void MarkHandled(BidMark* mark, std::string_view serial) {
  mark->present = true;
  mark->pending = true;
  mark->serial = std::string(serial);
}

bool KeepJournalShort(const DirHandle& program, MarkJournal* journal, BidMark* mark,
                      Failure* failure) {
  if (journal->file.fd < 0 || journal->length < kJournalBound) return true;
  if (!WriteMarkFile(program, mark, failure)) {
    failure->text = std::string(kBidMarkName) + ": " + failure->text;
    return false;
  }
  journal->before = 0;
  if (!DropLastRecord(journal, failure)) return false;
  return true;
}

bool FinishMarkJournal(const DirHandle& program, MarkJournal* journal, BidMark* mark,
                       Failure* failure) {
  if (mark->pending && !program.preview && !WriteMarkFile(program, mark, failure)) return false;
  if (journal->file.fd < 0) return true;
  journal->file = FileDescriptor();
  // PENMARK.BID holds the mark of every message whose record was not cut
  // off: the journal is spent. One that could not be removed is found spent
  // by the next run, which removes it.
  int error = 0;
  RemoveEntry(program, kMarkJournalName, &error);
  return true;
}
