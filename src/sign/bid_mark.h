// The BID mark, PENMARK.BID in the program's directory: the BID serial of
// the last message a call handled, so that no message is signed twice.
//
// The file holds the serial's bare bytes: 0 to 12 bytes, no line end,
// nothing else. Reading takes its first line, up to the first CR or Ctrl-Z
// or the end, of at most 13 bytes. A message counts as handled when the
// stored mark is greater than or equal to its serial compared byte-wise (the
// first differing byte decides by its value; a text that begins the other is
// the smaller), so serials compare as text, not as numbers ("99" is above
// "100"). Without the file no message is handled yet. A new PENMARK.BID is
// written to PENMARK.BI$, flushed and renamed over it (replace.h).
//
// While a run signs, the marks go to its journal, PENMARK.JNL beside it:
// before a message's new text is renamed into place, a record that names it
// is added to the journal and flushed to disk:
//
//   <serial> CR LF "PENMARK.$$$ " <device> " " <inode> " " <size> " "
//       <checksum> " " <name> CR LF
//
// (the message's serial; device, inode and size of the message's temporary
// file in decimal, the checksum of its bytes (ChecksumOf) in 16 hexadecimal
// digits, and the message file's name as found in the mail directory; a
// journal of the build before has no checksum). A record whose message was
// not renamed is cut off again before anything else is added, so every
// record but the last has its message in place. PENMARK.BID is written from
// the journal at the end of the run, and whenever the journal has grown
// past 64 KiB (then emptied); the journal is removed once PENMARK.BID holds
// all it says. A run that finds a journal when it starts (the run before
// was killed) takes the highest serial of its records, the last one's only
// when its message is in place: the message file is the file the record
// names (the same device and inode; its size may have grown, as the host
// may add to a signed message), or another file that begins with exactly
// the text it names (the same size of bytes with the same checksum: the
// host saved it anew). PENMARK.BID takes it when it is above the mark there,
// and the journal goes. So a message and its mark are one step, at the cost
// of one flushed append for each message. A journal that is no regular
// file, or whose records are not what a run writes (a serial, a message
// file's name, the serial QUAYNET.DMS gives that message), is none of the
// program's: the run stops before it changes anything.
//
// A mark for a call that replaces no message file (a message that is not
// there, one passed over) is kept in memory and written with the next
// record or at the end of the run.
#ifndef PENMARK_SIGN_BID_MARK_H_
#define PENMARK_SIGN_BID_MARK_H_

#include <string>
#include <string_view>
#include <unordered_set>

#include "core/failure.h"
#include "platform/folder.h"
#include "platform/replace.h"
#include "sign/mail_files.h"

struct BidMark {
  bool present = false;  // a mark is known: PENMARK.BID exists, or one is pending
  std::string serial;    // the highest serial handled
  std::string entry = kBidMarkName;  // the name it is found by
  FileKeep keep;         // what a replaced PENMARK.BID keeps of the one before
  bool pending = false;  // |serial| is not in PENMARK.BID yet
  // The serials this run handled, and the mark it began with: once the
  // scan of QUAYNET.DMS began again (the host changed it in place), a
  // message counts as handled only by those, never by a mark that the run
  // moved past records it may not have seen.
  std::unordered_set<std::string> handled;
  bool rescanning = false;
  bool startPresent = false;
  std::string startSerial;
};

// Reads PENMARK.BID of |dir|. A missing file is no mark; false, with the
// reason, when it is there but cannot be read.
bool LoadBidMark(const Folder& dir, BidMark* mark, Failure* failure);

// The journal of this run's marks, open once the run added a record.
struct MarkJournal {
  FileDescriptor file;
  int64_t length = 0;  // whole records
  int64_t before = 0;  // the length before the last record
};

// Settles PENMARK.JNL of |program| as above, the messages of its records
// looked for in |mail| and in QUAYNET.DMS of |program|, against |mark| as
// read from PENMARK.BID (which then holds what PENMARK.BID holds). In
// directories that only pretend, only |mark| changes. False, with the
// reason, when a file cannot be read or changed, or the journal is none of
// the program's.
bool SettleMarkJournal(const Folder& program, const Folder& mail, BidMark* mark,
                       Failure* failure);

// The mark counts a message with |serial| as handled.
bool MarkCovers(const BidMark& mark, std::string_view serial);
// The mark as the scan begins: kept for a scan that begins again.
void BeginScanWithMark(BidMark* mark);
// The scan begins again: from now on the mark counts as handled only what
// the run began with and what it handled itself.
void RescanWithMark(BidMark* mark);
// The mark once a message with |serial| is handled: the higher of the two.
std::string MarkAfter(const BidMark& mark, std::string_view serial);
// The comparison itself: |stored| covers |serial|.
bool MarkCoversSerial(std::string_view stored, std::string_view serial);

// The message's new text that a record names: its temporary file
// (WrittenStamp) and the message file's name.
struct MarkedMessage {
  FileStamp temporary;
  uint64_t checksum = 0;  // of its bytes (ChecksumOf)
  std::string entry;
};

// Adds the record of |serial| and |message| to the journal of |program|
// (the folder |programPath|) and flushes it to disk, before the message is
// renamed. The first record makes the journal and flushes its entry, once
// |mark|'s PENMARK.BID is known to be one this process can replace. In
// directories that only pretend, nothing is written. False, with the
// reason, when that fails (nothing of the record is left then, or the run
// ends).
bool JournalMark(const Folder& program, const std::string& programPath, const BidMark& mark,
                 MarkJournal* journal, std::string_view serial, const MarkedMessage& message,
                 Failure* failure);
// The message of the last record was not renamed: the record is cut off.
bool DropLastRecord(MarkJournal* journal, Failure* failure);
// A call handled the message with |serial|: the mark holds it from now on
// (when it is above it), and PENMARK.BID takes it later.
void MarkHandled(BidMark* mark, std::string_view serial);
// Once the journal has grown past its bound: PENMARK.BID takes the mark and
// the journal is emptied.
bool KeepJournalShort(const Folder& program, MarkJournal* journal, BidMark* mark,
                      Failure* failure);
// At the end of a run: PENMARK.BID takes a pending mark, and then the
// journal goes (it stays when PENMARK.BID could not be written). False,
// with the reason, when PENMARK.BID could not be written.
bool FinishMarkJournal(const Folder& program, MarkJournal* journal, BidMark* mark,
                       Failure* failure);

#endif  // PENMARK_SIGN_BID_MARK_H_
