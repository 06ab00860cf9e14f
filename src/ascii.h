// Character classes of the configuration and template languages. They are
// ASCII whatever the locale: bytes at or above 128 are never digits or
// white space.
#ifndef TAVRO_ASCII_H_
#define TAVRO_ASCII_H_

namespace tavro {

// |c| as a byte value (0 to 255) or -1; true for '0' to '9' only.
inline bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Blank, tab, line feed, vertical tab, form feed, carriage return.
inline bool isSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

}  // namespace tavro

#endif  // TAVRO_ASCII_H_
