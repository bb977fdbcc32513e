/*
 * Runs the configuration reader over real files in a temporary station directory and compares the
 * options, the operator's notices and the result. ConfigRun sets up the directory and the paths,
 * Load and LoadFrom call the code under test, and Shown turns the notices into one string that can
 * be compared. Cases pairs the bytes of a PENMARK.CFG with the changes they should make to default
 * options. Further tests cover missing, unreadable and half-read files, and how StationPathsOf and
 * ProgramFolderOf derive directories from argument zero.
 */
#include "config/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "pc/codepage.h"
#include "core/failure.h"
#include "platform/file.h"
#include "temp_dir.h"

using namespace std::string_literals;

namespace {

// Written as Shown joins a notice: title, blank, text, newline.
const std::string kWarning = "Config warning: '7PLUSSIGN' DOES NOT work without '7PLUS_TOO' !\n";
const std::string kFatal =
    "Config error: Automatic Call Detect (ACD) is OFF\nand no callsigns are set !\n"
    "Advisory Use SUPCALL= to set your callsign or remove 'NO_ACD'.\n"
    "(From  your 'PENMARK.CFG')\n";

// What the settings step fills, and where it looks.
struct Settings {
  StationPaths paths;
  SignerOptions options;
  LanguageTable language;
};

// The notices as plain mode shows them on standard error.
std::string Shown(const std::vector<ConfigNotice>& notices) {
  std::string out;
  for (const ConfigNotice& n : notices) {
    // A notice with a file has no title: its text is the reason the file could not be read.
    if (!n.file.empty()) {
      out += "Fatal Error: " + n.file + " could not be read: " + n.text + "\n";
      continue;
    }
    AppendPlainText(&out, n.title + " " + n.text);
    out += "\n";
  }
  return out;
}

// Settings read in a fresh station directory, the current directory the
// station's (PENMARK.LNG is looked for there).
struct ConfigRun {
  TempDir dir;
  // Built from |dir|, so |dir| must be declared first. Members are destroyed in reverse order, so
  // |chdir| ends before |dir| does.
  ScopedChdir chdir{dir.path};
  Settings run;
  std::string err;  // the notices, shown
  ConfigRun() {
    // The predicate accepts any directory as a station, so the program directory is the temporary
    // one without a QUAYNET.DMS in it.
    run.paths = StationPathsOf(dir.path + "penmark", "", [](const std::string&) { return true; });
    run.paths.work = "";
    // Tells whether the language table was loaded.
    run.language.dayNames[0] = "not loaded";
  }
  bool Load() {
    std::vector<ConfigNotice> notices;
    const bool ok = LoadConfig(run.paths, &run.options, &run.language, &notices);
    err = Shown(notices);
    return ok;
  }
  // Covers the reading and the checks alone: no file is opened here and the language table is not
  // touched.
  bool LoadFrom(TextReader* cfg) {
    std::vector<ConfigNotice> notices;
    const bool ok = LoadConfigFrom(cfg, &run.options, &notices);
    err = Shown(notices);
    return ok;
  }
  // "Sunday" is what the first day name becomes once a load succeeds with no PENMARK.LNG in the
  // directory.
  bool LanguageLoaded() const { return run.language.dayNames[0] == "Sunday"; }
};

// forwardRefusal is not compared; it depends on the owner and mode of the file as well as on its
// bytes.
void ExpectOptions(const SignerOptions& want, const SignerOptions& got) {
  EXPECT_EQ(want.copyLine, got.copyLine);
  EXPECT_EQ(want.ackP, got.ackP);
  EXPECT_EQ(want.removeHostLine, got.removeHostLine);
  EXPECT_EQ(want.niceRe, got.niceRe);
  EXPECT_EQ(want.acd, got.acd);
  EXPECT_EQ(want.skip7Plus, got.skip7Plus);
  EXPECT_EQ(want.noSignCount, got.noSignCount);
  for (size_t i = 0; i < kSupCallSlots; ++i) EXPECT_EQ(want.supCalls[i], got.supCalls[i]) << "slot " << i;
  for (size_t i = 0; i < kNoSignRows; ++i) {
    EXPECT_EQ(want.noSign[i].callsign, got.noSign[i].callsign) << "row " << i;
    EXPECT_EQ(want.noSign[i].fileBase, got.noSign[i].fileBase) << "row " << i;
  }
  EXPECT_EQ(want.plusSignBase, got.plusSignBase);
  EXPECT_EQ(want.forwardCommand, got.forwardCommand);
  EXPECT_EQ(want.utf8Templates, got.utf8Templates);
}

// "<prefix>00 <prefix>01 ..." : |n| items.
std::string Items(const std::string& prefix, int first, int n) {
  // Numbers below ten get a leading zero: Items("A", 0, 3) gives "A00 A01 A02".
  std::string s;
  for (int i = first; i < first + n; ++i) {
    if (!s.empty()) s += ' ';
    s += prefix + (i < 10 ? "0" : "") + std::to_string(i);
  }
  return s;
}

// Fills rows from |at| on with the names that Items makes. noSignCount stays as it is, so the
// caller sets it.
void Rows(SignerOptions* o, const std::string& prefix, int first, int n, unsigned at) {
  for (int i = first; i < first + n; ++i, ++at)
    o->noSign[at].callsign = prefix + (i < 10 ? "0" : "") + std::to_string(i);
}

struct ConfigCase {
  const char* name;
  // A std::string, so a case can hold NUL bytes, given the s suffix on its literal.
  std::string file;                // the bytes of PENMARK.CFG
  void (*expect)(SignerOptions*);  // changes from the initial values
  bool ok;                         // LoadConfig's result
  std::string err;                 // standard error
  ConfigCase(const char* n, std::string f, void (*e)(SignerOptions*), bool o = true,
             std::string er = "")
      : name(n), file(std::move(f)), expect(e), ok(o), err(std::move(er)) {}
};

const std::vector<ConfigCase>& Cases() {
  static const std::vector<ConfigCase> cases = {
      {"EmptyFile", "", [](SignerOptions*) {}},
      // The command is the rest of the line as written, other keywords in it
      // included; the character set is named in any letter case.
      {"ForwardCommandAndCharset",
       "forwardcmd=tmux send-keys -t bbs -l \" FWD\" ACK_P\r\nCharSet=utf-8\r\n",
       [](SignerOptions* o) {
         // ACK_P at the end stays part of the command and sets no flag: a FORWARDCMD= line is
         // finished once its value is taken.
         o->forwardCommand = "tmux send-keys -t bbs -l \" FWD\" ACK_P";
         o->utf8Templates = true;
       }},
      {"LaterCharsetLineWins", "CHARSET=UTF-8\r\nCHARSET=CP437\r\nFORWARDCMD=\r\n",
       [](SignerOptions*) {}},
      {"EveryFlagInMixedCase",
       "copymsg_off\r\nAck_P\r\nkeepLine\r\nnice_re\r\nNo_Acd\r\n7plus_too\r\nSUPCALL=AB1CD\r\n",
       [](SignerOptions* o) {
         o->copyLine = false;
         o->ackP = true;
         o->removeHostLine = false;
         o->niceRe = true;
         o->acd = false;
         o->skip7Plus = false;
         o->supCalls[0] = "AB1CD";
       }},
      {"CallsignsKeepTheirLetterCase", "supcall=Ab1cd ef2GH\r\nnoSign=xY9z,Base zz1a\r\n",
       [](SignerOptions* o) {
         // Only the keyword is matched without regard to case; the callsigns and the base are
         // taken from the line before it is upper-cased.
         o->supCalls[0] = "Ab1cd";
         o->supCalls[1] = "ef2GH";
         o->noSign[0] = {"xY9z", "Base"};
         o->noSign[1] = {"zz1a", ""};
         o->noSignCount = 2;
       }},
      {"LeadingSpaceHidesTheKeyword", " ACK_P\r\n NO_ACD\r\n SUPCALL=AB1CD\r\n\tNICE_RE\r\n",
       [](SignerOptions*) {}},
      {"FlagFollowedByWordsCounts", "NO_ACD and then some words\r\nSUPCALL=AB1CD\r\nKEEPLINEX\r\n",
       [](SignerOptions* o) {
         // A flag is matched at the start of the line only, so words or letters after it change
         // nothing, as with KEEPLINEX.
         o->acd = false;
         o->removeHostLine = false;
         o->supCalls[0] = "AB1CD";
       }},
      {"LaterLineRefillsFromTheFirstSlot",
       "SUPCALL=S1 S2 S3 S4 S5 S6 S7\r\nSUPCALL=AB1CD EF2GH   IJ3KL\r\n",
       [](SignerOptions* o) {
         // The second line writes slots 0 to 2 and leaves S4 to S7 of the first; the three blanks
         // before IJ3KL separate like one.
         o->supCalls = {"AB1CD", "EF2GH", "IJ3KL", "S4", "S5", "S6", "S7"};
       }},
      {"CallsignCutToSix", "SUPCALL=ABCDEFGH\r\nNOSIGN=ABCDEFGH\r\n",
       [](SignerOptions* o) {
         o->supCalls[0] = "ABCDEF";
         o->noSign[0].callsign = "ABCDEF";
         o->noSignCount = 1;
       }},
      {"SingleCharacterAfterTheEqualsStoresNothing", "SUPCALL=S1 S2\r\nSUPCALL=X\r\n",
       [](SignerOptions* o) { o->supCalls[0] = "S1", o->supCalls[1] = "S2"; }},
      {"OneCharacterCallsignAfterAFiveCharacterOne", "SUPCALL=ABCDE F\r\n",
       [](SignerOptions* o) { o->supCalls[0] = "ABCDE", o->supCalls[1] = "F"; }},
      {"OneCharacterAfterASpaceIsStored", "SUPCALL= X\r\n",
       [](SignerOptions* o) { o->supCalls[0] = "X"; }},
      {"NineCallsignsStoreSeven", "SUPCALL=C1 C2 C3 C4 C5 C6 C7 C8 C9\r\n",
       [](SignerOptions* o) { o->supCalls = {"C1", "C2", "C3", "C4", "C5", "C6", "C7"}; }},
      {"LeftoverAfterSevenSlotsSetsNothing", "SUPCALL=C1 C2 C3 C4 C5 C6 C7 ACK_P\r\n",
       [](SignerOptions* o) { o->supCalls = {"C1", "C2", "C3", "C4", "C5", "C6", "C7"}; }},
      {"OnlyTheSpaceSeparatesCallsigns", "SUPCALL=AB\tCD EF\r\n",
       [](SignerOptions* o) { o->supCalls[0] = "AB\tCD", o->supCalls[1] = "EF"; }},
      // One trailing space ends the list; two or more leave a value of
      // spaces that stores an empty callsign in the next slot.
      {"SupcallEndingInSpaces", "SUPCALL=S1 S2 S3\r\nSUPCALL=AB1CD \r\nSUPCALL=  EF2GH  \r\nACK_P\r\n",
       [](SignerOptions* o) {
         // The second line puts AB1CD here and the third replaces it. After EF2GH two blanks are
         // left, enough for one more, empty, item that clears S2; S3 is not reached.
         o->supCalls[0] = "EF2GH";
         o->supCalls[1] = "";
         o->supCalls[2] = "S3";
         o->ackP = true;
       }},
      // Two trailing spaces leave one item of nothing, which takes a row.
      {"NosignEndingInSpaces", "NOSIGN=AB1CD \r\nNOSIGN=EF2GH,SIG  \r\nACK_P\r\n",
       [](SignerOptions* o) {
         // One blank after an item is taken along with it, so the first line adds a single row;
         // the second blank of the next line makes the empty one.
         o->noSign[0] = {"AB1CD", ""};
         o->noSign[1] = {"EF2GH", "SIG"};
         o->noSign[2] = {"", ""};
         o->noSignCount = 3;
         o->ackP = true;
       }},
      {"PlusSignEndingInSpacesKeepsThem", "7PLUSSIGN=sig  \r\n7PLUS_TOO\r\n",
       [](SignerOptions* o) {
         o->plusSignBase = "SIG  ";
         o->skip7Plus = false;
       }},
      {"NosignFileBaseCutToEight", "NOSIGN=AB1CD,abcdefghijkl\r\n",
       [](SignerOptions* o) {
         o->noSign[0] = {"AB1CD", "abcdefgh"};
         o->noSignCount = 1;
       }},
      {"NosignItemsAsWritten", "NOSIGN=,LEAD AB1CD,X.Y,Z   EF2GH,\r\n",
       [](SignerOptions* o) {
         // The first comma parts callsign and base, so a later one stays in the base, and either
         // side may be empty.
         o->noSign[0] = {"", "LEAD"};
         o->noSign[1] = {"AB1CD", "X.Y,Z"};
         o->noSign[2] = {"EF2GH", ""};
         o->noSignCount = 3;
       }},
      {"ThirtyRowsOverAllLines",
       "NOSIGN=" + Items("A", 0, 20) + "\r\nNOSIGN=" + Items("B", 0, 20) + "\r\nNOSIGN=C00\r\n",
       [](SignerOptions* o) {
         // The second line has room for B00 to B09 only, in rows 20 to 29, and C00 finds none.
         Rows(o, "A", 0, 20, 0);
         Rows(o, "B", 0, 10, 20);
         o->noSignCount = 30;
       }},
      // Beyond the thirtieth item the rest of the line is tested for the
      // flag keywords like any other line.
      {"LeftoverAfterThirtyRowsIsReadForKeywords",
       "NOSIGN=" + Items("A", 0, 30) + " ack_p NICE_RE\r\nNOSIGN=KEEPLINE\r\n",
       [](SignerOptions* o) {
         // The reader stops after A29 with "ack_p NICE_RE" left, which begins with a flag; NICE_RE
         // is not at the start and does not count. On the second line no row is free, so KEEPLINE
         // itself is what is left.
         Rows(o, "A", 0, 30, 0);
         o->noSignCount = 30;
         o->ackP = true;
         o->removeHostLine = false;
       }},
      {"PlusSignBaseUpperCasedAndCut", "7PLUS_TOO\r\n7plussign= longname7.hdr\r\n",
       [](SignerOptions* o) {
         o->skip7Plus = false;
         // The blank goes, then "LONGNAME7.HDR" is cut at its dot and to eight characters.
         o->plusSignBase = "LONGNAME";
       }},
      {"LaterPlusSignReplacesAndEmptyEmpties", "7PLUSSIGN=FIRST\r\n7PLUSSIGN=\r\n",
       [](SignerOptions*) {}},
      {"PlusSignWithoutPlusTooWarns", "7PLUSSIGN=SEVEN.SIG\r\n",
       [](SignerOptions* o) { o->plusSignBase = "SEVEN"; }, true, kWarning},
      {"NoAcdWithOneCharacterSupcallIsFatal", "NO_ACD\r\nSUPCALL=X\r\n",
       [](SignerOptions* o) { o->acd = false; }, false, kFatal},
      {"WarningThenFatalError", "NO_ACD\r\n7PLUSSIGN=SEVEN\r\n",
       [](SignerOptions* o) {
         o->acd = false;
         o->plusSignBase = "SEVEN";
       },
       false, kWarning + kFatal},
      {"Comments", "#ACK_P\r\n#SUPCALL=AB1CD\r\nNICE_RE # remark\r\nSUPCALL=AB1CD # remark\r\n",
       [](SignerOptions* o) {
         o->niceRe = true;
         // A # makes a comment only at the start of a line; later on it is an item like any other,
         // here in slot 1 with "remark" after it.
         o->supCalls = {"AB1CD", "#", "remark", "", "", "", ""};
       }},
      {"UnknownLinesIgnored", "SUPCALL AB1CD\r\nNOSIGN AB1CD\r\nACK-P\r\n7PLUSSIGN SIG\r\n",
       [](SignerOptions*) {}},
      // Of a longer line the first 255 bytes count; the next line is read.
      {"LongLines",
       "ACK_P" + std::string(300, 'x') + "\r\nSUPCALL=" + std::string(244, 'A') + " XYZW\r\nKEEPLINE\r\n",
       [](SignerOptions* o) {
         o->ackP = true;
         o->supCalls[0] = "AAAAAA";
         // "SUPCALL=" and the 244 letters make 252 bytes and the blank is the 253rd, so X and Y
         // are the last two within 255.
         o->supCalls[1] = "XY";
         o->removeHostLine = false;
       }},
      {"BinaryBytes",
       "ACK_P\0\xff\r\n\0NO_ACD\r\nSUPCALL=\xff\xe9" "ab\0x Z1\r\n7PLUS_TOO\r\n7PLUSSIGN=\xe9t\xe9.x\r\n"s,
       [](SignerOptions* o) {
         o->ackP = true;
         // Six bytes with the NUL counted, so nothing is cut. The NUL before NO_ACD hides that
         // keyword, which leaves acd on.
         o->supCalls[0] = "\xff\xe9" "ab\0x"s;
         o->supCalls[1] = "Z1";
         o->skip7Plus = false;
         o->plusSignBase = "\xe9T\xe9";
       }},
      {"NoLineEndAtTheEnd", "ACK_P\r\nSUPCALL=AB1CD", [](SignerOptions* o) {
         o->ackP = true;
         o->supCalls[0] = "AB1CD";
       }},
      {"CtrlZEndsTheText", "ACK_P\r\n\x1aNICE_RE\r\n", [](SignerOptions* o) { o->ackP = true; }},
      {"CtrlZInsideALine", "KEEPLINE\x1a\r\nNICE_RE\r\n",
       [](SignerOptions* o) { o->removeHostLine = false; }},
      {"CarriageReturnsOnly", "ACK_P\rNICE_RE\r\rKEEPLINE\r", [](SignerOptions* o) {
         o->ackP = true;
         o->niceRe = true;
         o->removeHostLine = false;
       }},
      // Written with any editor: an LF alone ends a line too, and a byte
      // order mark at the start is no part of the first line.
      {"LineFeedsOnly", "ACK_P\nNICE_RE\nSUPCALL=AB1CD\n", [](SignerOptions* o) {
         o->ackP = true;
         o->niceRe = true;
         o->supCalls[0] = "AB1CD";
       }},
      {"MixedLineEnds", "SUPCALL=AB1CD\nEF\r\nNICE_RE\n\rACK_P\r\n\nKEEPLINE", [](SignerOptions* o) {
         // The LF ends the SUPCALL line, so EF is an unknown line of its own and no second
         // callsign.
         o->supCalls[0] = "AB1CD";
         o->niceRe = true;
         o->ackP = true;
         o->removeHostLine = false;
       }},
      {"ByteOrderMark", "\xEF\xBB\xBFSUPCALL=AB1CD\nACK_P\n", [](SignerOptions* o) {
         o->supCalls[0] = "AB1CD";
         o->ackP = true;
       }},
      {"ByteOrderMarkOnlyAtTheStart", "ACK_P\r\n\xEF\xBB\xBFNICE_RE\r\n", [](SignerOptions* o) { o->ackP = true; }},
  };
  return cases;
}

TEST(LoadConfig, CasesOfPenmarkCfg) {
  for (const ConfigCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    ConfigRun r;
    WriteFile(r.dir.path + "PENMARK.CFG", c.file);
    SignerOptions want;
    c.expect(&want);
    EXPECT_EQ(r.Load(), c.ok);
    // Compared after a failed load too: the lines are applied before the checks that refuse them.
    ExpectOptions(want, r.run.options);
    EXPECT_EQ(r.err, c.err);
    // LoadConfig loads the language table last, so a configuration error leaves the mark set by
    // ConfigRun.
    EXPECT_EQ(r.LanguageLoaded(), c.ok);
  }
}

TEST(LoadConfig, AMissingFileLeavesEverySetting) {
  ConfigRun r;
  EXPECT_TRUE(r.Load());
  ExpectOptions(SignerOptions(), r.run.options);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.LanguageLoaded());
}

TEST(LoadConfig, ProgramStartedFromTheCurrentDirectory) {
  ConfigRun r;
  WriteFile(r.dir.path + "PENMARK.CFG", "ACK_P\r\n");
  r.run.paths = StationPathsOf("./penmark", "", [](const std::string&) { return true; });
  EXPECT_TRUE(r.Load());
  EXPECT_TRUE(r.run.options.ackP);
}

TEST(LoadConfig, FileFoundUnderAnotherLetterCase) {
  ConfigRun r;
  WriteFile(r.dir.path + "penmark.Cfg", "ACK_P\r\n");
  EXPECT_TRUE(r.Load());
  EXPECT_TRUE(r.run.options.ackP);
}

TEST(LoadConfig, AFileThatIsThereButCannotBeReadEndsTheRun) {
  // The settings it holds (a NOSIGN list, say) are unknown: the run does not
  // go on without them. A FIFO never makes it wait.
  for (bool fifo : {false, true}) {
    ConfigRun r;
    if (fifo)
      ASSERT_EQ(mkfifo((r.dir.path + "PENMARK.CFG").c_str(), 0644), 0);
    else
      MakeDir(r.dir.path + "PENMARK.CFG");
    EXPECT_FALSE(r.Load());
    EXPECT_EQ(r.err, "Fatal Error: PENMARK.CFG could not be read: not a regular file\n");
  }
  // The same for the language file.
  ConfigRun r;
  // With no PENMARK.CFG the settings step passes, so the notice can only come from the language
  // file.
  MakeDir(r.dir.path + "PENMARK.LNG");
  EXPECT_FALSE(r.Load());
  EXPECT_EQ(r.err, "Fatal Error: PENMARK.LNG could not be read: not a regular file\n");
}

TEST(LoadConfig, StartsWithEmptyCallsignsAndRows) {
  ConfigRun r;
  // Left over from before the load: LoadConfig has to clear slots and rows first, as this file
  // fills only slot 0.
  r.run.options.supCalls[3] = "OLD";
  r.run.options.noSign[5] = {"OLD", "OLD"};
  WriteFile(r.dir.path + "PENMARK.CFG", "SUPCALL=AB1CD\r\n");
  EXPECT_TRUE(r.Load());
  SignerOptions want;
  want.supCalls[0] = "AB1CD";
  ExpectOptions(want, r.run.options);
}

TEST(LoadConfig, ReadErrorPartWayIsAConfigError) {
  ConfigRun r;
  // Reading a directory fails with EISDIR.
  int fd = open(r.dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  TextReader cfg;
  // Hands the descriptor over to the reader, which LoadConfigFrom closes; the test must not close
  // it again.
  AdoptTextReader(fd, &cfg);
  EXPECT_FALSE(r.LoadFrom(&cfg));
  EXPECT_EQ(r.err, "Config error: 'PENMARK.CFG' could not be read to its end:\n" + ErrorText(EISDIR) + "\n");
  EXPECT_FALSE(r.LanguageLoaded());
}

TEST(StationPathsOf, FromArgumentZeroOrTheStationOption) {
  // Stations are where QUAYNET.DMS is: /var/bbs/ and ./ here, /usr/bin/ not.
  const auto holds = [](const std::string& dir) { return dir != "/usr/bin/"; };
  const struct {
    // |programDir| and |mailDir| follow the station option when it is given; |currentDir| is
    // filled only with that option, and |passedOver| names a program directory that holds no
    // station.
    std::string argv0, station, programDir, mailDir, currentDir, passedOver;
  } cases[] = {
      {"/var/bbs/penmark", "", "/var/bbs/", "/var/bbs/MAIL/", "", ""},
      {"./penmark", "", "./", "./MAIL/", "", ""},
      {"penmark", "", "", "MAIL/", "", ""},
      {"/usr/bin/penmark", "/var/bbs", "/var/bbs/", "/var/bbs/MAIL/", "/var/bbs/", ""},
      {"penmark", "bbs/", "bbs/", "bbs/MAIL/", "bbs/", ""},
      // An installed program is no station: the current directory is.
      {"/usr/bin/penmark", "", "", "MAIL/", "", "/usr/bin/"},
  };
  for (const auto& c : cases) {
    const StationPaths p = StationPathsOf(c.argv0, c.station, holds);
    EXPECT_EQ(p.program, c.programDir) << c.argv0 << " " << c.station;
    EXPECT_EQ(p.mail, c.mailDir) << c.argv0 << " " << c.station;
    EXPECT_EQ(p.work, c.currentDir) << c.argv0 << " " << c.station;
    EXPECT_EQ(p.passedOver, c.passedOver) << c.argv0 << " " << c.station;
  }
}

TEST(ProgramFolderOf, DirectoryPartOfArgumentZero) {
  const std::string deep = "/" + std::string(300, 'd') + "/";
  const struct {
    std::string argv0, dir;
  } cases[] = {
      {"/var/bbs/penmark", "/var/bbs/"},
      {"./penmark", "./"},
      {"penmark", ""},
      {"", ""},
      {"/penmark", "/"},
      {"bbs/bin/", "bbs/bin/"},
      {deep + "penmark", deep},  // kept whole, never cut
  };
  // The result runs through the last slash, so a name without one gives "" and one ending in a
  // slash comes back whole.
  for (const auto& c : cases) EXPECT_EQ(ProgramFolderOf(c.argv0), c.dir) << c.argv0;
}

}  // namespace
