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

// Writes one message. Standard output is flushed first, and the line at
// once, so that in a log holding both every line stands where it happened.
void tell(std::string_view name, std::string_view text) {
  std::fflush(stdout);
  std::string line = "tavro: ";
  line.append(name);
  line += ": ";
  line.append(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// The system's text for error number |err|.
std::string reason(int err) {
  if (err == 0) return "unknown error";
  const char* text = std::strerror(err);
  return text != nullptr ? text : "error " + std::to_string(err);
}

// What item |item| (1 to 20) of a configuration is.
std::string itemName(int item) {
  static const char* const kHead[kFirstTemplateItem - 1] = {
      "the rank count",         "the bar character",
      "the bar text",           "the empty character",
      "the empty text",         "the user database path",
      "the template directory", "the report directory"};
  if (item >= 1 && item < kFirstTemplateItem) return kHead[item - 1];
  if (item >= kFirstTemplateItem && item < kFirstReportItem) {
    return std::string("the template name for ") +
           kStatisticNames[item - kFirstTemplateItem];
  }
  if (item >= kFirstReportItem && item <= kItemCount) {
    return std::string("the report name for ") +
           kStatisticNames[item - kFirstReportItem];
  }
  return "item " + std::to_string(item);
}

// A character of a configuration as a message shows it: plain ASCII.
std::string describeChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u > 0x20 && u < 0x7F) return std::string("'") + c + "'";
  char hex[16];
  std::snprintf(hex, sizeof hex, "byte 0x%02X", u);
  return hex;
}

void tellRefused(const char* path, const cfgstatus& st) {
  const std::string item = std::to_string(st.item);
  switch (st.fault) {
    case cfgfault::kNone:
      return;
    case cfgfault::kOpen:
      tell(path, "cannot open: " + reason(st.err));
      return;
    case cfgfault::kRead:
      tell(path, "refused: read error: " + reason(st.err));
      return;
    case cfgfault::kEnded:
      tell(path, "refused: it ends before " + itemName(st.item) + " (item " +
                     item + " of " + std::to_string(kItemCount) + ")");
      return;
    case cfgfault::kTooLong: {
      const std::string length =
          st.length > kCountedWordLength
              ? "more than " + std::to_string(kCountedWordLength)
              : std::to_string(st.length);
      tell(path, "refused: " + itemName(st.item) + " (item " + item +
                     ") has " + length + " characters; at most " +
                     std::to_string(st.limit));
      return;
    }
  }
}

// What a failed report leaves behind, for the end of its message.
std::string leftBehind(const reportstatus& st) {
  if (st.inPlace) return "what was written stays";
  return st.existed ? "the previous report is kept" : "no report made";
}

void tellReport(const std::string& tpl, const std::string& report,
                const reportstatus& st) {
  const std::string untouched = "; " + report + " left as it was";
  switch (st.fault) {
    case reportfault::kNone:
      return;
    case reportfault::kTemplateOpen:
      tell(tpl, "cannot open: " + reason(st.err) + untouched);
      return;
    case reportfault::kTemplateNotRegular:
      tell(tpl, "not a regular file" + untouched);
      return;
    case reportfault::kTemplateRead:
      tell(tpl, "read error: " + reason(st.err) + untouched);
      return;
    case reportfault::kOwnTemplate:
      tell(report, "not written: it is one of the templates");
      return;
    case reportfault::kLinkLoop:
      tell(report, "not written: a loop of symbolic links");
      return;
    case reportfault::kLinkUntrusted:
      tell(report,
           "not written: a symbolic link owned by neither tavro's user nor "
           "the owner of its target");
      return;
    case reportfault::kDirectory:
      tell(report, "not written: it is a directory");
      return;
    case reportfault::kNoReader:
      tell(report, "not written: a named pipe with no reader");
      return;
    case reportfault::kWrite:
      tell(report, "cannot write: " + reason(st.err) + "; " + leftBehind(st));
      return;
    case reportfault::kSync:
      tell(report, "cannot sync: " + reason(st.err) + "; " + leftBehind(st));
      return;
    case reportfault::kReplace:
      tell(report, "cannot replace: " + reason(st.err) + "; " + leftBehind(st));
      return;
    case reportfault::kNoMemory:
      tell(report, "not written: out of memory; " + leftBehind(st));
      return;
  }
}

void tellUnusableDb(const cfgfile& cfg, const cfgrun& run,
                    const dbstatus& st) {
  const std::string none = std::string("no reports made for ") + run.path;
  switch (st.fault) {
    case dbfault::kNone:
      return;
    case dbfault::kOpen:
      tell(cfg.userFile, "cannot open: " + reason(st.err) + "; " + none);
      return;
    case dbfault::kNotRegular:
      tell(cfg.userFile, "not a regular file; " + none);
      return;
    case dbfault::kSize:
      tell(cfg.userFile, "cannot find its size: " + reason(st.err) + "; " + none);
      return;
    case dbfault::kNoMemory:
      tell(cfg.userFile, "out of memory; " + none);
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
    tell(run.path, "warning: the rank count (item 1) is not a number; the "
                   "rank count is 0 and " +
                       describeChar(cfg.barChar) + " is the bar character");
  }

  // One open file gives both the size and the records, so a database
  // renamed into place meanwhile cannot mix with the one counted.
  userdb db;
  dbstatus dbst;
  if (!openUserdb(db, cfg.userFile, 1 << 18, &dbst)) {
    tellUnusableDb(cfg, run, dbst);
    return 0;
  }
  const int64_t count = countUrecs(db, &dbst);
  if (count < 0) {
    tellUnusableDb(cfg, run, dbst);
    return 0;
  }
  if (const int64_t extra = db.size % kRecordSize; extra != 0) {
    tell(cfg.userFile,
         "warning: its " + std::to_string(db.size) +
             " bytes are not a whole number of " +
             std::to_string(kRecordSize) + "-byte records; the last " +
             std::to_string(extra) + " bytes are ignored");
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
    tell(cfg.userFile, "read error: " + reason(db.readErr) +
                           "; the reports are made from what could be read");
  } else if (whole < count) {
    tell(cfg.userFile, "ends early: " + std::to_string(whole) + " of " +
                           std::to_string(count) +
                           " records could be read; the reports are made "
                           "from those");
  }
  db = userdb{};  // closes the user database

  const fileid users = identityOf(toPath(cfg.userFile));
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
    const fileid report = identityOf(reportFiles[s]);
    if (const char* input =
            inputNamed(report, users, templateIds, run.configs)) {
      tell(reports[s], std::string("not written: it is ") + input);
      continue;
    }
    reportstatus st;
    updateReport(templateFiles[s], reportFiles[s], ranked,
                 cfg.barChar, cfg.barPrefix, cfg.emptyChar, cfg.emptyPrefix,
                 &st);
    tellReport(templates[s], reports[s], st);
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
    dealwithconfig(cfg, cfgrun{argv[i], st.countIsNumber, configs});
  }
  return 0;
}

}  // namespace tavro
