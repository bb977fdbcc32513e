// What the operator is told when the forward keys could not be handed to
// the host: a reason that says what to do.
#ifndef PENMARK_RUN_FORWARD_REASON_H_
#define PENMARK_RUN_FORWARD_REASON_H_

#include <string>

#include "core/forward_result.h"

// The reason for |r| (one that was not delivered): no terminal and a system
// that refuses name FORWARDCMD=; a forward command's end comes with the
// first line of what it wrote; any other failure gives the system's reason.
std::string ForwardReason(const ForwardResult& r);

#endif  // PENMARK_RUN_FORWARD_REASON_H_
