// The web page of reports (page.h).
//
// Each report, its SAUCE record cut off (withoutSauce), goes through
// previewText, as for a terminal, so that the page and tavro-preview's
// terminal output agree by construction, and is then
// laid out by layOut (screen.h, which says how each byte and sequence is
// taken) and drawn as one <pre> of text spans.
//
// Beside ansilove, which draws the same report from `tavro-preview
// --cp437` into a PNG:
// - iCE colours: a report whose SAUCE record sets the iCE flag shows blink
//   as a bright background, as the art was drawn to be seen; without it
//   blink is steady (the page never blinks). ansilove 4.1.6 does not read
//   that flag and needs -i for such a report; then the two agree.
// - A CR not before an LF returns to the row's start (ansilove ignores CR);
//   a bare LF keeps the column (ansilove starts the row); TAB goes to the
//   next multiple of 8 (ansilove moves 8 columns on); BS and BEL move back
//   and do nothing (ansilove draws their glyphs); ESC [ C stops in the last
//   column (ansilove past it, so that the next character starts a row); an
//   empty ESC [ m resets the colours (ansilove leaves them); ESC [ K and
//   the J other than 2J erase within the cursor's DOS screen of 25 rows
//   (ansilove ignores them), and 2J in a colour fills the screen with it
//   (ansilove leaves it black). ansilove wraps a
//   row at 80 columns before the next byte, as the grid does at once, and
//   draws the same 16 colours (ansilove's palette, checked in its PNGs).
//   The kit's bulletins use none of the cases where the two differ.
// - A cell is drawn as its glyph's Unicode character in the page's face,
//   NUL as a blank; the face's 16px/16px makes the 8 x 16 pixel cell.
#include "page.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cp437.h"
#include "digest.h"
#include "preview.h"
#include "screen.h"
#include "utf8.h"

namespace tavro {

namespace {

// The 16 PC colours as ansilove draws them.
constexpr std::string_view kPalette[16] = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA",
    "#AA5500", "#AAAAAA", "#555555", "#5555FF", "#55FF55", "#55FFFF",
    "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

// The family the embedded face has on the page, and the stack after it.
constexpr std::string_view kOwnFamily = "\"tavro face\"";
constexpr std::string_view kFamilies = "\"Px IBM VGA8\", monospace";

// Heights in pixels, as the style sheet sets them.
constexpr int kLine = 16;            // a row of a grid
constexpr int kHeading = 2 * kLine;  // the title's and each name's
constexpr int kGap = kLine;          // after each grid

void appendNumber(std::string& out, uint64_t n) {
  out.append(std::to_string(n));
}

// |c| as text of an element or attribute.
void appendEscaped(std::string& out, char32_t c) {
  switch (c) {
    case '<':
      out.append("&lt;");
      break;
    case '>':
      out.append("&gt;");
      break;
    case '&':
      out.append("&amp;");
      break;
    case '"':
      out.append("&quot;");
      break;
    case '\'':
      out.append("&#39;");
      break;
    default:
      appendUtf8(out, c);
      break;
  }
}

// |s|, meant to be UTF-8, as text: what is not UTF-8, and the control
// characters a page cannot hold, as U+FFFD.
void appendText(std::string& out, std::string_view s) {
  while (!s.empty()) {
    char32_t c = 0;
    const int length = utf8Length(s, c);
    if (length < 0 || c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = 0xFFFD;
    appendEscaped(out, c);
    s.remove_prefix(static_cast<size_t>(length < 0 ? -length : length));
  }
}

// One row of a grid: its cells up to the last that shows something, in
// runs of one colour. A blank's foreground does not show, so it joins the
// run before it or after it on the same background. The default colours,
// grey on black, are the <pre>'s own and need no span.
void appendRow(std::string& out, const std::array<cell, kScreenColumns>& row) {
  int end = kScreenColumns;
  while (end > 0 && isBlank(row[static_cast<size_t>(end - 1)])) --end;
  int i = 0;
  while (i < end) {
    const int bg = row[static_cast<size_t>(i)].bg;
    int fg = -1;  // decided by the run's first character that is no blank
    int j = i;
    for (; j < end; ++j) {
      const cell& c = row[static_cast<size_t>(j)];
      if (c.bg != bg) break;
      const bool blank = c.ch == ' ' || c.ch == 0;
      if (blank) continue;
      if (fg >= 0 && c.fg != fg) break;
      fg = c.fg;
    }
    if (fg < 0) fg = 7;
    const bool span = fg != 7 || bg != 0;
    if (span) {
      out.append("<span class=\"f");
      appendNumber(out, static_cast<uint64_t>(fg));
      out.append(" b");
      appendNumber(out, static_cast<uint64_t>(bg));
      out.append("\">");
    }
    for (int k = i; k < j; ++k) {
      appendEscaped(out, cp437Glyph(row[static_cast<size_t>(k)].ch));
    }
    if (span) out.append("</span>");
    i = j;
  }
}

// The page's one style sheet: its geometry, the colours, each grid's
// height, and the face when there is one.
std::string styleSheet(const std::vector<size_t>& rows, std::string_view face,
                       const faceinfo& info) {
  std::string families;
  if (!face.empty()) families.append(kOwnFamily).append(", ");
  families.append(kFamilies);
  std::string css;
  if (!face.empty()) {
    css.append("@font-face { font-family: ");
    css.append(kOwnFamily);
    css.append("; src: url(data:font/");
    css.append(info.opentype ? "otf" : "ttf");
    css.append(";base64,");
    css.append(base64(face));
    css.append(") format(\"");
    css.append(info.opentype ? "opentype" : "truetype");
    css.append("\"); }\n");
  }
  css.append("html, body { margin: 0; padding: 0; background: #000000; }\n");
  css.append("body { width: 640px; overflow: hidden; color: #AAAAAA; font: 16px/16px ");
  css.append(families);
  css.append("; }\n");
  css.append(
      "h1, h2, pre, p { margin: 0; padding: 0; border: 0; font: inherit;"
      " letter-spacing: 0; word-spacing: 0; font-kerning: none;"
      " font-variant-ligatures: none; }\n"
      "h1, h2 { height: 32px; line-height: 32px; color: #FFFFFF;"
      " white-space: pre; overflow: hidden; }\n"
      "pre { width: 640px; margin-bottom: 16px; white-space: pre;"
      " overflow: hidden; background: #000000; color: #AAAAAA; }\n");
  for (size_t k = 0; k < rows.size(); ++k) {
    css.append("#grid-");
    appendNumber(css, k + 1);
    css.append(" { height: ");
    appendNumber(css, rows[k] * kLine);
    css.append("px; }\n");
  }
  for (int c = 0; c < 16; ++c) {
    css.append(".f");
    appendNumber(css, static_cast<uint64_t>(c));
    css.append(" { color: ");
    css.append(kPalette[c]);
    css.append("; }\n");
  }
  for (int c = 0; c < 16; ++c) {
    css.append(".b");
    appendNumber(css, static_cast<uint64_t>(c));
    css.append(" { background: ");
    css.append(kPalette[c]);
    css.append("; }\n");
  }
  return css;
}

// The face's credit, after the reports.
void appendCredit(std::string& out, const faceinfo& info) {
  out.append("<p>The characters are drawn in ");
  appendText(out, info.family);
  if (!info.copyright.empty()) {
    out.append(", ");
    appendText(out, info.copyright);
  }
  if (!info.licence.empty()) {
    out.append(", licensed under ");
    appendText(out, info.licence);
  }
  if (!info.licenceUrl.empty()) {
    out.append(" (");
    appendText(out, info.licenceUrl);
    out.append(")");
  }
  out.append(".</p>\n");
}

}  // namespace

std::string previewPage(std::span<const pagereport> reports,
                        const pageoptions& options) {
  // Each report is drawn as soon as it is laid out, so that only one
  // screen (up to kScreenRows rows) is held at a time; the style sheet,
  // which comes first, needs only each grid's row count, and a grid's place
  // only the rows of those before it.
  std::vector<size_t> rows;
  std::string grids;
  uint64_t top = kHeading;
  for (size_t k = 0; k < reports.size(); ++k) {
    const pagereport& r = reports[k];
    const screen s = layOut(previewText(withoutSauce(r.bytes), charset::cp437),
                            sauceIce(r.bytes));
    rows.push_back(s.rows.size());
    top += kHeading;
    grids.append("<h2 id=\"report-");
    appendNumber(grids, k + 1);
    grids.append("\">");
    appendText(grids, r.name);
    grids.append("</h2>\n<pre id=\"grid-");
    appendNumber(grids, k + 1);
    grids.append("\" data-top=\"");
    appendNumber(grids, top);
    grids.append("\" data-rows=\"");
    appendNumber(grids, s.rows.size());
    // The line break after the start tag is not the grid's: HTML drops it.
    grids.append("\">\n");
    for (size_t row = 0; row < s.rows.size(); ++row) {
      if (row > 0) grids += '\n';
      appendRow(grids, s.rows[row]);
    }
    grids.append("</pre>\n");
    top += s.rows.size() * kLine + kGap;
  }
  faceinfo info;
  const std::string_view face =
      faceInfo(options.face, info) ? options.face : std::string_view();
  const std::string css = styleSheet(rows, face, info);
  const std::array<unsigned char, 32> digest = sha256(css);

  std::string title;
  if (options.title.empty()) {
    for (size_t k = 0; k < reports.size(); ++k) {
      if (k > 0) title.append(", ");
      title.append(reports[k].name);
    }
  } else {
    title.append(options.title);
  }

  std::string page;
  page.append(
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
      "'none'; style-src 'sha256-");
  std::string digestBytes;
  for (const unsigned char b : digest) digestBytes += static_cast<char>(b);
  page.append(base64(digestBytes));
  page.append("'; ");
  if (!face.empty()) page.append("font-src data:; ");
  page.append("base-uri 'none'; form-action 'none'\">\n<title>");
  appendText(page, title);
  page.append("</title>\n<style>");
  page.append(css);
  page.append("</style>\n</head>\n<body>\n<h1>");
  appendText(page, title);
  page.append("</h1>\n");
  page.append(grids);
  if (!face.empty()) appendCredit(page, info);
  page.append("</body>\n</html>\n");
  return page;
}

}  // namespace tavro
