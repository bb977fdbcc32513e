#include "signing_desk.h"

#include <unistd.h>

SigningDesk::SigningDesk() {
  MakeDir(dir.path + "MAIL");
  InitFakeMachine(&m);
  InitFakeConsole(&c, &m, true);
  run.console = &c;
  run.platform = &m.platform;
  run.programDir = dir.path;
  run.mailDir = dir.path + "MAIL/";
}

bool OpenWrittenText(const std::string& path, const std::string& bytes, TextReader* in) {
  WriteFile(path, bytes);
  std::string err;
  return OpenTextReader(path, in, &err);
}

std::string ScratchText(const ScratchFile& s) {
  std::string text;
  char buf[4096];
  off_t at = 0;
  for (ssize_t n; (n = pread(s.fd, buf, sizeof buf, at)) > 0; at += n) text.append(buf, n);
  return text;
}
