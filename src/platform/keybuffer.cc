#include "platform/keybuffer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "platform/syscalls.h"

bool StuffTerminalInput(std::string_view keys, std::string* err, const char* ttyPath) {
  int fd = OpenRetrying(ttyPath, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *err = strerror(errno);
    return false;
  }
  bool ok = true;
  for (char c : keys) {
    if (ioctl(fd, TIOCSTI, &c) != 0) {
      *err = strerror(errno);
      ok = false;
      break;
    }
  }
  close(fd);
  return ok;
}
