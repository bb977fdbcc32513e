// The command line: the DOS switches "/F" and "/H" in any letter case, and
// the Linux options, which always begin with "--".
#ifndef PENMARK_CONFIG_COMMAND_LINE_H_
#define PENMARK_CONFIG_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "core/options.h"

enum class CommandLineAction {
  kRun,          // sign (or, with --check, check)
  kHelp,         // "/H": the help text
  kFullHelp,     // "--help", "-h", "-?", "/?": the help text and the Linux options
  kVersion,      // "--version"
  kWrongOption,  // an option that does not exist: |complaint|, exit code 2
};

struct CommandLine {
  CommandLineAction action = CommandLineAction::kRun;
  bool forwardWhenDone = false;  // "/F": forward when done
  std::string station;  // --station DIR: the station's directory, empty without
  bool dryRun = false;  // --dry-run
  bool check = false;   // --check
  bool quiet = false;   // --quiet
  // --forward-command CMD: the forward command, over FORWARDCMD= of
  // PENMARK.CFG; empty without.
  std::string forwardCommand;
  std::string complaint;  // for kWrongOption, the lines for standard error
};

// Looks at the arguments after argument 0 in order: "/F" sets
// forwardWhenDone; "/H", "--help" (and "-h", "-?", "/?") and "--version"
// end the look; the Linux options take effect; any other argument that
// begins with "--" is a wrong option, which also ends the look. Every other
// argument is ignored, "-F" and "/FX" among them.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Whether a run with these arguments may draw the status screen: only a run
// that signs does; a dry run and a check write plain text.
bool MayUseScreen(const std::vector<std::string>& args);

// The help text of "/H", with newline line ends.
std::string HelpText();
// The "Usage:" line and the Linux options, one a line, after the help text
// for "--help".
std::string LinuxOptionsText();

#endif  // PENMARK_CONFIG_COMMAND_LINE_H_
