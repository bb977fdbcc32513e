#include "config/config_file.h"
// Placeholder until the settings file lands.
std::string ProgramDirOf(const std::string& argv0) {
  size_t slash = argv0.rfind('/');
  return slash == std::string::npos ? std::string() : argv0.substr(0, slash + 1);
}
bool LoadConfig(RunState* run) {
  run->programDir = ProgramDirOf(run->argv0);
  run->mailDir = run->programDir + "MAIL/";
  LoadLanguageTable(&run->language);
  return true;
}
