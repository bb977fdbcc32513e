#include "sign/pipeline.h"

#include <string>

#include "platform/console.h"

// Until signing lands, a hit only names the message and the callsign.
SignResult SignMessage(RunState* run, int32_t number, const std::string& callsign) {
  LogLine(run->console, "Would sign message #" + std::to_string(number) + " with " + callsign + ".");
  return SignResult::kDone;
}

std::string MessageFileName(int32_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
  return digits + ".MES";
}
