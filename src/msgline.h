// How a message is written: one line on standard error, "PROGRAM: NAME: "
// and its parts (PROGRAM is tavro unless a program names itself), built in a buffer of its own so that telling works when
// no memory is left. messages.cc says what happened; this puts it on the
// screen, and nothing else in the program writes to standard error.
#ifndef TAVRO_MSGLINE_H_
#define TAVRO_MSGLINE_H_

#include <concepts>
#include <cstddef>
#include <string_view>

namespace tavro {

struct msgline {
  char text[8192];
  size_t len = 0;
};

// Appends |part|, each control character shown as "\xNN", so that a name
// holding a line break still makes one line. What does not fit the line
// is cut.
void appendPart(msgline& line, std::string_view part);
void appendNumber(msgline& line, long long n);
template <std::integral T>
void appendPart(msgline& line, T part) {
  appendNumber(line, static_cast<long long>(part));
}

// The program every later message line begins with: "tavro" until then.
// REQUIRES: |program| lives as long as the program does.
void nameProgram(const char* program);

// Flushes standard output, so that in a log holding both every line
// stands where it happened, and starts the one message line with
// "PROGRAM: NAME: ".
msgline& beginLine(std::string_view name);

// Ends |line| and writes it at once.
void endLine(msgline& line);

// Writes one message, "PROGRAM: NAME: " and the parts.
template <typename... T>
void tell(std::string_view name, const T&... parts) {
  msgline& line = beginLine(name);
  (appendPart(line, parts), ...);
  endLine(line);
}

// The system's text for error number |err|.
const char* reason(int err);

}  // namespace tavro

#endif  // TAVRO_MSGLINE_H_
