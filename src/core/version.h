// The program's version and the texts that show it.
#ifndef PENMARK_CORE_VERSION_H_
#define PENMARK_CORE_VERSION_H_

#define PENMARK_VERSION "2.5"

// "%V" of the templates.
inline constexpr char kVersionNumber[] = PENMARK_VERSION;
// "--version", and the start of the help text and of the title.
inline constexpr char kVersionLine[] = "PENMARK version " PENMARK_VERSION;
// The title of the status screen and the first line of the help text.
inline constexpr char kProgramTitle[] = "PENMARK version " PENMARK_VERSION " - signs the station's own mail";
// The copy line at the end of a signed message.
inline constexpr char kCopyLine[] = "* PENMARK v " PENMARK_VERSION;

#endif  // PENMARK_CORE_VERSION_H_
