// A caller's screen (screen.h): ANSI.SYS's way with a report's bytes.
//
// - Characters: every byte but the controls below is a character, the
//   control bytes 0x01-0x1F and NUL included (their glyphs; NUL blank),
//   written in the current colours at the cursor, which moves right. A
//   character written in the last column moves the cursor to the start of
//   the next row at once, so that a line of exactly 80 characters followed
//   by CR LF leaves an empty row.
// - Controls: CR returns to the row's start, LF moves one row down in the
//   same column (a bare LF steps down as on a DOS screen), TAB moves to the
//   next multiple of 8 columns (the last column at most) without writing,
//   BS one column left (not past the first) without erasing, BEL does
//   nothing, Ctrl-Z ends the report. An ESC that does not begin a sequence
//   is dropped.
// - Sequences ESC [ parameters final: A B C D move up, down, right, left
//   (default 1; held at the top, left and right edges), H and f go to row;
//   column (1-based, default 1), s and u save and restore the cursor, K
//   erases to the end of the row (1 from its start, 2 the whole row), J
//   erases to the end of the DOS screen the cursor is on (1 from its
//   start; screen.h: kDosRows), 2J empties the grid and homes the cursor,
//   m sets colours. Any other sequence,
//   and one with private or intermediate bytes, is consumed and does
//   nothing; a byte that cannot be in a sequence cuts it off unapplied and
//   is taken as it is. Numbers past 9999 count as 9999.
// - Colours (m, each parameter in turn, an empty one 0): 0 grey on black
//   with every attribute off, 1 bright foreground, 5 blink, 7 reverse, 27
//   reverse off, 30-37 foreground, 40-47 background (ANSI order: black,
//   red, green, yellow, blue, magenta, cyan, white); the rest (22 and 25
//   among them, which ANSI.SYS does not know either) do nothing. Reverse
//   swaps the two colours and leaves the brightness where it was. Blink is
//   a bright background under iCE colours and otherwise not shown.
// - Erasing writes blanks in the colours a character would have; 2J empties
//   the grid, and in a colour other than black fills a DOS screen's 25
//   rows with it, the rows J from the home position fills. The erases of
//   the display stop once they have spanned kEraseCells (screen.h).
#include "screen.h"

#include <algorithm>
#include <cstddef>

#include "ascii.h"

namespace tavro {

namespace {

constexpr int kMaxParams = 16;
constexpr int kMaxNumber = 9999;

struct terminal {
  screen out;
  bool ice = false;
  int row = 0;  // kScreenRows: below the kept rows
  int col = 0;
  int savedRow = 0;
  int savedCol = 0;
  unsigned char fg = 7;  // PC colours 0-7
  unsigned char bg = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  long erased = 0;  // cells the erases of the display spanned
};

// The colours a character written now has.
cell current(const terminal& t, unsigned char ch) {
  const auto bright = static_cast<unsigned char>(t.bold ? 8 : 0);
  const auto lit = static_cast<unsigned char>(t.ice && t.blink ? 8 : 0);
  cell c;
  c.ch = ch;
  if (t.reverse) {
    c.fg = static_cast<unsigned char>(t.bg | bright);
    c.bg = static_cast<unsigned char>(t.fg | lit);
  } else {
    c.fg = static_cast<unsigned char>(t.fg | bright);
    c.bg = static_cast<unsigned char>(t.bg | lit);
  }
  return c;
}

// |c| put at |row|, |col|. A character makes its row, as on the screen,
// blank or not; an erased cell only when it shows a colour.
void put(terminal& t, int row, int col, const cell& c, bool character) {
  if (row >= kScreenRows) {
    t.out.clipped = true;
    return;
  }
  auto& rows = t.out.rows;
  if (static_cast<size_t>(row) >= rows.size()) {
    if (!character && isBlank(c)) return;
    rows.resize(static_cast<size_t>(row) + 1);
  }
  rows[static_cast<size_t>(row)][static_cast<size_t>(col)] = c;
}

// |ch| written at the cursor, which moves on, to the next row's start
// from the last column.
void write(terminal& t, unsigned char ch) {
  put(t, t.row, t.col, current(t, ch), true);
  if (++t.col == kScreenColumns) {
    t.col = 0;
    t.row = std::min(t.row + 1, kScreenRows);
  }
}

// Cells |from| to |to| (inclusive) of |row| erased.
void eraseRow(terminal& t, int row, int from, int to) {
  if (row >= kScreenRows) {
    t.out.clipped = true;
    return;
  }
  const cell blank = current(t, ' ');
  // Black blanks below the grid's last row leave it as it is.
  if (static_cast<size_t>(row) >= t.out.rows.size() && isBlank(blank)) return;
  for (int col = from; col <= to; ++col) put(t, row, col, blank, false);
}

// True when an erase of the display spanning |cells| is within the
// screen's budget, which it then takes; once one is refused, every later
// one is too.
bool takeErase(terminal& t, long cells) {
  if (t.erased + cells > kEraseCells) {
    t.erased = kEraseCells;
    t.out.clipped = true;
    return false;
  }
  t.erased += cells;
  return true;
}

void eraseDisplay(terminal& t, int mode) {
  constexpr int kLastCol = kScreenColumns - 1;
  const int top = t.row / kDosRows * kDosRows;  // of the cursor's DOS screen
  const int bottom = top + kDosRows - 1;
  if (mode == 0) {
    if (!takeErase(t, (bottom - t.row) * kScreenColumns + kScreenColumns - t.col)) return;
    eraseRow(t, t.row, t.col, kLastCol);
    for (int row = t.row + 1; row <= bottom; ++row) eraseRow(t, row, 0, kLastCol);
  } else if (mode == 1) {
    if (!takeErase(t, (t.row - top) * kScreenColumns + t.col + 1)) return;
    for (int row = top; row < t.row; ++row) eraseRow(t, row, 0, kLastCol);
    eraseRow(t, t.row, 0, t.col);
  } else if (mode == 2) {
    const auto emptied = static_cast<long>(t.out.rows.size());
    if (!takeErase(t, (emptied + kDosRows) * kScreenColumns)) return;
    t.out.rows.clear();
    for (int row = 0; row < kDosRows; ++row) eraseRow(t, row, 0, kLastCol);
    t.row = 0;
    t.col = 0;
  }
}

void setColours(terminal& t, const int* params, int count) {
  for (int i = 0; i < count; ++i) {
    const int p = params[i];
    if (p == 0) {
      t.fg = 7;
      t.bg = 0;
      t.bold = t.blink = t.reverse = false;
    } else if (p == 1) {
      t.bold = true;
    } else if (p == 5) {
      t.blink = true;
    } else if (p == 7) {
      t.reverse = true;
    } else if (p == 27) {
      t.reverse = false;
    } else if (p >= 30 && p <= 37) {
      t.fg = kPcAnsi[p - 30];
    } else if (p >= 40 && p <= 47) {
      t.bg = kPcAnsi[p - 40];
    }
  }
}

// The sequence ending in |final| with |params| (|count| of them, each 0
// when empty) applied.
void apply(terminal& t, char final, const int* params, int count) {
  const int first = count > 0 ? params[0] : 0;
  const int n = first > 0 ? first : 1;
  switch (final) {
    case 'A':
      t.row = std::max(std::min(t.row, kScreenRows - 1) - n, 0);
      break;
    case 'B':
      t.row = std::min(t.row + n, kScreenRows - 1);
      break;
    case 'C':
      t.col = std::min(t.col + n, kScreenColumns - 1);
      break;
    case 'D':
      t.col = std::max(t.col - n, 0);
      break;
    case 'H':
    case 'f': {
      const int row = first > 0 ? first : 1;
      const int col = count > 1 && params[1] > 0 ? params[1] : 1;
      t.row = std::min(row, kScreenRows) - 1;
      t.col = std::min(col, kScreenColumns) - 1;
      break;
    }
    case 's':
      t.savedRow = t.row;
      t.savedCol = t.col;
      break;
    case 'u':
      t.row = t.savedRow;
      t.col = t.savedCol;
      break;
    case 'K':
      if (first == 0) eraseRow(t, t.row, t.col, kScreenColumns - 1);
      if (first == 1) eraseRow(t, t.row, 0, t.col);
      if (first == 2) eraseRow(t, t.row, 0, kScreenColumns - 1);
      break;
    case 'J':
      eraseDisplay(t, first);
      break;
    case 'm':
      if (count == 0) {
        const int reset = 0;
        setColours(t, &reset, 1);
      } else {
        setColours(t, params, count);
      }
      break;
    default:
      break;
  }
}

// The sequence whose parameters begin at |text|[|i|], applied; the index
// of the byte after it. A sequence cut off by a byte that cannot be in it
// ends before that byte, unapplied.
size_t sequence(terminal& t, std::string_view text, size_t i) {
  int params[kMaxParams] = {};
  int count = 0;
  bool odd = false;     // private or intermediate bytes: not ours
  for (; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (isDigit(b)) {
      if (count == 0) count = 1;
      if (count <= kMaxParams) {
        int& p = params[count - 1];
        p = std::min(p * 10 + (b - '0'), kMaxNumber);
      }
    } else if (b == ';') {
      if (count == 0) count = 1;  // the empty first parameter
      ++count;
    } else if (b >= 0x3C && b <= 0x3F) {
      odd = true;  // < = > ?
    } else if (b == ':' || (b >= 0x20 && b <= 0x2F)) {
      odd = true;
    } else if (b >= 0x40 && b <= 0x7E) {
      if (!odd) apply(t, static_cast<char>(b), params, std::min(count, kMaxParams));
      return i + 1;
    } else {
      return i;  // cut off
    }
  }
  return i;
}

}  // namespace

screen layOut(std::string_view text, bool ice) {
  terminal t;
  t.ice = ice;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    ++i;
    switch (b) {
      case 0x1A:
        return t.out;
      case '\r':
        t.col = 0;
        break;
      case '\n':
        t.row = std::min(t.row + 1, kScreenRows);
        break;
      case '\t':
        t.col = std::min((t.col / 8 + 1) * 8, kScreenColumns - 1);
        break;
      case '\b':
        t.col = std::max(t.col - 1, 0);
        break;
      case '\a':
        break;
      case 0x1B:
        if (i < text.size() && text[i] == '[') i = sequence(t, text, i + 1);
        break;
      default:
        write(t, b);
        break;
    }
  }
  return t.out;
}

namespace {

constexpr size_t kSauce = 128;

// The SAUCE record |report| ends in; empty when it has none.
std::string_view sauceOf(std::string_view report) {
  if (report.size() < kSauce) return {};
  const std::string_view sauce = report.substr(report.size() - kSauce);
  return sauce.substr(0, 7) == "SAUCE00" ? sauce : std::string_view();
}

}  // namespace

bool sauceIce(std::string_view report) {
  constexpr size_t kFlags = 105;
  const std::string_view sauce = sauceOf(report);
  return !sauce.empty() && (static_cast<unsigned char>(sauce[kFlags]) & 1) != 0;
}

std::string_view withoutSauce(std::string_view report) {
  constexpr size_t kCommentCount = 104;
  constexpr size_t kCommentLine = 64;
  constexpr std::string_view kComnt = "COMNT";
  const std::string_view sauce = sauceOf(report);
  if (sauce.empty()) return report;
  size_t end = report.size() - kSauce;
  const size_t comments = static_cast<unsigned char>(sauce[kCommentCount]);
  const size_t block = kComnt.size() + kCommentLine * comments;
  if (comments > 0 && block <= end && report.substr(end - block, kComnt.size()) == kComnt) {
    end -= block;
  }
  return report.substr(0, end);
}

}  // namespace tavro
