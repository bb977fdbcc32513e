// The command line: the DOS switches "/F" and "/H" in any letter case, and
// the Linux options, which always begin with "--".
//
// The words are those of a DOS command line: each argument is split at
// every byte of code 32 or below, and empty words are dropped, so "/F\r"
// (from a crontab saved with CR LF) is "/F" and "/F /H" is two words. An
// argument that begins with "--" and the value after "--station" or
// "--forward-command" are taken whole.
#ifndef PENMARK_CONFIG_COMMAND_LINE_H_
#define PENMARK_CONFIG_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "core/options.h"

enum class CommandLineAction {
  kRun,          // sign (or, with --check, check)
  kHelp,         // "/H": the help text
  kFullHelp,     // "--help", "-h", "-?", "/?": the help in the GNU layout
  kVersion,      // "--version"
  kWrongOption,  // an option that does not exist, or two that cannot go together:
                 // |complaint|, exit code 2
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
  // The words that mean nothing here ("-F", "/FX", "-n"), each once, in
  // their order: a typo is said, never acted on.
  std::vector<std::string> ignored;
};

// Looks at the words of the arguments after argument 0 in order: "/F" sets
// forwardWhenDone; "/H", "--help" (and "-h", "-?", "/?") and "--version"
// end the look; the Linux options take effect; any other word that begins
// with "--" is a wrong option, which also ends the look, and so does
// "--check" with "--dry-run". Every other word is ignored, "-F" and "/FX"
// among them.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Whether a run with these arguments may draw the status screen: only a run
// that signs does; a dry run and a check write plain text.
bool MayUseScreen(const std::vector<std::string>& args);

// What standard error says of the ignored words: a line for each.
std::string IgnoredArgumentsText(const CommandLine& line);

// The help text of "/H", with newline line ends.
std::string HelpText();
// The help of "--help": the usage line first, what the program does, the
// DOS and the Linux options in one table, and the manual pages last.
std::string FullHelpText();

#endif  // PENMARK_CONFIG_COMMAND_LINE_H_
