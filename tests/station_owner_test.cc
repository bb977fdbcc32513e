// The station's files stay the station's. Root runs on another user's
// station as that user: everything it leaves belongs to the station's user,
// with the modes it had (set-user-ID and set-group-ID never carried) and its
// ACLs, and nothing that only root may read gets into the station. Another
// user who may write MAIL but does not own the messages changes nothing.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "sign/mail_files.h"
#include "station.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

bool Works(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The station and everything in it given to nobody.
void GiveToNobody(const Station& s) {
  lchown(s.root().c_str(), kNobody, kNogroup);
  for (const auto& e : std::filesystem::recursive_directory_iterator(s.root()))
    lchown(e.path().c_str(), kNobody, kNogroup);
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(StationOwner, RootWorksAsTheStationsUserAndKeepsOwnersModesAndAcls) {
  if (getuid() != 0) GTEST_SKIP() << "needs root";
  const bool acl = Works("setfacl --version");
  Station s;
  // What only root may read, where a template of the station points.
  TempDir secretDir;
  const std::string secret = secretDir.path + "secret";
  WriteFile(secret, "TOP SECRET, root only\r\n");
  chmod(secret.c_str(), 0600);
  ASSERT_EQ(symlink(secret.c_str(), (s.root() + "EF3GH.SIG").c_str()), 0);
  s.Put("AB1CD.SIG", DosLines({"73 de AB1CD"}));
  const mode_t modes[] = {0600, 0640, 04755};
  for (int n = 1; n <= 3; ++n) {
    s.records.push_back(MakeRecord(n, "AB1CD", std::to_string(100 + n) + "-AB1CD"));
    s.PutMessage(n, DosLines({"Message " + std::to_string(n) + "."}));
  }
  s.records.push_back(MakeRecord(4, "EF3GH", "104-EF3GH"));
  s.PutMessage(4, DosLines({"Message 4."}));
  s.WriteDirectory();
  InstallProgram(s);
  GiveToNobody(s);
  // (A change of owner clears set-user-ID: the modes are set after it.)
  for (int n = 1; n <= 3; ++n)
    ASSERT_EQ(chmod((s.mailDir() + MessageFileName(n)).c_str(), modes[n - 1]), 0);
  ASSERT_EQ(ModeOf(s.mailDir() + MessageFileName(3)), 04755u);
  const std::string two = s.mailDir() + MessageFileName(2);
  if (acl) {
    ASSERT_TRUE(Works("setfacl -m u:daemon:rw " + two));
  }
  mode_t before[5];
  for (int n = 1; n <= 4; ++n) before[n] = ModeOf(s.mailDir() + MessageFileName(n));

  const ProgramResult r = RunPenmark(s);
  // The run reads the template as nobody, who may not follow the link.
  EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
  EXPECT_NE(r.out.find("Signing message #4 using call EF3GH...* Error: EF3GH.SIG: Permission denied (as user nobody)"),
            std::string::npos)
      << r.out;
  for (int n = 1; n <= 3; ++n) {
    const std::string path = s.mailDir() + MessageFileName(n);
    EXPECT_EQ(s.GetMessage(n), DosLines({"Message " + std::to_string(n) + ".", "73 de AB1CD",
                                         "* PENMARK v 2.5"}));
    EXPECT_EQ(ModeOf(path), before[n] & ~06000) << n;
  }
  EXPECT_EQ(s.GetMessage(4), DosLines({"Message 4."}));
  if (acl) {
    EXPECT_GT(getxattr(two.c_str(), "system.posix_acl_access", nullptr, 0), 0);  // kept
    EXPECT_TRUE(Works("getfacl -p " + two + " | grep -q '^user:daemon:rw-'"));
  }
  // Every file of the station is the station's user's, and nothing of what
  // only root may read got into it.
  for (const auto& e : std::filesystem::recursive_directory_iterator(s.root())) {
    struct stat st;
    ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody) << e.path();
    EXPECT_EQ(st.st_gid, kNogroup) << e.path();
    if (S_ISREG(st.st_mode)) {
      EXPECT_EQ(ReadFile(e.path()).find("TOP SECRET"), std::string::npos) << e.path();
    }
  }
  EXPECT_TRUE(NoTemporaryFiles(s));
  if (!acl) GTEST_SKIP() << "setfacl is not installed: the ACL was not tried";
}

TEST(StationOwner, RootOnItsOwnStationGivesEachMessageBackToItsOwner) {
  if (getuid() != 0) GTEST_SKIP() << "needs root";
  Station s;
  const mode_t modes[] = {0640, 04755};
  for (int n = 1; n <= 2; ++n) {
    s.records.push_back(MakeRecord(n, "AB1CD", std::to_string(100 + n) + "-AB1CD"));
    s.PutMessage(n, DosLines({"Message " + std::to_string(n) + "."}));
    const std::string path = s.mailDir() + MessageFileName(n);
    ASSERT_EQ(chown(path.c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(chmod(path.c_str(), modes[n - 1]), 0);
  }
  s.WriteDirectory();
  const ProgramResult r = RunPenmark(s);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (int n = 1; n <= 2; ++n) {
    const std::string path = s.mailDir() + MessageFileName(n);
    EXPECT_EQ(s.GetMessage(n), DosLines({"Message " + std::to_string(n) + ".", "* PENMARK v 2.5"}));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody) << n;
    EXPECT_EQ(st.st_gid, kNogroup) << n;
    // Root may keep set-user-ID where nobody else can: it never does.
    EXPECT_EQ(st.st_mode & 07777, modes[n - 1] & ~06000) << n;
  }
}

TEST(StationOwner, AnotherUserWhoMayWriteMailChangesNothing) {
  if (getuid() != 0 || !Works("setpriv --reuid=1 --regid=1 --clear-groups true"))
    GTEST_SKIP() << "needs root and setpriv";
  Station s;
  for (int n = 1; n <= 2; ++n) {
    s.records.push_back(MakeRecord(n, "AB1CD", std::to_string(100 + n) + "-AB1CD"));
    s.PutMessage(n, DosLines({"Message " + std::to_string(n) + "."}));
  }
  s.WriteDirectory();
  s.Put("PENMARK.BID", "100");
  s.Put("PENMARK.LCK", "");
  InstallProgram(s);
  GiveToNobody(s);
  // The directories are open to everyone; the files are nobody's.
  chmod(s.root().c_str(), 0777);
  chmod(s.mailDir().c_str(), 0777);
  RunOptions asDaemon;
  asDaemon.wrapper = {"setpriv", "--reuid=1", "--regid=1", "--clear-groups"};
  const auto listing = Listing(s.root());
  for (int run = 0; run < 2; ++run) {
    const ProgramResult r = RunPenmark(s, asDaemon);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "Signing message #1 using call AB1CD..* Error: " + s.mailDir() +
                         "00000001.MES belongs to nobody; run PENMARK as nobody\n"
                         "\nNo messages signed.\n");
    EXPECT_EQ(Listing(s.root()), listing);
  }
  // The check says so beforehand.
  RunOptions check = asDaemon;
  check.args = {"--check"};
  const ProgramResult c = RunPenmark(s, check);
  EXPECT_EQ(c.exitCode, 1);
  EXPECT_NE(c.out.find("MAIL/00000001.MES: error: belongs to nobody; run PENMARK as nobody"),
            std::string::npos)
      << c.out;
  // Root, or the owner, signs them, and they stay nobody's.
  const ProgramResult root = RunPenmark(s);
  EXPECT_EQ(root.exitCode, 0) << root.err;
  struct stat st;
  ASSERT_EQ(stat((s.mailDir() + "00000001.MES").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(s.GetMessage(2), DosLines({"Message 2.", "* PENMARK v 2.5"}));
}

// The files and links under |dir| in which the user |uid| reads |text|,
// but the file |except| (by its inode: a name of it that the user made) and
// the program's link.
std::string FilesReadHolding(uid_t uid, const std::string& dir, ino_t except,
                             const std::string& text) {
  std::string names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat st;
    if (lstat(e.path().c_str(), &st) != 0 || S_ISDIR(st.st_mode) || st.st_ino == except ||
        e.path().filename() == "penmark")
      continue;
    names += " '" + e.path().string() + "'";
  }
  const std::string id = std::to_string(uid);
  const std::string command = "setpriv --reuid=" + id + " --regid=" + id +
                              " --clear-groups grep -l -F -e '" + text + "' --" + names +
                              " 2>/dev/null";
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    pclose(f);
  }
  return out;
}

// The station is root's, so a run started by root stays root; MAIL/ and the
// messages are the host's user's, who puts a link to a file of root's (0644,
// in a directory that only root may enter) at a message's name. The run
// never reads it: the message is "not a regular file", reported and passed;
// nothing of root's file reaches the station or a dry run's output. The same
// in a station of root's that its group may write, where nobody made a
// link: its other files and the program's link work as ever.
TEST(StationOwner, ALinkOfTheHostsUserInMailNeverGetsRootsFileToIt) {
  if (getuid() != 0 || !Works("setpriv --reuid=65534 --regid=65534 --clear-groups true"))
    GTEST_SKIP() << "needs root and setpriv";
  const char* const symbolic =
      "not a regular file: a symbolic link, in a directory that other users may write";
  const struct {
    const char* what;
    bool hard;
    bool groupWritable;  // the station and MAIL/ root's and 0775, else MAIL/ nobody's
    const char* reason;
  } cases[] = {
      {"a symbolic link", false, false, symbolic},
      {"a hard link", true, false,
       "not a regular file: a hard link to a file that is not the directory owner's, in a "
       "directory that other users may write"},
      {"a symbolic link in a group-writable station", false, true, symbolic},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir rootsDir;  // 0700, root's
    const std::string secret = rootsDir.path + "secret";
    WriteFile(secret, DosLines({"TOP SECRET of root"}));
    ASSERT_EQ(chmod(secret.c_str(), 0644), 0);
    struct stat secretStat;
    ASSERT_EQ(stat(secret.c_str(), &secretStat), 0);

    Station s;
    for (int n = 1; n <= 2; ++n) s.records.push_back(MakeRecord(n, "AB1CD", std::to_string(n) + "-AB1CD"));
    s.WriteDirectory();
    s.PutMessage(2, DosLines({"Message 2."}));
    const std::string one = s.mailDir() + MessageFileName(1);
    ASSERT_EQ(c.hard ? link(secret.c_str(), one.c_str()) : symlink(secret.c_str(), one.c_str()), 0);
    InstallProgram(s);  // argument 0 is this link, in the station's directory
    ASSERT_EQ(chmod(s.root().c_str(), c.groupWritable ? 0775 : 0755), 0);
    if (c.groupWritable) {
      ASSERT_EQ(chmod(s.mailDir().c_str(), 0775), 0);
    } else {
      for (const std::string& path : {s.mailDir(), s.mailDir() + MessageFileName(2)})
        ASSERT_EQ(chown(path.c_str(), kNobody, kNogroup), 0);
    }
    if (!c.hard) {
      ASSERT_EQ(lchown(one.c_str(), kNobody, kNogroup), 0);
    }
    HostWroteLongAgo(s.root());
    const std::string logLine = "Could not sign message #1...* Error: " + std::string(c.reason) + "\n";

    // --check and --dry-run say so, and show nothing of it.
    const ProgramResult check = RunPenmark(s, WithArgs({"--check"}));
    EXPECT_NE(check.out.find("MAIL/00000001.MES: warning: is left as it is by every run: " +
                             std::string(c.reason) + "\n"),
              std::string::npos)
        << check.out;
    const ProgramResult dry = RunPenmark(s, WithArgs({"--dry-run"}));
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(dry.out.find("TOP SECRET"), std::string::npos) << dry.out;
    EXPECT_EQ(dry.err.find("TOP SECRET"), std::string::npos) << dry.err;
    EXPECT_TRUE(dry.out.starts_with(logLine)) << dry.out;

    const ProgramResult r = RunPenmark(s);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, logLine + "Signing message #2 using call AB1CD...Signed.\n\n1 message(s) signed.\n\n");
    EXPECT_TRUE(r.err.starts_with("Error! Could not rewrite " + one + "\n")) << r.err;
    EXPECT_EQ(r.err.find("TOP SECRET"), std::string::npos) << r.err;
    // The link is left as it is, root's file too; the other message is signed.
    struct stat st;
    ASSERT_EQ(lstat(one.c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), !c.hard);
    if (c.hard) {
      EXPECT_EQ(st.st_ino, secretStat.st_ino);
    }
    EXPECT_EQ(ReadFile(secret), DosLines({"TOP SECRET of root"}));
    EXPECT_EQ(s.GetMessage(2), DosLines({"Message 2.", "* PENMARK v 2.5"}));
    EXPECT_EQ(s.Get("PENMARK.BID"), "2");
    EXPECT_TRUE(NoTemporaryFiles(s));
    // What the host's user reads of the station holds nothing of root's
    // file but through the name it made itself.
    EXPECT_EQ(FilesReadHolding(kNobody, s.root(), secretStat.st_ino, "TOP SECRET"), "");
    // (It does read the station.)
    EXPECT_EQ(FilesReadHolding(kNobody, s.root(), secretStat.st_ino, "Message 2."),
              s.mailDir() + MessageFileName(2) + "\n");
  }
}

}  // namespace
