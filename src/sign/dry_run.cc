#include "sign/dry_run.h"

#include <algorithm>

#include "platform/console.h"
#include "sign/message_diff.h"

namespace {

// The log goes out a piece at a time, so that a large diff is never held.
constexpr size_t kLogPiece = 64 * 1024;

}  // namespace

bool ShowMessageDiff(Signer* s, int oldFd, const std::string& entry, const FileReplace& newText,
                     std::string* err) {
  DiffText oldText, text;
  if (oldFd >= 0)
    oldText.fd = oldFd;
  else
    oldText.memory = s->messageText;
  text.fd = newText.previewFd;
  // The mail directory as found, below the program's directory.
  const std::string& program = s->program.shown;
  const std::string& mail = s->mail.shown;
  const size_t below = program == "." ? 0 : program == "/" ? 1 : program.size() + 1;
  const std::string name = mail.substr(std::min(below, mail.size())) + "/" + entry;
  Console* c = s->console;
  KeepLog(c);
  return WriteMessageDiff(
      oldText, text, name, c->plainOnTerminal ? DiffForm::kShown : DiffForm::kBytes,
      [c](std::string_view piece) {
        LogPlainText(c, piece);
        if (c->pendingLog.size() >= kLogPiece) Present(c);
      },
      err);
}
