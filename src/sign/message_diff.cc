#include "sign/message_diff.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "pc/codepage.h"
#include "core/failure.h"
#include "platform/file.h"
#include "platform/text_writer.h"

namespace {

constexpr size_t kContext = 3;
constexpr size_t kPiece = 64 * 1024;   // what is read or copied at a time
constexpr size_t kInline = 1024;       // lines up to this size are kept with their bytes
constexpr size_t kHunkKept = 1 << 20;  // a hunk's text past this goes to a scratch file
constexpr uint64_t kNoLine = UINT64_MAX;

// Up to |n| bytes of |t| at |at|: the count, 0 at its end, -1 with the
// code in |error|.
int64_t ReadText(const DiffText& t, uint64_t at, char* buf, size_t n, int* error) {
  if (t.fd >= 0) return ReadAt(t.fd, buf, n, static_cast<int64_t>(at), error);
  if (at >= t.memory.size()) return 0;
  const size_t got = std::min<uint64_t>(n, t.memory.size() - at);
  std::memcpy(buf, t.memory.data() + at, got);
  return static_cast<int64_t>(got);
}

// One line of a text: where it lies, its hash, and its bytes when it is short.
struct Line {
  const DiffText* text = nullptr;
  uint64_t offset = 0;
  uint64_t size = 0;  // its line feed included
  uint64_t hash = 0;
  bool ended = true;  // it ends with a line feed
  bool inlined = true;
  std::string bytes;  // when |inlined|
  uint64_t nextSame = kNoLine;  // the next line of the window with the same hash
};

// Reads a text's lines from its start, a piece at a time.
struct Scanner {
  const DiffText* text = nullptr;
  std::vector<char> buf;
  uint64_t bufStart = 0;  // the offset of buf[0] in the text
  size_t pos = 0, len = 0;
  bool end = false;
};

constexpr uint64_t kHashStart = 14695981039346656037ull;
constexpr uint64_t kHashPrime = 1099511628211ull;

// The next line into |line|; false at the end, or with |error| set.
bool NextLine(Scanner* sc, Line* line, int* error) {
  line->text = sc->text;
  line->offset = sc->bufStart + sc->pos;
  line->size = 0;
  line->hash = kHashStart;
  line->inlined = true;
  line->bytes.clear();
  line->nextSame = kNoLine;
  for (;;) {
    if (sc->pos == sc->len && !sc->end) {
      if (sc->buf.empty()) sc->buf.resize(kPiece);
      const int64_t n =
          ReadText(*sc->text, sc->bufStart + sc->len, sc->buf.data(), sc->buf.size(), error);
      if (n < 0) return false;
      sc->bufStart += sc->len;
      sc->pos = 0;
      sc->len = static_cast<size_t>(n);
      sc->end = n == 0;
    }
    if (sc->end) break;
    const char* start = sc->buf.data() + sc->pos;
    const size_t avail = sc->len - sc->pos;
    const void* lf = std::memchr(start, '\n', avail);
    const size_t take = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) + 1 : avail;
    for (size_t i = 0; i < take; ++i)
      line->hash = (line->hash ^ static_cast<unsigned char>(start[i])) * kHashPrime;
    line->size += take;
    if (line->inlined && line->size <= kInline) {
      line->bytes.append(start, take);
    } else if (line->inlined) {
      line->inlined = false;
      line->bytes.clear();
      line->bytes.shrink_to_fit();
    }
    sc->pos += take;
    if (lf) {
      line->ended = true;
      return true;
    }
  }
  line->ended = false;
  return line->size > 0;
}

// The lines of one text within reach: line |first| (from 0) and those after it.
struct Side {
  Scanner scan;
  std::deque<Line> lines;
  uint64_t first = 0;
  // For each hash in the window, its first and last line.
  std::unordered_map<uint64_t, std::pair<uint64_t, uint64_t>> chains;
  bool done = false;  // no line follows those in the window
};

Line& At(Side* s, uint64_t line) { return s->lines[line - s->first]; }

// Reads lines into the window until it holds |want| or the text has ended.
bool Fill(Side* s, size_t want, int* error) {
  while (!s->done && s->lines.size() < want) {
    Line line;
    if (!NextLine(&s->scan, &line, error)) {
      if (*error != 0) return false;
      s->done = true;
      break;
    }
    const uint64_t number = s->first + s->lines.size();
    auto [it, fresh] = s->chains.try_emplace(line.hash, number, number);
    s->lines.push_back(std::move(line));
    if (!fresh) {
      At(s, it->second.second).nextSame = number;
      it->second.second = number;
    }
  }
  return true;
}

Line Pop(Side* s) {
  Line line = std::move(s->lines.front());
  s->lines.pop_front();
  auto it = s->chains.find(line.hash);
  if (line.nextSame == kNoLine)
    s->chains.erase(it);
  else
    it->second.first = line.nextSame;
  ++s->first;
  return line;
}

// The two lines hold the same bytes.
bool Same(const Line& a, const Line& b, int* error) {
  if (a.size != b.size || a.hash != b.hash || a.ended != b.ended) return false;
  if (a.inlined && b.inlined) return a.bytes == b.bytes;
  std::vector<char> x(kPiece), y(kPiece);
  for (uint64_t at = 0; at < a.size;) {
    const size_t want = std::min<uint64_t>(kPiece, a.size - at);
    const int64_t n = ReadText(*a.text, a.offset + at, x.data(), want, error);
    const int64_t m = n < 0 ? n : ReadText(*b.text, b.offset + at, y.data(), want, error);
    if (n < 0 || m < 0) return false;
    if (n != static_cast<int64_t>(want) || m != n) return false;  // a text that changed meanwhile
    if (std::memcmp(x.data(), y.data(), want) != 0) return false;
    at += want;
  }
  return true;
}

// A kept line with its places in both texts (from 0).
struct Kept {
  Line line;
  uint64_t oldAt, newAt;
};

// The hunks, each written once its line counts are known.
struct Hunks {
  std::string name;
  DiffForm form = DiffForm::kBytes;
  const std::function<void(std::string_view)>* write = nullptr;
  bool started = false;    // the "---" and "+++" lines are written
  std::deque<Kept> lead;   // up to three kept lines before the next change
  bool open = false;
  uint64_t oldStart = 0, newStart = 0, oldCount = 0, newCount = 0;
  size_t trailing = 0;     // kept lines since the hunk's last change
  std::vector<Kept> held;  // those past the three that follow it
  std::string memory;
  TextWriter body;
  std::vector<char> piece;
  int error = 0;
};

void Append(Hunks* h, std::string_view bytes) {
  if (h->form == DiffForm::kBytes) {
    WriteText(&h->body, bytes);
    return;
  }
  std::string shown;
  AppendPlainText(&shown, bytes);
  WriteText(&h->body, shown);
}

void Body(Hunks* h, char kind, const Line& line) {
  WriteText(&h->body, std::string_view(&kind, 1));
  if (line.inlined) {
    Append(h, line.bytes);
  } else {
    if (h->piece.empty()) h->piece.resize(kPiece);
    for (uint64_t at = 0; at < line.size && h->error == 0;) {
      const size_t want = std::min<uint64_t>(kPiece, line.size - at);
      int error = 0;
      const int64_t n = ReadText(*line.text, line.offset + at, h->piece.data(), want, &error);
      if (n <= 0) {
        h->error = n < 0 ? error : EIO;
        break;
      }
      Append(h, std::string_view(h->piece.data(), static_cast<size_t>(n)));
      at += static_cast<uint64_t>(n);
    }
  }
  if (!line.ended) WriteText(&h->body, "\n\\ No newline at end of file\n");
  if (kind != '+') ++h->oldCount;
  if (kind != '-') ++h->newCount;
}

std::string Range(char sign, uint64_t start, uint64_t count) {
  // An empty range names the line before it.
  std::string out(1, sign);
  out += std::to_string(count == 0 ? start : start + 1);
  if (count != 1) {
    out += ',';
    out += std::to_string(count);
  }
  return out;
}

// Writes the hunk out: its "@@" line, then its lines as kept.
void Close(Hunks* h) {
  h->open = false;
  const auto& write = *h->write;
  if (!h->started) {
    const std::string name = h->form == DiffForm::kBytes ? h->name : Cp437ToUtf8(h->name);
    write("--- " + name + "\n+++ " + name + "\n");
    h->started = true;
  }
  write("@@ " + Range('-', h->oldStart, h->oldCount) + " " + Range('+', h->newStart, h->newCount) +
        " @@\n");
  if (!h->body.toFile) {
    write(h->memory);
  } else if (FlushTextWriter(&h->body)) {
    if (h->piece.empty()) h->piece.resize(kPiece);
    for (int64_t at = 0;;) {
      const int64_t n = ReadAt(h->body.fd, h->piece.data(), h->piece.size(), at, &h->error);
      if (n <= 0) break;
      write(std::string_view(h->piece.data(), static_cast<size_t>(n)));
      at += n;
    }
  }
  if (h->body.error && !h->error) h->error = h->body.error;
  CloseTextWriter(&h->body);
  h->memory.clear();
}

void Change(Hunks* h, char kind, Line line, uint64_t oldAt, uint64_t newAt) {
  if (!h->open) {
    h->open = true;
    h->oldStart = h->lead.empty() ? oldAt : h->lead.front().oldAt;
    h->newStart = h->lead.empty() ? newAt : h->lead.front().newAt;
    h->oldCount = h->newCount = 0;
    ScratchTextWriter(&h->memory, kHunkKept, &h->body);
    for (const Kept& k : h->lead) Body(h, ' ', k.line);
    h->lead.clear();
  }
  for (const Kept& k : h->held) Body(h, ' ', k.line);
  h->held.clear();
  Body(h, kind, line);
  h->trailing = 0;
}

void Common(Hunks* h, Line line, uint64_t oldAt, uint64_t newAt) {
  if (!h->open) {
    h->lead.push_back({std::move(line), oldAt, newAt});
    if (h->lead.size() > kContext) h->lead.pop_front();
    return;
  }
  if (++h->trailing <= kContext) {
    Body(h, ' ', line);
    return;
  }
  h->held.push_back({std::move(line), oldAt, newAt});
  // More kept lines than two hunks' context: the hunk ends, and the last
  // three may lead the next one.
  if (h->held.size() > kContext) {
    Close(h);
    h->lead.assign(std::make_move_iterator(h->held.end() - kContext),
                   std::make_move_iterator(h->held.end()));
    h->held.clear();
  }
}

}  // namespace

bool WriteMessageDiff(const DiffText& oldText, const DiffText& newText, const std::string& name,
                      DiffForm form, const std::function<void(std::string_view)>& write,
                      Failure* failure, size_t window) {
  Side a, b;
  a.scan.text = &oldText;
  b.scan.text = &newText;
  Hunks h;
  h.name = name;
  h.form = form;
  h.write = &write;
  uint64_t oldAt = 0, newAt = 0;
  int error = 0;
  auto removed = [&] { Change(&h, '-', Pop(&a), oldAt++, newAt); };
  auto added = [&] { Change(&h, '+', Pop(&b), oldAt, newAt++); };
  while (error == 0 && h.error == 0) {
    if (!Fill(&a, 1, &error) || !Fill(&b, 1, &error)) break;
    if (a.lines.empty() && b.lines.empty()) break;
    if (a.lines.empty()) {
      added();
      continue;
    }
    if (b.lines.empty()) {
      removed();
      continue;
    }
    if (Same(a.lines.front(), b.lines.front(), &error)) {
      Pop(&b);
      Common(&h, Pop(&a), oldAt++, newAt++);
      continue;
    }
    if (error != 0) break;
    // The nearest pair of lines ahead that are the same: the fewest lines
    // of both passed over.
    if (!Fill(&a, window, &error) || !Fill(&b, window, &error)) break;
    size_t best = SIZE_MAX, skipOld = a.lines.size(), skipNew = b.lines.size();
    for (size_t i = 0; i < a.lines.size() && i < best && error == 0; ++i) {
      const auto chain = b.chains.find(a.lines[i].hash);
      if (chain == b.chains.end()) continue;
      for (uint64_t n = chain->second.first; n != kNoLine; n = At(&b, n).nextSame) {
        const size_t j = static_cast<size_t>(n - b.first);
        if (i + j >= best) break;
        if (Same(a.lines[i], b.lines[j], &error)) {
          best = i + j;
          skipOld = i;
          skipNew = j;
          break;
        }
      }
    }
    if (error != 0) break;
    // Of a change, the removed lines come first. Without a pair in reach,
    // every line in reach is removed and added.
    for (size_t i = 0; i < skipOld; ++i) removed();
    for (size_t j = 0; j < skipNew; ++j) added();
  }
  if (error == 0 && h.error == 0 && h.open) Close(&h);
  if (error == 0) error = h.error;
  CloseTextWriter(&h.body);
  if (error != 0) {
    if (failure) *failure = FailureOf(error);
    return false;
  }
  return true;
}

std::string MessageDiff(std::string_view oldText, std::string_view newText, const std::string& name,
                        DiffForm form, size_t window) {
  DiffText a, b;
  a.memory = oldText;
  b.memory = newText;
  std::string out;
  WriteMessageDiff(a, b, name, form, [&](std::string_view piece) { out.append(piece); }, nullptr,
                   window);
  return out;
}
