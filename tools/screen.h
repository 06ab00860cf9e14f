// A caller's screen: the text of a report, ANSI sequences and all, laid out
// on an 80-column grid of code page 437 characters in the 16 PC colours, as
// a DOS terminal with ANSI.SYS shows it. The web page (page.h) draws it.
#ifndef TAVRO_SCREEN_H_
#define TAVRO_SCREEN_H_

#include <array>
#include <string_view>
#include <vector>

namespace tavro {

inline constexpr int kScreenColumns = 80;
// The most rows a screen keeps; what a report writes below them is left
// out (a top-ten bulletin takes some twenty).
inline constexpr int kScreenRows = 10000;
// The rows of a DOS screen. The grid is taken as DOS screens stacked from
// the top (rows 0-24, 25-49, ...): J and 1J erase within the one the cursor
// is on, never the whole grid, so that an erase costs at most 25 rows.
inline constexpr int kDosRows = 25;
// The cells the erases of the display (J, 1J, 2J) of one screen may span
// together, two thousand DOS screens; 2J counts the rows it empties too,
// since the grid may be written again. Past it such erases are not done
// and the screen is marked clipped, so that however a report is made its
// layout costs a few cells per byte: repeated erases of a coloured screen
// would otherwise cost 2,000 cells (or a whole grid) for every 3 bytes.
inline constexpr long kEraseCells = 2000L * kDosRows * kScreenColumns;

// One character cell. Colours are PC colour numbers: 0 black, 1 blue,
// 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey, 8-15 their bright
// kinds.
struct cell {
  unsigned char ch = ' ';  // a code page 437 byte
  unsigned char fg = 7;
  unsigned char bg = 0;
};

// Between PC colour numbers and ANSI colour numbers (0 black, 1 red,
// 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white), either way: the
// two orders differ by red and blue, and by brown and cyan, trading places,
// so the one table maps both.
inline constexpr unsigned char kPcAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A cell that shows nothing: a blank or NUL on black.
inline bool isBlank(const cell& c) {
  return (c.ch == ' ' || c.ch == 0) && c.bg == 0;
}

struct screen {
  // The rows down to the last one a character was written on, or erased in
  // a colour; cells never written are blanks.
  std::vector<std::array<cell, kScreenColumns>> rows;
  // Something was written below kScreenRows, or erases of the display were
  // left undone past kEraseCells.
  bool clipped = false;
};

// |text| laid out from the top left corner, grey on black. It ends at its
// first Ctrl-Z (the page cuts a report's SAUCE record off before, by
// withoutSauce). |ice|: blinking shows as a bright background (iCE colours);
// otherwise it is ignored (the page does not blink).
screen layOut(std::string_view text, bool ice);

// True when |report| ends in a SAUCE record (its last 128 bytes begin with
// "SAUCE00") whose flags ask for iCE colours (bit 0 of the byte at 105).
bool sauceIce(std::string_view report);

// |report| without the SAUCE record it ends in (the last 128 bytes, when
// they begin with "SAUCE00"), and without the comment block before the
// record when the record counts one (the byte at 104, comments of 64 bytes
// after "COMNT") that lies within the report and begins with "COMNT". Cut
// by position, as ansilove does, so that a record without a Ctrl-Z before
// it is not drawn as text. Anything else is |report| whole.
std::string_view withoutSauce(std::string_view report);

}  // namespace tavro

#endif  // TAVRO_SCREEN_H_
