// The command line: "/F" and "/H" in any letter case, "--help", "--version".
#ifndef PENMARK_CONFIG_COMMAND_LINE_H_
#define PENMARK_CONFIG_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "config/options.h"

// The title of the status screen and the first line of the help text.
extern const char kProgramTitle[];   // "PENMARK version 2.5" and the credit
extern const char kVersionLine[];    // "PENMARK version 2.5"

enum class CommandLineAction { kRun, kHelp, kVersion };

// Looks at the arguments after argument 0 in order: "/F" sets
// forwardWhenDone; "/H" or "--help" asks for the help text and "--version"
// for the version line, and the arguments after them are not looked at.
CommandLineAction ParseCommandLine(const std::vector<std::string>& args, SignerOptions* options);

// The help text, with newline line ends.
std::string HelpText();

#endif  // PENMARK_CONFIG_COMMAND_LINE_H_
