#include "platform/change_watch.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/folder.h"
#include "platform/watched_file.h"
#include "temp_dir.h"

namespace {

// A watched folder with a file read from it, as the templates are.
struct Watched {
  TempDir dir;
  TempDir outside;  // another folder, not watched
  ChangeWatch w;
  Folder folder;
  WatchedFile file;
  bool watching = false;
  Watched() {
    WriteFile(dir.path + "AB1CD.SIG", "signature");
    EXPECT_TRUE(OpenFolder(dir.path, &folder));
    StartChangeWatch(&w);
    WatchFolder(&w, &folder);
    watching = folder.changes == &w;
  }
  void Read(const std::string& name) {
    FileDescriptor fd;
    int64_t size = 0;
    int error = 0;
    ASSERT_TRUE(OpenWatchedFile(folder, name, &file, &fd, &size, &error)) << error;
  }
  // Whether the file must be read again, as the next message asks.
  bool Again(const std::string& name) {
    TakeChanges(&w);
    bool again = false;
    int error = 0;
    EXPECT_TRUE(MustReadAgain(folder, name, &file, &again, &error)) << error;
    return again;
  }
  // Nothing was told of the file by the changes taken now: it is known
  // unchanged without a look.
  bool Trusted(const std::string& name) {
    TakeChanges(&w);
    return KnownUnchanged(folder, name, file);
  }
};

void Rewrite(const std::string& path, const std::string& bytes) {
  WriteFile(path + ".new", bytes);
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

TEST(ChangeWatch, EveryChangeOfAFileThatWasReadIsTold) {
  const struct {
    const char* what;
    const char* read;  // the name it is read by
    std::function<void(const std::string& dir, const std::string& outside)> change;
  } cases[] = {
      {"written in place", "AB1CD.SIG",
       [](const std::string& d, const std::string&) { WriteFile(d + "AB1CD.SIG", "new text"); }},
      {"replaced by rename", "AB1CD.SIG",
       [](const std::string& d, const std::string&) { Rewrite(d + "AB1CD.SIG", "new text"); }},
      {"deleted", "AB1CD.SIG",
       [](const std::string& d, const std::string&) { unlink((d + "AB1CD.SIG").c_str()); }},
      {"written through another name in a folder not watched", "AB1CD.SIG",
       [](const std::string& d, const std::string& o) {
         ASSERT_EQ(link((d + "AB1CD.SIG").c_str(), (o + "other").c_str()), 0);
         WriteFile(o + "other", "new text");
       }},
      {"a file that was not there comes", "AB1CD.HDR",
       [](const std::string& d, const std::string&) { WriteFile(d + "AB1CD.HDR", "header"); }},
      {"a symbolic link's file written", "LINKED.SIG",
       [](const std::string&, const std::string& o) { WriteFile(o + "target", "new text"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Watched t;
    if (!t.watching) GTEST_SKIP() << "the test folder's file system tells no changes";
    WriteFile(t.outside.path + "target", "old text");
    ASSERT_EQ(symlink((t.outside.path + "target").c_str(), (t.dir.path + "LINKED.SIG").c_str()), 0);
    t.Read(c.read);
    // Nothing happened: the next message needs no look.
    EXPECT_FALSE(t.Again(c.read));
    const bool linked = std::string(c.read) == "LINKED.SIG";
    EXPECT_EQ(t.Trusted(c.read), !linked) << "a symbolic link is looked at every time";
    c.change(t.dir.path, t.outside.path);
    EXPECT_FALSE(t.Trusted(c.read));
    EXPECT_TRUE(t.Again(c.read));
  }
}

// The longest queue of changes the system keeps for a watch.
int QueuedEventsKept() {
  const std::string text = ReadFile("/proc/sys/fs/inotify/max_queued_events");
  return text.empty() ? 16384 : std::stoi(text);
}

TEST(ChangeWatch, NothingIsTrustedBeforeChangesAreTakenOrOnceTheWatchIsBroken) {
  const struct {
    const char* what;
    std::function<void(ChangeWatch* w, const std::string& dir)> lose;
  } cases[] = {
      {"a watched folder goes",
       [](ChangeWatch* w, const std::string& dir) {
         TempDir sub(dir);
         Folder gone;
         ASSERT_TRUE(OpenFolder(sub.path, &gone));
         WatchFolder(w, &gone);
         ASSERT_EQ(rmdir(sub.path.c_str()), 0);
         CloseFolder(&gone);  // the folder goes with its last descriptor
       }},
      {"more changes than the system keeps",
       [](ChangeWatch*, const std::string& dir) {
         // Changes of two files by turns: the system merges none of them.
         const int kept = QueuedEventsKept();
         for (int i = 0; i <= kept / 2; ++i)
           for (const char* name : {"one", "two"}) WriteFile(dir + name, std::to_string(i));
       }},
  };
  // A queue far longer than the system's default would take too long to fill.
  if (QueuedEventsKept() > 1 << 20) GTEST_SKIP() << "the queue keeps " << QueuedEventsKept() << " changes";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Watched t;
    if (!t.watching) GTEST_SKIP() << "the test folder's file system tells no changes";
    t.Read("AB1CD.SIG");
    // Looked at in this generation: what happened since is not taken yet.
    EXPECT_FALSE(KnownUnchanged(t.folder, "AB1CD.SIG", t.file));
    EXPECT_TRUE(t.Trusted("AB1CD.SIG"));

    c.lose(&t.w, t.dir.path);
    TakeChanges(&t.w);
    EXPECT_TRUE(t.w.broken);
    EXPECT_FALSE(t.Trusted("AB1CD.SIG"));
    // Looked at as before: the file is still known as it is.
    bool again = true;
    int error = 0;
    ASSERT_TRUE(MustReadAgain(t.folder, "AB1CD.SIG", &t.file, &again, &error));
    EXPECT_FALSE(again);
    WriteFile(t.dir.path + "AB1CD.SIG", "new text");
    ASSERT_TRUE(MustReadAgain(t.folder, "AB1CD.SIG", &t.file, &again, &error));
    EXPECT_TRUE(again);
  }
}

}  // namespace
