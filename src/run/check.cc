#include "run/check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>

#include "config/config_file.h"
#include "core/record.h"
#include "platform/directory.h"
#include "platform/letter_case.h"
#include "platform/syscalls.h"
#include "platform/text_reader.h"
#include "run/driver.h"
#include "run/forward_check.h"
#include "sign/bid_mark.h"
#include "sign/mail_files.h"
#include "template/language.h"
#include "template/quotes.h"
#include "template/template_files.h"

namespace {

void Add(std::vector<Problem>* problems, std::string file, std::string text) {
  problems->push_back(Problem{std::move(file), 0, std::move(text)});
}

// A header or signature file that the settings name, and what for.
struct WantedTemplate {
  std::string name;
  std::string purpose;
};

std::vector<WantedTemplate> WantedTemplates(const SignerOptions& o) {
  std::vector<WantedTemplate> wanted;
  auto pair = [&](const std::string& base, const char* hdr, const char* sig, const std::string& what) {
    wanted.push_back({base + hdr, what + " get no header"});
    wanted.push_back({base + sig, what + " get no signature"});
  };
  for (const std::string& call : o.supCalls)
    if (!call.empty()) pair(call, ".HDR", ".SIG", "messages of SUPCALL callsign " + call);
  for (unsigned i = 0; i < o.noSignCount; ++i)
    if (!o.noSign[i].fileBase.empty())
      pair(o.noSign[i].fileBase, ".hdr", ".sig", "messages to NOSIGN callsign " + o.noSign[i].callsign);
  if (!o.plusSignBase.empty()) pair(UpperCase(o.plusSignBase), ".HDR", ".SIG", std::string("7PLUS messages"));
  return wanted;
}

void CheckTemplates(const Directory& program, const std::string& programDir,
                    const SignerOptions& o, std::vector<Problem>* problems) {
  TemplateFiles files;
  files.dir = &program;
  std::set<std::string> looked;  // each file once, whatever its letter case
  for (const WantedTemplate& t : WantedTemplates(o)) {
    if (!looked.insert(UpperCase(t.name)).second) continue;
    const TemplateFile* found = nullptr;
    std::string err;
    if (!LookUpTemplate(&files, t.name, &found, &err)) {
      // The reason names the file first.
      const std::string named = t.name + ": ";
      Add(problems, programDir + t.name,
          "could not be read: " + (err.starts_with(named) ? err.substr(named.size()) : err));
    } else if (!found) {
      Add(problems, programDir + t.name, "not found: " + t.purpose);
    }
  }
}

void CheckLanguageFile(const std::string& currentDir, std::vector<Problem>* problems) {
  const std::string path = currentDir + kLanguageFileName;
  std::string bytes;
  int error = 0;
  if (!ReadFilePrefix(path, kLanguageFileSize, &bytes, &error)) {
    if (!IsMissingFile(error)) Add(problems, path, "could not be read: " + ErrorText(error));
    return;
  }
  if (bytes.size() < kLanguageFileSize)
    Add(problems, path,
        std::to_string(bytes.size()) + " bytes do not fill its table of " +
            std::to_string(kLanguageFileSize) + "; the built-in names stand in for the rest");
}

void CheckQuoteFile(const std::string& currentDir, std::vector<Problem>* problems) {
  Directory current;
  OpenDirectory(currentDir, &current);
  int error = 0;
  const int fd = OpenRegularIn(current, kQuoteFileName, &error);
  if (fd >= 0) {
    close(fd);
    return;
  }
  const std::string path = currentDir + kQuoteFileName;
  if (IsMissingFile(error))
    Add(problems, path, "not found; the built-in sentence is used");
  else
    Add(problems, path, "could not be read: " + ErrorText(error));
}

void CheckMessageDirectory(const Directory& program, const std::string& programDir,
                           std::vector<Problem>* problems) {
  const std::string path = programDir + kDirectoryName;
  int error = 0;
  struct stat st;
  const int fd = OpenRegularIn(program, kDirectoryName, &error, nullptr, &st);
  if (fd < 0) {
    Add(problems, path, IsMissingFile(error) ? "not found" : "could not be read: " + ErrorText(error));
    return;
  }
  close(fd);
  const auto size = static_cast<unsigned long long>(st.st_size);
  if (size % kDirectoryRecordSize != 0)
    Add(problems, path,
        std::to_string(size) + " bytes are not a whole number of " +
            std::to_string(kDirectoryRecordSize) + "-byte records; the last " +
            std::to_string(size % kDirectoryRecordSize) + " bytes are never read");
}

}  // namespace

std::vector<Problem> StationProblems(RunState* run) {
  Signer& s = run->signer;
  std::vector<Problem> problems;
  const std::string programDir = ProgramDirOf(run->argv0);
  Directory program;
  if (!OpenDirectory(programDir, &program)) {
    Add(&problems, programDir.empty() ? "." : programDir,
        "the station's directory could not be opened: " + ErrorText(program.error));
    return problems;
  }

  const std::string cfgPath = programDir + kConfigName;
  TextReader cfg;
  std::string err;
  if (OpenTextReader(cfgPath, &cfg, &err)) {
    CheckConfigFile(&cfg, cfgPath, &s.options, &problems);
    CloseTextReader(&cfg);
  } else if (!IsMissingFile(cfg.error)) {
    Add(&problems, cfgPath, "could not be read: " + ErrorText(cfg.error));
  }
  for (Problem& p : ForwardProblems(*run, program, cfgPath)) problems.push_back(std::move(p));

  CheckTemplates(program, programDir, s.options, &problems);
  CheckLanguageFile(s.currentDir, &problems);
  CheckQuoteFile(s.currentDir, &problems);
  BidMark mark;
  if (!LoadBidMark(program, &mark, &err))
    Add(&problems, programDir + kBidMarkName, "could not be read: " + err);
  CheckMessageDirectory(program, programDir, &problems);

  Directory mail;
  if (!OpenSubdirectory(program, "MAIL", &mail))
    Add(&problems, programDir + "MAIL",
        IsMissingFile(mail.error) ? "not found" : "could not be opened: " + ErrorText(mail.error));
  return problems;
}

int CheckStation(RunState* run) {
  const Platform& p = *run->signer.platform;
  const std::vector<Problem> problems = StationProblems(run);
  std::string out;
  for (const Problem& problem : problems) out += ProblemLine(problem);
  if (!out.empty()) p.writeOut(p.ctx, out);
  return problems.empty() ? 0 : 1;
}
