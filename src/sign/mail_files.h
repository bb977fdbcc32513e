// The names of the files signing works on.
#ifndef PENMARK_SIGN_MAIL_FILES_H_
#define PENMARK_SIGN_MAIL_FILES_H_

#include <cstdint>
#include <string>
#include <string_view>

// The host's directory of messages, in the program's directory.
constexpr char kDirectoryName[] = "QUAYNET.DMS";
// The mail directory, below the program's directory.
constexpr char kMailDirName[] = "MAIL";
// The temporary file of a message's new text, in the mail directory.
constexpr char kTemporaryName[] = "PENMARK.$$$";
// The BID mark (bid_mark.h), in the program's directory, and the temporary
// file of its new contents beside it.
constexpr char kBidMarkName[] = "PENMARK.BID";
constexpr char kBidTemporaryName[] = "PENMARK.BI$";
// The journal of a run's marks, beside PENMARK.BID.
constexpr char kMarkJournalName[] = "PENMARK.JNL";

// The message file's name: the number in decimal without its sign (-5 gives
// 00000005.MES, the lowest number 2147483648.MES), zero-padded on the left
// to 8 digits (a longer number is not cut), then ".MES".
std::string MessageFileName(int32_t number);

// A message's header and signature templates, in the program's folder.
struct TemplateNames {
  std::string header;
  std::string signature;
};
// Whose templates they are: a callsign's own, a "/FILE" directive's or a
// NOSIGN row's, or the 7PLUS messages'.
enum class TemplateKind { kCallsign, kFileDirective, kNoSignRow, kSevenPlus };
// The one rule of their names: the callsign followed by ".HDR" and ".SIG";
// a "/FILE" name or a NOSIGN row's base followed by ".hdr" and ".sig"; the
// 7PLUS base in capitals followed by ".HDR" and ".SIG".
TemplateNames TemplateNamesOf(TemplateKind kind, std::string_view base);

#endif  // PENMARK_SIGN_MAIL_FILES_H_
