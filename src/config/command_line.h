// The command line: "/F" and "/H" in any letter case, "--help", "--version".
#ifndef PENMARK_CONFIG_COMMAND_LINE_H_
#define PENMARK_CONFIG_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "core/options.h"

enum class CommandLineAction { kRun, kHelp, kVersion };

// Looks at the arguments after argument 0 in order: "/F" sets
// forwardWhenDone; "/H" or "--help" asks for the help text and "--version"
// for the version line, and the arguments after them are not looked at.
CommandLineAction ParseCommandLine(const std::vector<std::string>& args, SignerOptions* options);

// The help text, with newline line ends.
std::string HelpText();

#endif  // PENMARK_CONFIG_COMMAND_LINE_H_
