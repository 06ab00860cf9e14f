#include "cfgcheck.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string_view>

#include "ascii.h"
#include "main.h"
#include "messages.h"
#include "ranking.h"
#include "userdb.h"

namespace tavro {

namespace fs = std::filesystem;

pathlook lookAtPath(const fs::path& path, pathuse use) {
  pathlook look;
  look.id = identityOf(path);
  if (use == pathuse::kUserDb) {
    // Opened and sized as the run does, a sparse file refused as there.
    userdb db;
    dbstatus st;
    if (openUserdb(db, path, kMinWindowSize, &st)) countUrecs(db, &st);
    if (st.fault == dbfault::kNoMemory) throw std::bad_alloc();
    look.opened = std::move(st.opened);
    look.size = st.fault == dbfault::kSparse ? st.size : db.size;
    if (st.fault == dbfault::kSparse) look.allocated = st.allocated;
  } else if (use == pathuse::kTemplate) {
    fileptr fp = openRegular(path, &look.opened, inputuse::kTemplate);
    if (fp && seekToEnd(fp.get(), &look.size) != 0) look.size = -1;
  }
  if (use != pathuse::kReport) {
    if (look.opened.fault == openfault::kNotRegular) {
      std::error_code ec;
      look.directory = fs::is_directory(path, ec);
    }
    return look;
  }
  lookAtReport(path, &look.report);
  if (look.report.st.existed) look.id = look.report.id;
  return look;
}

std::string showBytes(std::string_view bytes) {
  std::string text;
  bool lastHex = false;
  for (const char ch : bytes) {
    const auto u = static_cast<unsigned char>(ch);
    if (u > 0x20 && u < 0x7F) {
      if (lastHex) text += ' ';
      text += ch;
      lastHex = false;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", u);
      if (!text.empty()) text += ' ';
      text += hex;
      lastHex = true;
    }
  }
  return text;
}

std::string findingLine(const char* path, const finding& f) {
  std::string line = path;
  if (f.placed) {
    line += ':' + std::to_string(f.at.line) + ':' + std::to_string(f.at.column);
  }
  line += f.error ? ": error: " : ": warning: ";
  line += f.text;
  return line;
}

namespace {

constexpr int kBarCharItem = 2;
constexpr int kBarTextItem = 3;
constexpr int kEmptyCharItem = 4;
constexpr int kEmptyTextItem = 5;

// A character item as the findings show it: 'c', or 0xNN.
std::string showChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u > 0x20 && u < 0x7F) return std::string("'") + c + "'";
  return showBytes(std::string_view(&c, 1));
}

std::string inQuotes(std::string_view bytes) {
  return "\"" + showBytes(bytes) + "\"";
}

// The links on a report's way as replacement names the one it refused:
// the report's path up to its first link, then for each link " -> " and
// its text up to the next link. The arrows stand as they are; the names'
// own bytes are shown by showBytes, a blank in a name as 0x20.
std::string chainInQuotes(std::string_view chain) {
  constexpr std::string_view kArrow = " -> ";
  std::string text = "\"";
  for (size_t at; (at = chain.find(kArrow)) != std::string_view::npos;) {
    text += showBytes(chain.substr(0, at));
    text += kArrow;
    chain.remove_prefix(at + kArrow.size());
  }
  return text + showBytes(chain) + "\"";
}

// The length of the UTF-8 sequence of two to four bytes that |s| begins
// with, or 0 when it begins with none.
size_t utf8Sequence(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  size_t n = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  if (b(1) < low || b(1) > high) return 0;
  for (size_t i = 2; i < n; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return n;
}

// How much of a configuration's text the check keeps: tavro reads on
// through any amount of white space between items, and the check must not
// hold what tavro only passes over. A configuration is a few hundred bytes.
constexpr size_t kKeptBytes = 1 << 20;

// How much of the text after the last item, which tavro never reads, the
// check reads on to list (load_cfg's block may hold part of it already).
constexpr size_t kRestBytes = 4096;

// The place of byte |offset| of |text|.
textpos placeOf(std::string_view text, int64_t offset) {
  textpos at;
  const auto end = std::min(static_cast<size_t>(offset), text.size());
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++at.line;
      at.column = 1;
    } else {
      ++at.column;
    }
  }
  at.offset = static_cast<int64_t>(end);
  return at;
}

// What the check works on: the record, where its items stand, the file's
// text, and the findings so far.
struct checkstate {
  const char* path;
  cfgfile cfg{};
  cfgstatus st;
  // The bytes the reader was given, up to the first Ctrl-Z: at most
  // kKeptBytes of them, and when it loaded, up to kRestBytes after the last
  // item.
  std::string text;
  bool restCut = false;  // more text follows the kRestBytes after the items
  std::string user;  // who runs the check, for what depends on it
  std::vector<finding> findings;
};

void add(checkstate& c, bool error, int item, std::string text) {
  finding f;
  f.error = error;
  f.placed = item > 0;
  if (item > 0) f.at = c.st.at[item - 1];
  f.text = std::move(text);
  c.findings.push_back(std::move(f));
}

void addAt(checkstate& c, bool error, const textpos& at, std::string text) {
  finding f;
  f.error = error;
  f.placed = true;
  f.at = at;
  f.text = std::move(text);
  c.findings.push_back(std::move(f));
}

// Reads the configuration as load_cfg does: opened only when it is a
// regular file, so that a pipe is refused without waiting for a writer,
// and read in load_cfg's blocks by tavro's own reader. The blocks it was
// given are kept in |c.text|; when it loaded, the text after its last item
// is read on, kRestBytes of it and a byte to tell whether more follows.
// Returns what readCfg returns, with the reason in |c.st|.
int readConfig(checkstate& c) {
  fileptr fp = openCfg(c.path, &c.st);
  if (!fp) return 0;
  bytesource src = fileSource(fp.get(), kCfgBlockBytes);
  src.copy = &c.text;
  src.copyLimit = kKeptBytes;
  const int loaded = readCfg(&c.cfg, src, &c.st);
  const auto after = static_cast<size_t>(c.st.after.offset);
  const size_t restEnd = after + kRestBytes;
  if (loaded && c.text.size() >= after &&
      c.text.find('\x1A', after) == std::string::npos) {
    // Past what tavro reads, and past the block it stopped in, only for the
    // listing: a read error there is none of tavro's.
    src.copyLimit = restEnd + 1;
    while (c.text.size() < src.copyLimit &&
           c.text.find('\x1A', after) == std::string::npos && refill(src)) {
    }
  }
  if (const size_t end = c.text.find('\x1A'); end != std::string::npos) {
    c.text.resize(end);
  }
  if (loaded && c.text.size() > restEnd) {
    c.text.resize(restEnd);
    c.restCut = true;
  }
  return loaded;
}

int64_t lineOf(const checkstate& c, int item) {
  return c.st.at[item - 1].line;
}

// The bytes of word item |item| (3, 5 to 20) as tavro keeps them.
std::string_view wordOf(const cfgfile& cfg, int item) {
  switch (item) {
    case kBarTextItem:
      return cfg.barPrefix;
    case kEmptyTextItem:
      return cfg.emptyPrefix;
    case kUserFileItem:
      return cfg.userFile;
    case kTemplateDirItem:
      return cfg.templateDir;
    case kReportDirItem:
      return cfg.reportDir;
    default:
      break;
  }
  if (item >= kFirstTemplateItem && item < kFirstReportItem) {
    return cfg.templateFile[item - kFirstTemplateItem];
  }
  if (item >= kFirstReportItem && item <= kItemCount) {
    return cfg.reportFile[item - kFirstReportItem];
  }
  return {};
}

// "(directory line 5, name line 8)" for a path joined from two items.
std::string joinedLines(const checkstate& c, int dirItem, int nameItem) {
  const int64_t dir = lineOf(c, dirItem);
  const int64_t name = lineOf(c, nameItem);
  if (dir == name) return "(directory and name line " + std::to_string(dir) + ")";
  return "(directory line " + std::to_string(dir) + ", name line " +
         std::to_string(name) + ")";
}

// "the template for posts" / "the report for posts".
std::string pathRole(bool report, int s) {
  return std::string(report ? "the report for " : "the template for ") +
         kStatisticNames[s];
}

// How the listing shows item |item|.
std::string itemBytes(const checkstate& c, int item) {
  const cfgfile& cfg = c.cfg;
  if (item == 1) {
    if (!c.st.countIsNumber) return "(not a number: 0)";
    // The number as written: from its first byte to the bar character.
    const auto from = static_cast<size_t>(c.st.at[0].offset);
    size_t to = static_cast<size_t>(c.st.at[1].offset);
    to = std::min(to, c.text.size());
    std::string number;
    for (size_t i = from; i < to && !isSpace(c.text[i]); ++i) number += c.text[i];
    // Past the text kept, the number is shown as tavro took it.
    if (number.empty()) return std::to_string(cfg.topN);
    return showBytes(number) + (number == std::to_string(cfg.topN)
                                    ? std::string()
                                    : " (" + std::to_string(cfg.topN) + ")");
  }
  if (item == kBarCharItem) return showChar(cfg.barChar);
  if (item == kEmptyCharItem) return showChar(cfg.emptyChar);
  std::string shown = showBytes(wordOf(cfg, item));
  if (item >= kFirstTemplateItem && item < kFirstReportItem) {
    shown += "  -> " + showBytes(templatePath(cfg, item - kFirstTemplateItem));
  } else if (item >= kFirstReportItem) {
    shown += "  -> " + showBytes(reportPath(cfg, item - kFirstReportItem));
  }
  return shown;
}

std::string pad(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// The listing: each item read with its place, role and bytes, then the
// text after the last item.
std::string listingOf(const checkstate& c, int items) {
  std::string out = std::string(c.path) + ": how tavro reads it\n";
  out += "  item  line:col  " + pad("role", 42) + "bytes\n";
  for (int i = 1; i <= items; ++i) {
    const textpos& at = c.st.at[i - 1];
    char head[32];
    std::snprintf(head, sizeof head, "  %4d  %8s  ", i,
                  (std::to_string(at.line) + ":" + std::to_string(at.column)).c_str());
    out += head + pad(itemName(i), 42) + itemBytes(c, i) + "\n";
  }
  return out;
}

// The text after the last item, line by line with the lines' numbers.
std::string restOf(const checkstate& c) {
  std::string out = "  after the last item:";
  if (static_cast<size_t>(c.st.after.offset) > c.text.size()) {
    return out + " not read (the items take more than " +
           std::to_string(kKeptBytes) + " bytes)\n";
  }
  std::string_view rest =
      std::string_view(c.text).substr(static_cast<size_t>(c.st.after.offset));
  if (rest.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos) {
    if (c.restCut) {
      return out + " nothing in the " + std::to_string(kRestBytes) +
             " bytes read of it\n";
    }
    return out + " nothing\n";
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
    if (shown == kShownLines) {
      out += "    ... (more lines)\n";
      return out;
    }
    std::string shownLine;
    for (const char ch : one) {
      const auto u = static_cast<unsigned char>(ch);
      if ((u >= 0x20 && u < 0x7F) || ch == '\t') {
        shownLine += ch;
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", u);
        shownLine += hex;
      }
    }
    char num[32];
    std::snprintf(num, sizeof num, "  %6lld | ", static_cast<long long>(line));
    out += num + shownLine + "\n";
    ++shown;
    ++line;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (c.restCut) {
    out += "    ... (more text, past the " + std::to_string(kRestBytes) +
           " bytes read after the last item)\n";
  }
  return out;
}

// ---------------------------------------------------------------------------
// Findings of the text

void checkByteOrderMark(checkstate& c) {
  if (c.text.rfind("\xEF\xBB\xBF", 0) != 0) return;
  addAt(c, false, textpos{},
        "the file begins with a UTF-8 byte-order mark (0xEF 0xBB 0xBF), "
        "which tavro reads as text of the items: save it without one");
}

// A bar or empty character that begins a UTF-8 character of several bytes.
bool checkUtf8Char(checkstate& c, int item) {
  const auto offset = static_cast<size_t>(c.st.at[item - 1].offset);
  if (offset == 0 && c.text.rfind("\xEF\xBB\xBF", 0) == 0) return false;
  if (offset >= c.text.size()) return false;
  const size_t n = utf8Sequence(std::string_view(c.text).substr(offset));
  if (n < 2) return false;
  const char ch = item == kBarCharItem ? c.cfg.barChar : c.cfg.emptyChar;
  add(c, false, item,
      itemName(item) + " and its text read as UTF-8, a character of " +
          std::to_string(n) + " bytes (" + showBytes(c.text.substr(offset, n)) +
          "): tavro takes the single byte " + showChar(ch) + " as " +
          itemName(item) + " and the rest as its text; save the file in "
          "the board's code page, one byte a character");
  return true;
}

// The items' text as a whole read as UTF-8: valid, with one character of
// several bytes at least.
void checkUtf8Text(checkstate& c) {
  std::string_view items = std::string_view(c.text).substr(
      0, std::min(static_cast<size_t>(c.st.after.offset), c.text.size()));
  if (items.rfind("\xEF\xBB\xBF", 0) == 0) return;  // said already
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
  addAt(c, false, placeOf(c.text, first),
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
    add(c, false, 1,
        "the rank count is not a number; the rank count is 0 and " +
            showChar(cfg.barChar) + " is the bar character");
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
  if (direct && ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))) {
    std::string word;
    for (size_t i = from; i < c.text.size() && !isSpace(c.text[i]); ++i) {
      word += c.text[i];
    }
    add(c, false, 1,
        "the rank count " + inQuotes(word) + " has letters glued to it; the "
        "rank count is " + std::to_string(cfg.topN) + " and " +
            showChar(cfg.barChar) + " is the bar character");
    return true;
  }
  if (cfg.topN <= 0) {
    add(c, false, 1,
        "the rank count is " + std::to_string(cfg.topN) +
            ": every rank of every report is left blank");
  } else if (static_cast<size_t>(cfg.topN) > kMaxRank) {
    add(c, false, 1,
        "the rank count " + std::to_string(cfg.topN) + " exceeds the " +
            std::to_string(kMaxRank) +
            " ranks a template can name; ranks past " +
            std::to_string(kMaxRank) + " are never shown");
  }
  return false;
}

// A directory item that does not end in a path separator.
void checkDirectory(checkstate& c, int item) {
  const std::string_view dir = wordOf(c.cfg, item);
  if (!toPath(std::string(dir).c_str()).has_filename()) return;
  const bool report = item == kReportDirItem;
  std::string names;
  for (int s = 0; s < kStatisticCount; ++s) {
    if (s > 0) names += s == kStatisticCount - 1 ? " and " : ", ";
    names += showBytes(report ? reportPath(c.cfg, s) : templatePath(c.cfg, s));
  }
  const char* seps = fs::path::preferred_separator == '/' ? "'/'" : "'\\' or '/'";
  add(c, false, item,
      itemName(item) + " " + inQuotes(dir) + " does not end in " + seps +
          ", so the " + (report ? "reports" : "templates") + " are " + names +
          " (right only if a prefix of their names is meant)");
}

// ---------------------------------------------------------------------------
// Findings of the files

// Why an input that cannot be used is so, for the end of a finding.
std::string inputProblem(const checkstate& c, const pathlook& look) {
  const openstatus& o = look.opened;
  if (o.fault == openfault::kNotRegular) {
    return look.directory ? "is a directory" : "is not a regular file";
  }
  if (o.fault != openfault::kOpen) {
    // Refused by the walk or by the rules for a name another user may have
    // chosen: in tavro's own words.
    std::string text = "cannot be used: ";
    text += inputWords(o);
    return text;
  }
  if (o.err == ENOENT) return "does not exist";
  std::string text = std::string("cannot be opened by user ") + c.user + ": ";
  text += std::strerror(o.err);
  return text;
}

void checkUserFile(checkstate& c, pathlook& look) {
  look = lookAtPath(toPath(c.cfg.userFile), pathuse::kUserDb);
  const std::string head = itemName(kUserFileItem) + " " + inQuotes(c.cfg.userFile);
  if (look.opened.fault != openfault::kNone) {
    std::string text = head + " " + inputProblem(c, look);
    if (look.directory) text += "; is an item missing above?";
    add(c, true, kUserFileItem, text);
    return;
  }
  if (look.allocated >= 0) {
    std::string text = head + ": its " + std::to_string(look.size) +
                       " bytes are more than the " +
                       std::to_string(look.allocated) + " it has on the disk, and ";
    text += markWords(look.opened.mark);
    text += "; tavro does not read it";
    add(c, true, kUserFileItem, text);
    return;
  }
  if (look.size >= 0 && look.size % kRecordSize != 0) {
    add(c, false, kUserFileItem,
        head + ": its " + std::to_string(look.size) +
            " bytes are not a whole number of " + std::to_string(kRecordSize) +
            "-byte records; the last " + std::to_string(look.size % kRecordSize) +
            " bytes are ignored");
  }
}

void checkTemplates(checkstate& c, pathlook (&looks)[kStatisticCount]) {
  for (int s = 0; s < kStatisticCount; ++s) {
    const std::string path = templatePath(c.cfg, s);
    looks[s] = lookAtPath(toPath(path.c_str()), pathuse::kTemplate);
    if (looks[s].opened.fault == openfault::kNone) continue;
    add(c, true, kFirstTemplateItem + s,
        pathRole(false, s) + " " + inQuotes(path) + " " +
            joinedLines(c, kTemplateDirItem, kFirstTemplateItem + s) + " " +
            inputProblem(c, looks[s]));
  }
}

void checkReports(checkstate& c, const pathlook& users,
                  const pathlook (&templates)[kStatisticCount],
                  const runinputs& run) {
  std::set<std::string> badDirs;  // each told once
  std::string paths[kStatisticCount];
  fileid ids[kStatisticCount];
  for (int s = 0; s < kStatisticCount; ++s) {
    const int item = kFirstReportItem + s;
    paths[s] = reportPath(c.cfg, s);
    const std::string head = pathRole(true, s) + " " + inQuotes(paths[s]) + " " +
                             joinedLines(c, kReportDirItem, item);
    const pathlook look = lookAtPath(toPath(paths[s].c_str()), pathuse::kReport);
    ids[s] = look.id;
    // What tavro refuses to replace: its inputs.
    std::string input;
    if (sameIdentity(look.id, users.id)) input = "the user database";
    for (int t = 0; t < kStatisticCount && input.empty(); ++t) {
      if (sameIdentity(look.id, templates[t].id)) input = "one of the templates";
    }
    for (const guarded& g : run.inputs) {
      if (!input.empty() || !sameIdentity(look.id, g.id)) continue;
      const std::string of = g.config >= 0 && static_cast<size_t>(g.config) <
                                                  run.paths.size()
                                 ? run.paths[static_cast<size_t>(g.config)]
                                 : "";
      switch (g.kind) {
        case inputkind::kConfiguration:
          input = "a configuration file";
          break;
        case inputkind::kUserDb:
          input = "the user database of " + of;
          break;
        case inputkind::kTemplate:
          input = "a template of " + of;
          break;
      }
    }
    const reportstatus& st = look.report.st;
    // A directory on the way that is missing or no directory: said once.
    const bool noWay = st.fault == reportfault::kWrite && !st.existed &&
                       (st.err == ENOENT || st.err == ENOTDIR);
    const int dirErr = noWay ? st.err : look.report.dirErr;
    if (!input.empty()) {
      add(c, true, item, head + " is " + input + ", which tavro never replaces");
    } else if (st.fault == reportfault::kLinkLoop) {
      add(c, true, item, head + " is a loop of symbolic links");
    } else if (st.fault == reportfault::kLinkUntrusted &&
               st.linkWhy == linkfault::kSecondName) {
      add(c, true, item,
          head + " leads through the symbolic link " + chainInQuotes(st.link) +
              ", which has more than one name, so tavro does not follow it");
    } else if (st.fault == reportfault::kLinkUntrusted &&
               st.linkWhy == linkfault::kChosen) {
      std::string text = head + " leads through the symbolic link " +
                         chainInQuotes(st.link) +
                         ", which tavro does not follow, since ";
      text += markWords(st.mark);
      add(c, true, item, text);
    } else if (st.fault == reportfault::kShut) {
      std::string text = head;
      if (st.link.empty()) {
        text += " lies in a directory that not all who may have chosen its "
                "name may write, so tavro does not write it; ";
      } else {
        text += " lies beyond " + inQuotes(st.link) +
                ", which not all who may have chosen its name may search, so "
                "tavro does not write it; ";
      }
      text += markWords(st.mark);
      add(c, true, item, text);
    } else if (st.fault == reportfault::kInPlaceUntrusted &&
               st.mark.why != markwhy::kNone) {
      std::string text = head + " is a named pipe or device, and ";
      text += markWords(st.mark);
      text += "; tavro does not write it";
      add(c, true, item, text);
    } else if (st.fault == reportfault::kInPlaceUntrusted) {
      add(c, true, item,
          head + " is a named pipe or device of " + userName(st.owner) +
              ", not of root or user " + c.user + ", which tavro does not write");
    } else if (st.fault == reportfault::kLinkUntrusted) {
      add(c, true, item,
          head + " leads through the symbolic link " + chainInQuotes(st.link) +
              ", owned by neither root, user " + c.user +
              " nor the owner of what it leads to, which tavro run by " +
              c.user + " does not follow");
    } else if (st.fault == reportfault::kDirectory) {
      add(c, true, item, head + " is a directory");
    } else if (st.fault == reportfault::kBlockDevice) {
      add(c, true, item, head + " is a block device, which tavro never writes");
    } else if (st.fault == reportfault::kSocket) {
      add(c, true, item, head + " is a socket, which tavro never writes");
    } else if (st.fault == reportfault::kWrite && st.existed) {
      add(c, true, item,
          head + " cannot be written by user " + c.user + ": " +
              std::strerror(st.err));
    } else if (st.fault == reportfault::kWrite && !noWay) {
      add(c, true, item, head + " cannot be looked at: " + std::strerror(st.err));
    } else if (dirErr != 0) {
      fs::path dir = toPath(paths[s].c_str()).parent_path();
      const std::string shown = dir.empty() ? "." : dir.string();
      if (badDirs.insert(shown).second) {
        std::string why;
        if (dirErr == ENOENT) {
          why = "does not exist";
        } else if (dirErr == ENOTDIR) {
          why = "is not a directory";
        } else {
          why = "is not writable by user " + c.user + ": " +
                std::strerror(dirErr);
        }
        add(c, true, item,
            head + " cannot be written: its directory " + inQuotes(shown) + " " +
                why);
      }
    }
    // Two reports on one path: the later one is what stays.
    for (int t = 0; t < s; ++t) {
      if (paths[t] == paths[s] || sameIdentity(ids[t], ids[s])) {
        add(c, false, item,
            head + " is also " + pathRole(true, t) + " (line " +
                std::to_string(lineOf(c, kFirstReportItem + t)) +
                "): only " + pathRole(true, s) + " is left there");
        break;
      }
    }
  }
}

// The extension of a name: from its last '.', when that is not its first
// byte; empty otherwise.
std::string extensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  std::string ext(name.substr(dot));
  for (char& ch : ext) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return ext;
}

// The extension that at least four of six names share, if any.
std::string commonExtension(const char (&names)[kStatisticCount][32]) {
  std::map<std::string, int> counts;
  for (const auto& name : names) ++counts[extensionOf(name)];
  for (const auto& [ext, n] : counts) {
    if (!ext.empty() && n >= 4) return ext;
  }
  return "";
}

bool existsAt(const std::string& path) {
  std::error_code ec;
  return fs::exists(toPath(path.c_str()), ec);
}

// A template name used as a report name or the other way round: by the
// kit's .tpl and .ans, by the extension the other names share, or as the
// name of a file in the other directory.
void checkNameKinds(checkstate& c) {
  std::set<std::string> templateExts = {".tpl", commonExtension(c.cfg.templateFile)};
  std::set<std::string> reportExts = {".ans", commonExtension(c.cfg.reportFile)};
  templateExts.erase("");
  reportExts.erase("");
  for (const std::string& ext : std::set<std::string>(templateExts)) {
    if (reportExts.erase(ext) > 0) templateExts.erase(ext);
  }
  const bool sameDir =
      std::string_view(c.cfg.templateDir) == c.cfg.reportDir ||
      sameFile(toPath(c.cfg.templateDir), toPath(c.cfg.reportDir));
  // A plain name is looked for in the other directory only when both
  // directories end in a separator: one that does not is told of already,
  // and is often an item out of place.
  const bool bothEnd = !toPath(c.cfg.templateDir).has_filename() &&
                       !toPath(c.cfg.reportDir).has_filename();
  // A plain name, without a directory of its own.
  const auto plain = [](std::string_view name) {
    return !toPath(std::string(name).c_str()).has_parent_path();
  };
  // The names of one kind (|names|, items from |firstItem| on) against the
  // other kind's: its names, its directory and its extensions.
  const auto crossCheck = [&](const char (&names)[kStatisticCount][32],
                              int firstItem,
                              const char (&others)[kStatisticCount][32],
                              const char* otherDir,
                              const std::set<std::string>& otherExts,
                              const char* otherKind) {
    for (int s = 0; s < kStatisticCount; ++s) {
      const std::string_view name = names[s];
      const std::string other = std::string(otherDir) + std::string(name);
      if (otherExts.count(extensionOf(name)) != 0) {
        add(c, false, firstItem + s,
            itemName(firstItem + s) + " " + inQuotes(name) +
                " is named like a " + otherKind + " (" + extensionOf(name) +
                ")");
      } else if (!sameDir && bothEnd && plain(name) && name != others[s] &&
                 existsAt(other)) {
        add(c, false, firstItem + s,
            itemName(firstItem + s) + " " + inQuotes(name) +
                " is the name of a file in the " + otherKind +
                " directory (" + showBytes(other) + ")");
      }
    }
  };
  crossCheck(c.cfg.templateFile, kFirstTemplateItem, c.cfg.reportFile,
             c.cfg.reportDir, reportExts, "report");
  crossCheck(c.cfg.reportFile, kFirstReportItem, c.cfg.templateFile,
             c.cfg.templateDir, templateExts, "template");
}

// ---------------------------------------------------------------------------
// The layout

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

// The first item that stands where a missing or doubled line puts it, as a
// finding; none when the layout is one the format allows on purpose (the
// usual one, one line, the parts gathered on lines of their own, blank
// lines between).
void checkLayout(checkstate& c, bool countTold) {
  const auto line = [&](int item) { return lineOf(c, item); };
  // Whether item |i| begins its line and whether it ends it.
  const auto begins = [&](int i) { return i == 1 || line(i - 1) < line(i); };
  const auto ends = [&](int i) {
    return i == kItemCount ? lastLineEnds(c) : line(i + 1) > line(i);
  };
  const auto say = [&](int item, const std::string& text) {
    add(c, false, item, text);
  };
  for (int i = 2; i <= kItemCount; ++i) {
    if (i == kBarCharItem && countTold) continue;  // said with the count
    if (i == kBarCharItem || i == kEmptyCharItem) {
      const char ch = i == kBarCharItem ? c.cfg.barChar : c.cfg.emptyChar;
      const std::string_view text = wordOf(c.cfg, i + 1);
      if (line(i + 1) > line(i)) {
        say(i, itemName(i) + " " + showChar(ch) + " stands without its text on line " +
                   std::to_string(line(i)) + ", so its text is " + inQuotes(text) +
                   " from line " + std::to_string(line(i + 1)) +
                   " and every later item moves up by one; is its text missing?");
        return;
      }
      const bool glued = c.st.at[i].offset == c.st.at[i - 1].offset + 1;
      if (begins(i) && glued && ends(i + 1)) {
        const std::string word = std::string(1, ch) + std::string(text);
        const char* kind = isNumberLike(word) ? "a number"
                           : isPathLike(word) ? "a path"
                                              : nullptr;
        if (kind != nullptr) {
          say(i, itemName(i) + " " + showChar(ch) + " and its text " + inQuotes(text) +
                     " stand on a line of their own as " + inQuotes(word) + ", " +
                     kind + "; is a line missing or doubled above?");
          return;
        }
      }
      continue;
    }
    if (i == kBarTextItem || i == kEmptyTextItem) continue;
    const std::string_view word = wordOf(c.cfg, i);
    if (isSettingsLike(word)) {
      say(i, itemName(i) + " " + inQuotes(word) +
                 " reads like bar settings (a pipe colour code); is a line "
                 "missing or doubled above?");
      return;
    }
    if (isNumberLike(word)) {
      say(i, itemName(i) + " " + inQuotes(word) +
                 " reads like a rank count; is there a line too many above?");
      return;
    }
    // A part of the configuration begun on a line with other parts, where
    // its own items go on to lines of their own.
    const int part = partOf(i);
    if (i == kPartFirst[part] && !begins(i) && part > 0 &&
        line(kPartLast[part]) > line(i)) {
      say(i, itemName(i) + " " + inQuotes(word) + " stands on line " +
                 std::to_string(line(i)) +
                 " with the items before it, unlike the items after it; is a "
                 "line missing or doubled above?");
      return;
    }
    if (i > kUserFileItem && !(i == kReportDirItem) && begins(i - 1) &&
        ends(i - 1) && begins(i) && ends(i) && word == wordOf(c.cfg, i - 1)) {
      say(i, itemName(i) + " " + inQuotes(word) + " repeats line " +
                 std::to_string(line(i - 1)) + "; is a line doubled?");
      return;
    }
    if (i == kItemCount) {
      bool onePerLine = true;
      for (int r = kFirstReportItem; r < kItemCount; ++r) {
        onePerLine = onePerLine && begins(r) && ends(r);
      }
      const bool consecutive =
          line(kItemCount - 1) - line(kFirstReportItem) ==
          kItemCount - 1 - kFirstReportItem;
      if (onePerLine && begins(i)) {
        if (!ends(i)) {
          say(i, itemName(i) + " " + inQuotes(word) +
                     " is followed on its line by more text, unlike the report "
                     "names before it; is a line missing above?");
          return;
        }
        if (consecutive && line(i) - line(i - 1) > 1) {
          say(i, itemName(i) + " " + inQuotes(word) +
                     " stands after a blank line, unlike the report names "
                     "before it; is a line missing above?");
          return;
        }
      }
    }
  }
}

}  // namespace

runinputs inputsOfRun(std::span<const char* const> paths) {
  // As the run driver guards them.
  runinputs run;
  run.paths = paths;
  try {
    guardConfigurations(paths, run.inputs);
    for (size_t i = 0; i < paths.size(); ++i) {
      cfgfile cfg{};
      if (load_cfg(&cfg, paths[i])) {
        guardInputsOf(cfg, static_cast<int>(i), run.inputs);
      }
    }
  } catch (const std::bad_alloc&) {
    run.inputs.clear();
    run.noMemory = true;
  }
  return run;
}

namespace {

cfgcheck checkWith(checkstate& c, const runinputs& run) {
  cfgcheck out;
  const char* path = c.path;
  c.user = runningUser();
  const int loaded = readConfig(c);
  switch (c.st.fault) {
    case cfgfault::kOpen:
    case cfgfault::kNotRegular:
      add(c, true, 0, inputWords(c.st.opened));
      out.listing = std::string(path) + ": cannot be read\n";
      out.findings = std::move(c.findings);
      return out;
    case cfgfault::kRead:
      add(c, true, 0, std::string("read error: ") + std::strerror(c.st.err));
      out.listing = std::string(path) + ": cannot be read\n";
      out.findings = std::move(c.findings);
      return out;
    default:
      break;
  }
  checkByteOrderMark(c);
  if (!loaded) {
    // The items before the one that refused it were read in full.
    out.listing = listingOf(c, c.st.item - 1);
    if (c.st.fault == cfgfault::kEnded) {
      addAt(c, true, c.st.after,
            "the configuration ends before " + itemName(c.st.item) + " (item " +
                std::to_string(c.st.item) + " of " + std::to_string(kItemCount) +
                "); tavro refuses it");
    } else {
      std::string length = c.st.length > kCountedWordLength
                               ? "more than " + std::to_string(kCountedWordLength)
                               : std::to_string(c.st.length);
      add(c, true, c.st.item,
          itemName(c.st.item) + " has " + length + " characters; at most " +
              std::to_string(c.st.limit) + ": tavro refuses the configuration");
    }
  } else {
    out.listing = listingOf(c, kItemCount) + restOf(c);
    const bool countTold = checkRankCount(c);
    const bool barUtf8 = checkUtf8Char(c, kBarCharItem);
    const bool emptyUtf8 = checkUtf8Char(c, kEmptyCharItem);
    if (!barUtf8 && !emptyUtf8) checkUtf8Text(c);
    checkDirectory(c, kTemplateDirItem);
    checkDirectory(c, kReportDirItem);
    pathlook users;
    checkUserFile(c, users);
    pathlook templates[kStatisticCount];
    checkTemplates(c, templates);
    checkReports(c, users, templates, run);
    checkNameKinds(c);
    checkLayout(c, countTold);
  }
  std::stable_sort(c.findings.begin(), c.findings.end(),
                   [](const finding& a, const finding& b) {
                     if (a.placed != b.placed) return !a.placed;
                     return a.at.offset < b.at.offset;
                   });
  out.findings = std::move(c.findings);
  return out;
}

}  // namespace

cfgcheck checkConfig(const char* path, const runinputs& run) {
  cfgcheck out;
  if (run.noMemory) {
    out.noMemory = true;
    return out;
  }
  try {
    checkstate c;
    c.path = path;
    out = checkWith(c, run);
  } catch (const std::bad_alloc&) {
    // Whatever the check held is given back as it unwinds; the driver says
    // so without building a string.
    out = cfgcheck{};
    out.noMemory = true;
  }
  return out;
}

}  // namespace tavro
