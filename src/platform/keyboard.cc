#include "platform/keyboard.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "pc/machine.h"

namespace {

// Waits up to |ms| for |fd| to be readable; false on timeout.
bool PollReadable(int fd, int ms) {
  struct pollfd p;
  p.fd = fd;
  p.events = POLLIN;
  p.revents = 0;
  int r;
  do {
    r = poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

// Reads what is there into the held bytes; false at the end of input.
bool Fill(Keyboard* k) {
  if (k->ended || k->heldCount == sizeof k->held) return !k->ended;
  ssize_t n;
  do {
    n = read(k->fd, k->held + k->heldCount, sizeof k->held - k->heldCount);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    k->heldCount += static_cast<size_t>(n);
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  k->ended = true;
  return false;
}

// The next byte, waiting at most |ms| (a negative |ms| waits for ever); -1
// when none came.
int NextByte(Keyboard* k, int ms) {
  while (k->heldCount == 0) {
    if (k->ended || k->fd < 0) return -1;
    if (!PollReadable(k->fd, ms)) return -1;
    if (!Fill(k)) return -1;
  }
  return k->held[0];
}

void DropByte(Keyboard* k) {
  memmove(k->held, k->held + 1, k->heldCount - 1);
  --k->heldCount;
}

int TakeByte(Keyboard* k) {
  int b = k->held[0];
  DropByte(k);
  return b;
}

void SleepMs(int ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
  }
}

// After ESC "[": parameter and intermediate bytes (0x20 to 0x3F) up to the
// final byte (0x40 to 0x7E). A sequence cut short, by a pause or by a byte
// that cannot be part of it, ends with its last byte; that byte stays held.
int ReadCsi(Keyboard* k) {
  int last = '[';
  for (;;) {
    int b = NextByte(k, k->sequenceMs);
    if (b < 0x20 || b > 0x7E) return kExtendedKey + last;
    TakeByte(k);
    if (b >= 0x40) return kExtendedKey + b;
    last = b;
  }
}

}  // namespace

void OpenKeyboard(Keyboard* k, int fd) {
  k->fd = fd;
  k->ended = false;
  k->raw = false;
  k->heldCount = 0;
}

bool KeyboardRaw(Keyboard* k) {
  if (k->fd < 0 || k->raw) return k->raw;
  if (tcgetattr(k->fd, &k->saved) != 0) return false;
  struct termios t = k->saved;
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  t.c_lflag |= ISIG;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(k->fd, TCSANOW, &t) != 0) return false;
  k->rawSettings = t;
  k->raw = true;
  return true;
}

void KeyboardRestore(Keyboard* k) {
  if (!k->raw) return;
  // TCSANOW, not TCSAFLUSH: keys typed into the queue for the next program stay.
  tcsetattr(k->fd, TCSANOW, &k->saved);
  k->raw = false;
}

bool KeyboardKeyWaiting(Keyboard* k) {
  if (k->heldCount > 0) return true;
  if (k->fd < 0 || k->ended) return false;
  return PollReadable(k->fd, 0) && Fill(k) && k->heldCount > 0;
}

int KeyboardReadKey(Keyboard* k) {
  int b = NextByte(k, -1);
  if (b < 0) return 0;
  TakeByte(k);
  if (b != kEscKey) return b;
  int next = NextByte(k, k->sequenceMs);
  if (next == '[') {
    TakeByte(k);
    return ReadCsi(k);
  }
  if (next == 'O') {
    TakeByte(k);
    int code = NextByte(k, k->sequenceMs);
    if (code < 0x20 || code > 0x7E) return kExtendedKey + 'O';
    TakeByte(k);
    return kExtendedKey + code;
  }
  // ESC alone; a byte after it that starts no sequence stays held as a key.
  return kEscKey;
}

void KeyboardIdle(Keyboard* k, int ms) {
  if (k->heldCount > 0) return;
  if (k->fd < 0 || k->ended) {
    SleepMs(ms);
    return;
  }
  PollReadable(k->fd, ms);
}
