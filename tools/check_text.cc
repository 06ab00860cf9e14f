// The configuration check's findings on the text: a byte-order mark, text
// saved as UTF-8, the rank count, and directories without a separator at
// their end.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "ascii.h"
#include "check_internal.h"
#include "fileio.h"
#include "ranking.h"
#include "utf8.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The length of the UTF-8 sequence of two to four bytes that |s| begins
// with, or 0 when it begins with none.
size_t utf8Sequence(std::string_view s) {
  if (s.empty()) return 0;
  char32_t c;
  const int n = utf8Length(s, c);
  return n >= 2 ? static_cast<size_t>(n) : 0;
}

// A bar or empty character that begins a UTF-8 character of several bytes.
bool checkUtf8Char(checkstate& c, int item) {
  const auto offset = static_cast<size_t>(c.st.at[item - 1].offset);
  if (offset == 0 && c.text.starts_with(kByteOrderMark)) return false;
  if (offset >= c.text.size()) return false;
  // A box-drawing or block character, which tavro warns of too; any
  // other character of several bytes is the check's alone.
  const slip* box = slipAt(c, slipkind::kUtf8Char, item);
  const size_t n = box != nullptr
                       ? sizeof box->bytes
                       : utf8Sequence(std::string_view(c.text).substr(offset));
  if (n < 2) return false;
  const std::string_view bytes =
      box != nullptr ? std::string_view(box->bytes, sizeof box->bytes)
                     : std::string_view(c.text).substr(offset, n);
  const char ch = item == kBarCharItem ? c.cfg.barChar : c.cfg.emptyChar;
  addFinding(c, false, item,
             joined(itemName(item), " and its text read as UTF-8, a character of ",
                    n, " bytes (", showBytes(bytes),
                    "): tavro takes the single byte ", showChar(ch), " as ",
                    itemName(item),
                    " and the rest as its text; save the file in "
                    "the board's code page, one byte a character"));
  return true;
}

// The items' text as a whole read as UTF-8: valid, with one character of
// several bytes at least.
void checkUtf8Text(checkstate& c) {
  std::string_view items = std::string_view(c.text).substr(
      0, std::min(static_cast<size_t>(c.st.after.offset), c.text.size()));
  if (items.starts_with(kByteOrderMark)) return;  // said already
  int64_t first = -1;
  for (size_t i = 0; i < items.size();) {
    const auto u = static_cast<unsigned char>(items[i]);
    if (u < 0x80) {
      ++i;
      continue;
    }
    const size_t n = utf8Sequence(items.substr(i));
    if (n == 0) return;  // single bytes, as the board writes them
    if (first < 0) first = static_cast<int64_t>(i);
    i += n;
  }
  if (first < 0) return;
  addFindingAt(c, false, placeOf(c.text, first),
               "the configuration reads as UTF-8 (a character of several bytes "
               "here); tavro reads each byte as a character of its own, as the "
               "board's code page has them");
}

// The rank count: not a number, 0 or less, letters glued to it, or more
// ranks than a template can name. True when it said that the first
// character after it is the bar character.
bool checkRankCount(checkstate& c) {
  const cfgfile& cfg = c.cfg;
  if (!c.st.countIsNumber) {
    addFinding(c, false, 1,
               joined("the rank count is not a number; the rank count is 0 and ",
                      showChar(cfg.barChar), " is the bar character"));
    return true;
  }
  const auto u = static_cast<unsigned char>(cfg.barChar);
  // The bar character follows the number directly when nothing stands
  // between the number's end and it.
  const textpos& bar = c.st.at[kBarCharItem - 1];
  const auto from = static_cast<size_t>(c.st.at[0].offset);
  bool direct = false;
  if (bar.offset > c.st.at[0].offset) {
    const auto end = static_cast<size_t>(bar.offset);
    direct = end > from && end <= c.text.size() && !isSpace(c.text[end - 1]);
  }
  // A letter read for a digit, which tavro warns of too; other letters
  // glued to it are the check's alone.
  const slip* letter = slipAt(c, slipkind::kGluedLetter, 1);
  if (letter != nullptr ||
      (direct && ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')))) {
    std::string word;
    if (letter != nullptr) {
      word = letter->word;
    } else {
      for (size_t i = from; i < c.text.size() && !isSpace(c.text[i]); ++i) {
        word += c.text[i];
      }
    }
    addFinding(c, false, 1,
               joined("the rank count ", inQuotes(word),
                      " has letters glued to it; the rank count is ", cfg.topN,
                      " and ", showChar(cfg.barChar), " is the bar character"));
    return true;
  }
  if (cfg.topN <= 0) {
    addFinding(c, false, 1,
               joined("the rank count is ", cfg.topN,
                      ": every rank of every report is left blank"));
  } else if (static_cast<size_t>(cfg.topN) > kMaxRank) {
    addFinding(c, false, 1,
               joined("the rank count ", cfg.topN, " exceeds the ", kMaxRank,
                      " ranks a template can name; ranks past ", kMaxRank,
                      " are never shown"));
  }
  return false;
}

// A directory item that does not end in a path separator.
void checkDirectory(checkstate& c, int item) {
  const std::string_view dir = wordOf(c.cfg, item);
  // One that names a directory, which tavro warns of too; a prefix of
  // other names is the check's alone.
  if (slipAt(c, slipkind::kDirectoryNoSeparator, item) == nullptr &&
      !toPath(std::string(dir).c_str()).has_filename()) {
    return;
  }
  const bool report = item == kReportDirItem;
  std::string names;
  for (int s = 0; s < kStatisticCount; ++s) {
    if (s > 0) names += s == kStatisticCount - 1 ? " and " : ", ";
    names += showBytes(report ? reportPath(c.cfg, s) : templatePath(c.cfg, s));
  }
  const char* seps = fs::path::preferred_separator == '/' ? "'/'" : "'\\' or '/'";
  addFinding(c, false, item,
             joined(itemName(item), ' ', inQuotes(dir), " does not end in ", seps,
                    ", so the ", report ? "reports" : "templates", " are ", names,
                    " (right only if a prefix of their names is meant)"));
}

}  // namespace

void checkByteOrderMark(checkstate& c) {
  if (!c.text.starts_with(kByteOrderMark)) return;
  addFindingAt(c, false, textpos{},
               "the file begins with a UTF-8 byte-order mark (0xEF 0xBB 0xBF), "
               "which tavro reads as text of the items: save it without one");
}

bool checkText(checkstate& c) {
  const bool countTold = checkRankCount(c);
  const bool barUtf8 = checkUtf8Char(c, kBarCharItem);
  const bool emptyUtf8 = checkUtf8Char(c, kEmptyCharItem);
  if (!barUtf8 && !emptyUtf8) checkUtf8Text(c);
  checkDirectory(c, kTemplateDirItem);
  checkDirectory(c, kReportDirItem);
  return countTold;
}

}  // namespace tavro
