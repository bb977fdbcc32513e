#include "sign/dry_run.h"

#include <algorithm>
#include <functional>

#include "platform/folder.h"
#include "core/failure.h"
#include "platform/file.h"

#include "pc/console.h"
#include "sign/message_diff.h"

namespace {

// The log goes out a piece at a time, so that a large diff is never held.
constexpr size_t kLogPiece = 64 * 1024;

}  // namespace

// The form of the diff that the log takes.
DiffForm FormOf(const Console& c) { return c.plainOnTerminal ? DiffForm::kShown : DiffForm::kBytes; }

// Writes to |c|'s log a piece at a time.
std::function<void(std::string_view)> LogWriter(Console* c) {
  return [c](std::string_view piece) {
    LogPlainText(c, piece);
    if (c->pendingLog.size() >= kLogPiece) Present(c);
  };
}

bool ShowMessageDiff(SigningState* s, const Message& m, const FileReplace& newText,
                     Failure* failure) {
  DiffText oldText, text;
  if (m.inMemory)
    oldText.memory = m.text;
  else
    oldText.fd = m.file.fd;
  text.fd = NewTextFile(newText);
  // The mail directory as found, below the program's directory.
  const std::string& program = s->programFolder.shown;
  const std::string& mail = s->mailFolder.shown;
  const size_t below = program == "." ? 0 : program == "/" ? 1 : program.size() + 1;
  const std::string name = mail.substr(std::min(below, mail.size())) + "/" + m.entry;
  Console* c = s->console;
  KeepLog(c);
  return WriteMessageDiff(oldText, text, name, FormOf(*c), LogWriter(c), failure);
}

bool ShowMarkDiff(SigningState* s, Failure* failure) {
  const BidMark& mark = s->mark;
  if (!mark.pending) return true;
  DiffText oldText, text;
  FileDescriptor file;
  int error = 0;
  if (mark.keep.exists) {
    if (!OpenRegularIn(s->programFolder, mark.entry, &file, &error)) {
      *failure = FailureOf(error);
      return false;
    }
    oldText.fd = file.fd;
  }
  text.memory = mark.serial;
  Console* c = s->console;
  // Said only when it differs: the diff is empty then.
  std::string diff;
  if (!WriteMessageDiff(oldText, text, mark.entry, FormOf(*c),
                        [&diff](std::string_view piece) { diff += piece; }, failure))
    return false;
  if (diff.empty()) return true;
  KeepLog(c);
  LogPlainText(c, diff);
  return true;
}
