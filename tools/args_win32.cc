// The Win32 half of args.h. The C runtime's argv is the wide command line
// turned into the ANSI code page: "Café" arrives as the byte E9 of code
// page 1252, and a character the code page lacks as '?'. The wide command
// line, split as CommandLineToArgvW splits it, is what the user typed; it
// is used for argument |i| only when it splits into as many arguments as
// argv holds and its |i|th, turned into the ANSI code page, is argv[i], so
// that a runtime splitting quotes otherwise never shows another argument.
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "args.h"

namespace tavro {

namespace {

// |wide| (|n| characters, n > 0) as UTF-8 into |text|; false when it
// cannot be converted.
bool utf8Of(const wchar_t* wide, int n, std::string& text) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide, n, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  text.assign(static_cast<size_t>(size), '\0');
  return WideCharToMultiByte(CP_UTF8, 0, wide, n, text.data(), size, nullptr,
                             nullptr) == size;
}

// True when |wide|, turned into the ANSI code page as the C runtime turns
// the command line, is |arg|.
bool sameInAnsi(const wchar_t* wide, const char* arg) {
  const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr,
                                    nullptr);
  if (n <= 0) return false;
  std::string ansi(static_cast<size_t>(n), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi.data(), n, nullptr,
                          nullptr) != n) {
    return false;
  }
  return std::strcmp(ansi.c_str(), arg) == 0;
}

// Argument |i| from the wide command line into |text|; false when the
// wide command line cannot be had, splits otherwise than argv, or does not
// convert.
bool fromWideCommandLine(std::string& text, int argc, char** argv, int i) {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return false;
  bool done = false;
  try {
    if (n == argc && sameInAnsi(wide[i], argv[i])) {
      const int length = static_cast<int>(std::wcslen(wide[i]));
      text.clear();
      done = length == 0 || utf8Of(wide[i], length, text);
    }
  } catch (const std::bad_alloc&) {
    LocalFree(wide);
    throw;
  }
  LocalFree(wide);
  return done;
}

// argv[i] read in the ANSI code page into |text|; false when it does not
// convert.
bool fromAnsi(std::string& text, const char* arg) {
  const int n = MultiByteToWideChar(CP_ACP, 0, arg, -1, nullptr, 0);
  if (n <= 0) return false;
  text.clear();
  if (n == 1) return true;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, arg, -1, wide.data(), n) != n) return false;
  return utf8Of(wide.data(), n - 1, text);
}

}  // namespace

int argumentText(std::string& text, int argc, char** argv, int i) {
  try {
    if (!fromWideCommandLine(text, argc, argv, i) && !fromAnsi(text, argv[i])) {
      text = argv[i];
    }
  } catch (const std::bad_alloc&) {
    text.clear();
    return 0;
  }
  return 1;
}

}  // namespace tavro
