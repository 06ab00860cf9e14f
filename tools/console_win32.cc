// The Win32 half of console.h. Standard output is binary wherever it goes,
// so that a file or pipe gets the report's bytes as they are (the C
// runtime's text mode would write each CR LF of a report as CR CR LF). A
// console is told which characters the bytes are and to interpret the
// colours' escape sequences; both are put back, also when Ctrl-C or
// Ctrl-Break ends the program, as the console outlives it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "console.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace tavro {

namespace {

// The code pages of charset::utf8 and charset::cp437.
constexpr UINT kUtf8CodePage = 65001;
constexpr UINT kCp437CodePage = 437;
// Bytes written to a console at once: a bulletin's several times over.
constexpr size_t kConsoleBuffer = 65536;

// The console standard output writes to, or nullptr with |mode| untouched
// when it writes elsewhere (a file, a pipe, NUL).
HANDLE outputConsole(DWORD& mode) {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  return GetConsoleMode(h, &mode) != 0 ? h : nullptr;
}

void putBack(const consolestate& saved) {
  if (saved.modeSet) {
    DWORD mode;
    if (HANDLE h = outputConsole(mode)) SetConsoleMode(h, saved.mode);
  }
  if (saved.codePageSet) SetConsoleOutputCP(saved.codePage);
}

// What a Ctrl-C or Ctrl-Break puts back: set before the handler is added,
// and only read while it is.
consolestate onBreakState;

BOOL WINAPI onBreak(DWORD) {
  putBack(onBreakState);
  return FALSE;  // and the default handler ends the program
}

}  // namespace

bool outputIsTerminal() {
  DWORD mode;
  return outputConsole(mode) != nullptr;
}

consolestate prepareOutput(charset out) {
  _setmode(_fileno(stdout), _O_BINARY);
  consolestate saved;
  DWORD mode;
  HANDLE console = outputConsole(mode);
  if (console == nullptr) return saved;
  // The C runtime writes to a console unbuffered, byte by byte, and the
  // console decodes each byte of a UTF-8 character alone (as U+FFFD): a
  // buffer hands it whole characters.
  std::setvbuf(stdout, nullptr, _IOFBF, kConsoleBuffer);
  const UINT codePage = GetConsoleOutputCP();
  const UINT wanted = out == charset::utf8 ? kUtf8CodePage : kCp437CodePage;
  if (codePage != 0 && codePage != wanted && SetConsoleOutputCP(wanted)) {
    saved.codePageSet = true;
    saved.codePage = codePage;
  }
  // A console too old for escape sequences refuses the mode: it shows them
  // as text, and is left as it was.
  const DWORD vt =
      mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  if (vt != mode && SetConsoleMode(console, vt)) {
    saved.modeSet = true;
    saved.mode = mode;
  }
  if (saved.codePageSet || saved.modeSet) {
    onBreakState = saved;
    SetConsoleCtrlHandler(onBreak, TRUE);
  }
  return saved;
}

void restoreOutput(const consolestate& saved) {
  if (!saved.codePageSet && !saved.modeSet) return;
  SetConsoleCtrlHandler(onBreak, FALSE);
  putBack(saved);
}

}  // namespace tavro
