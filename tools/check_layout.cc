// The configuration check's guess at the layout: the first item that
// stands where a missing or doubled line puts it, by the line it stands on
// or by what its text reads as (a directory, a template or report name of
// some statistic). The layouts the format allows on purpose (the usual
// one, one line, the parts gathered on lines of their own, blank lines
// between) give none.
#include <algorithm>
#include <string>
#include <string_view>

#include "ascii.h"
#include "check_internal.h"

namespace tavro {

namespace {

// The groups of items that the usual layout gives a line each, gathered
// into the parts of a configuration: the rank count, the bar settings, the
// empty settings, the three paths, the six templates, the six reports.
int partOf(int item) {
  if (item == 1) return 0;
  if (item <= kBarTextItem) return 1;
  if (item <= kEmptyTextItem) return 2;
  if (item < kFirstTemplateItem) return 3;
  if (item < kFirstReportItem) return 4;
  return 5;
}

constexpr int kPartFirst[6] = {1, 2, 4, 6, 9, 15};
constexpr int kPartLast[6] = {1, 3, 5, 8, 14, 20};

bool isPathLike(std::string_view w) {
  if (w.find('/') != std::string_view::npos ||
      w.find('\\') != std::string_view::npos) {
    return true;
  }
  const size_t dot = w.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = w.substr(dot + 1);
  if (ext.empty() || ext.size() > 4) return false;
  return std::all_of(ext.begin(), ext.end(), [](char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') ||
           (ch >= 'A' && ch <= 'Z');
  });
}

bool isNumberLike(std::string_view w) {
  if (!w.empty() && (w[0] == '+' || w[0] == '-')) w.remove_prefix(1);
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char ch) {
    return ch >= '0' && ch <= '9';
  });
}

// A pipe colour code (a bar and two digits) or an escape byte: bar
// settings, not a path.
bool isSettingsLike(std::string_view w) {
  if (w.find('\x1B') != std::string_view::npos) return true;
  for (size_t i = 0; i + 2 < w.size(); ++i) {
    if (w[i] == '|' && isDigit(w[i + 1]) && isDigit(w[i + 2])) return true;
  }
  return false;
}

// True when nothing but white space follows the end of the last item on
// its line.
bool lastLineEnds(const checkstate& c) {
  for (size_t i = static_cast<size_t>(c.st.after.offset); i < c.text.size(); ++i) {
    if (c.text[i] == '\n') return true;
    if (!isSpace(c.text[i])) return false;
  }
  return true;
}

// Whether item |i| begins its line.
bool beginsLine(const checkstate& c, int i) {
  return i == 1 || lineOf(c, i - 1) < lineOf(c, i);
}

// Whether item |i| ends its line.
bool endsLine(const checkstate& c, int i) {
  return i == kItemCount ? lastLineEnds(c) : lineOf(c, i + 1) > lineOf(c, i);
}

// The bar or empty character |i| out of place: without its text on its
// line, or on a line of its own glued to a text that makes a number or a
// path. True when it told so.
bool charOutOfPlace(checkstate& c, int i) {
  const char ch = i == kBarCharItem ? c.cfg.barChar : c.cfg.emptyChar;
  const std::string_view text = wordOf(c.cfg, i + 1);
  if (lineOf(c, i + 1) > lineOf(c, i)) {
    addFinding(c, false, i,
               joined(itemName(i), ' ', showChar(ch),
                      " stands without its text on line ", lineOf(c, i),
                      ", so its text is ", inQuotes(text), " from line ",
                      lineOf(c, i + 1),
                      " and every later item moves up by one; is its text "
                      "missing?"));
    return true;
  }
  const bool glued = c.st.at[i].offset == c.st.at[i - 1].offset + 1;
  if (!beginsLine(c, i) || !glued || !endsLine(c, i + 1)) return false;
  const std::string word = joined(ch, text);
  const char* kind = isNumberLike(word) ? "a number"
                     : isPathLike(word) ? "a path"
                                        : nullptr;
  if (kind == nullptr) return false;
  addFinding(c, false, i,
             joined(itemName(i), ' ', showChar(ch), " and its text ", inQuotes(text),
                    " stand on a line of their own as ", inQuotes(word), ", ",
                    kind, "; is a line missing or doubled above?"));
  return true;
}

// The word item |i| (a path or name) out of place: reading like bar
// settings or a rank count, beginning its part on a line with other parts,
// or repeating the line before it. True when it told so.
bool wordOutOfPlace(checkstate& c, int i) {
  const std::string_view word = wordOf(c.cfg, i);
  if (isSettingsLike(word)) {
    addFinding(c, false, i,
               joined(itemName(i), ' ', inQuotes(word),
                      " reads like bar settings (a pipe colour code); is a line "
                      "missing or doubled above?"));
    return true;
  }
  if (isNumberLike(word)) {
    addFinding(c, false, i,
               joined(itemName(i), ' ', inQuotes(word),
                      " reads like a rank count; is there a line too many above?"));
    return true;
  }
  // A part of the configuration begun on a line with other parts, where
  // its own items go on to lines of their own.
  const int part = partOf(i);
  if (i == kPartFirst[part] && !beginsLine(c, i) && part > 0 &&
      lineOf(c, kPartLast[part]) > lineOf(c, i)) {
    addFinding(c, false, i,
               joined(itemName(i), ' ', inQuotes(word), " stands on line ",
                      lineOf(c, i),
                      " with the items before it, unlike the items after it; is "
                      "a line missing or doubled above?"));
    return true;
  }
  if (i > kUserFileItem && i != kReportDirItem && beginsLine(c, i - 1) &&
      endsLine(c, i - 1) && beginsLine(c, i) && endsLine(c, i) &&
      word == wordOf(c.cfg, i - 1)) {
    addFinding(c, false, i,
               joined(itemName(i), ' ', inQuotes(word), " repeats line ",
                      lineOf(c, i - 1), "; is a line doubled?"));
    return true;
  }
  return false;
}

// The last report name unlike the report names before it, each on a line
// of its own: followed by more text, or after a blank line where they
// stand on consecutive lines. True when it told so.
bool lastReportOutOfPlace(checkstate& c) {
  const int i = kItemCount;
  bool onePerLine = true;
  for (int r = kFirstReportItem; r < kItemCount; ++r) {
    onePerLine = onePerLine && beginsLine(c, r) && endsLine(c, r);
  }
  if (!onePerLine || !beginsLine(c, i)) return false;
  const std::string_view word = wordOf(c.cfg, i);
  if (!endsLine(c, i)) {
    addFinding(c, false, i,
               joined(itemName(i), ' ', inQuotes(word),
                      " is followed on its line by more text, unlike the report "
                      "names before it; is a line missing above?"));
    return true;
  }
  const bool consecutive = lineOf(c, kItemCount - 1) - lineOf(c, kFirstReportItem) ==
                           kItemCount - 1 - kFirstReportItem;
  if (consecutive && lineOf(c, i) - lineOf(c, i - 1) > 1) {
    addFinding(c, false, i,
               joined(itemName(i), ' ', inQuotes(word),
                      " stands after a blank line, unlike the report names "
                      "before it; is a line missing above?"));
    return true;
  }
  return false;
}

// What a path or name reads as, by its own bytes.
struct namereading {
  bool directory = false;  // ends in a path separator
  bool tpl = false;        // has the templates' extension
  bool ans = false;        // has the reports' extension
  int statistic = -1;      // the statistic its words name, or -1
};

// The statistic a name's words name: calls, posts (or messages), uploads
// and downloads (ul, dl), and their kilobytes (with kb); -1 for none.
int statisticOf(std::string_view name) {
  if (const size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
    name = name.substr(0, dot);
  }
  std::string w;
  for (const char ch : name) {
    w += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
  }
  const auto has = [&](std::string_view part) {
    return w.find(part) != std::string::npos;
  };
  const bool up = w.starts_with("ul") || has("upload");
  const bool down = w.starts_with("dl") || has("download");
  if (up == down) {
    if (up) return -1;
    if (has("call")) return 0;
    if (has("post") || has("msg") || has("message")) return 1;
    return -1;
  }
  const bool kilobytes = has("kb") || has("kilo");
  if (up) return kilobytes ? 4 : 2;
  return kilobytes ? 5 : 3;
}

namereading readingOf(std::string_view word, const std::string& tplExt,
                      const std::string& ansExt) {
  namereading r;
  r.directory = !word.empty() && (word.back() == '/' || word.back() == '\\');
  const std::string ext = extensionOf(word);
  r.tpl = !ext.empty() && (ext == ".tpl" || ext == tplExt) && ext != ansExt;
  r.ans = !ext.empty() && (ext == ".ans" || ext == ansExt) && ext != tplExt;
  if (!r.directory) r.statistic = statisticOf(word);
  return r;
}

// Whether |r| is what item |i| (6 to 20) holds, with nothing against it.
bool readsAs(const namereading& r, int i) {
  if (i == kTemplateDirItem || i == kReportDirItem) return r.directory;
  if (i < kFirstTemplateItem) return false;  // a user database: no sign
  const bool report = i >= kFirstReportItem;
  const int s = i - (report ? kFirstReportItem : kFirstTemplateItem);
  if (r.directory || (report ? r.tpl : r.ans)) return false;
  return r.statistic == s;
}

// Whether |r| cannot be what item |i| (6 to 20) holds.
bool readsAgainst(const namereading& r, int i) {
  if (i < kFirstTemplateItem) return r.tpl || r.ans || (i == kUserFileItem && r.directory);
  const bool report = i >= kFirstReportItem;
  const int s = i - (report ? kFirstReportItem : kFirstTemplateItem);
  if (r.directory || (report ? r.tpl : r.ans)) return true;
  return r.statistic >= 0 && r.statistic != s;
}

}  // namespace

bool readsAsOther(const checkstate& c, int i, int other) {
  const namereading r =
      readingOf(wordOf(c.cfg, i), commonExtension(c.cfg.templateFile),
                commonExtension(c.cfg.reportFile));
  return readsAgainst(r, i) && readsAs(r, other);
}

namespace {

// The path or name item |i| holding what the item after it holds, and the
// next one what the one after that holds: a line missing at item |i|'s
// line, every later item moved up by one. True when it told so.
bool takesTheNextItem(checkstate& c, int i) {
  if (i < kUserFileItem || i + 1 > kItemCount - 1) return false;
  if (!readsAsOther(c, i, i + 1)) return false;
  const namereading next =
      readingOf(wordOf(c.cfg, i + 1), commonExtension(c.cfg.templateFile),
                commonExtension(c.cfg.reportFile));
  if (!readsAs(next, i + 2)) return false;
  addFinding(c, false, i,
             joined(itemName(i), ' ', inQuotes(wordOf(c.cfg, i)), " reads as ",
                    itemName(i + 1), ", the item after it, and the next item as ",
                    itemName(i + 2), "; is the line of ", itemName(i),
                    " missing?"));
  return true;
}

}  // namespace

bool checkLineMissing(checkstate& c, int items) {
  for (int i = kUserFileItem; i + 1 <= items; ++i) {
    if (takesTheNextItem(c, i)) return true;
  }
  return false;
}

void checkLayout(checkstate& c, bool countTold) {
  for (int i = 2; i <= kItemCount; ++i) {
    if (i == kBarCharItem && countTold) continue;  // said with the count
    if (i == kBarCharItem || i == kEmptyCharItem) {
      if (charOutOfPlace(c, i)) return;
      continue;
    }
    if (i == kBarTextItem || i == kEmptyTextItem) continue;
    if (wordOutOfPlace(c, i)) return;
    if (takesTheNextItem(c, i)) return;
    if (i == kItemCount && lastReportOutOfPlace(c)) return;
  }
}

}  // namespace tavro
