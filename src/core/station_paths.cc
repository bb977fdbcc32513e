#include "core/station_paths.h"

std::string ProgramDirOf(const std::string& argv0) {
  size_t slash = argv0.rfind('/');
  return slash == std::string::npos ? std::string() : argv0.substr(0, slash + 1);
}

StationPaths StationPathsOf(const std::string& argv0, const std::string& station,
                            bool (*holdsStation)(const std::string& dir)) {
  StationPaths p;
  if (!station.empty()) {
    p.programDir = p.currentDir = station.back() == '/' ? station : station + "/";
  } else {
    p.programDir = ProgramDirOf(argv0);
    if (!p.programDir.empty() && !holdsStation(p.programDir)) {
      p.passedOver = p.programDir;
      p.programDir.clear();
    }
  }
  p.mailDir = p.programDir + "MAIL/";
  return p;
}
