// Faults of the machine while the built program rewrites messages: a full
// disk, a name in use, a directory that cannot be flushed, the file size
// limit, a read-only mail directory, a kill in the middle of a run. A fault
// that may pass ends the run with message and mark as they were, so the next
// run on a healed machine signs every message exactly once; at every moment
// each message holds its old text or its complete signed text, and no
// temporary file is left after the run's end.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "station.h"

namespace {

constexpr char kCopy[] = "* PENMARK v 2.5";

bool ToolWorks(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool StraceWorks() { return ToolWorks("strace -f -o /dev/null true"); }

// A message of about |bytes| bytes: a host line, an empty line, then text.
std::vector<std::string> MessageLines(int number, size_t bytes, bool hostLine) {
  std::vector<std::string> lines;
  if (hostLine) {
    lines.push_back("#QNT " + std::to_string(number) + " AB1CD");
    lines.push_back("");
  }
  for (size_t size = 0, k = 0; size < bytes; ++k) {
    lines.push_back("Line " + std::to_string(k) + " of message " + std::to_string(number) +
                    ": the quick brown fox jumps over the lazy dog.");
    size += lines.back().size() + 2;
  }
  return lines;
}

// The text signing gives without template files.
std::string SignedText(std::vector<std::string> lines) {
  if (!lines.empty() && lines[0].starts_with("#QNT ")) lines.erase(lines.begin(), lines.begin() + 2);
  lines.push_back(kCopy);
  return DosLines(lines);
}

RunOptions Under(std::vector<std::string> wrapper) {
  RunOptions o;
  o.wrapper = std::move(wrapper);
  // The leak checker cannot run under ptrace, and is not what these test.
  o.env = {"ASAN_OPTIONS=detect_leaks=0"};
  return o;
}

// The program under strace, with |fault| injected into the calls on the
// file |path|: those that name it in full or by a descriptor, and those that
// name it relative to its directory's descriptor. For a directory, only the
// calls on a descriptor of it.
RunOptions Injecting(const std::string& path, const std::string& fault) {
  std::vector<std::string> wrapper = {"strace", "-f", "-o", "/dev/null", "-P", path};
  const std::string name = path.substr(path.rfind('/') + 1);
  if (!std::filesystem::is_directory(path)) wrapper.insert(wrapper.end(), {"-P", name});
  wrapper.insert(wrapper.end(), {"-e", "inject=" + fault});
  return Under(wrapper);
}

// Three messages: a large one, a large one with a host line, a small one.
struct FaultStation {
  Station s;
  std::vector<std::string> lines[3];
  FaultStation() {
    lines[0] = MessageLines(1, 200 * 1024, false);
    lines[1] = MessageLines(2, 200 * 1024, true);
    lines[2] = MessageLines(3, 100, false);
    for (int i = 0; i < 3; ++i) {
      s.records.push_back(MakeRecord(i + 1, "AB1CD", std::to_string(i + 1) + "-AB1CD"));
      s.PutMessage(i + 1, DosLines(lines[i]));
    }
    s.WriteDirectory();
    s.Put("PENMARK.BID", "0");
  }
  bool Old(int i) const { return s.GetMessage(i + 1) == DosLines(lines[i]); }
  bool Signed(int i) const { return s.GetMessage(i + 1) == SignedText(lines[i]); }
};

std::string ErrorAlert(const Station& s, int number, const std::string& reason) {
  return "Error! Could not rewrite " + s.mailDir() + "0000000" + std::to_string(number) +
         ".MES\n" + reason + "\n";
}

// A run that ended at a failure of the machine: exit code 255, message 1
// left as it was with its reason in the log and the alert, the mark as it
// was, nothing left behind.
void ExpectEndedAtMessageOne(const FaultStation& f, const ProgramResult& r, const std::string& log,
                             const std::string& reason, const std::string& what) {
  EXPECT_EQ(r.exitCode, 255) << what << r.err;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(f.Old(i)) << what << " message " << i + 1;
  EXPECT_EQ(r.out, log + "\nNo messages signed.\n") << what;
  EXPECT_EQ(r.err, ErrorAlert(f.s, 1, reason)) << what;
  EXPECT_EQ(f.s.Get("PENMARK.BID"), "0") << what;
  EXPECT_TRUE(NoTemporaryFiles(f.s)) << what;
}

// The next run on a healed machine signs every message once.
void ExpectHealedRunSignsAll(const FaultStation& f, const std::string& what) {
  ProgramResult again = RunPenmark(f.s);
  EXPECT_EQ(again.exitCode, 0) << what << again.err;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(f.Signed(i)) << what << " message " << i + 1;
  EXPECT_EQ(f.s.Get("PENMARK.BID"), "3") << what;
  EXPECT_TRUE(NoTemporaryFiles(f.s)) << what;
}

TEST(SigningFaults, DiskFullWhileTheTemporaryFileIsWrittenEndsTheRun) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here (not installed or no ptrace)";
  const std::string reason = "No space left on device";
  struct Case {
    const char* what;
    const char* inject;  // strace's fault for the message's temporary file
  } cases[] = {
      {"every write", "write:error=ENOSPC"},
      {"from the second write on", "write:error=ENOSPC:when=2+"},
      {"the flush to disk", "fsync:error=ENOSPC"},
      {"the rename", "/^rename:error=ENOSPC"},
  };
  for (const Case& c : cases) {
    FaultStation f;
    const std::string temp = f.s.mailDir() + "PENMARK.$$$";
    ProgramResult r = RunPenmark(f.s, Injecting(temp, c.inject));
    ExpectEndedAtMessageOne(f, r, "Signing message #1 using call AB1CD...* Error: " + reason + "\n",
                            reason, c.what);
    ExpectHealedRunSignsAll(f, c.what);
  }
}

TEST(SigningFaults, NameInUseOrDirectoryNotFlushed) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here (not installed or no ptrace)";
  {
    // The temporary file's name is taken when it is created.
    FaultStation f;
    ProgramResult r =
        RunPenmark(f.s, Injecting(f.s.mailDir() + "PENMARK.$$$", "openat:error=EEXIST"));
    ExpectEndedAtMessageOne(f, r, "Signing message #1 using call AB1CD..* Error: File exists\n",
                            "File exists", "EEXIST");
    ExpectHealedRunSignsAll(f, "EEXIST");
  }
  {
    // The mail directory cannot be flushed after the rename: message 1 is
    // signed and counted, its mark written, and the run ends there.
    FaultStation f;
    std::string mail = f.s.mailDir();
    mail.pop_back();
    ProgramResult r = RunPenmark(f.s, Injecting(mail, "fsync:error=EIO"));
    EXPECT_EQ(r.exitCode, 255) << r.err;
    EXPECT_EQ(r.out,
              "Signing message #1 using call AB1CD...Signed.\n"
              "* Error: " + mail + ": Input/output error\n"
              "\n1 message(s) signed.\n\n");
    EXPECT_EQ(r.err, "Error! Could not finish " + f.s.mailDir() + "00000001.MES\n" + mail +
                         ": Input/output error\n");
    EXPECT_TRUE(f.Signed(0));
    EXPECT_TRUE(f.Old(1));
    EXPECT_TRUE(f.Old(2));
    EXPECT_EQ(f.s.Get("PENMARK.BID"), "1");
    ExpectHealedRunSignsAll(f, "directory flush");
  }
}

TEST(SigningFaults, MarkThatCannotBeJournaledKeepsTheMessage) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here (not installed or no ptrace)";
  // The journal of marks cannot take the first message's record: the
  // message is not rewritten either, so the next run signs each of them once.
  const std::pair<const char*, const char*> cases[] = {
      {"write:error=ENOSPC", "No space left on device"}, {"fsync:error=EIO", "Input/output error"}};
  for (const auto& [inject, reason] : cases) {
    FaultStation f;
    ProgramResult r = RunPenmark(f.s, Injecting(f.s.root() + "PENMARK.JNL", inject));
    ExpectEndedAtMessageOne(
        f, r, std::string("Signing message #1 using call AB1CD...* Error: PENMARK.JNL: ") + reason + "\n",
        std::string("PENMARK.JNL: ") + reason, inject);
    ExpectHealedRunSignsAll(f, inject);
  }
}

TEST(SigningFaults, MarkThatCannotBeWrittenAtTheEndIsTakenFromTheJournalByTheNextRun) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here (not installed or no ptrace)";
  // PENMARK.BID cannot be written when the run ends: every message stays
  // signed and counted, PENMARK.BID keeps its old value, the journal stays,
  // and the next run takes the mark from it and signs nothing twice.
  const std::pair<const char*, const char*> cases[] = {
      {"write:error=ENOSPC", "No space left on device"},
      {"fsync:error=EIO", "Input/output error"},
      {"/^rename:error=ENOSPC", "No space left on device"}};
  for (const auto& [inject, reason] : cases) {
    FaultStation f;
    ProgramResult r = RunPenmark(f.s, Injecting(f.s.root() + "PENMARK.BI$", inject));
    EXPECT_EQ(r.exitCode, 255) << inject << r.err;
    EXPECT_EQ(r.out,
              "Signing message #1 using call AB1CD...Signed.\n"
              "Removing QUAYNET line in message #2....Removed.\n"
              "Signing message #2 using call AB1CD...Signed.\n"
              "Signing message #3 using call AB1CD...Signed.\n"
              "* Error: PENMARK.BID: " + std::string(reason) + "\n"
              "\n3 message(s) signed.\n\n")
        << inject;
    EXPECT_EQ(r.err, "Error! Could not write " + f.s.root() + "PENMARK.BID\n" + reason + "\n")
        << inject;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(f.Signed(i)) << inject << " message " << i + 1;
    EXPECT_EQ(f.s.Get("PENMARK.BID"), "0") << inject;
    bool journal = false;
    f.s.Get("PENMARK.JNL", &journal);
    EXPECT_TRUE(journal) << inject;

    ProgramResult again = RunPenmark(f.s);
    EXPECT_EQ(again.exitCode, 0) << inject << again.err;
    EXPECT_EQ(again.out, "\nNo messages signed.\n") << inject;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(f.Signed(i)) << inject << " message " << i + 1;
    EXPECT_EQ(f.s.Get("PENMARK.BID"), "3") << inject;
    EXPECT_TRUE(NoTemporaryFiles(f.s)) << inject;
  }
}

TEST(SigningFaults, FileSizeLimit) {
  FaultStation f;
  // 128 blocks of 512 bytes: the small message fits, the large ones do not.
  ProgramResult r =
      RunPenmark(f.s, Under({"sh", "-c", "ulimit -f 128 && exec \"$0\" \"$@\""}));
  const std::string reason = "File too large";
  ExpectEndedAtMessageOne(f, r, "Signing message #1 using call AB1CD...* Error: " + reason + "\n",
                          reason, "ulimit -f");
  ExpectHealedRunSignsAll(f, "ulimit -f");
}

TEST(SigningFaults, ReadOnlyMailDirectoryThenWritable) {
  FaultStation f;
  const std::string mail = f.s.mailDir();
  RunOptions options;
  std::string reason = "Operation not permitted (as user root)";  // chattr +i: even root may not
  // Root passes every permission check; an immutable directory stops it too.
  const bool immutable = ToolWorks("chattr +i '" + mail + "'");
  if (!immutable) {
    if (!ToolWorks("setpriv --reuid=65534 --regid=65534 --clear-groups true"))
      GTEST_SKIP() << "neither chattr +i nor setpriv works here";
    // Run as an unprivileged user with a mail directory it cannot write.
    chmod(f.s.root().c_str(), 0777);
    for (const auto& e : std::filesystem::recursive_directory_iterator(f.s.root()))
      chmod(e.path().c_str(), e.is_directory() ? 0755 : 0666);
    chmod(mail.c_str(), 0555);
    options = Under({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    reason = "Permission denied (as user nobody)";
  }
  ProgramResult r = RunPenmark(f.s, options);
  if (immutable)
    ToolWorks("chattr -i '" + mail + "'");
  else
    chmod(mail.c_str(), 0777);
  ExpectEndedAtMessageOne(f, r, "Signing message #1 using call AB1CD..* Error: " + reason + "\n",
                          reason, "read-only");
  // Made writable, the next run (as the same user) signs every message once.
  ProgramResult again = RunPenmark(f.s, options);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(f.Signed(i)) << "message " << i + 1;
  EXPECT_EQ(f.s.Get("PENMARK.BID"), "3");
}

// A station with every kind of message: signed with templates and a quote,
// with a host line, a "/SKIP", a "/FILE", one to a NOSIGN callsign with a
// host line, a 7PLUS one with a host line.
struct MixedStation {
  Station s;
  std::vector<int32_t> numbers;
  explicit MixedStation(const std::string& parent = "") : s(parent.empty() ? Station() : Station(parent)) {}
  static constexpr int kKinds = 7;
  // Message |only| (0 to kKinds - 1) and the last one, or all when |only| is -1.
  void Fill(int only = -1) {
    struct Message {
      int32_t number;
      std::string toCall;
      uint8_t flags;
      std::vector<std::string> lines;
    } messages[] = {
        {101, "ALL", 0, {"#QNT 101 AB1CD", "", "> > quoted", "Plain text."}},
        {102, "ALL", 0, {"/SKIP", "Not to be signed."}},
        {103, "SP0AM", 0, {"#QNT 103 AB1CD", "", "To a NOSIGN call."}},
        {104, "ALL", 0x80, {"#QNT 104 AB1CD", "", "go_7+. 7PLUS text"}},
        {105, "ALL", 0, {"/FILE contest", "For the contest."}},
        {106, "ALL", 0, {"Original from EF3GH", "", "> reply", "Answer."}},
        {107, "ALL", 0, {"Last one."}},
    };
    for (const Message& m : messages) {
      if (only >= 0 && &m != &messages[only] && &m != &messages[kKinds - 1]) continue;
      s.records.push_back(MakeRecord(m.number, "AB1CD", std::to_string(m.number) + "-AB1CD", 'N',
                                     m.toCall, "", "Test", m.flags));
      s.PutMessage(m.number, DosLines(m.lines));
      numbers.push_back(m.number);
    }
    s.WriteDirectory();
    s.Put("PENMARK.CFG", DosLines({"NOSIGN=SP0AM"}));
    s.Put("AB1CD.HDR", DosLines({"Header of %M"}));
    s.Put("AB1CD.SIG", DosLines({"73 de %M", "%O"}));
    s.Put("contest.hdr", DosLines({"Contest header"}));
    s.Put("PENMARK.ORI", DosLines({"Keep the frequency clean."}));
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (int32_t n : numbers) texts.push_back(s.GetMessage(n));
    return texts;
  }
};

TEST(SigningFaults, EveryDescriptorLimitKeepsEveryMessage) {
  // A run ends at its first failure, so each kind of message is tried alone
  // (with one after it) under every limit.
  for (int kind = 0; kind < MixedStation::kKinds; ++kind) {
    // What a run without limits makes of the station.
    MixedStation reference;
    reference.Fill(kind);
    const std::vector<std::string> original = reference.Messages();
    ProgramResult clean = RunPenmark(reference.s);
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    ASSERT_EQ(clean.out.find("* Error"), std::string::npos) << clean.out;
    const std::vector<std::string> done = reference.Messages();
    const std::string doneMark = reference.s.Get("PENMARK.BID");

    for (int limit = 3; limit <= 16; ++limit) {
      SCOPED_TRACE("message " + std::to_string(reference.numbers[0]) + ", ulimit -n " +
                   std::to_string(limit));
      MixedStation f;
      f.Fill(kind);
      ProgramResult r = RunPenmark(
          f.s, Under({"sh", "-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\" \"$@\""}));
      // Each message is as it was or as the clean run left it: none lost a
      // byte, none is half done. A run that says it ended normally left
      // nothing undone.
      const std::vector<std::string> after = f.Messages();
      for (size_t i = 0; i < after.size(); ++i)
        EXPECT_TRUE(after[i] == original[i] || after[i] == done[i])
            << "message " << f.numbers[i] << ":\n" << after[i] << "\n" << r.out << r.err;
      if (r.exitCode == 0) {
        EXPECT_EQ(after, done) << r.out;
      }
      EXPECT_TRUE(NoTemporaryFiles(f.s));
      // The next run without the limit finishes the work, signing each once.
      ProgramResult again = RunPenmark(f.s);
      EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
      EXPECT_EQ(f.Messages(), done) << r.out << again.out;
      EXPECT_EQ(f.s.Get("PENMARK.BID"), doneMark);
      EXPECT_TRUE(NoTemporaryFiles(f.s));
    }
  }
}

TEST(SigningFaults, FullDiskThenGivenSpace) {
  // A small file system of its own, filled up but for a little room.
  TempDir mountPoint;
  if (!ToolWorks("mount -t tmpfs -o size=2m tmpfs '" + mountPoint.path + "'"))
    GTEST_SKIP() << "cannot mount a small file system here";
  struct Unmount {
    std::string path;
    ~Unmount() { ToolWorks("umount -l '" + path + "'"); }
  } unmount{mountPoint.path};
  std::vector<std::string> lines[6];
  {
    MixedStation f(mountPoint.path);
    // Small messages first, then large ones that no longer fit beside their
    // temporary copy.
    for (int i = 0; i < 6; ++i) {
      const int n = i + 1;
      lines[i] = MessageLines(n, i < 3 ? 2 * 1024 : 200 * 1024, i % 2 == 0);
      f.s.records.push_back(MakeRecord(n, "AB1CD", std::to_string(n) + "-AB1CD"));
      f.s.PutMessage(n, DosLines(lines[i]));
    }
    f.s.WriteDirectory();
    struct statvfs fs;
    ASSERT_EQ(statvfs(f.s.root().c_str(), &fs), 0);
    const size_t room = 64 * 1024;
    const size_t freeBytes = static_cast<size_t>(fs.f_bavail) * fs.f_frsize;
    ASSERT_GT(freeBytes, room);
    f.s.Put("filler", std::string(freeBytes - room, 'f'));

    ProgramResult r = RunPenmark(f.s);
    EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
    EXPECT_NE(r.out.find("* Error: No space left on device"), std::string::npos) << r.out;
    EXPECT_TRUE(NoTemporaryFiles(f.s));
    // The small ones are signed, the first large one and those after it are
    // as they were, and the mark is that of the last one signed.
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(f.s.GetMessage(i + 1), i < 3 ? SignedText(lines[i]) : DosLines(lines[i]))
          << "message " << i + 1;
    EXPECT_EQ(f.s.Get("PENMARK.BID"), "3");

    // Given space, the next run signs the rest, each once.
    std::filesystem::remove(f.s.root() + "filler");
    ProgramResult again = RunPenmark(f.s);
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(f.s.GetMessage(i + 1), SignedText(lines[i])) << "message " << i + 1;
    EXPECT_EQ(f.s.Get("PENMARK.BID"), "6");
  }
}

// A long run of large messages, ended from outside once signing is under way.
// The whole records in the journal of marks: one for each message signed,
// or about to be renamed, since the run began.
int JournaledMessages(const Station& s) {
  const std::string journal = s.Get("PENMARK.JNL");
  int records = 0;
  for (size_t at = 0; (at = journal.find("\r\nPENMARK.$$$ ", at)) != std::string::npos; ++at)
    if (journal.find("\r\n", at + 2) != std::string::npos) ++records;
  return records;
}

struct LongRun {
  static constexpr int kMessages = 200;
  Station s;
  std::vector<std::string> lines[kMessages];
  LongRun() {
    for (int i = 0; i < kMessages; ++i) {
      const int n = i + 1;
      lines[i] = MessageLines(n, 32 * 1024, true);
      s.records.push_back(MakeRecord(n, "AB1CD", std::to_string(100000 + n) + "-AB1CD"));
      s.PutMessage(n, DosLines(lines[i]));
    }
    s.WriteDirectory();
  }
  // Runs the program and sends it |signal| |pause| seconds after the journal
  // of marks shows that message |target| has been signed.
  ProgramResult RunAndSignal(const char* signal, int target, const char* pause = "0") {
    RunOptions o = Under({"sh", "-c",
                          "\"$0\" \"$@\" & p=$!; i=0; "
                          "while [ $i -lt 200000 ]; do n=0; "
                          "{ while IFS= read -r l; do case $l in PENMARK*) n=$((n+1));; esac; done "
                          "< PENMARK.JNL; } 2>/dev/null; "
                          "[ $n -ge \"$SIGNAL_AT\" ] && break; "
                          "i=$((i+1)); done; sleep $SIGNAL_PAUSE; kill -$SIGNAL_NAME $p; wait $p"});
    o.env.push_back(std::string("SIGNAL_NAME=") + signal);
    o.env.push_back("SIGNAL_AT=" + std::to_string(target));
    o.env.push_back(std::string("SIGNAL_PAUSE=") + pause);
    return RunPenmark(s, o);
  }
};

TEST(SigningFaults, KilledInTheMiddleOfALongRun) {
  // Right after a mark, and a moment later, somewhere inside the next message.
  const std::pair<int, const char*> moments[] = {{1, "0"}, {50, "0.003"}, {120, "0.006"}};
  for (const auto& [target, pause] : moments) {
    LongRun run;
    ProgramResult r = run.RunAndSignal("KILL", target, pause);
    ASSERT_EQ(r.exitCode, 128 + 9) << "the run was not killed in the middle: " << r.out;
    // PENMARK.BID is written when a run ends; until then the journal holds
    // a record for each message, added before the message is renamed.
    EXPECT_EQ(run.s.Get("PENMARK.BID"), "");
    const int last = JournaledMessages(run.s);
    ASSERT_GE(last, target);
    ASSERT_LT(last, LongRun::kMessages) << "the run ended before the kill";
    for (int i = 0; i < LongRun::kMessages; ++i) {
      const std::string text = run.s.GetMessage(i + 1);
      const bool old = text == DosLines(run.lines[i]), done = text == SignedText(run.lines[i]);
      // A kill can fall only between a message's record and its rename.
      if (i + 1 < last)
        EXPECT_TRUE(done) << target << " message " << i + 1;
      else if (i + 1 == last)
        EXPECT_TRUE(old || done) << target << " message " << i + 1;
      else
        EXPECT_TRUE(old) << target << " message " << i + 1;
    }

    // The next run clears what the kill left and finishes the work.
    r = RunPenmark(run.s, Under({}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(NoTemporaryFiles(run.s));
    EXPECT_EQ(run.s.Get("PENMARK.BID"), std::to_string(100000 + LongRun::kMessages));
    for (int i = 0; i < LongRun::kMessages; ++i)
      EXPECT_EQ(run.s.GetMessage(i + 1), SignedText(run.lines[i])) << target << " message " << i + 1;
  }
}

TEST(SigningFaults, TerminatedInTheMiddleOfALongRun) {
  LongRun run;
  ProgramResult r = run.RunAndSignal("TERM", 60);
  EXPECT_EQ(r.exitCode, 255) << r.out;
  EXPECT_TRUE(NoTemporaryFiles(run.s));
  const std::string mark = run.s.Get("PENMARK.BID");
  ASSERT_FALSE(mark.empty());
  const int last = std::atoi(mark.c_str()) - 100000;
  ASSERT_LT(last, LongRun::kMessages) << "the run ended before the signal";
  // The signal waits for the message and its mark: no message is signed
  // beyond the mark.
  for (int i = 0; i < LongRun::kMessages; ++i) {
    const std::string text = run.s.GetMessage(i + 1);
    EXPECT_EQ(text, i + 1 <= last ? SignedText(run.lines[i]) : DosLines(run.lines[i]))
        << "message " << i + 1;
  }
}

}  // namespace
