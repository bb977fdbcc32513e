#include "platform/console.h"
#include "platform/system.h"
#include "run/driver.h"
#include "run/run_state.h"

int main(int argc, char** argv) {
  static Platform platform;
  static Console console;
  static RunState run;
  InitSystemPlatform(&platform);
  console.platform = &platform;
  run.platform = &platform;
  run.console = &console;
  console.plain = !ScreenModeWanted();
  run.argv0 = argc > 0 ? argv[0] : "";
  for (int i = 1; i < argc; ++i) run.args.push_back(argv[i]);
  return RunSigner(&run);
}
