// Why something could not be done, carried from where that is known to
// where it is reported.
#ifndef PENMARK_CORE_FAILURE_H_
#define PENMARK_CORE_FAILURE_H_

#include <string>

struct Failure {
  std::string text;  // the reason, for the log and the alerts
  // The message's own text or kind is at fault: trying again finds the same,
  // so the message is reported and passed. Otherwise the machine failed,
  // and the run ends with the message as it was, for the next run.
  bool lasting = false;
};

#endif  // PENMARK_CORE_FAILURE_H_
