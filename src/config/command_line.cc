#include "config/command_line.h"
const char kVersionLine[] = "PENMARK version 2.5";
const char kProgramTitle[] = "PENMARK version 2.5 - message signer for the station's BBS";
CommandLineAction ParseCommandLine(const std::vector<std::string>&, SignerOptions*) {
  return CommandLineAction::kRun;
}
std::string HelpText() { return std::string(kProgramTitle) + "\n"; }
