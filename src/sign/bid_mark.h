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
// The mark is replaced as a message is (replace.h), right after it, and is
// always left readable and writable by its owner.
#ifndef PENMARK_SIGN_BID_MARK_H_
#define PENMARK_SIGN_BID_MARK_H_

#include <string>
#include <string_view>

#include "platform/directory.h"
#include "platform/replace.h"
#include "sign/mail_files.h"

struct BidMark {
  bool present = false;  // PENMARK.BID exists
  std::string serial;
  std::string entry = kBidMarkName;  // the name it is found by
  int mode = -1;         // its permission bits, -1 while there is none
};

// Reads PENMARK.BID of |dir|. A missing file is no mark; false, with the
// reason, when it is there but cannot be read.
bool LoadBidMark(const Directory& dir, BidMark* mark, std::string* err);

// The mark counts a message with |serial| as handled.
bool MarkCovers(const BidMark& mark, std::string_view serial);
// The comparison itself: |stored| covers |serial|.
bool MarkCoversSerial(std::string_view stored, std::string_view serial);

// PENMARK.BID's new contents |serial|, written and flushed to disk in its
// temporary file, ready for CommitFileReplacePair.
bool StageBidMark(const Directory& dir, const BidMark& mark, std::string_view serial,
                  FileReplace* replace, std::string* err);
// What |mark| is once |replace|, staged by StageBidMark, is in place.
void MarkReplaced(BidMark* mark, const FileReplace& replace, std::string_view serial);

#endif  // PENMARK_SIGN_BID_MARK_H_
