// The web page of reports on arbitrary titles, names, reports and faces.
//
// The input's first two bytes give the lengths of a title and a report
// name taken from the bytes after them; the rest is the report. The whole
// input is also offered as a face. The page must hold:
// - only UTF-8, with no control character but the line break;
// - no markup but its own: every "<" begins one of the page's own tags and
//   every "&" one of the five references the page writes, so that nothing
//   of a caller's name, the title or a face's names becomes markup;
// - one grid, whose text (its spans and references taken away) has as many
//   rows as the grid says, none of them wider than 80 characters.
// A face that faceInfo takes names a family.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "page.h"

namespace tavro {

namespace {

// The start of every tag the page writes.
constexpr std::string_view kTags[] = {
    "<!DOCTYPE html>", "<html lang=\"en\">", "</html>",  "<head>",
    "</head>",         "<meta ",             "<title>",  "</title>",
    "<style>",         "</style>",           "<body>",   "</body>",
    "<h1>",            "</h1>",              "<h2 id=\"report-", "</h2>",
    "<pre id=\"grid-", "</pre>",             "<span class=\"f", "</span>",
    "<p>",             "</p>",
};
constexpr std::string_view kReferences[] = {"&lt;", "&gt;", "&amp;", "&quot;",
                                            "&#39;"};

// The length of the UTF-8 character at the start of |s|, or 0 when none is.
// Decoded here on its own rather than by utf8.h, whose decoder the page
// writes its text with: a fault there must not be the check's fault too.
size_t utf8Length(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  size_t n;
  char32_t c;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    c = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i) & 0x3F);
  }
  const bool shortest = (n == 2 && c >= 0x80) || (n == 3 && c >= 0x800) ||
                        (n == 4 && c >= 0x10000 && c <= 0x10FFFF);
  const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
  return shortest && !surrogate ? n : 0;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

void checkText(std::string_view page) {
  for (size_t i = 0; i < page.size();) {
    const unsigned char b = static_cast<unsigned char>(page[i]);
    FUZZ_CHECK(b >= 0x20 || b == '\n');
    FUZZ_CHECK(b != 0x7F);
    const size_t n = utf8Length(page.substr(i));
    FUZZ_CHECK(n > 0);
    i += n;
  }
}

void checkMarkup(std::string_view page) {
  for (size_t i = 0; i < page.size(); ++i) {
    const std::string_view rest = page.substr(i);
    if (page[i] == '<') {
      bool known = false;
      for (std::string_view tag : kTags) known = known || startsWith(rest, tag);
      FUZZ_CHECK(known);
      // A tag of the page holds no second "<" before its end.
      const size_t end = rest.find('>');
      FUZZ_CHECK(end != std::string_view::npos);
      FUZZ_CHECK(rest.substr(1, end).find('<') == std::string_view::npos);
    } else if (page[i] == '&') {
      bool known = false;
      for (std::string_view r : kReferences) known = known || startsWith(rest, r);
      FUZZ_CHECK(known);
    }
  }
}

// The grid's rows: its text between the start tag and "</pre>", spans and
// references taken away.
void checkGrid(std::string_view page) {
  const size_t open = page.find("<pre id=\"grid-1\"");
  FUZZ_CHECK(open != std::string_view::npos);
  FUZZ_CHECK(page.find("<pre ", open + 1) == std::string_view::npos);
  const size_t rowsAt = page.find("data-rows=\"", open);
  FUZZ_CHECK(rowsAt != std::string_view::npos);
  uint64_t rows = 0;
  for (size_t i = rowsAt + 11; page[i] != '"'; ++i) {
    FUZZ_CHECK(page[i] >= '0' && page[i] <= '9');
    rows = rows * 10 + static_cast<uint64_t>(page[i] - '0');
  }
  const size_t start = page.find(">\n", open) + 2;
  const size_t end = page.find("</pre>", start);
  FUZZ_CHECK(end != std::string_view::npos);
  const std::string_view grid = page.substr(start, end - start);
  // Rows are parted by line breaks; a row of blanks is empty.
  uint64_t breaks = 0;
  size_t width = 0;
  for (size_t i = 0; i < grid.size();) {
    if (grid[i] == '<') {
      i = grid.find('>', i) + 1;
    } else if (grid[i] == '&') {
      i = grid.find(';', i) + 1;
      ++width;
    } else if (grid[i] == '\n') {
      ++breaks;
      width = 0;
      ++i;
    } else {
      i += utf8Length(grid.substr(i));
      ++width;
    }
    FUZZ_CHECK(width <= 80);
  }
  FUZZ_CHECK(rows == 0 ? grid.empty() : breaks == rows - 1);
}

}  // namespace

}  // namespace tavro

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavro;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  faceinfo info;
  if (faceInfo(in, info)) FUZZ_CHECK(!info.family.empty());
  if (size < 2) return 0;
  size_t at = 2;
  const size_t titleLength = std::min<size_t>(data[0], size - at);
  const std::string_view title = in.substr(at, titleLength);
  at += titleLength;
  const size_t nameLength = std::min<size_t>(data[1], size - at);
  const std::string_view name = in.substr(at, nameLength);
  at += nameLength;
  const pagereport report{.name = name, .bytes = in.substr(at)};
  const std::string page =
      previewPage({&report, 1}, {.title = title, .face = in});
  checkText(page);
  checkMarkup(page);
  checkGrid(page);
  return 0;
}
