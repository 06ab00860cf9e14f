#include "main.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ranking.h"
#include "render.h"
#include "replace.h"
#include "userdb.h"

namespace tavro {

namespace {

// ---------------------------------------------------------------------------
// Messages: one line each on standard error, "tavro: NAME: what happened".
// A line is built in a buffer of its own, so that telling works when no
// memory is left.

struct msgline {
  char text[8192];
  size_t len = 0;
};

// Appends |part|, each control character shown as "\xNN", so that a name
// holding a line break still makes one line.
void appendPart(msgline& line, std::string_view part) {
  static const char kHex[] = "0123456789abcdef";
  // Room is kept for the line break and the end.
  const size_t room = sizeof line.text - 2;
  for (const char c : part) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      if (line.len + 4 > room) return;
      line.text[line.len++] = '\\';
      line.text[line.len++] = 'x';
      line.text[line.len++] = kHex[u >> 4];
      line.text[line.len++] = kHex[u & 0xF];
    } else {
      if (line.len + 1 > room) return;
      line.text[line.len++] = c;
    }
  }
}

void appendPart(msgline& line, const char* part) {
  appendPart(line, std::string_view(part));
}

void appendPart(msgline& line, const std::string& part) {
  appendPart(line, std::string_view(part));
}

template <typename T>
  requires std::is_integral_v<T>
void appendPart(msgline& line, T part) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(part));
  appendPart(line, std::string_view(digits));
}

// Writes one message, "tavro: NAME: " and the parts. Standard output is
// flushed first, and the line at once, so that in a log holding both every
// line stands where it happened.
template <typename... T>
void tell(std::string_view name, const T&... parts) {
  std::fflush(stdout);
  static msgline line;
  line.len = 0;
  appendPart(line, "tavro: ");
  appendPart(line, name);
  appendPart(line, ": ");
  (appendPart(line, parts), ...);
  line.text[line.len++] = '\n';
  std::fwrite(line.text, 1, line.len, stderr);
  std::fflush(stderr);
}

// The system's text for error number |err|.
const char* reason(int err) {
  if (err == 0) return "unknown error";
  const char* text = std::strerror(err);
  return text != nullptr ? text : "unknown error";
}

// Where the subject of a message came from in its configuration, to follow
// what happened, a blank before it: " (item 6, line 4)" in a message about
// the configuration itself (|cfg| null); " (the user database path,
// main.cfg line 4)" in one about the path that item |item| gave; and for a
// path joined from a directory item and the name item |nameItem|, " (the
// template directory and name for posts, main.cfg lines 5 and 8)". Empty
// when the places of the items are not known.
std::string itemContext(const char* cfg, std::span<const textpos> at,
                        int item, int nameItem = 0) {
  const int last = std::max(item, nameItem);
  if (item < 1 || last > kItemCount || at.size() < static_cast<size_t>(last)) {
    return "";
  }
  const int64_t line = at[static_cast<size_t>(item - 1)].line;
  std::string text = " (";
  if (cfg == nullptr) {
    text += "item ";
    text += std::to_string(item);
    text += ", line ";
    text += std::to_string(line);
    text += ')';
    return text;
  }
  if (nameItem == 0) {
    text += itemName(item);
    text += ", ";
    text += cfg;
    text += " line ";
    text += std::to_string(line);
    text += ')';
    return text;
  }
  const int64_t nameLine = at[static_cast<size_t>(nameItem - 1)].line;
  // "the template name for posts" gives "the template directory and name
  // for posts".
  std::string name = itemName(nameItem);
  name.replace(name.find(" name "), 6, " directory and name ");
  text += name;
  text += ", ";
  text += cfg;
  if (line == nameLine) {
    text += " line ";
    text += std::to_string(line);
  } else {
    text += " lines ";
    text += std::to_string(line);
    text += " and ";
    text += std::to_string(nameLine);
  }
  text += ')';
  return text;
}

// Words that fit a small buffer, returned by value.
struct words {
  char text[64];
};

// A character of a configuration as a message shows it: plain ASCII.
words describeChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  words w;
  if (u > 0x20 && u < 0x7F) {
    std::snprintf(w.text, sizeof w.text, "'%c'", c);
  } else {
    std::snprintf(w.text, sizeof w.text, "byte 0x%02X", u);
  }
  return w;
}

void tellRefused(const char* path, const cfgstatus& st) {
  switch (st.fault) {
    case cfgfault::kNone:
      return;
    case cfgfault::kOpen:
      tell(path, "cannot open: ", reason(st.err));
      return;
    case cfgfault::kRead:
      tell(path, "refused: read error: ", reason(st.err));
      return;
    case cfgfault::kEnded:
      if (st.item > 1) {
        tell(path, "refused: it ends after line ", st.after.line,
             ", before ", itemName(st.item), " (item ", st.item, " of ",
             kItemCount, ")");
      } else {
        tell(path, "refused: it ends before ", itemName(st.item), " (item ",
             st.item, " of ", kItemCount, ")");
      }
      return;
    case cfgfault::kTooLong:
      if (st.length > kCountedWordLength) {
        tell(path, "refused: ", itemName(st.item),
             itemContext(nullptr, st.at, st.item), " has more than ",
             kCountedWordLength, " characters; at most ", st.limit);
      } else {
        tell(path, "refused: ", itemName(st.item),
             itemContext(nullptr, st.at, st.item), " has ", st.length,
             " characters; at most ", st.limit);
      }
      return;
    case cfgfault::kNoMemory:
      tell(path, "out of memory; no reports made");
      return;
  }
}

// What a failed report leaves behind, for the end of its message.
const char* leftBehind(const reportstatus& st) {
  if (st.inPlace) return "what was written stays";
  return st.existed ? "the previous report is kept" : "no report made";
}

// What a report must not replace, in words: |g| is an input of the
// configuration |run.index|, or of another one of the run.
void tellInput(const std::string& report, const guarded& g,
               const cfgrun& run, const std::string& reportAt) {
  const bool own = g.config < 0 || g.config == run.index;
  const char* other = own ? "" : run.paths[static_cast<size_t>(g.config)];
  switch (g.kind) {
    case inputkind::kUserDb:
      if (own) {
        tell(report, "not written: it is the user database", reportAt);
      } else {
        tell(report, "not written: it is the user database of ", other,
             reportAt);
      }
      return;
    case inputkind::kTemplate:
      if (own) {
        tell(report, "not written: it is one of the templates", reportAt);
      } else {
        tell(report, "not written: it is a template of ", other, reportAt);
      }
      return;
    case inputkind::kConfiguration:
      tell(report, "not written: it is a configuration file", reportAt);
      return;
  }
}

// |tplAt| and |reportAt| say where the template and the report came from
// in the configuration (itemContext).
void tellReport(const std::string& tpl, const std::string& report,
                const reportstatus& st, const cfgrun& run,
                const std::string& tplAt, const std::string& reportAt) {
  switch (st.fault) {
    case reportfault::kNone:
      return;
    case reportfault::kTemplateOpen:
      tell(tpl, "cannot open: ", reason(st.err), tplAt, "; ", report,
           " left as it was");
      return;
    case reportfault::kTemplateNotRegular:
      tell(tpl, "not a regular file", tplAt, "; ", report, " left as it was");
      return;
    case reportfault::kTemplateRead:
      tell(tpl, "read error: ", reason(st.err), tplAt, "; ", report,
           " left as it was");
      return;
    case reportfault::kInput:
      tellInput(report, st.input, run, reportAt);
      return;
    case reportfault::kLinkLoop:
      tell(report, "not written: a loop of symbolic links", reportAt);
      return;
    case reportfault::kLinkUntrusted:
      if (st.hardLinked) {
        tell(report, "not written: the symbolic link ", st.link,
             " has more than one name, so its owner cannot be trusted",
             reportAt);
      } else {
        tell(report, "not written: the symbolic link ", st.link,
             " is owned by neither root, tavro's user nor the owner of what "
             "it leads to",
             reportAt);
      }
      return;
    case reportfault::kDirectory:
      tell(report, "not written: it is a directory", reportAt);
      return;
    case reportfault::kBlockDevice:
      tell(report, "not written: it is a block device", reportAt);
      return;
    case reportfault::kSocket:
      tell(report, "not written: it is a socket", reportAt);
      return;
    case reportfault::kNoReader:
      tell(report, "not written: a named pipe with no reader", reportAt);
      return;
    case reportfault::kChanged:
      tell(report, "not written: it changed while tavro was looking at it",
           reportAt);
      return;
    case reportfault::kWrite:
      tell(report, "cannot write: ", reason(st.err), reportAt, "; ",
           leftBehind(st));
      return;
    case reportfault::kSync:
      tell(report, "cannot sync: ", reason(st.err), reportAt, "; ",
           leftBehind(st));
      return;
    case reportfault::kReplace:
      tell(report, "cannot replace: ", reason(st.err), reportAt, "; ",
           leftBehind(st));
      return;
    case reportfault::kNoMemory:
      tell(report, "not written: out of memory", reportAt, "; ",
           leftBehind(st));
      return;
  }
}

// Where the user database path came from, for its messages.
std::string userFileContext(const cfgrun& run) {
  return itemContext(run.path, run.items, kUserFileItem);
}

void tellUnusableDb(const cfgfile& cfg, const cfgrun& run,
                    const dbstatus& st) {
  const char* const none = "; no reports made for ";
  const std::string at = userFileContext(run);
  switch (st.fault) {
    case dbfault::kNone:
      return;
    case dbfault::kOpen:
      tell(cfg.userFile, "cannot open: ", reason(st.err), at, none,
           run.path);
      return;
    case dbfault::kNotRegular:
      tell(cfg.userFile, "not a regular file", at, none, run.path);
      return;
    case dbfault::kSize:
      tell(cfg.userFile, "cannot find its size: ", reason(st.err), at,
           none, run.path);
      return;
    case dbfault::kNoMemory:
      tell(cfg.userFile, "out of memory", at, none, run.path);
      return;
  }
}

// ---------------------------------------------------------------------------
// The pipeline

// The work of dealwithconfig; running out of memory before the reports
// fails the configuration.
int pipeline(const cfgfile& cfg, const cfgrun& run) {
  // Each path as the configuration spells it, for messages, and as the
  // file system takes it, converted once.
  std::string templates[kStatisticCount];
  std::string reports[kStatisticCount];
  std::filesystem::path templateFiles[kStatisticCount];
  std::filesystem::path reportFiles[kStatisticCount];
  for (int i = 0; i < kStatisticCount; ++i) {
    templates[i] = templatePath(cfg, i);
    reports[i] = reportPath(cfg, i);
    templateFiles[i] = toPath(templates[i].c_str());
    reportFiles[i] = toPath(reports[i].c_str());
  }

  std::printf("\nprocessing %s\n", cfg.name);
  std::fflush(stdout);
  if (!run.countIsNumber) {
    tell(run.path, "warning: the rank count",
         itemContext(nullptr, run.items, 1),
         " is not a number; the rank count is 0 and ",
         describeChar(cfg.barChar).text, " is the bar character");
  }

  // One open file gives both the size and the records, so a database
  // renamed into place meanwhile cannot mix with the one counted.
  const std::filesystem::path userFile = toPath(cfg.userFile);
  userdb db;
  dbstatus dbst;
  if (!openUserdb(db, userFile, 1 << 18, &dbst)) {
    tellUnusableDb(cfg, run, dbst);
    return 0;
  }
  const int64_t count = countUrecs(db, &dbst);
  if (count < 0) {
    tellUnusableDb(cfg, run, dbst);
    return 0;
  }
  if (const int64_t extra = db.size % kRecordSize; extra != 0) {
    tell(cfg.userFile, "warning: its ", db.size,
         " bytes are not a whole number of ", kRecordSize, "-byte records",
         userFileContext(run), "; the last ", extra, " bytes are ignored");
  }
  const auto nranks = static_cast<size_t>(
      std::clamp<int64_t>(std::min<int64_t>(cfg.topN, count), 0, kMaxRank));

  // The records are ranked straight from the window they are read into,
  // and each statistic keeps only its best |nranks| users so far: memory
  // does not grow with the number of users. A record cut short is decoded
  // as far as the file holds it, zeros where it does not.
  topusers tops[kStatisticCount];
  for (topusers& top : tops) top.limit = nranks;

  uint32_t totals[kStatisticCount] = {};  // sums modulo 2^32
  int64_t whole = 0;
  for (int64_t next = 0; next < count;) {
    const urecrun taken = takeUrecs(db, next + 1, count - next);
    if (taken.whole > 0) {
      rankRecords(tops, totals, taken.parts, taken.whole);
      next += static_cast<int64_t>(taken.whole);
      whole += static_cast<int64_t>(taken.whole);
    } else {
      const std::span<const urec> cut(&taken.cut, 1);
      addTotals(totals, cut);
      offerUsers(tops, cut);
      ++next;
    }
  }
  if (db.readErr != 0) {
    tell(cfg.userFile, "read error: ", reason(db.readErr),
         userFileContext(run),
         "; the reports are made from what could be read");
  } else if (whole < count) {
    tell(cfg.userFile, "ends early: ", whole, " of ", count,
         " records could be read", userFileContext(run),
         "; the reports are made from those");
  }
  db = userdb{};  // closes the user database

  userscore scores[kMaxRank];
  reportbatch batch;
  beginReports(batch, run.inputs);
  for (int s = 0; s < kStatisticCount; ++s) {
    const statistic& stat = kStatistics[s];
    const std::span<userscore> ranked(scores, nranks);
    generateTopNScores(std::span<urec>(tops[s].best.data(), tops[s].size),
                       ranked, static_cast<int32_t>(totals[s]), stat.getter,
                       stat.compare);
    const std::string reportAt = itemContext(
        run.path, run.items, kReportDirItem, kFirstReportItem + s);
    reportstatus st;
    updateReport(templateFiles[s], reportFiles[s], ranked,
                 cfg.barChar, cfg.barPrefix, cfg.emptyChar, cfg.emptyPrefix,
                 &st, &batch);
    tellReport(templates[s], reports[s], st, run,
               itemContext(run.path, run.items, kTemplateDirItem,
                           kFirstTemplateItem + s),
               reportAt);
  }
  if (!endReports(batch)) {
    for (size_t i = 0; i < batch.ndirs; ++i) {
      const syncdir& d = batch.dirs[i];
      if (d.err == 0) continue;
      tell(d.shown, "cannot sync its directory: ", reason(d.err),
           "; the reports put there may not survive a power cut");
    }
  }
  return 1;
}

}  // namespace

void showversion() {
  std::printf("%s %s\n",
              "tavro -- Zarvel BBS Top Ten Bulletin Generator -- version",
              TAVRO_VERSION);
}

void showusage() {
  std::fputs(
      "\nCreate reports:\n\ttavro file1.cfg [file2.cfg] [file3.cfg] ... "
      "[fileN.cfg]\n\n",
      stdout);
}

int dealwithconfig(const cfgfile& cfg, const cfgrun& run) {
  try {
    return pipeline(cfg, run);
  } catch (const std::bad_alloc&) {
    // Out of memory for a path or a name: this configuration fails, the
    // run goes on with the next one.
    tell(run.path, "out of memory; no reports made");
    return 0;
  }
}

namespace {

// Memory held back, and given back the moment an allocation fails, so that
// the failure can still be thrown, caught and told: throwing takes memory
// too. Larger than the C library maps on its own, so that freeing it gives
// the address space back.
constexpr size_t kReserveBytes = 256 * 1024;
void* gReserve = nullptr;

void releaseReserve() {
  std::free(gReserve);
  gReserve = nullptr;
  std::set_new_handler(nullptr);  // the next failure throws
}

// Holds the reserve (again). False when there is not even that much memory.
bool holdReserve() {
  if (gReserve == nullptr) gReserve = std::malloc(kReserveBytes);
  if (gReserve == nullptr) return false;
  std::set_new_handler(releaseReserve);
  return true;
}

// A configuration of the run, read before the first is processed.
struct cfgread {
  cfgfile cfg;
  cfgstatus st;
  int loaded = 0;
};

// Reads every configuration named by |paths| (in the order they are
// processed) into |reads|, and notes in |inputs| every file a report of the
// run must not replace: each configuration, and each loaded one's user
// database and templates.
void readConfigurations(std::span<const char* const> paths,
                        std::vector<cfgread>& reads,
                        std::vector<guarded>& inputs) {
  reads.resize(paths.size());
  inputs.reserve(paths.size() * (1 + 1 + kStatisticCount));
  for (size_t i = 0; i < paths.size(); ++i) {
    inputs.push_back(guarded{identityOf(toPath(paths[i])),
                             inputkind::kConfiguration, static_cast<int>(i)});
  }
  for (size_t i = paths.size(); i-- > 0;) {
    cfgread& r = reads[i];
    r.loaded = load_cfg(&r.cfg, paths[i], &r.st);
    if (!r.loaded) continue;
    const int owner = static_cast<int>(i);
    inputs.push_back(guarded{identityOf(toPath(r.cfg.userFile)),
                             inputkind::kUserDb, owner});
    for (int s = 0; s < kStatisticCount; ++s) {
      inputs.push_back(
          guarded{identityOf(toPath(templatePath(r.cfg, s).c_str())),
                  inputkind::kTemplate, owner});
    }
  }
}

}  // namespace

int runTavro(int argc, char** argv) {
#ifdef SIGXFSZ
  // Past a file-size limit a write must fail like any other write error,
  // so that the report is left whole and the run goes on, rather than end
  // the program with a temporary file behind.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef SIGPIPE
  // A console or log reader that has gone away must not stop the reports:
  // writing to it fails, and the run goes on.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  removeTemporariesOnSignals();
  showversion();
  if (argc < 2) {
    showusage();
    return 1;
  }
  const std::span<const char* const> paths(argv + 1,
                                           static_cast<size_t>(argc - 1));
  // Every configuration is read before the first is processed, so that no
  // report of the run replaces what any of them reads.
  std::vector<cfgread> reads;
  std::vector<guarded> inputs;
  bool read = false;
  // Without the reserve not even a failure could be thrown: nothing is
  // tried.
  if (holdReserve()) {
    try {
      readConfigurations(paths, reads, inputs);
      read = true;
    } catch (const std::bad_alloc&) {
    }
  }
  if (!read) {
    for (size_t i = paths.size(); i-- > 0;) {
      tell(paths[i], "out of memory; no reports made");
    }
    return 0;
  }
  for (size_t i = paths.size(); i-- > 0;) {
    const cfgread& r = reads[i];
    if (!r.loaded) {
      tellRefused(paths[i], r.st);
      continue;
    }
    if (!holdReserve()) {
      tell(paths[i], "out of memory; no reports made");
      continue;
    }
    dealwithconfig(r.cfg, cfgrun{paths[i], r.st.countIsNumber, inputs,
                                 static_cast<int>(i), paths, r.st.at});
  }
  return 0;
}

}  // namespace tavro
