#include "core/record.h"

#include <cstring>

using namespace record_layout;

void DecodeDirectoryRecord(const unsigned char* raw, DirectoryRecord* rec) {
  rec->msgType = static_cast<char>(raw[kMsgType]);
  rec->status = static_cast<char>(raw[kStatus]);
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

std::string_view FieldText(const char* field, size_t size) {
  const void* nul = std::memchr(field, 0, size);
  if (!nul) return std::string_view();
  return std::string_view(field, static_cast<size_t>(static_cast<const char*>(nul) - field));
}

std::string_view BidSerial(const DirectoryRecord& rec) {
  const void* dash = std::memchr(rec.bid, '-', sizeof rec.bid);
  if (!dash) return std::string_view();
  return std::string_view(rec.bid, static_cast<size_t>(static_cast<const char*>(dash) - rec.bid));
}

std::string_view BidCall(const DirectoryRecord& rec) {
  const char* nul = static_cast<const char*>(std::memchr(rec.bid, 0, sizeof rec.bid));
  if (!nul) return std::string_view();
  const char* dash = static_cast<const char*>(std::memchr(rec.bid, '-', sizeof rec.bid));
  if (!dash) return std::string_view(rec.bid, static_cast<size_t>(nul - rec.bid));
  if (nul < dash) return std::string_view();
  return std::string_view(dash + 1, static_cast<size_t>(nul - dash - 1));
}

void SetField(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size() < size - 1 ? text.size() : size - 1);
}
