// What is to be done to one message, decided once before anything is done:
// the host line, the directive, the station's rule, the templates and
// whether they are there, or why the message is passed over. One function
// makes it from what it reads (the message's text, its record, the settings
// and the templates of the program's folder) and acts on nothing: it writes
// no log line, shows no alert and changes no file. The signing pipeline
// acts on the plan; --check reports it.
#ifndef PENMARK_SIGN_PLAN_H_
#define PENMARK_SIGN_PLAN_H_

#include <string>

#include "core/failure.h"
#include "core/options.h"
#include "core/record.h"
#include "platform/folder.h"
#include "sign/directives.h"
#include "sign/mail_files.h"
#include "sign/message.h"
#include "template/expand.h"
#include "template/template_files.h"

struct MessagePlan {
  enum class Outcome {
    kSign,          // signed with |names|, with what of them is there
    kSkip,          // "/SKIP": the message is rewritten without the directive line
    kPassed,        // the NOSIGN or 7PLUS rule passes it over (|rule|)
    kFilesMissing,  // "/FILE" names templates that are both missing: the run ends
    kFailed,        // the text or a template could not be read: |failure|, at |failedAt|
  };
  // Where a plan failed, for what the call says of it.
  enum class Stage {
    kHostLine,       // reading the text for its host line, or writing it without
    kDirective,      // reading the leading lines, or writing the text without a directive
    kFileTemplates,  // looking for the templates that "/FILE" names
    kHeader,         // reading the header template
    kSignature,      // reading the signature template
  };

  Outcome outcome = Outcome::kSign;
  Stage failedAt = Stage::kHostLine;
  Failure failure;
  // The host line was removed: the message's text without it is in the
  // message's store, and line n of it (from the line after the host line
  // on) was line n + |shift| of the file.
  bool hostLineRemoved = false;
  int shift = 0;
  bool originalSeen = false;  // the leading lines hold an original line
  Directive directive;        // with its line in the text it was read from
  StationRule rule = StationRule::kSign;
  TemplateNames names;        // the templates it is signed with
  // Those of them that are there (null: not there), as the run knows them.
  const TemplateFile* header = nullptr;
  const TemplateFile* signature = nullptr;
};

// What the passes read of the run besides the message, and the buffer they
// write through.
struct PassInputs {
  const SignerOptions* options = nullptr;
  const DirectoryRecord* record = nullptr;  // the message's record
  const Folder* mail = nullptr;  // the message's folder: a long text's scratch files go there
  // The templates of the program's folder, looked up as the run uses them.
  TemplateFiles* templates = nullptr;
  TemplateContext context;             // what the template codes read
  std::string* writeBuffer = nullptr;  // what goes to a new text of the message
};

// The directive's line in the message's file.
int DirectiveLineInFile(const MessagePlan& plan);

// Plans message |m|, signed with |m->callsign|, whose file |m->original|
// reads from its start: the host line removed (into |m|'s store) when the
// settings say so, its directive read (the text without the directive line
// into |m|'s other store), the rule of a message without one, and the
// templates looked up. |m->latest| is the text the signature goes around.
// The outcome says what is to be done; nothing is done.
void PlanMessage(const PassInputs& in, Message* m, MessagePlan* plan);

#endif  // PENMARK_SIGN_PLAN_H_
