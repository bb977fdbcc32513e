/*
 * Derives the station's directories by string work alone, without asking the file system.
 */
#include "core/station_paths.h"

std::string ProgramDirOf(const std::string& argv0) {
  size_t slash = argv0.rfind('/');
  return slash == std::string::npos ? std::string() : argv0.substr(0, slash + 1);
}

StationPaths StationPathsOf(const std::string& argv0, const std::string& station) {
  StationPaths p;
  if (!station.empty()) {
    // A missing final slash is added, because file names are appended directly.
    p.programDir = p.currentDir = station.back() == '/' ? station : station + "/";
  } else {
    p.programDir = ProgramDirOf(argv0);
  }
  p.mailDir = p.programDir + "MAIL/";
  return p;
}
