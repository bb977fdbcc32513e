/*
 * Backs a Machine with plain memory, so that a test sets the time and the keys and reads back what
 * was output. InitFakeMachine stores the FakeMachine as the context pointer, and the callbacks get
 * back to it through M. Among them only Idle moves the clock, so a scripted key comes due only as
 * the code under test idles.
 */
#include "fake_machine.h"

#include <cerrno>

#include "platform/clock.h"
#include "pc/codepage.h"

namespace {

FakeMachine* M(void* ctx) { return static_cast<FakeMachine*>(ctx); }

constexpr int64_t kTickMs = 55;

// The real machine's clock function on the test's time: the time of day
// moves in timer ticks, as on the PC.
void GetTime(void* ctx, DosTime* t) {
  // Past midnight the time of day wraps to 0 while the date stays as set.
  FakeMachine* m = M(ctx);
  *t = DosTimeOfDay(m->date, m->ms % (24 * 3600 * 1000));
}

bool KeyWaiting(void* ctx) {
  FakeMachine* m = M(ctx);
  // Only the front key is looked at: one due later holds back those queued behind it, so script
  // keys in order of arrival.
  return !m->keys.empty() && m->keys.front().atMs <= m->ms;
}

int ReadKey(void* ctx) {
  FakeMachine* m = M(ctx);
  // Does not look at atMs: a key not yet due is handed out too.
  if (m->keys.empty()) return 0;
  int k = m->keys.front().key;
  m->keys.pop_front();
  return k;
}

void Idle(void* ctx) {
  M(ctx)->ms += kTickMs;
  ++M(ctx)->idles;
}

void Beep(void* ctx) { ++M(ctx)->beeps; }
void PresentScreen(void* ctx, const Console&) { ++M(ctx)->presents; }
void WriteOut(void* ctx, std::string_view s) { M(ctx)->out.append(s); }
void WriteErr(void* ctx, std::string_view s) { M(ctx)->err.append(s); }
int OutputError(void* ctx) { return M(ctx)->outputError; }

uint32_t Random(void* ctx, uint32_t seed, uint32_t n) {
  FakeMachine* m = M(ctx);
  return m->random ? m->random(seed, n) : SeededRandomBelow(seed, n);
}

bool Stuff(void* ctx, std::string_view keys, const std::string& command, ForwardResult* result) {
  FakeMachine* m = M(ctx);
  m->forwardCommand = command;
  // Set before the failure check, so a stop request can arrive with a failed delivery as well.
  if (m->stopWhileStuffing != 0) m->stopSignal = m->stopWhileStuffing;
  if (m->stuffFails) {
    result->how = ForwardResult::How::kTerminalFailed;
    result->error = EIO;
    return false;
  }
  m->stuffed.append(keys);
  return true;
}

int Stop(void* ctx) { return M(ctx)->stopSignal; }
void StartRun(void* ctx) { ++M(ctx)->startRuns; }
void EndRun(void* ctx, const Console&) { ++M(ctx)->endRuns; }

}  // namespace

void InitFakeMachine(FakeMachine* m) {
  SetFakeTime(m, 1998, 3, 5, 4, 9, 5);
  Machine& p = m->machine;
  // Points back at |m| itself: a copied FakeMachine would still drive the original.
  p.ctx = m;
  p.getTime = GetTime;
  p.keyWaiting = KeyWaiting;
  p.readKey = ReadKey;
  p.idle = Idle;
  p.beep = Beep;
  p.present = PresentScreen;
  p.writeOut = WriteOut;
  p.writeErr = WriteErr;
  p.outputError = OutputError;
  p.randomBelow = Random;
  p.stuffKeys = Stuff;
  p.stopSignal = Stop;
  p.startRun = StartRun;
  p.endRun = EndRun;
}

// 9:05 gives 32,700,000 + 55 = 32,700,055 ms. Keys already queued keep their old due times.
void SetFakeTime(FakeMachine* m, int year, int month, int day, int dayOfWeek, int hour, int minute) {
  m->date.year = static_cast<uint16_t>(year);
  m->date.month = static_cast<uint8_t>(month);
  m->date.day = static_cast<uint8_t>(day);
  m->date.dayOfWeek = static_cast<uint8_t>(dayOfWeek);
  // The first timer tick of that minute, so the clock shows it.
  m->ms = (static_cast<int64_t>(hour) * 3600 + minute * 60) * 1000 + kTickMs;
}

void PressKey(FakeMachine* m, int key) { m->keys.push_back({key, m->ms}); }

void PressKeyAfter(FakeMachine* m, int key, int64_t ms) { m->keys.push_back({key, m->ms + ms}); }

void InitFakeConsole(Console* c, FakeMachine* m, bool plain) {
  *c = Console();
  c->plain = plain;
  // The console keeps this pointer, so |m| must outlive it.
  c->machine = &m->machine;
}

std::string ScreenRow(const Console& c, int row) {
  std::string s;
  for (int x = 0; x < kScreenColumns; ++x) AppendCp437AsUtf8(&s, c.screen.cells[row - 1][x].ch);
  return s;
}
