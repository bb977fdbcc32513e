/*
 * Writes files of known content and reads them back record by record, checking the count and the
 * bytes. One test covers the lengths around record boundaries, the other a file that needs several
 * refills.
 */
#include "platform/record_reader.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/syscalls.h"
#include "temp_dir.h"

namespace {

TEST(RecordReader, OnlyWholeRecordsAtAnyLength) {
  // Every length from 0 to three records and a bit: floor(length / 16)
  // records, each with its own bytes, never a fragment.
  TempDir dir;
  std::string all;
  // 53 bytes of a 26-letter cycle: the 16-byte records start with A, Q and G, so a misplaced one
  // shows.
  for (int i = 0; i < 3 * 16 + 5; ++i) all.push_back(static_cast<char>('A' + i % 26));
  for (size_t len = 0; len <= all.size(); ++len) {
    WriteFile(dir.path + "r.dat", all.substr(0, len));
    RecordReader r;
    int error = 0;
    ASSERT_TRUE(OpenRecordReader(dir.path + "r.dat", 16, &r, &error)) << error;
    unsigned char rec[16];
    size_t count = 0;
    while (ReadRecord(&r, rec)) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), 16), all.substr(count * 16, 16));
      ++count;
    }
    EXPECT_EQ(count, len / 16) << "length " << len;
    EXPECT_FALSE(ReadRecord(&r, rec));
  }
}

TEST(RecordReader, ManyRecordsAcrossBuffers) {
  TempDir dir;
  const size_t n = 2000;  // well past one 64 KB buffer of 128-byte records
  std::string all(n * 128, '\0');
  // The prime 251 does not divide the buffer's 513 records: record 513 carries 11, not the 0 of
  // record 0, so a repeated buffer would show.
  for (size_t i = 0; i < n; ++i) all[i * 128] = static_cast<char>(i % 251);
  WriteFile(dir.path + "big.dat", all + "tail");
  RecordReader r;
  int error = 0;
  ASSERT_TRUE(OpenRecordReader(dir.path + "big.dat", 128, &r, &error));
  unsigned char rec[128];
  size_t count = 0;
  while (ReadRecord(&r, rec)) {
    ASSERT_EQ(rec[0], static_cast<unsigned char>(count % 251));
    ++count;
  }
  EXPECT_EQ(count, n);
}

}  // namespace
