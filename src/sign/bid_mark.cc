#include "sign/bid_mark.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "core/checksum.h"
#include "core/record.h"
#include "pc/codepage.h"
#include "pc/letter_case.h"
#include "platform/record_reader.h"

#include "platform/identity.h"
#include "core/failure.h"
#include "platform/file.h"
#include "sign/mail_files.h"

namespace {

constexpr size_t kBidMarkMax = 13;
// The bits a replaced mark always has, and the journal's: readable and
// writable by the owner.
constexpr unsigned kBidMarkMode = 0600;
// The journal is emptied once it holds this much (a thousand records or so);
// a run reads at most this much of one, more than it can ever hold.
constexpr int64_t kJournalBound = 64 * 1024;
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

// The checksum of a record: sixteen hexadecimal digits and a blank (a
// journal of the build before has none).
bool ReadChecksum(std::string_view* rest, bool* known, unsigned long long* value) {
  *known = false;
  const std::string_view word = rest->substr(0, rest->find(' '));
  if (word.size() != 16 || rest->size() == 16 ||
      word.find_first_not_of("0123456789abcdef") != std::string_view::npos)
    return true;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), *value, 16);
  if (ec != std::errc() || end != word.data() + word.size()) return false;
  rest->remove_prefix(17);
  *known = true;
  return true;
}

// One record of the journal.
struct Record {
  std::string serial;
  unsigned long long device = 0, inode = 0, size = 0;
  bool checksumKnown = false;
  unsigned long long checksum = 0;
  std::string entry;
};

enum class RecordRead { kRecord, kEnd, kBroken };

// Reads the record at the start of |*bytes| and moves past it: kEnd at the
// end, or before a record cut short by a kill (no line end after it);
// kBroken when what stands there is no record that a run writes. The serial
// is found by the tag after it, so that any bytes a BID holds are read back.
RecordRead ReadRecord(std::string_view* bytes, Record* r) {
  if (bytes->empty()) return RecordRead::kEnd;
  const size_t tag = bytes->substr(0, kBidMarkMax - 1 + kRecordTag.size()).find(kRecordTag);
  const size_t from = tag == std::string_view::npos ? 0 : tag + kRecordTag.size();
  const size_t end = bytes->find(kLineEnd, from);
  // Cut short inside its tag: the serial's line end, part of the tag, and
  // nothing after it.
  if (tag == std::string_view::npos && end != std::string_view::npos &&
      kRecordTag.starts_with(bytes->substr(end)))
    return RecordRead::kEnd;
  if (end == std::string_view::npos)  // cut short, or no record at all
    return bytes->find(kLineEnd) == std::string_view::npos || tag != std::string_view::npos
               ? RecordRead::kEnd
               : RecordRead::kBroken;
  // A serial holds no line end: the record before ended there.
  if (tag == std::string_view::npos ||
      bytes->substr(0, tag).find_first_of("\r\n") != std::string_view::npos)
    return RecordRead::kBroken;
  std::string_view line = bytes->substr(from, end - from);
  if (!ReadNumber(&line, &r->device) || !ReadNumber(&line, &r->inode) ||
      !ReadNumber(&line, &r->size) || !ReadChecksum(&line, &r->checksumKnown, &r->checksum))
    return RecordRead::kBroken;
  r->serial = std::string(bytes->substr(0, tag));
  r->entry = std::string(line);
  bytes->remove_prefix(end + kLineEnd.size());
  return RecordRead::kRecord;
}

std::string RecordText(std::string_view serial, const MarkedMessage& m) {
  const FileStamp& t = m.temporary;
  char checksum[17];
  std::snprintf(checksum, sizeof checksum, "%016llx", static_cast<unsigned long long>(m.checksum));
  std::string text(serial);
  text += kRecordTag;
  text += std::to_string(t.id.device) + " " + std::to_string(t.id.inode) + " " +
          std::to_string(t.size) + " " + checksum + " ";
  text += m.entry;
  text += kLineEnd;
  return text;
}

// A message file's name as a run writes it into a record: eight to ten
// digits and ".MES", the letters in any case (the name as found).
bool MessageNameForm(std::string_view entry) {
  const size_t dot = entry.find('.');
  if (dot == std::string_view::npos || dot < 8 || dot > 10) return false;
  for (size_t i = 0; i < dot; ++i)
    if (entry[i] < '0' || entry[i] > '9') return false;
  return UpperCase(entry.substr(dot)) == ".MES";
}

bool Failed(std::string_view name, const char* what, int error, Failure* failure) {
  *failure = Failure{error, std::string(name) + what + ErrorText(error), false};
  return false;
}

// Writes the mark to PENMARK.BID through PENMARK.BI$.
bool WriteMarkFile(const Folder& dir, BidMark* mark, Failure* failure) {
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

// What the journal holds: its records, or why it is none that a run wrote.
bool ReadJournal(std::string_view bytes, std::vector<Record>* records, std::string* broken) {
  for (;;) {
    Record r;
    switch (ReadRecord(&bytes, &r)) {
      case RecordRead::kEnd:
        return true;
      case RecordRead::kBroken:
        *broken = "record " + std::to_string(records->size() + 1) + " is not one that a run writes";
        return false;
      case RecordRead::kRecord:
        break;
    }
    if (!MessageNameForm(r.entry)) {
      *broken = "record " + std::to_string(records->size() + 1) + " names '" +
                ControlsAsGlyphs(Cp437ToUtf8(r.entry)) + "', which is no message file";
      return false;
    }
    records->push_back(std::move(r));
  }
}

// The serials of the records of QUAYNET.DMS, by the message file each names
// (in capitals): what a journal's record must say of its message.
bool SerialsOfMessages(const Folder& program, const std::vector<Record>& records,
                       std::unordered_map<std::string, std::vector<std::string>>* serials,
                       Failure* failure) {
  for (const Record& r : records) (*serials)[UpperCase(r.entry)];
  RecordReader directory;
  int error = 0;
  if (!OpenRecordReader(program, kDirectoryName, kDirectoryRecordSize, &directory, &error))
    return IsMissingFile(error) || Failed(kDirectoryName, " could not be read: ", error, failure);
  DirectoryRecord record;
  while (const unsigned char* raw = NextRecord(&directory)) {
    DecodeDirectoryRecord(raw, &record);
    const auto named = serials->find(MessageFileName(record.number));
    if (named != serials->end()) named->second.emplace_back(BidSerial(record));
  }
  if (directory.error != 0)
    return Failed(kDirectoryName, " could not be read: ", directory.error, failure);
  return true;
}

// The message of |r| is in place: the file at its name is the one the record
// names (the host may have added to it since), or another file that begins
// with exactly the text it names (the host saved it anew: a copy renamed
// over it). False, with the reason, when it cannot be looked at.
bool InPlace(const Folder& mail, const Record& r, bool* inPlace, Failure* failure) {
  *inPlace = false;
  FileFacts facts;
  int error = 0;
  if (!StatIn(mail, r.entry, &facts, &error)) {
    if (IsMissingFile(error)) return true;
    return Failed(mail.shown + "/" + r.entry, " could not be looked at: ", error, failure);
  }
  if (facts.stamp.id.device == r.device && facts.stamp.id.inode == r.inode) {
    *inPlace = true;
    return true;
  }
  if (!r.checksumKnown || static_cast<unsigned long long>(facts.stamp.size) < r.size) return true;
  std::string text;
  if (!ReadFilePrefix(mail, r.entry, static_cast<size_t>(r.size), &text, &error)) {
    if (IsMissingFile(error)) return true;
    return Failed(mail.shown + "/" + r.entry, " could not be read: ", error, failure);
  }
  *inPlace = text.size() == r.size && ChecksumOf(text) == r.checksum;
  return true;
}

// The serial that a journal's records give PENMARK.BID: the highest of
// them, the last counted only when its message is in place (every record
// but the last had its message renamed). False, with the reason, when a
// file cannot be looked at, or the journal is none that a run wrote.
bool JournalSerial(std::string_view bytes, const Folder& program, const Folder& mail,
                   bool* found, std::string* serial, Failure* failure) {
  *found = false;
  std::vector<Record> records;
  std::string broken;
  std::unordered_map<std::string, std::vector<std::string>> serials;
  if (ReadJournal(bytes, &records, &broken)) {
    if (!SerialsOfMessages(program, records, &serials, failure)) return false;
    for (size_t i = 0; i < records.size() && broken.empty(); ++i) {
      // A record's serial is its message's, when QUAYNET.DMS still lists it.
      const std::vector<std::string>& listed = serials[UpperCase(records[i].entry)];
      if (!listed.empty() && std::find(listed.begin(), listed.end(), records[i].serial) == listed.end())
        broken = "record " + std::to_string(i + 1) + " gives " + records[i].entry +
                 " a serial that QUAYNET.DMS does not";
    }
  }
  if (!broken.empty()) {
    *failure = Failure{0, std::string(kMarkJournalName) + " is no journal of PENMARK's: " + broken +
                           "; move it away, then run PENMARK again",
                       true};
    return false;
  }
  if (records.empty()) return true;
  bool lastInPlace = false;
  if (!InPlace(mail, records.back(), &lastInPlace, failure)) return false;
  const size_t counted = records.size() - (lastInPlace ? 0 : 1);
  for (size_t i = 0; i < counted; ++i)
    if (!*found || !MarkCoversSerial(*serial, records[i].serial)) {
      *serial = records[i].serial;
      *found = true;
    }
  return true;
}

}  // namespace

bool LoadBidMark(const Folder& dir, BidMark* mark, Failure* failure) {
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

bool SettleMarkJournal(const Folder& program, const Folder& mail, BidMark* mark,
                       Failure* failure) {
  std::string bytes, entry;
  int error = 0;
  // Not even a link is taken: a journal is a file of the run's own.
  bool there = false, regular = false;
  if (!FindEntry(program, kMarkJournalName, &entry, &there, &error) ||
      (there && !IsRegularEntry(program, entry, &regular, &error)))
    return Failed(kMarkJournalName, " could not be looked at: ", error, failure);
  if (!there) return true;
  if (!regular) {
    *failure = Failure{kErrorNotRegular, std::string(kMarkJournalName) +
                           " is not a regular file; it is no journal of PENMARK's: move it away, "
                           "then run PENMARK again",
                       true};
    return false;
  }
  if (!ReadFilePrefix(program, entry, kJournalReadMax, &bytes, &error)) {
    if (IsMissingFile(error)) return true;
    return Failed(kMarkJournalName, " could not be read: ", error, failure);
  }
  bool found = false;
  std::string journaled;
  if (!JournalSerial(bytes, program, mail, &found, &journaled, failure)) return false;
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
  if (mark.rescanning)
    return (mark.startPresent && MarkCoversSerial(mark.startSerial, serial)) ||
           mark.handled.count(std::string(serial)) > 0;
  return mark.present && MarkCoversSerial(mark.serial, serial);
}

void BeginScanWithMark(BidMark* mark) {
  mark->startPresent = mark->present;
  mark->startSerial = mark->serial;
  mark->rescanning = false;
}

void RescanWithMark(BidMark* mark) { mark->rescanning = true; }

std::string MarkAfter(const BidMark& mark, std::string_view serial) {
  if (mark.present && MarkCoversSerial(mark.serial, serial)) return mark.serial;
  return std::string(serial);
}

bool JournalMark(const Folder& program, const std::string& programPath, const BidMark& mark,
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
            owner, KeepOwnerText(programPath + mark.entry, owner, mark.keep.owner, mark.keep.group),
            false};
        return false;
      }
    }
    if (!CreateAppendFileIn(program, kMarkJournalName, kBidMarkMode, &journal->file, &error))
      return Failed(kMarkJournalName, ": ", error, failure);
    // Its entry is on disk before any message relies on it.
    if (!FlushFolder(program, &error)) {
      journal->file = FileDescriptor();
      int ignored = 0;
      RemoveEntry(program, kMarkJournalName, &ignored);
      return Failed(kMarkJournalName, ": ", error, failure);
    }
    journal->length = journal->before = 0;
  }
  const std::string record = RecordText(serial, message);
  journal->before = journal->length;
  if (!AppendFlushed(journal->file.fd, record, &error)) {
    // Nothing of a record is left behind it: a later one would vouch for it.
    Failure ignored;
    DropLastRecord(journal, &ignored);
    return Failed(kMarkJournalName, ": ", error, failure);
  }
  journal->length += static_cast<int64_t>(record.size());
  return true;
}

bool DropLastRecord(MarkJournal* journal, Failure* failure) {
  if (journal->file.fd < 0) return true;
  // A journal that may still end in that record takes no more: the run
  // ends, and PENMARK.BID takes what its messages did.
  int error = 0;
  if (!CutFlushed(journal->file.fd, journal->before, &error))
    return Failed(kMarkJournalName, ": ", error, failure);
  journal->length = journal->before;
  return true;
}

void MarkHandled(BidMark* mark, std::string_view serial) {
  mark->serial = MarkAfter(*mark, serial);
  mark->present = true;
  mark->pending = true;
  mark->handled.emplace(serial);
}

bool KeepJournalShort(const Folder& program, MarkJournal* journal, BidMark* mark,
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

bool FinishMarkJournal(const Folder& program, MarkJournal* journal, BidMark* mark,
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
