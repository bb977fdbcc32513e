// The files of contrib/ that a station copies into its system: the cron
// line under a name that Debian's cron reads, and the systemd units, checked
// with systemd-analyze where it runs (the hardened service below an
// exposure of 3.0).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "temp_dir.h"

namespace {

const std::string kContrib = PENMARK_SOURCE_DIR "/contrib/";

// The output of |command| (its standard output and error) and its exit status.
std::string Output(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  std::array<char, 4096> buf;
  for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  *status = pclose(p);
  return out;
}

bool SystemdAnalyzeRuns() { return std::system("systemd-analyze --version >/dev/null 2>&1") == 0; }

// The units in a directory of their own, the program in ExecStart= one that
// exists (the built one), and the man pages of Documentation= findable.
struct Units {
  TempDir dir;
  std::string manPath;
  Units() {
    std::string service = ReadFile(kContrib + "penmark.service");
    const std::string from = "ExecStart=/usr/bin/penmark ";
    const size_t at = service.find(from);
    if (at != std::string::npos) service.replace(at, from.size(), "ExecStart=" PENMARK_BINARY " ");
    WriteFile(dir.path + "penmark.service", service);
    WriteFile(dir.path + "penmark.timer", ReadFile(kContrib + "penmark.timer"));
    WriteFile(dir.path + "penmark.path", ReadFile(kContrib + "penmark.path"));
    manPath = dir.path + "man/";
    MakeDir(manPath);
    MakeDir(manPath + "man1");
    MakeDir(manPath + "man5");
    WriteFile(manPath + "man1/penmark.1", ReadFile(PENMARK_SOURCE_DIR "/man/penmark.1"));
    WriteFile(manPath + "man5/penmark.cfg.5", ReadFile(PENMARK_SOURCE_DIR "/man/penmark.cfg.5"));
  }
};

TEST(Contrib, TheCronFileHasANameThatCronReads) {
  // Debian's cron passes over the files of /etc/cron.d whose names hold a dot.
  bool exists = false;
  const std::string cron = ReadFile(kContrib + "penmark", &exists);
  ASSERT_TRUE(exists);
  EXPECT_FALSE(FileThere(kContrib + "penmark.cron"));
  // One job: five time fields, the user, the program with the station and --quiet.
  std::string job;
  for (size_t at = 0; at < cron.size();) {
    const size_t end = cron.find('\n', at);
    const std::string line = cron.substr(at, end - at);
    if (!line.empty() && line[0] != '#') job += line + "\n";
    at = end == std::string::npos ? cron.size() : end + 1;
  }
  EXPECT_EQ(job, "*/10 * * * * bbs /usr/bin/penmark --station /var/bbs --quiet\n");
}

TEST(Contrib, TheServiceIsHardenedAndTheUnitsVerify) {
  const std::string service = ReadFile(kContrib + "penmark.service");
  for (const char* line :
       {"User=bbs\n", "ExecStart=/usr/bin/penmark --station /var/bbs --quiet\n", "NoNewPrivileges=yes\n",
        "ProtectSystem=strict\n", "ReadWritePaths=/var/bbs\n", "ProtectHome=yes\n", "PrivateTmp=yes\n",
        "PrivateDevices=yes\n", "PrivateNetwork=yes\n", "RestrictAddressFamilies=AF_UNIX\n",
        "SystemCallFilter=@system-service\n", "CapabilityBoundingSet=\n", "UMask=0007\n"})
    EXPECT_NE(service.find(std::string("\n") + line), std::string::npos) << line;
  const std::string path = ReadFile(kContrib + "penmark.path");
  EXPECT_NE(path.find("\nPathModified=/var/bbs/QUAYNET.DMS\n"), std::string::npos);
  EXPECT_NE(path.find("\nUnit=penmark.service\n"), std::string::npos);

  if (!SystemdAnalyzeRuns()) GTEST_SKIP() << "systemd-analyze is not installed or cannot run here";
  Units u;
  int status = 0;
  std::string out = Output("MANPATH=" + u.manPath + " systemd-analyze verify " + u.dir.path +
                            "penmark.service " + u.dir.path + "penmark.timer " + u.dir.path +
                            "penmark.path",
                        &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "");
  out = Output("systemd-analyze security --offline=true --no-pager " + u.dir.path + "penmark.service",
            &status);
  if (status != 0) GTEST_SKIP() << "systemd-analyze security --offline=true cannot run here: " << out;
  const std::string overall = "Overall exposure level for penmark.service: ";
  const size_t at = out.find(overall);
  ASSERT_NE(at, std::string::npos) << out;
  const double level = std::strtod(out.c_str() + at + overall.size(), nullptr);
  EXPECT_LT(level, 3.0) << out.substr(at);
}

}  // namespace
