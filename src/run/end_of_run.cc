#include "run/end_of_run.h"

#include <string>

#include "platform/console.h"
#include "screen/alert.h"

void ShowCursor(Console* c) { c->cursorHidden = false; }

void StuffKeys(RunState* run, std::string_view keys) {
  const Platform* p = run->platform;
  std::string err = "no keyboard input queue";
  if (p && p->stuffKeys && p->stuffKeys(p->ctx, keys, &err)) return;
  if (p && p->writeErr) p->writeErr(p->ctx, "Forward command not delivered: " + err + "\n");
}

int EndOfRun(RunState* run, int exitCode) {
  if (run->endOfRunDone) return exitCode;
  run->endOfRunDone = true;
  Console* c = run->console;
  const SignerOptions& o = run->options;

  // Keys typed during the run never reach the host.
  while (KeyWaiting(c)) ReadKey(c);

  const bool forwardWanted = o.forwardWhenDone && o.forwardPending;
  const char* prompt = forwardWanted ? "Press <ESC> to abort forward." : "Press any key or wait 10 seconds";
  if (run->signedCount == 0) {
    LogWrite(c, "\n\rNo messages signed.\r\n");
    if (forwardWanted) AlertBox(c, "End of PENMARK", prompt);
  } else {
    LogWrite(c, "\n\r" + std::to_string(run->signedCount) + " message(s) signed.\n\r\r\n");
    AlertBox(c, "End of PENMARK", prompt);
  }

  // The key that closed the alert is taken out too.
  int answer = -1;
  if (KeyWaiting(c)) answer = ReadKey(c);
  if (forwardWanted && answer != kEscKey) StuffKeys(run, " FWD\r");

  SetWindow(c, 1, 1, kScreenColumns, kScreenRows);
  GotoXY(c, 1, 23);
  c->attr = run->savedTextAttr;
  ShowCursor(c);
  if (run->platform && run->platform->endRun) run->platform->endRun(run->platform->ctx, *c);
  return exitCode;
}
