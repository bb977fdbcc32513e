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

// A host that moves records in place ahead of the one last handed out,
// keeping the file's size (one record deleted, one appended): the records
// the reader held from before are read again, so none still in the file is
// passed over.
TEST(RecordReader, RecordsMovedAheadOfTheLastOneHandedOutAreReadAgain) {
  TempDir dir;
  const std::string path = dir.path + "moved.dat";
  const auto records = [](const std::vector<int>& numbers) {
    std::string bytes;
    for (int n : numbers) {
      std::string record(128, ' ');
      const std::string label = std::to_string(n);
      record.replace(0, label.size(), label);
      bytes += record;
    }
    return bytes;
  };
  std::vector<int> numbers;
  for (int i = 0; i < 2000; ++i) numbers.push_back(i);
  WriteFile(path, records(numbers));
  RecordReader r;
  int error = 0;
  ASSERT_TRUE(OpenRecordReader(path, 128, &r, &error));
  unsigned char rec[128];
  ASSERT_TRUE(ReadRecord(&r, rec));  // record 0; the buffer holds many after it
  // Record 10 deleted, the rest shifted down in place, one appended.
  numbers.erase(numbers.begin() + 10);
  numbers.push_back(2000);
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string moved = records(numbers);
  ASSERT_EQ(pwrite(fd, moved.data(), moved.size(), 0), static_cast<ssize_t>(moved.size()));
  // A time of its own, so that the change shows whatever the clock's grain.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(futimens(fd, times), 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  close(fd);
  EXPECT_FALSE(MovedInPlace(&r, StampOf(st))) << "the record handed out still stands";
  std::vector<int> read = {0};
  while (ReadRecord(&r, rec)) read.push_back(std::stoi(std::string(reinterpret_cast<char*>(rec), 128)));
  EXPECT_EQ(read, numbers);
}

}  // namespace
