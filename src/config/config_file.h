// PENMARK.CFG and the program's directories.
#ifndef PENMARK_CONFIG_CONFIG_FILE_H_
#define PENMARK_CONFIG_CONFIG_FILE_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/options.h"
#include "core/station_paths.h"
#include "platform/text_reader.h"
#include "template/language.h"

// The settings file, in the program's directory.
constexpr char kConfigName[] = "PENMARK.CFG";

// Something the operator is to be told while the settings are read: an
// alert's title and text (lines broken with kLineBreak), or, when |file| is
// set, that this file is there but could not be read, for the reason |text|.
struct ConfigNotice {
  std::string title;
  std::string text;
  std::string file;
};

// Reads PENMARK.CFG from the program's directory of |paths| into
// |options|, checks them and loads the language table from the current
// directory of |paths|. The notices to show, in order, go to |notices|.
// Returns false on the configuration error that ends the run; a
// PENMARK.CFG or PENMARK.LNG that is there but cannot be read is one.
bool LoadConfig(const StationPaths& paths, SignerOptions* options, LanguageTable* language,
                std::vector<ConfigNotice>* notices);

// The part of LoadConfig after the directories are set and the file is
// opened: reads the settings from |cfg| (nullptr when there is no
// PENMARK.CFG) and makes the checks. A read that fails part-way through the
// file is a configuration error too: the settings after the failure are
// unknown.
bool LoadConfigFrom(TextReader* cfg, SignerOptions* options, std::vector<ConfigNotice>* notices);

// The names that a line of PENMARK.CFG begins with, in any letter case, to
// be a setting.
inline constexpr std::array<std::string_view, 11> kSettingNames = {
    "SUPCALL=", "NOSIGN=",   "COPYMSG_OFF", "ACK_P",       "KEEPLINE", "NICE_RE",
    "NO_ACD",   "7PLUS_TOO", "7PLUSSIGN=",  "FORWARDCMD=", "CHARSET="};
// The line is a setting: it begins with one of the names, not a comment.
bool IsSettingLine(std::string_view line);

// The value of CHARSET= names UTF-8 ("UTF-8" or "UTF8", any letter case,
// blanks after it allowed).
bool IsUtf8CharsetName(std::string_view value);

// The next item of a SUPCALL= list, taken from |rest| (what follows "=" at
// first) as the reader takes it: the blanks before it skipped, up to the
// next blank. False when the list has ended: at most one byte is left.
bool NextCallsign(std::string_view* rest, std::string_view* item);
// The next item of a NOSIGN= list, "CALL" or "CALL,base", the same way;
// the list ends only when nothing is left, so blanks at its end still give
// an empty item.
bool NextNoSignItem(std::string_view* rest, std::string_view* item);

// Applies one line of PENMARK.CFG to |options|.
void ApplyConfigLine(const std::string& line, SignerOptions* options);

// Why a FORWARDCMD= of the PENMARK.CFG |facts| tell of is not run ("PENMARK.CFG
// can be changed by other users (bbs:radio, mode 0664)"): a command that
// other users can change would run with the rights of whoever starts the
// program, root included. Empty when the file belongs to the user the run
// works as (or to root) and neither its group nor others may write it.
struct FileFacts;
std::string ForwardCommandRefusal(const FileFacts& facts);

#endif  // PENMARK_CONFIG_CONFIG_FILE_H_
