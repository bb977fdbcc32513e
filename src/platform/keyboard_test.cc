/*
 * Checks how typed bytes become keys, and that a terminal gets its settings back. Most tests type
 * into a pipe whose reading end is the keyboard, so the bytes and the end of input are fully under
 * control. The raw mode test needs a real terminal and uses a pseudo-terminal pair, typing on the
 * master and reading on the slave.
 */
#include "platform/keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/machine.h"

namespace {

// A keyboard fed through a pipe. A test that closes the writing end itself sets fds[1] to -1, so
// the destructor does not close that number again.
struct KeyPipe {
  int fds[2] = {-1, -1};
  Keyboard k;
  KeyPipe() {
    if (pipe(fds) != 0) ADD_FAILURE() << "pipe";
    OpenKeyboard(&k, fds[0]);
  }
  ~KeyPipe() {
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  void Type(const std::string& bytes) { ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // Stops when no key is waiting, without blocking, so everything must be typed beforehand.
  std::vector<int> ReadAll() {
    std::vector<int> keys;
    while (KeyboardKeyWaiting(&k)) keys.push_back(KeyboardReadKey(&k));
    return keys;
  }
};

constexpr int X = kExtendedKey;

TEST(Keyboard, OneByteIsOneKeyAndASequenceIsOneExtendedKey) {
  const struct {
    const char* typed;
    std::vector<int> keys;
  } cases[] = {
      {"a", {'a'}},
      {"\r", {13}},
      {"\x03", {3}},  // Ctrl-C is an ordinary key
      {"\xE9", {0xE9}},
      {"\x1b", {kEscKey}},
      {"\x1b[A", {X + 'A'}},
      {"\x1bOP", {X + 'P'}},
      {"\x1b[15~", {X + '~'}},
      {"\x1b[1;5C", {X + 'C'}},
      {"\x1bx", {kEscKey, 'x'}},
      {"\x1b\x1b[B", {kEscKey, X + 'B'}},
      {"q\x1b[Dz", {'q', X + 'D', 'z'}},
      {"\x1b[1\r", {X + '1', 13}},  // cut short by a byte that cannot be in it
  };
  // In the last case '1' is taken as a parameter, then CR (13) is below 0x20 and ends the
  // sequence: the key is X + '1', and the CR stays held as the next key.
  for (const auto& tc : cases) {
    // A new pipe and keyboard for each case, so no held byte carries over.
    KeyPipe p;
    p.Type(tc.typed);
    EXPECT_EQ(p.ReadAll(), tc.keys) << tc.typed + 1;
  }
}

TEST(Keyboard, EscThenAPauseIsTheEscKey) {
  KeyPipe p;
  EXPECT_FALSE(KeyboardKeyWaiting(&p.k));
  p.Type("\x1b");
  ASSERT_TRUE(KeyboardKeyWaiting(&p.k));
  // Nothing follows the ESC, so this read waits out |sequenceMs| before it settles on the Esc key.
  EXPECT_EQ(KeyboardReadKey(&p.k), kEscKey);
  // What comes after the pause is two ordinary keys.
  p.Type("[A");
  EXPECT_EQ(p.ReadAll(), (std::vector<int>{'[', 'A'}));
}

TEST(Keyboard, HeldKeysAreWaitingAndTheEndOfInputIsNot) {
  KeyPipe p;
  p.Type("\x1bk");
  ASSERT_TRUE(KeyboardKeyWaiting(&p.k));
  EXPECT_EQ(KeyboardReadKey(&p.k), kEscKey);
  // The "k" has been read from the pipe already and is held as a key.
  close(p.fds[1]);
  p.fds[1] = -1;
  EXPECT_TRUE(KeyboardKeyWaiting(&p.k));
  EXPECT_EQ(KeyboardReadKey(&p.k), 'k');
  // With the writing end closed, poll reports the pipe ready and the read gets 0 bytes, which sets
  // |ended|.
  EXPECT_FALSE(KeyboardKeyWaiting(&p.k));
  EXPECT_TRUE(p.k.ended);
  EXPECT_EQ(KeyboardReadKey(&p.k), 0);
}

TEST(Keyboard, NoKeyboardNeverReads) {
  Keyboard k;
  OpenKeyboard(&k, -1);
  EXPECT_FALSE(KeyboardKeyWaiting(&k));
  EXPECT_FALSE(KeyboardRaw(&k));
  KeyboardIdle(&k, 1);
  EXPECT_EQ(KeyboardReadKey(&k), 0);
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

TEST(Keyboard, RawModeAndBackAsFoundKeepingTypedAhead) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios found;
  ASSERT_EQ(tcgetattr(slave, &found), 0);
  ASSERT_TRUE(found.c_lflag & ICANON);

  Keyboard k;
  OpenKeyboard(&k, slave);
  ASSERT_TRUE(KeyboardRaw(&k));
  termios raw;
  tcgetattr(slave, &raw);
  EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | IEXTEN));
  EXPECT_TRUE(raw.c_lflag & ISIG) << "Ctrl-C, Ctrl-\\ and Ctrl-Z still signal";
  EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
  // Control keys and Enter arrive as keys, at once, without a line end, unechoed.
  ASSERT_EQ(write(master, "\x01\r", 2), 2);
  ASSERT_TRUE(KeyboardKeyWaiting(&k));
  EXPECT_EQ(KeyboardReadKey(&k), 1);
  EXPECT_EQ(KeyboardReadKey(&k), 13);
  // With no echo to read, a blocking read on the master would hang the test.
  fcntl(master, F_SETFL, O_NONBLOCK);
  char echo[16];
  EXPECT_LE(read(master, echo, sizeof echo), 0);

  // Input that waits in the queue when the terminal is given back stays.
  ASSERT_EQ(write(master, "xyz", 3), 3);
  struct pollfd arrived{slave, POLLIN, 0};
  // Makes sure the bytes have reached the slave's queue before the settings change.
  ASSERT_EQ(poll(&arrived, 1, 10000), 1);
  KeyboardRestore(&k);
  termios after;
  tcgetattr(slave, &after);
  EXPECT_TRUE(SameSettings(after, found));
  KeyboardRestore(&k);  // a second time changes nothing
  // Raw again, as line mode would hold back "xyz" for want of a line end.
  ASSERT_TRUE(KeyboardRaw(&k));
  std::string typed;
  // When no key is waiting, gives input up to 200 ms more to arrive and looks once again before
  // the loop ends.
  while (KeyboardKeyWaiting(&k) || (KeyboardIdle(&k, 200), KeyboardKeyWaiting(&k)))
    typed.push_back(static_cast<char>(KeyboardReadKey(&k)));
  EXPECT_EQ(typed, "xyz");
  KeyboardRestore(&k);
  close(master);
  close(slave);
}

}  // namespace
