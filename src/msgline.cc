// How a message is written (msgline.h).
#include "msgline.h"

#include <cstdio>
#include <cstring>

namespace tavro {

namespace {

const char* programName = "tavro";

}  // namespace

void nameProgram(const char* program) { programName = program; }

void appendPart(msgline& line, std::string_view part) {
  static const char kHex[] = "0123456789abcdef";
  // Room is kept for the line break and the end.
  const size_t room = sizeof line.text - 2;
  for (const char c : part) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      // An escape goes in whole or not at all, so a cut line never ends in half of one. A line
      // break, 0x0A, becomes "\x0a"; bytes from 0x80 up pass unchanged.
      if (line.len + 4 > room) return;
      line.text[line.len++] = '\\';
      line.text[line.len++] = 'x';
      line.text[line.len++] = kHex[u >> 4];
      line.text[line.len++] = kHex[u & 0xF];
    } else {
      if (line.len + 1 > room) return;
      line.text[line.len++] = c;
    }
  }
}

void appendNumber(msgline& line, long long n) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%lld", n);
  appendPart(line, std::string_view(digits));
}

msgline& beginLine(std::string_view name) {
  std::fflush(stdout);
  // The one buffer is shared by all messages, so a line must be ended before the next is begun.
  static msgline line;
  line.len = 0;
  appendPart(line, programName);
  appendPart(line, ": ");
  appendPart(line, name);
  appendPart(line, ": ");
  return line;
}

void endLine(msgline& line) {
  // This always fits, because appendPart stops two bytes before the end of the buffer.
  line.text[line.len++] = '\n';
  std::fwrite(line.text, 1, line.len, stderr);
  std::fflush(stderr);
}

const char* reason(int err) {
  if (err == 0) return "unknown error";
  // A later strerror call may overwrite this text, so use it before asking for another.
  const char* text = std::strerror(err);
  return text != nullptr ? text : "unknown error";
}

}  // namespace tavro
