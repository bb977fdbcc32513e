#include "run/forward_check.h"

#include "run/forward_reason.h"


#include <algorithm>
#include <iterator>

#include "config/config_file.h"
#include "platform/child.h"
#include "platform/keybuffer.h"
#include "platform/text_reader.h"

namespace {

// Words that the shell reads itself before the program of a command.
constexpr std::string_view kLeadingWords[] = {"!",    "{",  "}",    "do",   "done", "elif",
                                                            "else", "fi", "then", "until", "while", "if"};
// The shell's own commands (and the words after which no program follows).
constexpr std::string_view kShellCommands[] = {
    ":",      ".",     "[",       "alias",  "bg",     "break", "case",   "cd",    "command",
    "continue", "echo", "esac",   "eval",   "exec",   "exit",  "export", "false", "fc",
    "fg",     "for",   "getopts", "hash",   "in",     "jobs",  "kill",   "local", "printf",
    "pwd",    "read",  "readonly", "return", "set",   "shift", "test",   "times", "trap",
    "true",   "type",  "ulimit",  "umask",  "unalias", "unset", "wait",  "select"};

// A quote, "$", "*", "=" or "<" makes the word fail, so ProgramOf gives up on it instead of
// looking up a name that the shell would still change.
bool IsPlainWord(std::string_view w) {
  if (w.empty()) return false;
  for (char c : w) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter && std::string_view("._+-/@%,:").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// NAME=value before a command.
bool IsAssignment(std::string_view w) {
  // Only the name before the first "=" is checked. "TMUX=" passes with its empty value, while "=x"
  // and "1A=x" do not.
  const size_t equals = w.find('=');
  if (equals == 0 || equals == std::string_view::npos) return false;
  for (size_t i = 0; i < equals; ++i) {
    const char c = w[i];
    const bool ok = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

template <size_t N>
bool OneOf(const std::string_view (&words)[N], std::string_view w) {
  return std::find(std::begin(words), std::end(words), w) != std::end(words);
}

// The program of one command of the line, or "".
std::string ProgramOf(std::string_view part) {
  size_t at = 0;
  for (;;) {
    at = part.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) return "";
    // The last word has no blank after it: find_first_of gives npos, the largest size_t, and min
    // turns that into the end of the part.
    const size_t end = std::min(part.find_first_of(" \t", at), part.size());
    const std::string_view word = part.substr(at, end - at);
    at = end;
    // Passed words may follow one another: "TMUX= LANG=C tmux send-keys" skips two and returns
    // "tmux".
    if (OneOf(kLeadingWords, word) || IsAssignment(word)) continue;
    // The first word not passed over decides, and the search never goes on behind it: "exec tmux"
    // gives "", not "tmux".
    if (!IsPlainWord(word) || OneOf(kShellCommands, word)) return "";
    return std::string(word);
  }
}

// The FORWARDCMD= in force in PENMARK.CFG: its line (0 without one) and
// command, and the file's mode.
struct ForwardSetting {
  bool fileThere = false;
  std::string refusal;  // why a run would not run its command (ForwardCommandRefusal)
  int line = 0;
  std::string command;
};

ForwardSetting ReadForwardSetting(const Folder& program) {
  ForwardSetting f;
  int error = 0;
  FileFacts facts;
  FileDescriptor file;
  if (!OpenRegularIn(program, kConfigName, &file, &error, nullptr, &facts)) return f;
  f.fileThere = true;
  f.refusal = ForwardCommandRefusal(facts);
  TextReader cfg;
  AdoptTextReader(ReleaseFile(&file), &cfg);
  UseOperatorRules(&cfg, OperatorText::kAsWritten);
  std::string line;
  for (int number = 1; !TextAtEnd(&cfg); ++number) {
    ReadTextLine(&cfg, &line);
    // The reader's own step tells the lines that set the command: no line
    // holds a line feed, so a command that is still one was not set.
    SignerOptions scratch;
    scratch.forwardCommand = "\n";
    ApplyConfigLine(line, &scratch);
    if (scratch.forwardCommand == "\n") continue;
    f.line = number;
    f.command = scratch.forwardCommand;
  }
  return f;
}

}  // namespace

std::vector<std::string> CommandPrograms(std::string_view command) {
  std::vector<std::string> programs;
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i <= command.size(); ++i) {
    // One step past the end a line feed is made up, so that the last command is closed like the
    // others. Inside a quote left open it is swallowed, and that last part is not looked at.
    const char c = i < command.size() ? command[i] : '\n';
    if (quote != 0) {
      // A backslash escapes only within double quotes; within single quotes it is an ordinary
      // character and cannot hide the closing quote.
      if (c == '\\' && quote == '"')
        ++i;
      else if (c == quote)
        quote = 0;
      continue;
    }
    if (c == '\\') {
      ++i;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (std::string_view(";&|()\n").find(c) != std::string_view::npos) {
      // "cat > keys && sync; cat >> keys" gives the parts "cat > keys ", "", " sync" and " cat >>
      // keys". The empty part between the two "&" yields no program and the second "cat" is
      // already listed, which leaves cat and sync.
      const std::string program = ProgramOf(command.substr(start, i - start));
      if (!program.empty() && std::find(programs.begin(), programs.end(), program) == programs.end())
        programs.push_back(program);
      start = i + 1;
    }
  }
  return programs;
}

std::vector<Problem> ForwardProblems(const RunState& run, const Folder& program,
                                     const std::string& cfgPath) {
  std::vector<Problem> problems;
  auto say = [&](Severity severity, int line, std::string text) {
    Problem p;
    p.file = cfgPath;
    p.line = line;
    p.text = std::move(text);
    p.severity = severity;
    problems.push_back(std::move(p));
  };
  auto warn = [&](int line, std::string text) { say(Severity::kWarning, line, std::move(text)); };
  const SignerOptions& o = run.signing.options;
  const ForwardSetting setting = ReadForwardSetting(program);
  const bool fromOption = !run.forwardCommand.empty();
  const std::string& command = fromOption ? run.forwardCommand : o.forwardCommand;
  ForwardResult kept;
  if (command.empty() && run.forwardWhenDone && !TerminalInputPossible(&kept))
    warn(0, "with /F the forward would not be delivered: " + ForwardReason(kept));
  for (const std::string& name : CommandPrograms(command))
    if (!FoundOnPath(name))
      warn(fromOption ? 0 : setting.line,
           std::string(fromOption ? "--forward-command" : "FORWARDCMD") + ": '" + name +
               "' is not found on PATH; the forward would not be delivered");
  // A run never executes it, so /F would hand nothing over.
  if (!setting.command.empty() && !setting.refusal.empty())
    say(Severity::kError, setting.line,
        setting.refusal + "; a run does not execute its FORWARDCMD (chmod go-w " + kConfigName +
            ", owned by the user that runs PENMARK)");
  return problems;
}
