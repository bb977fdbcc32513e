#include "platform/syscalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "station.h"
#include "temp_dir.h"

namespace {

// Whatever the hint says, the whole file (or its first |max| bytes) comes
// back: a file that grew or shrank since it was looked at is read as it is.
TEST(ReadFileBounded, TheFileAsItIsWhateverTheHint) {
  TempDir dir;
  const struct {
    size_t size, max, hint;
  } cases[] = {
      {2016, 1 << 20, 2016},        // the hint is right: one read
      {3000, 1 << 20, 2016},        // grew since
      {1000, 1 << 20, 2016},        // shrank since
      {0, 1 << 20, 0},              // empty, no hint
      {200000, 1 << 20, 0},         // several steps
      {200000, 1 << 20, 100},       // far beyond the hint
      {5000, 3000, 5000},           // cut at |max|
      {70000, 1 << 20, 70000},      // a hint beyond one step
  };
  for (const auto& c : cases) {
    std::string bytes(c.size, '\0');
    for (size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    const std::string path = dir.path + "f";
    WriteFile(path, bytes);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string out = "left over";
    int error = 0;
    EXPECT_TRUE(ReadFileBounded(fd, c.max, &out, &error, c.hint)) << c.size;
    EXPECT_EQ(out, bytes.substr(0, c.max)) << c.size << " " << c.hint;
    close(fd);
  }
}

}  // namespace
