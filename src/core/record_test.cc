/*
 * Checks the record decoder and encoder, the text and BID readers and the flag bits against bytes
 * written out by hand. The decoding test uses literal offsets instead of the layout constants, so
 * a constant that drifts from the format shows up as a failure. The BID cases are tables of whole
 * 13-byte fields, stored through WithBid.
 */
#include "core/record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The rest of the record keeps its zero defaults. n may be at most 13, the size of the field.
DirectoryRecord WithBid(const char* bytes, size_t n) {
  DirectoryRecord rec;
  std::memcpy(rec.bid, bytes, n);
  return rec;
}

TEST(DirectoryRecord, DecodesEveryFieldAtItsOffset) {
  unsigned char raw[kDirectoryRecordSize];
  // The filler runs from 0xA0 to 0xBF and holds no NUL, so a reader that misses a field's end
  // picks up visible bytes instead of stopping at a lucky zero.
  for (size_t i = 0; i < sizeof raw; ++i) raw[i] = static_cast<unsigned char>(0xA0 + i % 32);
  raw[0x00] = 'P';
  raw[0x01] = 'N';
  // 0x89ABCDEF little-endian: does not fit in 16 bits and is negative.
  raw[0x02] = 0xEF; raw[0x03] = 0xCD; raw[0x04] = 0xAB; raw[0x05] = 0x89;
  std::memcpy(raw + 0x0E, "TO1\0\0\0\0", 7);
  std::memcpy(raw + 0x15, "BBS\0\0\0\0", 7);
  std::memcpy(raw + 0x1C, "CALL\0\0\0", 7);
  // Only 8 of the 61 bytes are set; the filler after the NUL must not appear in the text.
  std::memcpy(raw + 0x23, "Subject\0", 8);
  raw[0x60] = 0x81;
  std::memcpy(raw + 0x68, "12345-CALL\0\0\0", 13);
  DirectoryRecord rec;
  DecodeDirectoryRecord(raw, &rec);
  EXPECT_EQ(rec.msgType, 'P');
  EXPECT_EQ(rec.status, 'N');
  EXPECT_EQ(static_cast<uint32_t>(rec.number), 0x89ABCDEFu);
  EXPECT_EQ(FieldText(rec.toCall), "TO1");
  EXPECT_EQ(FieldText(rec.atBbs), "BBS");
  EXPECT_EQ(FieldText(rec.fromCall), "CALL");
  EXPECT_EQ(FieldText(rec.subject), "Subject");
  EXPECT_TRUE(FlagExcluded(rec));
  EXPECT_TRUE(Flag7Plus(rec));
  EXPECT_EQ(BidSerial(rec), "12345");
  EXPECT_EQ(BidCall(rec), "CALL");

  unsigned char again[kDirectoryRecordSize];
  EncodeDirectoryRecord(rec, again);
  DirectoryRecord back;
  DecodeDirectoryRecord(again, &back);
  // The four text fields are neighbouring char arrays without padding, so one comparison of 82
  // bytes covers toCall through subject.
  EXPECT_EQ(0, std::memcmp(&rec.toCall, &back.toCall, 7 * 3 + 61));
  EXPECT_EQ(back.number, rec.number);
}

TEST(DirectoryRecord, FieldTextStopsAtTheFirstNul) {
  DirectoryRecord rec;
  std::memcpy(rec.fromCall, "CALL\0\0\0", 7);
  EXPECT_EQ(FieldText(rec.fromCall), "CALL");
  std::memcpy(rec.fromCall, "\0ABCDEF", 7);
  EXPECT_EQ(FieldText(rec.fromCall), "");
  std::memset(rec.subject, 'x', sizeof rec.subject);  // no NUL at all
  EXPECT_EQ(FieldText(rec.subject), "");
  std::memcpy(rec.toCall, " ab \0zz", 7);  // nothing trimmed or folded
  EXPECT_EQ(FieldText(rec.toCall), " ab ");
}

TEST(DirectoryRecord, BidDerivations) {
  using namespace std::string_literals;
  // The fields are built with the s suffix because a plain literal turned into a string would end
  // at its first NUL.
  struct Case {
    std::string bytes;  // the 13 bytes of the field
    std::string serial;
    std::string call;
  } cases[] = {
      {"12345-CALL\0\0\0"s, "12345", "CALL"},
      {"CALL\0\0\0\0\0\0\0\0\0"s, "", "CALL"},
      {"-CALL\0\0\0\0\0\0\0\0"s, "", "CALL"},
      {"12345-\0\0\0\0\0\0\0"s, "12345", ""},
      {std::string(13, '\0'), "", ""},
      // No NUL anywhere: no callsign part, the serial still stands before '-'.
      {"123-ABCDEFGHI"s, "123", ""},
      {"ABCDEFGHIJKLM"s, "", ""},
      // Positions run over the whole field, NULs included.
      {"AB\0-CD\0\0\0\0\0\0\0"s, "AB\0"s, ""},
      {"12\0\0-X\0\0\0\0\0\0\0"s, "12\0\0"s, ""},
  };
  for (const Case& c : cases) {
    // A miscounted literal ends the test here, before WithBid copies it into the field.
    ASSERT_EQ(c.bytes.size(), 13u);
    DirectoryRecord rec = WithBid(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(BidSerial(rec), c.serial) << c.bytes;
    EXPECT_EQ(BidCall(rec), c.call) << c.bytes;
  }
}

TEST(DirectoryRecord, FlagBits) {
  DirectoryRecord rec;
  // 0x7E sets every bit except 0 and 7, so a mask that is off by one bit fails.
  rec.flags = 0x7E;
  EXPECT_FALSE(FlagExcluded(rec));
  EXPECT_FALSE(Flag7Plus(rec));
  rec.flags = 0x01;
  EXPECT_TRUE(FlagExcluded(rec));
  EXPECT_FALSE(Flag7Plus(rec));
  rec.flags = 0x80;
  EXPECT_FALSE(FlagExcluded(rec));
  EXPECT_TRUE(Flag7Plus(rec));
}

}  // namespace
