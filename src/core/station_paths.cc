#include "core/station_paths.h"

std::string ProgramFolderOf(const std::string& argv0) {
  size_t slash = argv0.rfind('/');
  return slash == std::string::npos ? std::string() : argv0.substr(0, slash + 1);
}

StationPaths StationPathsOf(const std::string& argv0, const std::string& station,
                            bool (*holdsStation)(const std::string& dir)) {
  StationPaths p;
  if (!station.empty()) {
    p.program = p.work = station.back() == '/' ? station : station + "/";
  } else {
    p.program = ProgramFolderOf(argv0);
    if (!p.program.empty() && !holdsStation(p.program)) {
      p.passedOver = p.program;
      p.program.clear();
    }
  }
  p.mail = p.program + "MAIL/";
  return p;
}
