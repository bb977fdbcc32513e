/*
 * Converts between the 128 raw bytes of a directory record and the struct, field by field at the
 * offsets of record_layout, so neither struct padding nor the machine's byte order reaches the
 * record. Text fields are copied whole in both directions, and finding where a text ends is left
 * to its readers.
 */
#include "core/record.h"

#include <cstring>

using namespace record_layout;

void DecodeDirectoryRecord(const unsigned char* raw, DirectoryRecord* rec) {
  rec->msgType = static_cast<char>(raw[kMsgType]);
  rec->status = static_cast<char>(raw[kStatus]);
  // Each byte is widened to unsigned before its shift, so a high top byte cannot run into the sign
  // bit of an int.
  uint32_t n = static_cast<uint32_t>(raw[kNumber]) | static_cast<uint32_t>(raw[kNumber + 1]) << 8 |
               static_cast<uint32_t>(raw[kNumber + 2]) << 16 |
               static_cast<uint32_t>(raw[kNumber + 3]) << 24;
  rec->number = static_cast<int32_t>(n);
  std::memcpy(rec->toCall, raw + kToCall, sizeof rec->toCall);
  std::memcpy(rec->atBbs, raw + kAtBbs, sizeof rec->atBbs);
  std::memcpy(rec->fromCall, raw + kFromCall, sizeof rec->fromCall);
  std::memcpy(rec->subject, raw + kSubject, sizeof rec->subject);
  rec->flags = raw[kFlags];
  std::memcpy(rec->bid, raw + kBid, sizeof rec->bid);
}

void EncodeDirectoryRecord(const DirectoryRecord& rec, unsigned char* raw) {
  std::memset(raw, 0, kDirectoryRecordSize);
  raw[kMsgType] = static_cast<unsigned char>(rec.msgType);
  raw[kStatus] = static_cast<unsigned char>(rec.status);
  uint32_t n = static_cast<uint32_t>(rec.number);
  for (int i = 0; i < 4; ++i) raw[kNumber + i] = static_cast<unsigned char>(n >> (8 * i));
  std::memcpy(raw + kToCall, rec.toCall, sizeof rec.toCall);
  std::memcpy(raw + kAtBbs, rec.atBbs, sizeof rec.atBbs);
  std::memcpy(raw + kFromCall, rec.fromCall, sizeof rec.fromCall);
  std::memcpy(raw + kSubject, rec.subject, sizeof rec.subject);
  raw[kFlags] = rec.flags;
  std::memcpy(raw + kBid, rec.bid, sizeof rec.bid);
}

void SetField(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  // The cut leaves the last NUL of the memset in place: seven letters in a 7-byte field keep six.
  // A size of 0 would wrap around in size - 1.
  std::memcpy(field, text.data(), text.size() < size - 1 ? text.size() : size - 1);
}
