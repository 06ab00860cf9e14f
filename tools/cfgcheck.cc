// The configuration check's driver: reads a configuration as tavro does,
// then has each job add its part (check_internal.h), and sorts the
// findings into the order of the file. Also what the jobs share: how a
// finding is added and how items and paths are shown in it.
#include "cfgcheck.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string_view>

#include "check_internal.h"
#include "main.h"
#include "messages.h"
#include "msgline.h"

namespace tavro {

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
  if (f.placed) append(line, ':', f.at.line, ':', f.at.column);
  append(line, f.error ? ": error: " : ": warning: ", f.text);
  return line;
}

void addFinding(checkstate& c, bool error, int item, std::string text) {
  finding f;
  f.error = error;
  f.placed = item > 0;
  if (item > 0) f.at = c.st.at[item - 1];
  f.text = std::move(text);
  c.findings.push_back(std::move(f));
}

void addFindingAt(checkstate& c, bool error, const textpos& at,
                  std::string text) {
  finding f;
  f.error = error;
  f.placed = true;
  f.at = at;
  f.text = std::move(text);
  c.findings.push_back(std::move(f));
}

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

int64_t lineOf(const checkstate& c, int item) {
  return c.st.at[item - 1].line;
}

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

const slip* slipAt(const checkstate& c, slipkind kind, int item) {
  for (size_t i = 0; i < c.slips.count; ++i) {
    const slip& s = c.slips.found[i];
    if (s.kind == kind && s.item == item) return &s;
  }
  return nullptr;
}

std::string showChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u > 0x20 && u < 0x7F) return joined('\'', c, '\'');
  return showBytes(std::string_view(&c, 1));
}

std::string inQuotes(std::string_view bytes) {
  return joined('"', showBytes(bytes), '"');
}

std::string joinedLines(const checkstate& c, int dirItem, int nameItem) {
  const int64_t dir = lineOf(c, dirItem);
  const int64_t name = lineOf(c, nameItem);
  if (dir == name) return joined("(directory and name line ", dir, ')');
  return joined("(directory line ", dir, ", name line ", name, ')');
}

std::string pathRole(bool report, int s) {
  return joined(report ? "the report for " : "the template for ",
                kStatisticNames[s]);
}

namespace {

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
    // What the Ctrl-Z hides, for the finding on it: kRestBytes of it.
    src.copyLimit = std::max(src.copyLimit, end + 1 + kRestBytes);
    while (c.text.size() < end + 1 + kRestBytes && refill(src)) {
    }
    c.ctrlZ = static_cast<int64_t>(end);
    c.afterCtrlZ = c.text.substr(end + 1, kRestBytes);
    c.text.resize(end);
  }
  if (loaded && c.text.size() > restEnd) {
    c.text.resize(restEnd);
    c.restCut = true;
  }
  return loaded;
}

// Why the configuration was refused, as its one finding, with the
// listing's line for a configuration that cannot be read; false for one
// whose items could be read (as far as they go). A reader that ran out of
// memory throws std::bad_alloc.
bool refusedUnread(checkstate& c, cfgcheck& out) {
  switch (c.st.fault) {
    case cfgfault::kNone:
    case cfgfault::kEnded:
    case cfgfault::kTooLong:
      return false;
    case cfgfault::kOpen:
    case cfgfault::kNotRegular:
      addFinding(c, true, 0, inputWords(c.st.opened));
      break;
    case cfgfault::kRead:
      addFinding(c, true, 0, joined("read error: ", reason(c.st.err)));
      break;
    case cfgfault::kNoMemory:
      throw std::bad_alloc();
  }
  out.listing = joined(c.path, ": cannot be read\n");
  return true;
}

// Why a configuration whose items were read only up to |c.st.item| was
// refused, as a finding.
void tellRefusal(checkstate& c) {
  switch (c.st.fault) {
    case cfgfault::kEnded:
      addFindingAt(c, true, c.st.after,
                   joined("the configuration ends before ", itemName(c.st.item),
                          " (item ", c.st.item, " of ", kItemCount,
                          "); tavro refuses it"));
      return;
    case cfgfault::kTooLong: {
      std::string length = c.st.length > kCountedWordLength
                               ? joined("more than ", kCountedWordLength)
                               : joined(c.st.length);
      addFinding(c, true, c.st.item,
                 joined(itemName(c.st.item), " has ", length,
                        " characters; at most ", c.st.limit,
                        ": tavro refuses the configuration"));
      return;
    }
    case cfgfault::kNone:
    case cfgfault::kOpen:
    case cfgfault::kNotRegular:
    case cfgfault::kRead:
    case cfgfault::kNoMemory:
      // Told by refusedUnread.
      return;
  }
}

cfgcheck checkWith(checkstate& c, const runinputs& run) {
  cfgcheck out;
  c.user = runningUser();
  const int loaded = readConfig(c);
  if (refusedUnread(c, out)) {
    out.findings = std::move(c.findings);
    return out;
  }
  checkByteOrderMark(c);
  if (!loaded) {
    // The items before the one that refused it were read in full.
    out.listing = listingOf(c, c.st.item - 1);
    if (!checkCtrlZ(c, false)) tellRefusal(c);
    if (c.st.fault == cfgfault::kEnded) checkLineMissing(c, c.st.item - 1);
  } else {
    out.listing = listingOf(c, kItemCount);
    out.listing += restOf(c);
    checkCtrlZ(c, true);
    // Told before the findings on the text, which begin at the same items.
    checkBlanks(c);
    c.slips = findSlips(c.cfg, c.st);
    const bool countTold = checkText(c);
    checkPaths(c, run);
    const size_t guessed = c.findings.size();
    checkLayout(c, countTold);
    // The text after the rank count, once told, is what moved the items:
    // the layout's guess at a line missing or doubled is left out.
    if (checkCountFollowed(c, c.findings.size() > guessed)) {
      c.findings.erase(c.findings.begin() + static_cast<std::ptrdiff_t>(guessed),
                       c.findings.end() - 1);
    }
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
