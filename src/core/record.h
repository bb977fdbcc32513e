// One record of the host's message directory QUAYNET.DMS.
//
// The file is a plain sequence of 128-byte records, no header, no trailer;
// record k starts at byte 128 * k. Integers are little-endian, text is 8-bit
// and taken byte for byte. A text field of W bytes holds up to W - 1
// characters and NUL bytes to its end; its value is the bytes before its first
// NUL, and a field without any NUL has the empty value.
//
//   offset size field     contents
//   0x00    1   msgType   message type ('P' is private)
//   0x01    1   status    message status ('H' held, 'N' new, ...)
//   0x02    4   number    signed 32-bit message number
//   0x06    8   -         not read
//   0x0E    7   toCall    recipient's callsign
//   0x15    7   atBbs     BBS the message is addressed to
//   0x1C    7   fromCall  sender's callsign
//   0x23   61   subject   subject
//   0x60    1   flags     bit 0 excluded, bit 7 holds 7PLUS
//   0x61    7   -         not read
//   0x68   13   bid       BID: serial, '-', callsign
//   0x75   11   -         not read
#ifndef PENMARK_CORE_RECORD_H_
#define PENMARK_CORE_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kDirectoryRecordSize = 128;

struct DirectoryRecord {
  char msgType = 0;
  char status = 0;
  int32_t number = 0;
  char toCall[7] = {};
  char atBbs[7] = {};
  char fromCall[7] = {};
  char subject[61] = {};
  uint8_t flags = 0;
  char bid[13] = {};
};

namespace record_layout {
constexpr size_t kMsgType = 0x00, kStatus = 0x01, kNumber = 0x02, kToCall = 0x0E,
                 kAtBbs = 0x15, kFromCall = 0x1C, kSubject = 0x23, kFlags = 0x60,
                 kBid = 0x68, kTrailer = 0x75, kTrailerSize = 11;
static_assert(kStatus == kMsgType + 1 && kNumber == kStatus + 1 && kToCall == kNumber + 4 + 8);
static_assert(kAtBbs == kToCall + sizeof(DirectoryRecord::toCall));
static_assert(kFromCall == kAtBbs + sizeof(DirectoryRecord::atBbs));
static_assert(kSubject == kFromCall + sizeof(DirectoryRecord::fromCall));
static_assert(kFlags == kSubject + sizeof(DirectoryRecord::subject));
static_assert(kBid == kFlags + 1 + 7);
static_assert(kTrailer == kBid + sizeof(DirectoryRecord::bid));
static_assert(kTrailer + kTrailerSize == kDirectoryRecordSize);
}  // namespace record_layout

constexpr uint8_t kFlagExcludedMask = 0x01;
constexpr uint8_t kFlag7PlusMask = 0x80;

// Fills |rec| from the 128 bytes of one record.
void DecodeDirectoryRecord(const unsigned char* raw, DirectoryRecord* rec);
// The 128 bytes of |rec|, the bytes that are not read left 0 (for tests and
// the tools that build station directories).
void EncodeDirectoryRecord(const DirectoryRecord& rec, unsigned char* raw);

// The position of the first |c| in the |size| bytes at |p|, or |size|. The
// fields are a few bytes long: a plain loop the compiler sees through.
inline size_t FindInField(const char* p, size_t size, char c) {
  size_t i = 0;
  while (i < size && p[i] != c) ++i;
  return i;
}

// The bytes before the first NUL; empty when the field holds no NUL. The
// view is of the record's own bytes.
inline std::string_view FieldText(const char* field, size_t size) {
  const size_t nul = FindInField(field, size, 0);
  return nul == size ? std::string_view() : std::string_view(field, nul);
}
template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
  return FieldText(field, N);
}

// The bytes of the BID before its first '-'; empty without a '-'.
inline std::string_view BidSerial(const DirectoryRecord& rec) {
  const size_t dash = FindInField(rec.bid, sizeof rec.bid, '-');
  return dash == sizeof rec.bid ? std::string_view() : std::string_view(rec.bid, dash);
}
// The bytes after the first '-' and before the first NUL (all before the
// first NUL without a '-'); empty without a NUL or when the NUL comes first.
inline std::string_view BidCall(const DirectoryRecord& rec) {
  const size_t nul = FindInField(rec.bid, sizeof rec.bid, 0);
  if (nul == sizeof rec.bid) return std::string_view();
  const size_t dash = FindInField(rec.bid, sizeof rec.bid, '-');
  if (dash == sizeof rec.bid) return std::string_view(rec.bid, nul);
  if (nul < dash) return std::string_view();
  return std::string_view(rec.bid + dash + 1, nul - dash - 1);
}

inline bool FlagExcluded(const DirectoryRecord& rec) { return rec.flags & kFlagExcludedMask; }
inline bool Flag7Plus(const DirectoryRecord& rec) { return rec.flags & kFlag7PlusMask; }
// An acknowledgement: its subject begins with "ACK:". Never signed.
inline bool IsAckMessage(const DirectoryRecord& rec) {
  return rec.subject[0] == 'A' && rec.subject[1] == 'C' && rec.subject[2] == 'K' && rec.subject[3] == ':';
}

// Stores |text| into a text field, cut to size - 1 bytes, NUL-padded (for tests and tools).
void SetField(char* field, size_t size, const std::string& text);
template <size_t N>
void SetField(char (&field)[N], const std::string& text) {
  SetField(field, N, text);
}

#endif  // PENMARK_CORE_RECORD_H_
