#include "run/forward_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandPrograms, TheProgramsThatTheShellWouldStartByName) {
  const struct {
    const char* command;
    std::vector<std::string> programs;
  } cases[] = {
      // The recipes of the manual.
      {"tmux send-keys -t bbs -l \" FWD\" \\; send-keys -t bbs Enter", {"tmux"}},
      {"screen -S bbs -X stuff \"$(cat)\"", {"screen"}},
      {"printf 'sendkey spc\\nsendkey ret\\n' | socat - UNIX-CONNECT:/run/bbs/monitor.sock", {"socat"}},
      // Each command of the line, once; assignments and reserved words passed.
      {"cat > keys && sync; cat >> keys", {"cat", "sync"}},
      {"TMUX= LANG=C tmux send-keys -t bbs Enter", {"tmux"}},
      {"if tmux has -t bbs; then tmux send-keys x; else logger no host; fi", {"tmux", "logger"}},
      {"(cd /var/bbs && ./forward)", {"./forward"}},
      {"/usr/local/bin/fwd --now", {"/usr/local/bin/fwd"}},
      // Separators inside quotes or escaped separate nothing.
      {"echo 'a | b; c' | tr a b", {"tr"}},
      {"x='a;b' fwd", {"fwd"}},
      {"fwd \\| notaprogram", {"fwd"}},
      // What cannot be known without running the shell is not looked at.
      {"'quoted name' x", {}},
      {"$HOME/bin/fwd", {}},
      {"exec tmux send-keys x", {}},
      {"> keys cat", {}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandPrograms(c.command), c.programs) << c.command;
}

}  // namespace
