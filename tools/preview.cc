#include "preview.h"

#include <cstdint>

#include "ascii.h"
#include "cp437.h"
#include "screen.h"
#include "utf8.h"

namespace tavro {

namespace {

// The colour named by a pipe code at the start of |s|, or -1.
int pipeCode(std::string_view s) {
  if (s.size() < 3 || s[0] != '|' || !isDigit(s[1]) || !isDigit(s[2])) return -1;
  const int code = (s[1] - '0') * 10 + (s[2] - '0');
  return code <= 23 ? code : -1;
}

// A full attribute setting, so that the result does not rest on what the
// terminal had: ESC [ 0 ; (1 ;) 3f ; 4b m.
void appendColour(std::string& out, int fg, int bg) {
  out += "\x1b[0;";
  if (fg >= 8) out += "1;";
  out += '3';
  out += static_cast<char>('0' + kPcAnsi[fg & 7]);
  out += ";4";
  out += static_cast<char>('0' + kPcAnsi[bg]);
  out += 'm';
}

}  // namespace

std::string previewText(std::string_view report, charset out) {
  std::string text;
  text.reserve(report.size() * 2);
  int fg = 7;  // a BBS caller's terminal starts grey on black
  int bg = 0;
  bool coloured = false;
  for (size_t i = 0; i < report.size();) {
    const int code = pipeCode(report.substr(i));
    if (code >= 0) {
      if (code < 16) {
        fg = code;
      } else {
        bg = code - 16;
      }
      appendColour(text, fg, bg);
      coloured = true;
      i += 3;
      continue;
    }
    const auto byte = static_cast<unsigned char>(report[i]);
    if (out == charset::utf8 && byte == 0x1A) break;
    if (out == charset::utf8 && byte >= 0x80) {
      appendUtf8(text, kCp437High[byte - 0x80]);
    } else {
      text += report[i];
    }
    ++i;
  }
  if (coloured) text += "\x1b[0m";
  return text;
}

size_t widestLine(std::string_view text) {
  size_t widest = 0;
  size_t columns = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      columns = 0;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // the line break's CR takes no column
    } else if (c == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
    } else {
      ++columns;
      if (columns > widest) widest = columns;
    }
  }
  return widest;
}

std::string_view fileNameOf(std::string_view path, bool backslash) {
  const size_t at = path.find_last_of(backslash ? "/\\" : "/");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

}  // namespace tavro
