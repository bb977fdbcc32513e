/*
 * Reads the arguments in one pass from left to right into a CommandLine, and builds the help
 * texts. Help, version and wrong options return from inside the loop, so what earlier arguments
 * set stays in the result and later ones are never looked at. MayUseScreen repeats the same parse,
 * so its answer cannot differ from what the run is told.
 */
#include "config/command_line.h"

#include "core/version.h"
#include "pc/letter_case.h"

namespace {

constexpr char kTryHelp[] = "Try 'penmark --help' for more information.\n";

// Works on a copy of what was parsed so far, so an earlier "/F" is still set in the result.
CommandLine Wrong(CommandLine c, std::string complaint) {
  c.action = CommandLineAction::kWrongOption;
  c.complaint = std::move(complaint) + kTryHelp;
  return c;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine c;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::string upper = UpperCase(arg);
    if (upper == "/F") c.forwardWhenDone = true;
    if (upper == "/H") {
      c.action = CommandLineAction::kHelp;
      return c;
    }
    // What a Linux or DOS user types for help ("-H" stays ignored, as on DOS).
    if (arg == "-h" || arg == "-?" || arg == "/?") {
      c.action = CommandLineAction::kFullHelp;
      return c;
    }
    if (!arg.starts_with("--")) continue;  // anything else is ignored
    if (arg == "--help") {
      c.action = CommandLineAction::kFullHelp;
      return c;
    }
    if (arg == "--version") {
      c.action = CommandLineAction::kVersion;
      return c;
    }
    if (arg == "--dry-run") {
      c.dryRun = true;
    } else if (arg == "--check") {
      c.check = true;
    } else if (arg == "--quiet") {
      c.quiet = true;
    } else if (arg == "--station") {
      // An empty value is refused like a missing one, because an empty station means the option
      // was not given. Any other word is taken as the value, even one that begins with "--".
      if (i + 1 == args.size() || args[i + 1].empty())
        return Wrong(c, "penmark: option '--station' requires an argument\n");
      // Stepping the index here keeps the loop from reading the value as an option of its own.
      c.station = args[++i];
    } else if (arg.starts_with("--station=") && arg.size() > 10) {
      // "--station=" is 10 characters long; with nothing after it the argument falls through to
      // the unrecognized options.
      c.station = arg.substr(10);
    } else if (arg == "--forward-command") {
      if (i + 1 == args.size() || args[i + 1].empty())
        return Wrong(c, "penmark: option '--forward-command' requires an argument\n");
      c.forwardCommand = args[++i];
    } else if (arg.starts_with("--forward-command=") && arg.size() > 18) {
      c.forwardCommand = arg.substr(18);
    } else {
      return Wrong(c, "penmark: unrecognized option '" + arg + "'\n");
    }
  }
  return c;
}

bool MayUseScreen(const std::vector<std::string>& args) {
  const CommandLine c = ParseCommandLine(args);
  return c.action == CommandLineAction::kRun && !c.dryRun && !c.check;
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

std::string LinuxOptionsText() {
  return "\n"
         "Usage: penmark [/F] [OPTION]...\n"
         "--station DIR  the station's directory (default: the program's directory)\n"
         "--dry-run      show what a run would change, as diffs, and change nothing\n"
         "--check        list the problems of the station's files, change nothing\n"
         "--quiet        write nothing when nothing was signed and all went well\n"
         "--forward-command CMD  hand the forward to CMD (over FORWARDCMD= of PENMARK.CFG)\n"
         "--help         this text\n"
         "--version      the version\n";
}
