#include "sign/message.h"

#include "core/failure.h"
#include "platform/file.h"

Message::~Message() { BeginMessage(this, 0, ""); }

void BeginMessage(Message* m, int32_t number, const std::string& callsign) {
  AbandonFileReplace(&m->out);
  m->out.error = 0;
  m->out.dir = nullptr;
  CloseTextReader(&m->original);
  CloseTextReader(&m->stripped);
  CloseTextReader(&m->directed);
  ClearTextStore(&m->strippedText);
  ClearTextStore(&m->directedText);
  m->file = FileDescriptor();
  m->number = number;
  m->callsign = callsign;
  m->entry.clear();
  m->stamp = FileStamp();
  m->keep = FileKeep();
  m->text.clear();
  m->inMemory = false;
  m->latest = &m->original;
}
