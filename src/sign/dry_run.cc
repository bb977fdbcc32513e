#include "sign/dry_run.h"

#include <algorithm>

#include "pc/console.h"
#include "sign/message_diff.h"

namespace {

// The log goes out a piece at a time, so that a large diff is never held.
constexpr size_t kLogPiece = 64 * 1024;

}  // namespace

bool ShowMessageDiff(SigningState* s, const Message& m, const FileReplace& newText,
                     Failure* failure) {
  DiffText oldText, text;
  if (m.inMemory)
    oldText.memory = m.text;
  else
    oldText.fd = m.file.fd;
  text.fd = newText.fd;
  // The mail directory as found, below the program's directory.
  const std::string& program = s->program.shown;
  const std::string& mail = s->mail.shown;
  const size_t below = program == "." ? 0 : program == "/" ? 1 : program.size() + 1;
  const std::string name = mail.substr(std::min(below, mail.size())) + "/" + m.entry;
  Console* c = s->console;
  KeepLog(c);
  return WriteMessageDiff(
      oldText, text, name, c->plainOnTerminal ? DiffForm::kShown : DiffForm::kBytes,
      [c](std::string_view piece) {
        LogPlainText(c, piece);
        if (c->pendingLog.size() >= kLogPiece) Present(c);
      },
      failure);
}
