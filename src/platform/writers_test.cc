#include "platform/writers.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/identity.h"
#include "temp_dir.h"

namespace {

// A child process that runs |setUp| and then holds what it opened until the
// object goes.
struct Holder {
  pid_t pid = -1;    // the child, once it holds what it opened
  pid_t child = -1;
  int release = -1;  // closed to let the child end
  explicit Holder(const std::function<void()>& setUp) {
    int ready[2], done[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    if (pipe2(done, O_CLOEXEC) != 0) {
      close(ready[0]);
      close(ready[1]);
      return;
    }
    child = fork();
    if (child == 0) {
      close(ready[0]);
      close(done[1]);
      setUp();
      char c = 0;
      if (write(ready[1], &c, 1) != 1) _exit(1);
      while (read(done[0], &c, 1) != 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(done[0]);
    release = done[1];
    char c;
    if (child > 0 && read(ready[0], &c, 1) == 1) pid = child;
    close(ready[0]);
  }
  ~Holder() {
    if (release >= 0) close(release);
    if (child > 0) waitpid(child, nullptr, 0);
  }
};

TEST(Writers, AnotherProcessThatHoldsTheFileOpenForWritingIsFound) {
  TempDir dir;
  const std::string path = dir.path + "00000001.MES";
  WriteFile(path, "Message 1.\r\n");
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const struct {
    const char* name;
    int flags;  // -1: the child opens nothing
    bool found;
  } cases[] = {
      {"write only", O_WRONLY | O_APPEND, true},
      {"read and write", O_RDWR, true},
      {"read only", O_RDONLY, false},
      {"a path only", O_PATH, false},
      {"nothing open", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Holder child([&] {
      if (c.flags >= 0 && open(path.c_str(), c.flags) < 0) _exit(1);
    });
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(HeldOpenForWriting(fd), c.found);
  }
  // Once it has let go, and for this process's own descriptors: nobody.
  EXPECT_FALSE(HeldOpenForWriting(fd));
  const int own = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_FALSE(HeldOpenForWriting(fd));
  close(own);
  // Another file is not this one.
  WriteFile(dir.path + "00000002.MES", "Message 2.\r\n");
  Holder other([&] { open((dir.path + "00000002.MES").c_str(), O_WRONLY); });
  EXPECT_FALSE(HeldOpenForWriting(fd));
  close(fd);
}

// A process is looked at only when its user may write the file: its owner,
// a member of its group when the group may write it, anyone when others may.
// A process that opened the file while it was root and then became a user
// who may not write it is passed over.
TEST(Writers, OnlyTheProcessesOfUsersWhoMayWriteTheFileAreLookedAt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to start processes of other users";
  TempDir dir;
  const std::string path = dir.path + "00000001.MES";
  WriteFile(path, "Message 1.\r\n");
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const struct {
    const char* name;
    mode_t mode;
    uid_t uid;
    gid_t group;  // the child's one group
    bool found;
  } cases[] = {
      {"the owner", 0644, 65534, 4242, true},
      {"another user", 0644, 4242, 4242, false},
      {"a member of the file's group, which may write", 0664, 4242, 65534, true},
      {"a member of the file's group, which may not", 0644, 4242, 65534, false},
      {"another user, where others may write", 0646, 4242, 4242, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    Holder child([&] {
      if (open(path.c_str(), O_WRONLY) < 0) _exit(1);
      const gid_t groups[] = {c.group};
      if (setgroups(1, groups) != 0 || setresgid(4242, 4242, 4242) != 0 ||
          setresuid(c.uid, c.uid, c.uid) != 0)
        _exit(1);
      prctl(PR_SET_DUMPABLE, 1);  // so that /proc shows it as its user's
    });
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(HeldOpenForWriting(fd), c.found);
  }
  close(fd);
}

TEST(Writers, AWatchTellsOfAProcessThatOpensTheFile) {
  TempDir dir;
  const std::string path = dir.path + "00000001.MES";
  WriteFile(path, "Message 1.\r\n");
  WriteFile(dir.path + "00000002.MES", "Message 2.\r\n");
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int other = open((dir.path + "00000002.MES").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  WatchForOpeners(fd);
  EXPECT_FALSE(OpenedSinceWatched(fd)) << "nobody opened it";
  WatchForOpeners(fd);
  { Holder child([&] { open(path.c_str(), O_RDONLY); }); }
  EXPECT_TRUE(OpenedSinceWatched(fd)) << "a process opened it";
  EXPECT_TRUE(OpenedSinceWatched(fd)) << "not watched any more";
  WatchForOpeners(other);
  EXPECT_TRUE(OpenedSinceWatched(fd)) << "another file was watched";
  close(other);
  close(fd);
}

TEST(Writers, OtherUsersMayWriteAFileOfAnotherOwnerOrOneThatOthersOrAGroupOfOthersMayWrite) {
  const struct {
    const char* name;
    bool ownFile;
    unsigned permissions;
    bool ownGroup;
    bool others;
  } cases[] = {
      {"the user's, 0644", true, 0644, true, false},
      {"the user's, 0600", true, 0600, true, false},
      {"the user's, others may write", true, 0646, true, true},
      {"the user's, of another group that may write", true, 0664, false, true},
      {"the user's, of another group that may not", true, 0644, false, false},
      {"another user's", false, 0644, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileFacts f;
    f.owner = c.ownFile ? WorkingUser() : WorkingUser() + 1;
    f.group = c.ownGroup ? WorkingGroup() : WorkingGroup() + 4242;
    f.permissions = c.permissions;
    EXPECT_EQ(OtherUsersMayWrite(f), c.others);
  }
}

}  // namespace
