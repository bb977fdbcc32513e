/*
 * Builds a signing station inside the test process and reads back its log and stored texts.
 */
#include "signing_desk.h"

#include <unistd.h>

// The signing points at this object's own console and machine, so a copied desk would still use
// the original's.
SigningDesk::SigningDesk() {
  MakeDir(dir.path + "MAIL");
  InitFakeMachine(&m);
  InitFakeConsole(&c, &m, true);
  signing.console = &c;
  signing.machine = &m.machine;
  signing.paths.program = dir.path;
  signing.paths.mail = dir.path + "MAIL/";
  OpenStation(&signing);
}

const std::string& SigningDesk::Out() {
  Present(&c);
  return m.out;
}

bool OpenWrittenText(const std::string& path, const std::string& bytes, TextReader* in) {
  WriteFile(path, bytes);
  return OpenTextReader(path, in);
}

// A negative descriptor means the text is held in memory; otherwise pread takes its own offset and
// leaves the file position alone.
std::string StoredText(const TextStore& s) {
  TextReader r;
  ReadTextStore(s, &r);
  if (s.file < 0) return s.memory;
  std::string text;
  char buf[4096];
  off_t at = 0;
  for (ssize_t n; (n = pread(s.file, buf, sizeof buf, at)) > 0; at += n) text.append(buf, n);
  return text;
}
