#include "main.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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
#include "userdb.h"

namespace tavro {

namespace {

// Users loaded and ranked at a time: a block of about 110 KiB.
constexpr int64_t kUsersPerBlock = 2048;

// ---------------------------------------------------------------------------
// Messages: one line each on standard error, "tavro: NAME: what happened".

// Appends one part of a message: text, or a whole number.
template <typename T>
void appendPart(std::string& line, const T& part) {
  if constexpr (std::is_integral_v<T>) {
    line += std::to_string(part);
  } else {
    line.append(std::string_view(part));
  }
}

// Writes one message, "tavro: NAME: " and the parts. Standard output is
// flushed first, and the line at once, so that in a log holding both every
// line stands where it happened.
template <typename... T>
void tell(std::string_view name, const T&... parts) {
  std::fflush(stdout);
  std::string line = "tavro: ";
  line.append(name);
  line += ": ";
  (appendPart(line, parts), ...);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// The system's text for error number |err|.
std::string reason(int err) {
  if (err == 0) return "unknown error";
  const char* text = std::strerror(err);
  if (text != nullptr) return text;
  std::string unknown = "error ";
  appendPart(unknown, err);
  return unknown;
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
    appendPart(text, item);
    text += ", line ";
    appendPart(text, line);
    text += ')';
    return text;
  }
  if (nameItem == 0) {
    text += itemName(item);
    text += ", ";
    text += cfg;
    text += " line ";
    appendPart(text, line);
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
    appendPart(text, line);
  } else {
    text += " lines ";
    appendPart(text, line);
    text += " and ";
    appendPart(text, nameLine);
  }
  text += ')';
  return text;
}

// A character of a configuration as a message shows it: plain ASCII.
std::string describeChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  char text[16];
  if (u > 0x20 && u < 0x7F) {
    std::snprintf(text, sizeof text, "'%c'", c);
  } else {
    std::snprintf(text, sizeof text, "byte 0x%02X", u);
  }
  return text;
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
  }
}

// What a failed report leaves behind, for the end of its message.
const char* leftBehind(const reportstatus& st) {
  if (st.inPlace) return "what was written stays";
  return st.existed ? "the previous report is kept" : "no report made";
}

// |tplAt| and |reportAt| say where the template and the report came from
// in the configuration (itemContext).
void tellReport(const std::string& tpl, const std::string& report,
                const reportstatus& st, const std::string& tplAt,
                const std::string& reportAt) {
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
    case reportfault::kOwnTemplate:
      tell(report, "not written: it is one of the templates", reportAt);
      return;
    case reportfault::kLinkLoop:
      tell(report, "not written: a loop of symbolic links", reportAt);
      return;
    case reportfault::kLinkUntrusted:
      tell(report,
           "not written: a symbolic link owned by neither tavro's user nor "
           "the owner of its target", reportAt);
      return;
    case reportfault::kDirectory:
      tell(report, "not written: it is a directory", reportAt);
      return;
    case reportfault::kNoReader:
      tell(report, "not written: a named pipe with no reader", reportAt);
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

// What a report must not replace, if anything: the user database, a
// template or a configuration of the run.
const char* inputNamed(const fileid& report, const fileid& users,
                       const fileid (&templates)[kStatisticCount],
                       std::span<const fileid> configs) {
  if (sameIdentity(report, users)) return "the user database";
  for (const fileid& t : templates) {
    if (sameIdentity(report, t)) return "one of the templates";
  }
  for (const fileid& c : configs) {
    if (sameIdentity(report, c)) return "a configuration file";
  }
  return nullptr;
}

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
         describeChar(cfg.barChar), " is the bar character");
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

  // The users are loaded a block at a time, and each statistic keeps only
  // its best |nranks| users of all blocks so far: memory does not grow with
  // the number of users, and each block is ranked while it is in the cache.
  const auto blockSize =
      static_cast<size_t>(std::min<int64_t>(count, kUsersPerBlock));
  std::unique_ptr<urec[]> block(new (std::nothrow) urec[blockSize]);
  if (!block && blockSize > 0) {
    tellUnusableDb(cfg, run, dbstatus{dbfault::kNoMemory, 0});
    return 0;
  }
  topusers tops[kStatisticCount];
  for (topusers& top : tops) top.limit = nranks;

  uint32_t totals[kStatisticCount] = {};  // sums modulo 2^32
  int64_t whole = 0;
  for (int64_t next = 0; next < count;) {
    const auto n = static_cast<size_t>(std::min<int64_t>(
        count - next, static_cast<int64_t>(blockSize)));
    const std::span<urec> users(block.get(), n);
    // A record that cannot be read in full keeps zeros where it was not.
    whole += loadUrecs(db, users, next + 1);
    next += static_cast<int64_t>(n);
    addTotals(totals, users);
    offerUsers(tops, users);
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

  const fileid users = identityOf(userFile);
  fileid templateIds[kStatisticCount];
  for (int s = 0; s < kStatisticCount; ++s) {
    templateIds[s] = identityOf(templateFiles[s]);
  }

  userscore scores[kMaxRank];
  for (int s = 0; s < kStatisticCount; ++s) {
    const statistic& stat = kStatistics[s];
    const std::span<userscore> ranked(scores, nranks);
    generateTopNScores(std::span<urec>(tops[s].best.data(), tops[s].size),
                       ranked, static_cast<int32_t>(totals[s]), stat.getter,
                       stat.compare);
    const std::string reportAt = itemContext(
        run.path, run.items, kReportDirItem, kFirstReportItem + s);
    const fileid report = identityOf(reportFiles[s]);
    if (const char* input =
            inputNamed(report, users, templateIds, run.configs)) {
      tell(reports[s], "not written: it is ", input, reportAt);
      continue;
    }
    reportstatus st;
    updateReport(templateFiles[s], reportFiles[s], ranked,
                 cfg.barChar, cfg.barPrefix, cfg.emptyChar, cfg.emptyPrefix,
                 &st);
    tellReport(templates[s], reports[s], st,
               itemContext(run.path, run.items, kTemplateDirItem,
                           kFirstTemplateItem + s),
               reportAt);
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
  showversion();
  if (argc < 2) {
    showusage();
    return 1;
  }
  // Every configuration of the run, by identity, so that no report of any
  // of them replaces one.
  std::vector<fileid> configs;
  try {
    for (int i = 1; i < argc; ++i) {
      configs.push_back(identityOf(toPath(argv[i])));
    }
  } catch (const std::bad_alloc&) {
    for (int i = argc - 1; i >= 1; --i) {
      tell(argv[i], "out of memory; no reports made");
    }
    return 0;
  }
  cfgfile cfg{};
  for (int i = argc - 1; i >= 1; --i) {
    cfgstatus st;
    if (!load_cfg(&cfg, argv[i], &st)) {
      tellRefused(argv[i], st);
      continue;
    }
    dealwithconfig(cfg, cfgrun{argv[i], st.countIsNumber, configs, st.at});
  }
  return 0;
}

}  // namespace tavro
