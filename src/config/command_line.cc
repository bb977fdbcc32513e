#include "config/command_line.h"

#include "core/version.h"
#include "platform/letter_case.h"

CommandLineAction ParseCommandLine(const std::vector<std::string>& args, SignerOptions* options) {
  for (const std::string& arg : args) {
    const std::string upper = UpperCase(arg);
    if (upper == "/F") options->forwardWhenDone = true;
    if (upper == "/H" || arg == "--help") return CommandLineAction::kHelp;
    if (arg == "--version") return CommandLineAction::kVersion;
    // Anything else is ignored.
  }
  return CommandLineAction::kRun;
}

std::string HelpText() {
  return std::string(kProgramTitle) +
         "\n"
         "\n"
         "PENMARK options:\n"
         "/F      -   Forward messages when signed.\n"
         "\n"
         "Please refer to the documentation for more info.\n";
}
