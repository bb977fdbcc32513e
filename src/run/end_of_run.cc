#include "run/end_of_run.h"

#include "run/forward_reason.h"

#include <string>

#include "pc/console.h"
#include "platform/signals.h"
#include "screen/alert.h"

void ShowCursor(Console* c) { c->cursorHidden = false; }

bool StuffKeys(RunState* run, std::string_view keys, std::string* reason) {
  const Machine& p = *run->signing.machine;
  const SignerOptions& o = run->signing.options;
  // A command that others could have written is not run at all.
  if (!o.forwardRefusal.empty()) {
    *reason = o.forwardRefusal;
    return false;
  }
  ForwardResult result;
  if (p.stuffKeys(p.ctx, keys, o.forwardCommand, &result)) return true;
  *reason = ForwardReason(result);
  return false;
}

namespace {

// What a dry run says instead of handing the forward over.
std::string DryRunForward(const SignerOptions& o) {
  const std::string keys = "Dry run: the forward (\" FWD\" and Enter) would ";
  if (!o.forwardRefusal.empty()) return keys + "not be delivered: " + o.forwardRefusal;
  return o.forwardCommand.empty() ? keys + "be typed into the terminal."
                                  : keys + "go to the command: " + o.forwardCommand;
}

void LogStop(Console* c, int sig) { LogLine(c, std::string("Stopped by ") + StopSignalName(sig) + "."); }

}  // namespace

int EndOfRun(RunState* run, int exitCode) {
  if (run->endOfRunDone) return exitCode;
  run->endOfRunDone = true;
  SigningState& s = run->signing;
  Console* c = s.console;
  const SignerOptions& o = s.options;

  // Keys typed during the run never reach the host.
  while (KeyWaiting(c)) ReadKey(c);

  // A run ended by a stop request says so, and asks for no key.
  const int stopSignal = StopSignal(c);
  if (stopSignal != 0) LogStop(c, stopSignal);
  // A dry run only shows what a run would do: it hands the host nothing.
  const bool forwardWanted =
      run->forwardWhenDone && s.forwardPending && stopSignal == 0 && !s.dryRun;
  const char* prompt = forwardWanted ? "Press <ESC> to abort forward." : "Press any key or wait 10 seconds";
  // A quiet run that signed nothing and met no trouble says nothing at all.
  if (s.signedCount > 0 || exitCode != 0 || stopSignal != 0) KeepLog(c);
  // The final alert only asks for a key, which nobody can press without a
  // screen.
  const bool finalAlert = !c->plain && (s.signedCount == 0 ? forwardWanted : stopSignal == 0);
  if (s.signedCount == 0)
    LogWrite(c, std::string(kLineBreak) + "No messages signed.\r\n");
  else
    LogWrite(c, kLineBreak + std::to_string(s.signedCount) + " message(s) signed." + kLineBreak +
                    "\r\n");
  if (run->forwardWhenDone && s.forwardPending && stopSignal == 0 && s.dryRun)
    LogLine(c, DryRunForward(o));
  if (finalAlert) AlertBox(c, "End of PENMARK", prompt);

  // The key that closed the alert is taken out too.
  int answer = -1;
  if (KeyWaiting(c)) answer = ReadKey(c);
  // A stop request during the final alert ends the run there: nothing is
  // handed to the host then.
  const int lateSignal = stopSignal == 0 ? StopSignal(c) : 0;
  if (lateSignal != 0) LogStop(c, lateSignal);
  const bool stopped = stopSignal != 0 || lateSignal != 0;
  if (stopped) {
    exitCode = 255;
    KeepLog(c);
  }
  bool delivered = true;
  std::string reason;
  if (forwardWanted && answer != kEscKey && !stopped) {
    delivered = StuffKeys(run, " FWD\r", &reason);
    // A stop request while the forward command ran has ended it; the run
    // ends as stopped.
    const int forwardSignal = StopSignal(c);
    if (forwardSignal != 0) {
      LogStop(c, forwardSignal);
      exitCode = 255;
      KeepLog(c);
    }
  }
  // A forward that could not be handed over is worth the log too.
  if (!delivered) KeepLog(c);

  // On the last row; giving the terminal back takes it to the line below.
  SetWindow(c, 1, 1, kScreenColumns, kScreenRows);
  GotoXY(c, 1, kScreenRows);
  c->attr = run->savedTextAttr;
  ShowCursor(c);
  // What is still held back was not worth saying.
  if (c->holdLog) c->pendingLog.clear();
  Present(c);
  s.machine->endRun(s.machine->ctx, *c);
  // Said once the terminal is given back, so it stands below the status screen.
  if (!run->argumentNotice.empty()) WriteError(c, run->argumentNotice);
  if (!delivered) WriteError(c, "Forward command not delivered: " + reason + "\n");
  if (!s.endNotice.empty()) WriteError(c, s.endNotice);
  return exitCode;
}
