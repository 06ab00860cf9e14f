// The configuration check's findings on slips told at their own place: a
// Ctrl-Z that ends the text before the sysop's, blanks inside a path item,
// and text after the rank count on its line.
#include <string>
#include <string_view>

#include "ascii.h"
#include "check_internal.h"

namespace tavro {

namespace {

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }

// Whether |bytes| holds anything but white space.
bool holdsText(std::string_view bytes) {
  for (const char ch : bytes) {
    if (!isSpace(ch)) return true;
  }
  return false;
}

// The offset just past the end of word item |item| (3, 5 to 20).
size_t wordEnd(const checkstate& c, int item) {
  return static_cast<size_t>(c.st.at[item - 1].offset) + wordOf(c.cfg, item).size();
}

// Whether items |from| to |to| (word items) stand on one line with only
// blanks and tabs between each two.
bool blanksBetween(const checkstate& c, int from, int to) {
  for (int i = from; i < to; ++i) {
    const size_t end = wordEnd(c, i);
    const auto next = static_cast<size_t>(c.st.at[i].offset);
    if (next <= end || next > c.text.size()) return false;
    for (size_t k = end; k < next; ++k) {
      if (!isBlank(c.text[k])) return false;
    }
  }
  return true;
}

// Whether word item |i| begins and ends its line.
bool aloneOnLine(const checkstate& c, int i) {
  const auto at = static_cast<size_t>(c.st.at[i - 1].offset);
  const size_t end = wordEnd(c, i);
  if (end > c.text.size()) return false;
  for (size_t k = at; k-- > 0 && c.text[k] != '\n';) {
    if (!isSpace(c.text[k])) return false;
  }
  for (size_t k = end; k < c.text.size() && c.text[k] != '\n'; ++k) {
    if (!isSpace(c.text[k])) return false;
  }
  return true;
}

}  // namespace

bool checkCtrlZ(checkstate& c, bool loaded) {
  if (c.ctrlZ < 0 || !holdsText(c.afterCtrlZ)) return false;
  const textpos at = placeOf(c.text, c.ctrlZ);
  if (!loaded) {
    if (c.st.fault != cfgfault::kEnded) return false;
    addFindingAt(c, true, at,
                 joined("a Ctrl-Z (0x1A) stands here, which ends the text for "
                        "tavro: everything after it is ignored, so the "
                        "configuration ends before ",
                        itemName(c.st.item), " (item ", c.st.item, " of ",
                        kItemCount, "); tavro refuses it"));
    return true;
  }
  // After the last item and apart from it, the Ctrl-Z hides only text that
  // tavro would not read either.
  if (c.st.after.offset != c.ctrlZ || isSpace(c.afterCtrlZ[0])) return false;
  addFindingAt(c, false, at,
               joined("a Ctrl-Z (0x1A) stands here, which ends the text for "
                      "tavro: everything after it is ignored, so ",
                      itemName(kItemCount), " is ", inQuotes(wordOf(c.cfg, kItemCount))));
  return true;
}

bool checkBlanks(checkstate& c) {
  // The first run of path or name items on one line, blanks between them.
  int from = 0;
  int to = 0;
  for (int i = kUserFileItem; i < kItemCount && from == 0; ++i) {
    if (!blanksBetween(c, i, i + 1)) continue;
    from = i;
    to = i + 1;
    while (to < kItemCount && blanksBetween(c, to, to + 1)) ++to;
  }
  if (from == 0) return false;
  // The line holds that run alone, and every other path and name stands on
  // a line of its own: the layout of one item a line, not items gathered.
  const auto head = static_cast<size_t>(c.st.at[from - 1].offset);
  const size_t end = wordEnd(c, to);
  for (size_t k = head; k-- > 0 && c.text[k] != '\n';) {
    if (!isSpace(c.text[k])) return false;
  }
  for (size_t k = end; k < c.text.size() && c.text[k] != '\n'; ++k) {
    if (!isSpace(c.text[k])) return false;
  }
  for (int i = kUserFileItem; i <= kItemCount; ++i) {
    if ((i < from || i > to) && !aloneOnLine(c, i)) return false;
  }
  // And a later item holds what the item as many before it as the run has
  // blanks holds: the items moved on, not names gathered on purpose.
  const int shift = to - from;
  bool moved = false;
  for (int k = to + 1; k <= kItemCount && !moved; ++k) {
    moved = k - shift >= kUserFileItem && readsAsOther(c, k, k - shift);
  }
  if (!moved) return false;
  std::string text = joined(itemName(from), ' ',
                            inQuotes(std::string_view(c.text).substr(head, end - head)),
                            " holds a blank: tavro ends an item at a blank, so ",
                            itemName(from), " is ", inQuotes(wordOf(c.cfg, from)));
  for (int i = from + 1; i <= to; ++i) {
    append(text, i == to ? " and " : ", ", itemName(i), ' ',
           inQuotes(wordOf(c.cfg, i)));
  }
  static const char* const kBy[] = {"one", "two", "three"};
  append(text, ", and every later item is shifted by ");
  if (to - from <= 3) {
    append(text, kBy[to - from - 1]);
  } else {
    append(text, to - from);
  }
  append(text, "; use a path without blanks");
  addFinding(c, false, from, std::move(text));
  return true;
}

bool checkCountFollowed(checkstate& c, bool slipShown) {
  if (!slipShown || !c.st.countIsNumber) return false;
  if (c.st.at[kBarCharItem - 1].line != c.st.at[0].line) return false;
  // The rank count's own bytes: a sign and digits.
  auto countEnd = static_cast<size_t>(c.st.at[0].offset);
  if (countEnd < c.text.size() && (c.text[countEnd] == '+' || c.text[countEnd] == '-')) {
    ++countEnd;
  }
  while (countEnd < c.text.size() && isDigit(c.text[countEnd])) ++countEnd;
  const size_t lineEnd = c.text.find('\n', countEnd);
  if (lineEnd == std::string::npos) return false;  // one line: a layout
  // The configuration read without the rest of the rank count's line.
  checkstate without;
  without.path = c.path;
  without.text = c.text.substr(0, countEnd) + c.text.substr(lineEnd);
  bytesource src = memorySource(without.text);
  if (!parseCfg(&without.cfg, src, &without.st)) return false;
  checkLayout(without, false);
  if (!without.findings.empty()) return false;
  const auto from = static_cast<size_t>(c.st.at[kBarCharItem - 1].offset);
  size_t to = lineEnd;
  while (to > from && isSpace(c.text[to - 1])) --to;
  addFinding(c, false, kBarCharItem,
             joined("the rank count is followed on its line by ",
                    inQuotes(std::string_view(c.text).substr(from, to - from)),
                    ", which tavro reads as items (", showChar(c.cfg.barChar),
                    " the bar character), so every later item takes the text "
                    "of an earlier one: a configuration has no comments; leave "
                    "the rank count alone on its line"));
  return true;
}

}  // namespace tavro
