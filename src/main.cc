#include "config/command_line.h"
#include "pc/console.h"
#include "platform/system.h"
#include "run/driver.h"
#include "run/run_state.h"

int main(int argc, char** argv) {
  static Machine machine;
  static Console console;
  static RunState run;
  run.argv0 = argc > 0 ? argv[0] : "";
  for (int i = 1; i < argc; ++i) run.args.push_back(argv[i]);
  // The mode is decided once, before anything is written.
  const bool screenMode = MayUseScreen(run.args) && ScreenModeWanted(&run.plainModeNotice);
  InitSystemMachine(&machine, screenMode);
  console.machine = &machine;
  run.signing.machine = &machine;
  run.signing.console = &console;
  console.plain = !screenMode;
  console.plainOnTerminal = !screenMode && StandardOutputIsTerminal();
  return RunSigner(&run);
}
