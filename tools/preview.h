// Preview of a bulletin as a caller's terminal shows it: the BBS pipe colour
// codes of a report turned into the ANSI colours BBSes give them, for a
// terminal or for an ANSI-art renderer.
#ifndef TAVRO_PREVIEW_H_
#define TAVRO_PREVIEW_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tavro {

// How the characters of a report are written.
enum class charset {
  cp437,  // as they are: code page 437 bytes, for ANSI-art renderers
  utf8,   // bytes 0x80-0xFF as their code page 437 characters in UTF-8, for
          // a UTF-8 terminal; output ends at the first Ctrl-Z (0x1A), where
          // a report's SAUCE record begins
};

// |report| with every pipe colour code |00-|23 replaced by an ANSI colour
// sequence: |00-|15 set the foreground (the PC colours, 8-15 bright),
// |16-|23 the background (0-7), each keeping the other. Everything else,
// ANSI sequences of the report's own included, passes unchanged. Output
// that set a colour ends by resetting the terminal's attributes.
std::string previewText(std::string_view report, charset out);

// The columns of the widest line of |text| as an ANSI terminal lays it
// out: lines end at LF (a CR before it is not counted), each byte is one
// column and ANSI escape sequences (ESC [ ... letter) take none.
size_t widestLine(std::string_view text);

// The file name of |path| without its directories: what follows its last
// '/', and its last '\' too when |backslash| (Windows, where either
// separates). The host decides |backslash|, so that a page made from
// bulletins\calls.ans on Windows names it as one made from
// bulletins/calls.ans does elsewhere.
std::string_view fileNameOf(std::string_view path, bool backslash);

}  // namespace tavro

#endif  // TAVRO_PREVIEW_H_
