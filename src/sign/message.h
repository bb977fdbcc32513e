// One message on its way through a call of SignMessage: the file as it was
// read, the texts the passes made of it and its new text (what is to be
// done to it is its plan, sign/plan). The signing state
// keeps one and begins it anew for each call (and for each reading of the
// file), so its buffers serve message after message.
#ifndef PENMARK_SIGN_MESSAGE_H_
#define PENMARK_SIGN_MESSAGE_H_

#include <cstdint>
#include <string>

#include "platform/folder.h"
#include "platform/replace.h"
#include "platform/text_reader.h"

struct Message {
  int32_t number = 0;
  std::string callsign;        // the signing callsign

  // The message file as it was read.
  std::string entry;  // its name as found in the mail directory
  FileStamp stamp;    // which file it was, its size and times, when it was opened
  FileKeep keep;      // what its replacement keeps of it
  FileDescriptor file;  // open until the call ends (read at offsets when large)
  std::string text;   // its bytes, when small enough to be read whole
  bool inMemory = false;  // |text| holds them

  // The text each pass reads: the file, then what the passes made of it.
  TextReader original;
  TextReader stripped;  // without its host line
  TextReader directed;  // without its directive line
  TextReader* latest = &original;  // the text as the last pass left it
  TextStore strippedText;
  TextStore directedText;

  FileReplace out;  // the message's new text

  Message() = default;
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  ~Message();
};

// Empties |m| for message |number| signed with |callsign|; the buffers stay.
void BeginMessage(Message* m, int32_t number, const std::string& callsign);

#endif  // PENMARK_SIGN_MESSAGE_H_
