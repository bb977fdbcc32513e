/*
 * Checks the text writer against real descriptors and a string: which bytes arrive, and that a
 * lost write surfaces at the close at the latest.
 */
#include "platform/text_writer.h"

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

TEST(TextWriter, WritesCrLfAndReportsFailure) {
  TempDir dir;
  TextWriter w;
  const int fd = open((dir.path + "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  AdoptTextWriter(fd, &w);
  WriteTextLine(&w, "a");
  WriteText(&w, "b");
  EXPECT_TRUE(CloseTextWriter(&w));
  EXPECT_EQ(ReadFile(dir.path + "out.txt"), "a\r\nb");

  // Opening /dev/full works but writing to it fails with ENOSPC; the three bytes stay buffered
  // below the flush size, so only the close meets the error.
  TextWriter full;
  const int fullFd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fullFd, 0);
  AdoptTextWriter(fullFd, &full);
  WriteTextLine(&full, "x");
  EXPECT_FALSE(CloseTextWriter(&full));
  EXPECT_NE(full.error, 0);

  std::string memory;
  TextWriter m;
  MemoryTextWriter(&memory, &m);
  WriteTextLine(&m, "mem");
  EXPECT_EQ(memory, "mem\r\n");
}

TEST(TextWriter, NeverReportsSuccessWithoutADescriptor) {
  // A writer without one fails when it is closed, even with nothing flushed yet.
  TextWriter w;
  AdoptTextWriter(-1, &w);
  WriteText(&w, "text that would go nowhere");
  EXPECT_FALSE(CloseTextWriter(&w));
  // Never set up, this one has no text buffer either, which the close turns into EBADF.
  TextWriter never;
  EXPECT_FALSE(CloseTextWriter(&never));
}

}  // namespace
