// Where a run finds the station's files, worked out once from the command
// line.
#ifndef PENMARK_CORE_STATION_PATHS_H_
#define PENMARK_CORE_STATION_PATHS_H_

#include <string>

struct StationPaths {
  // The program's folder, for PENMARK.CFG, QUAYNET.DMS, PENMARK.BID and the
  // templates: ends in "/", or is empty for the current folder.
  std::string program;
  std::string mail;  // the message files: |program| followed by "MAIL/"
  std::string work;  // PENMARK.LNG and PENMARK.ORI: "" for the current folder
  // Argument 0's directory when it held no QUAYNET.DMS and the current
  // directory was taken instead (an installed program is no station);
  // empty otherwise.
  std::string passedOver;
};

// The directory part of argument 0, ending in "/", or empty without a "/".
// The directory is never cut to the 255 bytes of the program's other
// strings: a shortened path would name another directory, so a program
// started from a deeper place keeps its whole directory.
std::string ProgramFolderOf(const std::string& argv0);

// The station's paths of a run started as |argv0|; with --station DIR
// (|station| not empty) as if started as DIR/penmark from DIR. Without it,
// argument 0's directory is the station only when |holdsStation| says it
// holds QUAYNET.DMS: a program installed elsewhere (/usr/bin) works on the
// current directory, as one found through PATH does.
StationPaths StationPathsOf(const std::string& argv0, const std::string& station,
                            bool (*holdsStation)(const std::string& dir));

#endif  // PENMARK_CORE_STATION_PATHS_H_
