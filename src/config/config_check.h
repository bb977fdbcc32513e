// The look at PENMARK.CFG that --check makes: every line that the reader
// passes over without a word, and every value that it cuts or drops.
#ifndef PENMARK_CONFIG_CONFIG_CHECK_H_
#define PENMARK_CONFIG_CONFIG_CHECK_H_

#include <string>
#include <vector>

#include "core/options.h"
#include "platform/text_reader.h"

// One finding in the station's files. Shown as "FILE:LINE: error: text" or
// "FILE:LINE: warning: text", without "LINE:" when it belongs to no line
// (|line| 0); |file| is the path as found on disk, |text| UTF-8 (control
// bytes of either are shown as their code page 437 glyphs).
// An error is what makes a run fail, stop or sign what the station did not
// want; a warning what may be meant.
enum class Severity { kError, kWarning };

struct Problem {
  std::string file;
  int line = 0;
  std::string text;
  Severity severity = Severity::kError;
};

// The problem as one line of output, with its newline.
std::string ProblemLine(const Problem& p);

// The setting that a line which is no setting was most likely meant to be,
// written the way the reader takes it, or "" when it is close to none. Close
// means: the same but for letter case, blanks at its ends or around "=",
// "-" for "_", or one missing letter.
std::string SuggestedSetting(const std::string& line);

// Reads |cfg| (shown as |shown|) as the program does, into |options|, and
// adds a problem for each line that is not a comment, empty or a setting;
// for each callsign beyond the seventh SUPCALL slot or the thirtieth NOSIGN
// row, or longer than six characters; for a second SUPCALL line; for
// 7PLUSSIGN without 7PLUS_TOO; for NO_ACD without a callsign; and for a
// read that failed.
void CheckConfigFile(TextReader* cfg, const std::string& shown, SignerOptions* options,
                     std::vector<Problem>* problems);

#endif  // PENMARK_CONFIG_CONFIG_CHECK_H_
