#include "sign/pipeline.h"

#include <string>

#include "platform/console.h"

// Placeholder until signing lands: a hit names the message and the callsign,
// and a message addressed for forwarding marks a forward as pending.
SignResult SignMessage(RunState* run, int32_t number, const std::string& callsign) {
  const DirectoryRecord& r = run->record;
  if (FlagExcluded(r)) return SignResult::kDone;
  if (r.status != 'H' && r.atBbs[0] != 0) run->options.forwardPending = true;
  LogLine(run->console, "Message #" + std::to_string(number) + " for " + callsign + ".");
  return SignResult::kDone;
}

std::string MessageFileName(int32_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
  return digits + ".MES";
}
