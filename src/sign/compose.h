// The signed message: header block, body with its reply lines reformatted,
// end-of-original rule, signature block, copy line and "/Ack".
#ifndef PENMARK_SIGN_COMPOSE_H_
#define PENMARK_SIGN_COMPOSE_H_

#include <cstdint>
#include <string>

#include "core/failure.h"
#include "platform/replace.h"
#include "sign/message.h"
#include "sign/plan.h"

// The 63-byte rule line after a quoted original.
extern const char kEndOfOriginalRule[];

enum class ComposeResult {
  kReady,   // |out| holds the whole signed text, not yet finished or renamed
  kFailed,  // a read, write or open failed: |failure| tells why
};

// Builds the signed text of |m| as |plan| has it (the text as the plan left
// it, read from its start, between the blocks of the templates it found) in
// |out|, a new temporary file PENMARK.$$$ in the mail folder that is to
// replace the message file. |stepsDone| counts the steps that were done, for
// the call's log line: the message read from its start, the header
// block, a signature template found. A template that is not there gives no
// block.
ComposeResult WriteSignedMessage(const PassInputs& in, const Message& m, const MessagePlan& plan,
                                 FileReplace* out, int* stepsDone, Failure* failure);

#endif  // PENMARK_SIGN_COMPOSE_H_
