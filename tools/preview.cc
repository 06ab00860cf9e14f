#include "preview.h"

#include <cstdint>

#include "ascii.h"

namespace tavro {

namespace {

// The ANSI colour number (black, red, green, yellow, blue, magenta, cyan,
// white) of each of the eight PC colours in BBS order (black, blue, green,
// cyan, red, magenta, brown, grey).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Code page 437 bytes 0x80-0xFF as Unicode code points.
constexpr char32_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}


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
  out += static_cast<char>('0' + kAnsiOfPc[fg & 7]);
  out += ";4";
  out += static_cast<char>('0' + kAnsiOfPc[bg]);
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
