/*
 * Runs small byte strings through layOut, sauceIce and withoutSauce and compares what comes back
 * with results worked out by hand. Most tests are tables of cases walked by a loop, so a new rule
 * usually needs one more row. Grids are compared in a reduced form: shown() flattens the
 * characters to text, blueCells() counts coloured cells, and the colour test looks at single
 * cells. layOut starts from a fresh terminal on each call, so cases share no state and may stand
 * in any order.
 */
#include "screen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tavro {

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// The characters of |s|, a row a line, each without its trailing blanks.
std::string shown(const screen& s) {
  std::string out;
  for (size_t r = 0; r < s.rows.size(); ++r) {
    // The break goes between rows, not after the last, so "abc\n" stands for two rows of which the
    // second is blank. An empty grid and a single blank row both come out as "", so the tests that
    // care about the difference look at rows.size().
    if (r > 0) out += '\n';
    std::string row;
    for (const cell& c : s.rows[r]) row += static_cast<char>(c.ch);
    // On a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the row becomes
    // empty. NUL is not trimmed, as it differs from ' '.
    out += row.substr(0, row.find_last_not_of(' ') + 1);
  }
  return out;
}

// One report and the grid it should give. |text| is a std::string because one case holds a NUL, at
// which a plain C string would end.
struct layoutcase {
  const char* what;
  std::string text;
  std::string rows;  // shown()
};

// Compares characters alone, with iCE colours off; colours and the clipped mark are checked by
// other tests. EXPECT_EQ lets the remaining cases run after one fails.
void expectLayouts(const layoutcase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(shown(layOut(cases[i].text, false)), cases[i].rows)
        << cases[i].what;
  }
}

// Characters, line ends and the controls a DOS screen acts on.
TEST(Screen, WritesCharactersAndActsOnControls) {
  // The two lengths stand on either side of the wrap. After 80 characters the cursor is already at
  // the start of row 1, so CR LF takes Z to row 2; after 79 it is still on row 0, and Z lands on
  // row 1.
  const std::string y80(80, 'y');
  const std::string y79(79, 'y');
  // In the last TAB case 75 characters leave the cursor at column 75; the next stop would be 80,
  // which is held to 79, so four blanks come before Z. Where Ctrl-Z falls inside a sequence,
  // sequence() hands that byte back unapplied and layOut then ends on it. The literal "\x1A" "cd"
  // is split because a hex escape would otherwise take in the c and d as digits.
  const layoutcase cases[] = {
      {.what = "CR LF", .text = "ab\r\ncd", .rows = "ab\ncd"},
      {.what = "a CR alone returns", .text = "abc\rX", .rows = "Xbc"},
      {.what = "a bare LF keeps the column", .text = "ab\ncd", .rows = "ab\n  cd"},
      {.what = "80 columns wrap at once",
       .text = y80 + "\r\nZ",
       .rows = y80 + "\n\nZ"},
      {.what = "79 columns do not", .text = y79 + "\r\nZ", .rows = y79 + "\nZ"},
      {.what = "an 81st character", .text = y80 + "Z", .rows = y80 + "\nZ"},
      {.what = "TAB to the next stop", .text = "a\tb\tc", .rows = "a       b       c"},
      {.what = "TAB stops in the last column",
       .text = std::string(75, 'x') + "\tZ",
       .rows = std::string(75, 'x') + "    Z"},
      {.what = "BS moves back", .text = "ab\bX", .rows = "aX"},
      {.what = "BS stops at the left", .text = "\bX", .rows = "X"},
      {.what = "BEL does nothing", .text = "a\ab", .rows = "ab"},
      {.what = "Ctrl-Z ends the report", .text = "ab\x1A" "cd\r\nef", .rows = "ab"},
      {.what = "Ctrl-Z ends it in a sequence",
       .text = "a\x1b[1\x1A;31mb",
       .rows = "a"},
      {.what = "other controls, DEL and NUL are characters",
       .text = "\x01\x1f\x7f"s + '\0' + "z",
       .rows = "\x01\x1f\x7f"s + '\0' + "z"},
      {.what = "a lone ESC is dropped", .text = "a\x1bxb", .rows = "axb"},
      {.what = "nothing", .text = "", .rows = ""},
  };
  expectLayouts(cases, std::size(cases));
}

// Cursor moves, held at the edges; positions; saving.
TEST(Screen, MovesTheCursor) {
  // A sequence ends at its first final byte, so in "\x1b[5AC" the C is text, written in column 1
  // because moving up keeps the column. An unsaved restore goes to row 0, column 0, where the
  // saved position starts out. In the private cases a known final such as D or A must still do
  // nothing once a '?' or a space has come before it.
  const layoutcase cases[] = {
      {.what = "up, held at the top", .text = "a\r\nb\x1b[5AC", .rows = "aC\nb"},
      {.what = "up 1 by default", .text = "a\r\n\r\nb\x1b[AC", .rows = "a\n C\nb"},
      {.what = "down", .text = "a\x1b[2BZ", .rows = "a\n\n Z"},
      {.what = "right, held at the last column",
       .text = "a\x1b[100CZ",
       .rows = "a" + std::string(78, ' ') + "Z"},
      {.what = "left, held at the first", .text = "abc\x1b[9DZ", .rows = "Zbc"},
      {.what = "0 moves 1", .text = "abc\x1b[0DZ", .rows = "abZ"},
      {.what = "row and column", .text = "\x1b[3;5HX", .rows = "\n\n    X"},
      {.what = "f as H", .text = "\x1b[2;2fX", .rows = "\n X"},
      {.what = "home by default", .text = "abc\x1b[HX", .rows = "Xbc"},
      {.what = "column 1 by default", .text = "abc\x1b[2HX", .rows = "abc\nX"},
      {.what = "row 1 by default", .text = "abc\r\n\x1b[;3HX", .rows = "abX"},
      {.what = "0 is 1", .text = "abc\x1b[0;0HX", .rows = "Xbc"},
      {.what = "a column past the edge is the last",
       .text = "\x1b[1;200HX",
       .rows = std::string(79, ' ') + "X"},
      {.what = "save and restore",
       .text = "ab\x1b[s\r\ncd\x1b[uX",
       .rows = "abX\ncd"},
      {.what = "restore unsaved: home", .text = "ab\x1b[uX", .rows = "Xb"},
      {.what = "unknown and private sequences do nothing",
       .text = "a\x1b[6nb\x1b[?25lc\x1b[1 qd\x1b[=3he\x1b[?3Df\x1b[2 Ag",
       .rows = "abcdefg"},
      {.what = "a byte that is no part of a sequence cuts it off",
       .text = "a\x1b[12\x01z",
       .rows = "a\x01z"},
  };
  expectLayouts(cases, std::size(cases));
}

TEST(Screen, Erases) {
  // Both ends of an erase include the cursor's cell: after "abcdef" and 3 left the cursor is on
  // column 3, so K clears 3 to the end and 1K clears 0 to 3, leaving "ef" after four blanks.
  // Erasing in black blanks rows without removing them, hence the line breaks left in the 2K, 0J
  // and 1J results; 2J does empty the grid.
  const layoutcase cases[] = {
      {.what = "K to the end", .text = "abcdef\x1b[3D\x1b[K", .rows = "abc"},
      {.what = "1K from the start", .text = "abcdef\x1b[3D\x1b[1K", .rows = "    ef"},
      {.what = "2K the row", .text = "abc\r\ndef\x1b[2K", .rows = "abc\n"},
      {.what = "0J",
       .text = "abc\r\ncd\r\nef\x1b[2A\x1b[0J",
       .rows = "ab\n\n"},
      {.what = "1J", .text = "ab\r\ncd\r\nef\x1b[A\x1b[1J", .rows = "\n\nef"},
      {.what = "2J empties the screen and homes",
       .text = "ab\r\ncd\x1b[2JX",
       .rows = "X"},
  };
  expectLayouts(cases, std::size(cases));
}

// How far an erase of the display reaches, in blue: the grid's rows and
// the blue cells in it.
struct reachcase {
  const char* what;
  std::string_view text;
  // The height of the whole grid, untouched rows above the erased ones included: a J from row 30
  // gives 50 rows though 21 of them are blue.
  size_t rows;
  int blue;
  bool clipped;
};

// Background 1 is the PC number that SGR 44 maps to. A blinking blue under iCE colours would be 9
// and is not counted.
int blueCells(const screen& s) {
  int n = 0;
  for (const auto& row : s.rows) {
    for (const cell& c : row) n += c.bg == 1 ? 1 : 0;
  }
  return n;
}

// J, 1J and 2J act on the rows of the DOS screen the cursor is on.
TEST(Screen, ErasesTheDisplayWithinTheCursorsDosScreen) {
  // Positions in the sequences are 1-based. Row 3, column 5 is cell (2, 4), so J takes 80 - 4 = 76
  // cells there and the 22 rows 3-24 in full. Row 30 is index 29, on the DOS screen of rows 25-49:
  // J covers 21 rows, 1J the four rows 25-28 and one cell. B stops on row 9999 and the LF after it
  // steps to 10000, below the kept rows, where an erase makes no row and marks the screen clipped.
  const reachcase cases[] = {
      {.what = "J from home: the first DOS screen",
       .text = "\x1b[44m\x1b[H\x1b[J", .rows = 25, .blue = 2000, .clipped = false},
      {.what = "2J: the same rows",
       .text = "\x1b[44m\x1b[2J", .rows = 25, .blue = 2000, .clipped = false},
      {.what = "J from row 3, column 5",
       .text = "\x1b[44m\x1b[3;5H\x1b[J", .rows = 25, .blue = 76 + 22 * 80, .clipped = false},
      {.what = "1J to row 3, column 5",
       .text = "\x1b[44m\x1b[3;5H\x1b[1J", .rows = 3, .blue = 2 * 80 + 5, .clipped = false},
      {.what = "J on the second DOS screen, to its end",
       .text = "\x1b[44m\x1b[30H\x1b[J", .rows = 50, .blue = 21 * 80, .clipped = false},
      {.what = "1J on the second DOS screen, from its top",
       .text = "\x1b[44m\x1b[30H\x1b[1J", .rows = 30, .blue = 4 * 80 + 1, .clipped = false},
      {.what = "J on the last rows kept",
       .text = "\x1b[44m\x1b[9999H\x1b[J", .rows = 10000, .blue = 2 * 80, .clipped = false},
      {.what = "J below the rows kept",
       .text = "\x1b[44m\x1b[9999B\n\x1b[J", .rows = 0, .blue = 0, .clipped = true},
      {.what = "J in black adds no rows",
       .text = "ab\x1b[30H\x1b[J", .rows = 1, .blue = 0, .clipped = false},
      {.what = "J leaves the DOS screen above",
       .text = "\x1b[44m\x1b[2J\x1b[0m\x1b[26H\x1b[J\x1b[1J", .rows = 25, .blue = 2000,
       .clipped = false},
  };
  for (const reachcase& c : cases) {
    const screen s = layOut(c.text, false);
    EXPECT_EQ(s.rows.size(), c.rows) << c.what;
    EXPECT_EQ(blueCells(s), c.blue) << c.what;
    EXPECT_EQ(s.clipped, c.clipped) << c.what;
  }
}

std::string repeated(std::string_view piece, long times) {
  std::string out;
  for (long i = 0; i < times; ++i) out.append(piece);
  return out;
}

// The erases of the display stop, the screen clipped, once they have
// spanned kEraseCells; 2J counts the rows it empties.
TEST(Screen, ErasesOfTheDisplayStopPastTheirBudget) {
  // 4,000,000 cells / 2,000 a DOS screen = 2,000 full erases.
  const long screens = kEraseCells / (kDosRows * kScreenColumns);
  // One erase short of the budget, which leaves room for exactly one more of 2,000 cells. The H
  // before each J makes it span the full DOS screen.
  const std::string blue = "\x1b[44m" + repeated("\x1b[H\x1b[J", screens - 1);
  // Black over blue shows whether the last erase was done: 0 blue cells if it was, 2,000 if it was
  // refused.
  const std::string black = "\x1b[0m\x1b[H\x1b[J";

  // The total here equals kEraseCells. takeErase refuses a sum above the budget, not one that
  // meets it, so this last erase still goes through.
  const screen within = layOut(blue + black, false);
  EXPECT_FALSE(within.clipped);
  EXPECT_EQ(blueCells(within), 0);

  // One more, and the black erase is refused: the first row stays blue.
  const screen past = layOut(blue + "\x1b[J" + black, false);
  // The added J spent the last 2,000 cells; it leaves the cursor at home, so it spans as much as
  // the others.
  EXPECT_TRUE(past.clipped);
  EXPECT_EQ(blueCells(past), 2000);

  // A small erase after a refused one is refused too.
  const screen after = layOut(blue + "\x1b[J\x1b[J" + black + "\x1b[0m\x1b[1J", false);
  // From the home position 1J spans a single cell, but the count already stands at kEraseCells, so
  // the corner stays blue as well.
  EXPECT_EQ(blueCells(after), 2000);

  // Each 2J empties 10,000 rows: (10,000 + 25) x 80 cells, 4 of them fit.
  const long fit = kEraseCells / ((kScreenRows + kDosRows) * kScreenColumns);
  // The x is needed because moving the cursor adds no rows; writing on row 9999 makes all 10,000.
  // 2J homes the cursor, so the next repeat starts from the top again.
  const std::string_view regrow = "\x1b[9999Bx\x1b[2J";
  const screen emptied = layOut(repeated(regrow, fit), false);
  EXPECT_FALSE(emptied.clipped);
  EXPECT_EQ(emptied.rows.size(), 0u);
  // The fifth 2J would bring the total to 5 x 802,000 = 4,010,000. It is refused before the rows
  // are cleared, so the full grid remains.
  const screen kept = layOut(repeated(regrow, fit + 1), false);
  EXPECT_TRUE(kept.clipped);
  EXPECT_EQ(kept.rows.size(), static_cast<size_t>(kScreenRows));
}

struct colourcase {
  std::string_view text;
  bool ice;
  int col;  // of row 0
  // PC colour numbers as stored in the cell, not SGR ones: 31 is expected as 4, or as 12 when
  // bright.
  int ch, fg, bg;
};

// Colours: SGR by SGR, and where erasing takes them.
TEST(Screen, Colours) {
  // With 1;31;44;7 the colours are 4 on 1; reverse swaps them and the brightness stays with the
  // foreground, giving 1 + 8 = 9 on 4. Blink under iCE colours then lifts the background to 4 + 8
  // = 12. The trailing ';' in "31;44;" makes an empty third parameter, which counts as 0 and
  // resets. The sv suffix in the last case keeps the NUL within the text.
  const colourcase cases[] = {
      {.text = "a", .ice = false, .col = 0, .ch = 'a', .fg = 7, .bg = 0},
      {.text = "\x1b[1;31ma", .ice = false, .col = 0, .ch = 'a', .fg = 12, .bg = 0},
      {.text = "\x1b[34;43ma", .ice = false, .col = 0, .ch = 'a', .fg = 1, .bg = 6},
      {.text = "\x1b[1m\x1b[32ma", .ice = false, .col = 0, .ch = 'a', .fg = 10, .bg = 0},
      {.text = "\x1b[1;44m\x1b[0ma", .ice = false, .col = 0, .ch = 'a', .fg = 7, .bg = 0},
      {.text = "\x1b[31;44m\x1b[ma", .ice = false, .col = 0, .ch = 'a', .fg = 7, .bg = 0},
      {.text = "\x1b[31;44;ma", .ice = false, .col = 0, .ch = 'a', .fg = 7, .bg = 0},
      {.text = "\x1b[;31ma", .ice = false, .col = 0, .ch = 'a', .fg = 4, .bg = 0},
      // 22 and 25 are not ANSI.SYS's: bold and blink stay.
      {.text = "\x1b[1;22ma", .ice = false, .col = 0, .ch = 'a', .fg = 15, .bg = 0},
      {.text = "\x1b[5;25;44ma", .ice = true, .col = 0, .ch = 'a', .fg = 7, .bg = 9},
      {.text = "\x1b[5;44ma", .ice = false, .col = 0, .ch = 'a', .fg = 7, .bg = 1},
      {.text = "\x1b[5;44ma", .ice = true, .col = 0, .ch = 'a', .fg = 7, .bg = 9},
      {.text = "\x1b[1;31;44;7ma", .ice = false, .col = 0, .ch = 'a', .fg = 9, .bg = 4},
      {.text = "\x1b[5;1;31;44;7ma", .ice = true, .col = 0, .ch = 'a', .fg = 9, .bg = 12},
      {.text = "\x1b[1;31;7m\x1b[27ma", .ice = false, .col = 0, .ch = 'a', .fg = 12, .bg = 0},
      {.text = "\x1b[1;99;31ma", .ice = false, .col = 0, .ch = 'a', .fg = 12, .bg = 0},
      // Erased cells take the background, to the row's end.
      {.text = "\x1b[44mabc\x1b[2D\x1b[K", .ice = false, .col = 1, .ch = ' ', .fg = 7, .bg = 1},
      {.text = "\x1b[44mabc\x1b[2D\x1b[K", .ice = false, .col = 79, .ch = ' ', .fg = 7, .bg = 1},
      {.text = "\x1b[33;45m\0"sv, .ice = false, .col = 0, .ch = 0, .fg = 6, .bg = 5},
  };
  for (const colourcase& c : cases) {
    const screen s = layOut(c.text, c.ice);
    // ASSERT rather than EXPECT, since rows[0] is read next and must exist.
    ASSERT_FALSE(s.rows.empty()) << c.text;
    const cell& got = s.rows[0][static_cast<size_t>(c.col)];
    EXPECT_EQ(got.ch, c.ch) << c.text;
    EXPECT_EQ(got.fg, c.fg) << c.text;
    EXPECT_EQ(got.bg, c.bg) << c.text;
  }
}

// The grid reaches the rows written on, erasing in a colour included, and
// no further than kScreenRows.
TEST(Screen, RowsReached) {
  // A line end moves the cursor without making a row; the written spaces in the next check do make
  // one.
  EXPECT_EQ(layOut("a\r\n", false).rows.size(), 1u);
  EXPECT_EQ(layOut("a\r\n  ", false).rows.size(), 2u);
  // K in black adds nothing below the grid, and 2J in black leaves no rows at all.
  EXPECT_EQ(layOut("a\r\n\r\n\x1b[K\x1b[5B\x1b[2J", false).rows.size(), 0u);
  // The same K in blue makes its own row and the blank one above it.
  EXPECT_EQ(layOut("a\r\n\r\n\x1b[44m\x1b[K", false).rows.size(), 3u);
  const screen red = layOut("\x1b[41m\x1b[2J", false);
  ASSERT_EQ(red.rows.size(), 25u);
  EXPECT_EQ(red.rows[24][79].bg, 4);

  // x lands on row 9999 and leaves the cursor in column 1; 99 up is row 9900, hence y at
  // kScreenRows - 100, column 1. The second B is held at row 9999, and the LF then puts z below
  // the kept rows.
  const screen far = layOut("\x1b[9999Bx\x1b[99Ay\x1b[9999B\r\nz", false);
  ASSERT_EQ(far.rows.size(), static_cast<size_t>(kScreenRows));
  EXPECT_EQ(far.rows[kScreenRows - 1][0].ch, 'x');
  EXPECT_EQ(far.rows[kScreenRows - 100][1].ch, 'y');
  EXPECT_TRUE(far.clipped);
  // Writing on the last kept row itself does not clip.
  EXPECT_FALSE(layOut("\x1b[9999Bx", false).clipped);
}

TEST(Screen, SauceAsksForIceColours) {
  // 7 + 121 = 128 bytes, the length of a record, with the flags at 105.
  const auto sauce = [](unsigned char flags) {
    std::string s = "SAUCE00" + std::string(121, ' ');
    s[105] = static_cast<char>(flags);
    return s;
  };
  EXPECT_TRUE(sauceIce("art\x1A" + sauce(0x01)));
  // 0x13 has bit 0 set among others, while 0x02 below is non-zero without it: the bit decides, not
  // the whole byte.
  EXPECT_TRUE(sauceIce(sauce(0x13)));
  EXPECT_FALSE(sauceIce("art\x1A" + sauce(0x00)));
  EXPECT_FALSE(sauceIce("art\x1A" + sauce(0x02)));
  EXPECT_FALSE(sauceIce("art\x1A" + sauce(0x01) + "x"));  // not the last 128
  // 127 bytes are too few to hold a record.
  EXPECT_FALSE(sauceIce(sauce(0x01).substr(1)));
  EXPECT_FALSE(sauceIce(""));
  std::string other = sauce(0x01);
  other[6] = '1';  // SAUCE01
  EXPECT_FALSE(sauceIce(other));
}

// A 128-byte SAUCE record with |comments| counted.
std::string sauceRecord(unsigned char comments) {
  std::string s = "SAUCE00" + std::string(121, ' ');
  // Counts above 127, such as the 200 used below, survive the cast because withoutSauce reads the
  // byte back as unsigned.
  s[104] = static_cast<char>(comments);
  return s;
}

// 5 + 64 x |comments| bytes with no separators, the size withoutSauce works out from the record's
// count.
std::string commentBlock(int comments) {
  return "COMNT" + std::string(static_cast<size_t>(64 * comments), 'c');
}

struct cutcase {
  const char* what;
  std::string report;
  std::string text;
};

TEST(Screen, CutsTheSauceRecordByItsPlace) {
  const std::string sauce = sauceRecord(0);
  // For two comments the block is 5 + 128 = 133 bytes; the text before the record is 3 + 133 =
  // 136, so the cut falls at 3, after "art". With a count of 200 the block would be 12,805 bytes
  // against 72 present, and the size check must come before the subtraction, which would wrap. A
  // block that is the whole text has 69 bytes on both sides of that check and is still cut.
  const cutcase cases[] = {
      {.what = "no record", .report = "art", .text = "art"},
      {.what = "a record, no Ctrl-Z", .report = "art" + sauce, .text = "art"},
      {.what = "a Ctrl-Z before it", .report = "art\x1A" + sauce, .text = "art\x1A"},
      {.what = "the record alone", .report = sauce, .text = ""},
      {.what = "two comments",
       .report = "art" + commentBlock(2) + sauceRecord(2),
       .text = "art"},
      {.what = "a comment block that is the whole text",
       .report = commentBlock(1) + sauceRecord(1),
       .text = ""},
      {.what = "a count with no COMNT at its place: the record only",
       .report = "art" + std::string(5 + 2 * 64, 'x') + sauceRecord(2),
       .text = "art" + std::string(5 + 2 * 64, 'x')},
      {.what = "a count past the report's start: the record only",
       .report = "art" + commentBlock(1) + sauceRecord(200),
       .text = "art" + commentBlock(1)},
      {.what = "one byte short of a record", .report = sauce.substr(1), .text = sauce.substr(1)},
      {.what = "not the last 128 bytes", .report = "art" + sauce + "x", .text = "art" + sauce + "x"},
      {.what = "SAUCE01", .report = "art" + ("SAUCE01" + sauce.substr(7)),
       .text = "art" + ("SAUCE01" + sauce.substr(7))},
  };
  for (const cutcase& c : cases) {
    // The result is a view into c.report, which lives as long as the table.
    EXPECT_EQ(withoutSauce(c.report), c.text) << c.what;
  }
}

}  // namespace

}  // namespace tavro
