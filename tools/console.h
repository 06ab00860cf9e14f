// The standard output of tavro-preview as the host gives it: whether it is
// a terminal, and a terminal set up to show the preview's bytes, put back
// as it was when the program ends. The calls of the system are in
// console_posix.cc and console_win32.cc.
#ifndef TAVRO_CONSOLE_H_
#define TAVRO_CONSOLE_H_

#include <cstdint>

#include "preview.h"

namespace tavro {

// What prepareOutput changed of a console, for restoreOutput.
struct consolestate {
  bool codePageSet = false;  // the console's output code page was changed
  uint32_t codePage = 0;     // the code page it had
  bool modeSet = false;      // the console's output mode was changed
  uint32_t mode = 0;         // the mode it had
};

// True when standard output is a terminal (on Windows, a console).
bool outputIsTerminal();

// Makes standard output write the bytes it is given as they are (on
// Windows, binary: no CR added before LF), and on a Windows console shows
// them as |out| means them: its output code page set to UTF-8 or to 437,
// and ANSI escape sequences interpreted (virtual-terminal processing).
// A POSIX terminal shows what it is given and is left alone. Returns what
// was changed; restoreOutput puts it back, as does the console's Ctrl-C or
// Ctrl-Break ending the program meanwhile. REQUIRES: nothing written to
// standard output yet.
consolestate prepareOutput(charset out);

// Puts back what prepareOutput changed. REQUIRES: standard output flushed,
// so that every byte was shown as prepared.
void restoreOutput(const consolestate& saved);

}  // namespace tavro

#endif  // TAVRO_CONSOLE_H_
