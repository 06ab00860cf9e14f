// The listing of the configuration check: each item as tavro reads it,
// with its place, role and bytes, and the text after the last item.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "ascii.h"
#include "check_internal.h"
#include "ranking.h"

namespace tavro {

namespace {

// The rank count as written: from its first byte to the bar character,
// and what tavro took it for when that differs.
std::string countBytes(const checkstate& c) {
  if (!c.st.countIsNumber) return "(not a number: 0)";
  const auto from = static_cast<size_t>(c.st.at[0].offset);
  const size_t to = std::min(static_cast<size_t>(c.st.at[1].offset), c.text.size());
  std::string number;
  for (size_t i = from; i < to && !isSpace(c.text[i]); ++i) number += c.text[i];
  std::string taken = joined(c.cfg.topN);
  // Past the text kept, the number is shown as tavro took it.
  if (number.empty()) return taken;
  std::string shown = showBytes(number);
  if (number != taken) append(shown, " (", taken, ")");
  return shown;
}

// How the listing shows item |item|.
std::string itemBytes(const checkstate& c, int item) {
  const cfgfile& cfg = c.cfg;
  if (item == 1) return countBytes(c);
  if (item == kBarCharItem) return showChar(cfg.barChar);
  if (item == kEmptyCharItem) return showChar(cfg.emptyChar);
  std::string shown = showBytes(wordOf(cfg, item));
  if (item >= kFirstTemplateItem && item < kFirstReportItem) {
    append(shown, "  -> ", showBytes(templatePath(cfg, item - kFirstTemplateItem)));
  } else if (item >= kFirstReportItem) {
    append(shown, "  -> ", showBytes(reportPath(cfg, item - kFirstReportItem)));
  }
  return shown;
}

std::string pad(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// A line of the text after the items: printable ASCII and tabs as they
// are, every other byte as 0xNN.
std::string shownLine(std::string_view line) {
  std::string shown;
  for (const char ch : line) {
    const auto u = static_cast<unsigned char>(ch);
    if ((u >= 0x20 && u < 0x7F) || ch == '\t') {
      shown += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", u);
      shown += hex;
    }
  }
  return shown;
}

}  // namespace

std::string listingOf(const checkstate& c, int items) {
  std::string out = joined(c.path, ": how tavro reads it\n");
  append(out, "  item  line:col  ", pad("role", 42), "bytes\n");
  for (int i = 1; i <= items; ++i) {
    const textpos& at = c.st.at[i - 1];
    char head[32];
    std::snprintf(head, sizeof head, "  %4d  %8s  ", i,
                  joined(at.line, ':', at.column).c_str());
    append(out, head, pad(itemName(i), 42), itemBytes(c, i), '\n');
  }
  return out;
}

std::string restOf(const checkstate& c) {
  std::string out = "  after the last item:";
  if (static_cast<size_t>(c.st.after.offset) > c.text.size()) {
    return append(out, " not read (the items take more than ", kKeptBytes,
                  " bytes)\n");
  }
  std::string_view rest =
      std::string_view(c.text).substr(static_cast<size_t>(c.st.after.offset));
  if (rest.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos) {
    if (c.restCut) {
      return append(out, " nothing in the ", kRestBytes, " bytes read of it\n");
    }
    return append(out, " nothing\n");
  }
  out += '\n';
  int64_t line = c.st.after.line;
  // The rest of the last item's line, when blank, is not shown.
  if (const size_t end = rest.find('\n');
      end != std::string_view::npos &&
      rest.substr(0, end).find_first_not_of(" \t\r\v\f") ==
          std::string_view::npos) {
    rest.remove_prefix(end + 1);
    ++line;
  }
  constexpr int kShownLines = 40;
  int shown = 0;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view one = rest.substr(0, end);
    if (!one.empty() && one.back() == '\r') one.remove_suffix(1);
    if (shown == kShownLines) return append(out, "    ... (more lines)\n");
    char num[32];
    std::snprintf(num, sizeof num, "  %6lld | ", static_cast<long long>(line));
    append(out, num, shownLine(one), '\n');
    ++shown;
    ++line;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (c.restCut) {
    append(out, "    ... (more text, past the ", kRestBytes,
           " bytes read after the last item)\n");
  }
  return out;
}

}  // namespace tavro
