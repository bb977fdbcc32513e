// The BID mark, PENMARK.BID in the program's directory: the BID serial of
// the last message a call handled, so that no message is signed twice.
//
// The file holds the serial's bare bytes: 0 to 12 bytes, no line end,
// nothing else. Reading takes its first line, up to the first CR or Ctrl-Z
// or the end, of at most 13 bytes. A message counts as handled when the
// stored mark is greater than or equal to its serial compared byte-wise (the
// first differing byte decides by its value; a text that begins the other is
// the smaller), so serials compare as text, not as numbers ("99" is above
// "100"). Without the file no message is handled yet.
//
// The mark is replaced as a message is (replace.h). Its new contents are
// staged in PENMARK.BI$, and a mark that goes with a message's new text says
// which message file it belongs to, before the message is renamed:
//
//   <serial> CR LF "PENMARK.$$$ " <device> " " <inode> " " <size> " " <name> CR LF
//
// (device, inode and size of the message's temporary file, in decimal, and
// the message file's name as found in the mail directory). PENMARK.BI$ is
// renamed to PENMARK.BID right after the message, and cut to the serial at
// once: what follows the first line is only read from PENMARK.BI$. A run
// that finds PENMARK.BI$ when it starts completes it when that message file
// is the file it names (the run before was killed between the two renames),
// and removes it otherwise; so a message and its mark are one step.
//
// A mark for a call that replaces no message file (a message that is not
// there, one passed over) is kept in memory and written with the next
// replacement or at the end of the run.
#ifndef PENMARK_SIGN_BID_MARK_H_
#define PENMARK_SIGN_BID_MARK_H_

#include <string>
#include <string_view>

#include "core/failure.h"
#include "platform/directory.h"
#include "platform/replace.h"
#include "sign/mail_files.h"

struct BidMark {
  bool present = false;  // a mark is known: PENMARK.BID exists, or one is pending
  std::string serial;
  std::string entry = kBidMarkName;  // the name it is found by
  FileKeep keep;         // what a replaced PENMARK.BID keeps of the one before
  bool pending = false;  // |serial| is not in the file yet
};

// Reads PENMARK.BID of |dir|. A missing file is no mark; false, with the
// reason, when it is there but cannot be read.
bool LoadBidMark(const DirHandle& dir, BidMark* mark, Failure* failure);

// What a run finds of a mark staged by the run before it.
enum class StagedMark {
  kNone,       // there is none
  kCompleted,  // its message had been renamed: it is PENMARK.BID now
  kRemoved,    // its message had not been renamed, or it names none: removed
};
// Settles PENMARK.BI$ of |program| as above, its message looked for in
// |mail|; also cuts a PENMARK.BID that still holds what follows its first
// line. In directories that only pretend, nothing changes, and the serial a
// completion would give goes to |serial|. False, with the reason, when a
// file cannot be read or changed.
bool SettleStagedMark(const DirHandle& program, const DirHandle& mail, StagedMark* what,
                      std::string* serial, Failure* failure);

// The mark counts a message with |serial| as handled.
bool MarkCovers(const BidMark& mark, std::string_view serial);
// The comparison itself: |stored| covers |serial|.
bool MarkCoversSerial(std::string_view stored, std::string_view serial);

// The message's new text that a staged mark goes with: its temporary file
// (WrittenStamp) and the message file's name.
struct MarkedMessage {
  FileStamp temporary;
  std::string entry;
};

// PENMARK.BID's new contents |serial|, written and flushed to disk in
// PENMARK.BI$, ready for CommitFileReplacePair; with |message| when it goes
// with a message's new text. False, with the reason in |replace->error|.
bool StageBidMark(const DirHandle& dir, const BidMark& mark, std::string_view serial,
                  const MarkedMessage* message, FileReplace* replace);
// What |mark| is once |replace|, staged by StageBidMark, is in place.
void MarkReplaced(BidMark* mark, const FileReplace& replace, std::string_view serial);
// A call handled the message with |serial| and changed no file: the mark
// holds it from now on, and writes it later.
void MarkHandled(BidMark* mark, std::string_view serial);
// Writes a pending mark to PENMARK.BID.
bool WritePendingMark(const DirHandle& dir, BidMark* mark, Failure* failure);

#endif  // PENMARK_SIGN_BID_MARK_H_
