// End-to-end tests: the built tavro binary is run on configurations, user
// databases and templates in a temporary directory, and its standard output,
// exit status and the bytes of every report are compared with texts written
// out here.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "program_test.h"
#include "test_bytes.h"
#include "userrec.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

const std::string kUsage =
    "\nCreate reports:\n"
    "\ttavro file1.cfg [file2.cfg] [file3.cfg] ... [fileN.cfg]\n\n";


const char* const kStatTitle[kStats] = {"Callers", "Posters",   "Uploaders",
                                        "Leeches", "UL kbytes", "DL kbytes"};

// The template and report names that cfgitems uses.
std::vector<std::string> defaultTemplates() { return cfgitems{}.templates; }
std::vector<std::string> defaultReports() { return cfgitems{}.reports; }

// A value as the N field shows it, and a share as the P field shows it.
std::string num(long long v) { return padLeft(std::to_string(v), 10); }
std::string pct(int p) { return padLeft(std::to_string(p), 3); }

std::string replaceAll(std::string s, const std::string& from,
                       const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos;
       at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

struct barsettings {
  char barChar = '*';
  std::string barPrefix = "|09";
  char emptyChar = '-';
  std::string emptyPrefix = "|08";
};

// A bar graph with |cells| bar characters.
std::string bar(int cells, const barsettings& st) {
  return st.barPrefix + std::string(static_cast<size_t>(cells), st.barChar) +
         st.emptyPrefix +
         std::string(cells < 20 ? static_cast<size_t>(20 - cells) : 0,
                     st.emptyChar);
}

// One rank of a report as it is expected.
struct rankrow {
  std::string name;
  std::string n;  // the N field, 10 columns
  std::string p;  // the P field, 3 columns
  int cells;      // bar characters in the G field
};

// Every template: a header whose colour codes pass through untouched, the
// ranks 01 to 10, and a footer with rank 00 and a trailing bar.
std::string header(int stat) {
  return std::string(kStatTitle[stat]) +
         " \x1b[1;33m|15Top |09ten\x1b[0m |u01|X01||U01\r\n";
}

std::string templateText(int stat) {
  std::string t = header(stat);
  for (int k = 1; k <= 10; ++k) {
    const std::string kk = (k < 10 ? "0" : "") + std::to_string(k);
    t += "|U" + kk + " |N" + kk + " |P" + kk + "% |G" + kk + "\r\n";
  }
  return t + "|U00|N00|P00|G00 end|";
}

std::string reportText(int stat, const std::vector<rankrow>& rows,
                       const barsettings& st = {}) {
  std::string r = header(stat);
  for (size_t k = 0; k < 10; ++k) {
    if (k < rows.size()) {
      r += padRight(rows[k].name, 30) + " " + rows[k].n + " " + rows[k].p +
           "% " + bar(rows[k].cells, st) + "\r\n";
    } else {
      r += blanks(30) + " " + blanks(10) + " " + blanks(3) + "% " + blanks(20) +
           "\r\n";
    }
  }
  return r + blanks(30 + 10 + 3 + 20) + " end|";
}

// The usual user database: seven users whose shares are the same in every
// statistic (they add up to 100) but who take the ranks in a different
// order in each, with values of growing size.
const char* const kNames[7] = {"Alice", "Bob the Builder",
                               "Carol", "Dave Smith-Jones",
                               "Eve",   "Frank Nakamura-Oyelaran Wolfes",
                               "Gus"};
const int kShare[7] = {29, 20, 15, 13, 10, 8, 5};
const int kCells[7] = {5, 4, 3, 2, 2, 1, 1};
const int32_t kFactor[kStats] = {1, 2, 3, 7, 1000, 1234567};
// The users (A is kNames[0]) from rank 1 to rank 7, per statistic.
const std::string kOrder[kStats] = {"ABCDEFG", "GFEDCBA", "DAGBECF",
                                    "CEGABDF", "BDFACEG", "FCAEGBD"};

recordfields fieldsOf(const std::string& name, const int32_t (&v)[kStats]) {
  recordfields f;
  f.name = name;
  f.calls = v[kCalls];
  f.posts = v[kPosts];
  f.ULs = v[kULs];
  f.DLs = static_cast<int16_t>(v[kDLs]);
  f.ULk = v[kULk];
  f.DLk = v[kDLk];
  f.filler = '\xA5';
  return f;
}

std::string sevenUsers() {
  std::string db;
  for (int u = 0; u < 7; ++u) {
    int32_t v[kStats];
    for (int s = 0; s < kStats; ++s) {
      const auto rank = kOrder[s].find(static_cast<char>('A' + u));
      v[s] = kShare[rank] * kFactor[s];
    }
    db += userRecord(fieldsOf(kNames[u], v));
  }
  return db;
}

std::vector<rankrow> sevenUserRows(int stat, int ranks) {
  std::vector<rankrow> rows;
  for (int r = 0; r < ranks; ++r) {
    rows.push_back({kNames[kOrder[stat][static_cast<size_t>(r)] - 'A'],
                    num(static_cast<long long>(kShare[r]) * kFactor[stat]),
                    pct(kShare[r]), kCells[r]});
  }
  return rows;
}

// A user with large values in every statistic, for bytes that must not be
// taken as a record.
std::string hugeUser() {
  const int32_t v[kStats] = {100000, 100000, 100000, 30000, 100000, 100000};
  return userRecord(fieldsOf("Huge", v));
}

class MainTest : public ProgramTest {
 public:
  void putTemplates(const std::string& tplDir) {
    const auto names = defaultTemplates();
    for (int s = 0; s < kStats; ++s) put(tplDir + names[s], templateText(s));
  }

  // Seven users in users.dat, the six templates in tpl/, an empty out/ and
  // tavro.cfg holding |items|.
  void putStandard(const cfgitems& items = {}) {
    putInputs(sevenUsers(), templateText, defaultTemplates(), items);
  }

  // The six reports that |items| names hold the seven users' top |ranks|,
  // and the report directory holds nothing else.
  void expectSevenUserReports(const cfgitems& items, int ranks,
                              const barsettings& st = {}) const {
    for (int s = 0; s < kStats; ++s) {
      EXPECT_EQ(readFile(at(items.reportDir + items.reports[s])),
                reportText(s, sevenUserRows(s, ranks), st))
          << items.reports[s];
    }
    EXPECT_EQ(
        listing(items.reportDir),
        std::set<std::string>(items.reports.begin(), items.reports.end()));
  }
};

// ---------------------------------------------------------------------------
// Command line

TEST_F(MainTest, NoArgumentsPrintsTitleAndUsageAndTouchesNothing) {
  putStandard();
  put("out/calls.txt", "old report\n");
  const auto before = snapshot();
  const runresult r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, kTitle + kUsage);
  EXPECT_EQ(snapshot(), before);
}

struct argscase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> processed;  // in the order of the run
};

void PrintTo(const argscase& c, std::ostream* os) { *os << c.name; }

class MainArgs : public MainTest,
                 public ::testing::WithParamInterface<argscase> {};

// a.cfg, b.cfg, c.cfg and -h are all the usual configuration; cfgdir is a
// directory; empty.cfg is empty.
TEST_P(MainArgs, ProcessesLoadableConfigurationsLastFirst) {
  const argscase& c = GetParam();
  putStandard();
  for (const char* n : {"a.cfg", "b.cfg", "c.cfg", "-h"}) {
    put(n, cfgText(cfgitems{}));
  }
  makeDir("cfgdir");
  put("empty.cfg", "");
  const runresult r = run(c.args);
  std::string expected = kTitle;
  for (const auto& p : c.processed) expected += processingLine(p);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, expected);
  if (c.processed.empty()) {
    EXPECT_EQ(listing("out"), std::set<std::string>{});
  } else {
    expectSevenUserReports(cfgitems{}, 7);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainArgs,
    ::testing::Values(
        argscase{"One", {"a.cfg"}, {"a.cfg"}},
        argscase{"LastFirst",
                 {"a.cfg", "b.cfg", "c.cfg"},
                 {"c.cfg", "b.cfg", "a.cfg"}},
        argscase{"SameTwice", {"a.cfg", "a.cfg"}, {"a.cfg", "a.cfg"}},
        argscase{"MissingAmongExisting",
                 {"nosuch1.cfg", "b.cfg", "nosuch2.cfg", "a.cfg"},
                 {"a.cfg", "b.cfg"}},
        argscase{"AllMissing", {"x.cfg", "y.cfg", "z.cfg"}, {}},
        argscase{"DashHIsAPath", {"-h"}, {"-h"}},
        argscase{"MissingOptionLikeArgument", {"--help"}, {}},
        argscase{"Directory", {"cfgdir"}, {}},
        argscase{"DirectoryAmongExisting",
                 {"a.cfg", "cfgdir", "c.cfg"},
                 {"c.cfg", "a.cfg"}},
        argscase{"EmptyConfiguration", {"empty.cfg", "b.cfg"}, {"b.cfg"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainTest, ConfigurationGivenFirstWritesTheReportLeftOnDisk) {
  putStandard();
  cfgitems one, two, three;
  one.topN = "1";
  two.topN = "2";
  two.reportDir = "outb/";
  three.topN = "3";
  makeDir("outb");
  put("a.cfg", cfgText(one));
  put("b.cfg", cfgText(two));
  put("c.cfg", cfgText(three));
  const runresult r = run({"a.cfg", "b.cfg", "c.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("c.cfg") + processingLine("b.cfg") +
                          processingLine("a.cfg"));
  expectSevenUserReports(one, 1);
  expectSevenUserReports(two, 2);
}

class MainNameCut : public MainTest,
                    public ::testing::WithParamInterface<std::string> {};

TEST_P(MainNameCut, ProcessingLineShowsFirst31Characters) {
  const std::string& path = GetParam();
  putStandard();
  put(path, cfgText(cfgitems{}));
  const runresult r = run({path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine(path.substr(0, 31)));
  expectSevenUserReports(cfgitems{}, 7);
}

INSTANTIATE_TEST_SUITE_P(Lengths, MainNameCut,
                         ::testing::Values(std::string(27, 'n') + ".cfg",
                                           std::string(28, 'n') + ".cfg",
                                           "conf/" + std::string(31, 'n') +
                                               ".cfg"),
                         [](const auto& info) {
                           return "Length" + std::to_string(info.param.size());
                         });

// ---------------------------------------------------------------------------
// Configuration files as the program reads them

struct quirkcase {
  const char* name;
  std::string text;  // the whole configuration file
  int ranks;         // ranks filled in every report
  barsettings style;
};

void PrintTo(const quirkcase& c, std::ostream* os) { *os << c.name; }

class MainQuirks : public MainTest,
                   public ::testing::WithParamInterface<quirkcase> {};

TEST_P(MainQuirks, LoadsAndWritesTheReports) {
  const quirkcase& c = GetParam();
  putStandard();
  put("quirk.cfg", c.text);
  const runresult r = run({"quirk.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("quirk.cfg"));
  expectSevenUserReports(cfgitems{}, c.ranks, c.style);
}

std::vector<quirkcase> quirkCases() {
  const std::string usual = cfgText(cfgitems{});
  // The usual text from the user database on, and with another first line.
  const std::string words = usual.substr(usual.find("users.dat"));
  const std::string afterCount = usual.substr(usual.find('\n') + 1);
  const barsettings plain;
  return {
      {"OnePerLine", usual, 7, plain},
      {"AllOnOneLine", replaceAll(usual.substr(0, usual.size() - 1), "\n", " "),
       7, plain},
      {"CrLf", replaceAll(usual, "\n", "\r\n"), 7, plain},
      {"CarriageReturnsInsideItems",
       "1\r0\n*\r |09\n- |\r08\n" +
           replaceAll(words, "users.dat", "use\rrs.dat"),
       7, plain},
      {"CtrlZEndsTheFile",
       usual.substr(0, usual.size() - 1) + std::string("\x1A") + "junk\nmore\n",
       7, plain},
      {"BarCharacterGluedToItsText",
       replaceAll(replaceAll(usual, "* |09", "*|09"), "- |08", "-|08"), 7,
       plain},
      {"CountGluedToBarSettings", "10#AB\n=CD\n" + words, 7,
       barsettings{'#', "AB", '=', "CD"}},
      {"BarCharacterAloneOnItsLine", "10\n*\n|09\n-\n\n|08\n" + words, 7,
       plain},
      {"BlankLinesAndAnyWhiteSpace",
       "\n\n \t10\n\n\t*  |09 \v\n\f- |08\n\n" +
           replaceAll(words, "\n", "\n\t \n"),
       7, plain},
      {"TextAfterLastItemIgnored", usual + "these words are not read\n", 7,
       plain},
      {"TopNSeven", "7\n" + afterCount, 7, plain},
      {"TopNThree", "3\n" + afterCount, 3, plain},
      {"TopNLeadingZeros", "0002\n" + afterCount, 2, plain},
      {"TopNPlusSign", "+1\n" + afterCount, 1, plain},
      {"TopNZero", "0\n" + afterCount, 0, plain},
      {"TopNNegative", "-1\n" + afterCount, 0, plain},
      {"TopNLowest", "-2147483648\n" + afterCount, 0, plain},
      {"TopNSaturatesHigh", "4294967297\n" + afterCount, 7, plain},
      {"TopNSaturatesVeryHigh", "99999999999999999999\n" + afterCount, 7,
       plain},
      {"TopNSaturatesLow", "-4294967295\n" + afterCount, 0, plain},
      {"FirstLineAbc", "abc\n- |08\n" + words, 0, plain},
      {"FirstLineLoneMinus", "-abc\n- |08\n" + words, 0, plain},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, MainQuirks, ::testing::ValuesIn(quirkCases()),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

struct refusedcase {
  const char* name;
  std::string text;
};

void PrintTo(const refusedcase& c, std::ostream* os) { *os << c.name; }

class MainRefused : public MainTest,
                    public ::testing::WithParamInterface<refusedcase> {};

TEST_P(MainRefused, NoProcessingLineAndNothingWritten) {
  putStandard();
  put("bad.cfg", GetParam().text);
  const auto before = snapshot();
  const runresult r = run({"bad.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle);
  EXPECT_EQ(snapshot(), before);
}

std::vector<refusedcase> refusedCases() {
  const std::string usual = cfgText(cfgitems{});
  const std::string seventeen = usual.substr(0, usual.find("dlk.txt"));
  return {
      {"Empty", ""},
      {"BlankLinesOnly", "\n \n\t\n\r\n\n"},
      {"CountOnly", "10\n"},
      {"SeventeenItems", seventeen},
      {"CtrlZBeforeLastItem", seventeen + std::string("\x1A") + "dlk.txt\n"},
      {"CtrlZFirst", std::string("\x1A") + usual},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, MainRefused,
                         ::testing::ValuesIn(refusedCases()),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

enum class Word {
  kBarPrefix,
  kEmptyPrefix,
  kUserFile,
  kTemplateDir,
  kReportDir,
  kTemplateFile,
  kReportFile
};

struct limitcase {
  const char* name;
  Word word;
  size_t length;
  bool loads;
};

void PrintTo(const limitcase& c, std::ostream* os) { *os << c.name; }

class MainWordLimits : public MainTest,
                       public ::testing::WithParamInterface<limitcase> {};

// Every word of the given length is backed by the files it names, so a
// configuration that is refused is refused for the length alone.
TEST_P(MainWordLimits, LimitLoadsOneMoreRefuses) {
  const limitcase& c = GetParam();
  cfgitems items;
  barsettings st;
  put("users.dat", sevenUsers());
  putTemplates("tpl/");
  makeDir("out");
  switch (c.word) {
    case Word::kBarPrefix:
      st.barPrefix = std::string(c.length, 'b');
      items.barLine = "* " + st.barPrefix;
      break;
    case Word::kEmptyPrefix:
      st.emptyPrefix = std::string(c.length, 'e');
      items.emptyLine = "- " + st.emptyPrefix;
      break;
    case Word::kUserFile:
      items.userFile = std::string(c.length - 4, 'u') + ".dat";
      put(items.userFile, sevenUsers());
      break;
    case Word::kTemplateDir:
      items.templateDir = std::string(c.length - 1, 't') + "/";
      putTemplates(items.templateDir);
      break;
    case Word::kReportDir:
      items.reportDir = std::string(c.length - 1, 'r') + "/";
      makeDir(items.reportDir);
      break;
    case Word::kTemplateFile:
      items.templates[kCalls] = std::string(c.length - 4, 'c') + ".tpl";
      put("tpl/" + items.templates[kCalls], templateText(kCalls));
      break;
    case Word::kReportFile:
      items.reports[kDLk] = std::string(c.length - 4, 'd') + ".txt";
      break;
  }
  put("tavro.cfg", cfgText(items));
  const auto before = snapshot();
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  if (c.loads) {
    EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
    expectSevenUserReports(items, 7, st);
  } else {
    EXPECT_EQ(r.output, kTitle);
    EXPECT_EQ(snapshot(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainWordLimits,
    ::testing::Values(
        limitcase{"BarPrefix15", Word::kBarPrefix, 15, true},
        limitcase{"BarPrefix16", Word::kBarPrefix, 16, false},
        limitcase{"EmptyPrefix15", Word::kEmptyPrefix, 15, true},
        limitcase{"EmptyPrefix16", Word::kEmptyPrefix, 16, false},
        limitcase{"UserFile50", Word::kUserFile, 50, true},
        limitcase{"UserFile51", Word::kUserFile, 51, false},
        limitcase{"TemplateDir40", Word::kTemplateDir, 40, true},
        limitcase{"TemplateDir41", Word::kTemplateDir, 41, false},
        limitcase{"ReportDir40", Word::kReportDir, 40, true},
        limitcase{"ReportDir41", Word::kReportDir, 41, false},
        limitcase{"TemplateFile31", Word::kTemplateFile, 31, true},
        limitcase{"TemplateFile32", Word::kTemplateFile, 32, false},
        limitcase{"ReportFile31", Word::kReportFile, 31, true},
        limitcase{"ReportFile32", Word::kReportFile, 32, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The pipeline

struct dbcase {
  const char* name;
  std::string db;
  int ranks;
};

void PrintTo(const dbcase& c, std::ostream* os) { *os << c.name; }

class MainUserDb : public MainTest,
                   public ::testing::WithParamInterface<dbcase> {};

TEST_P(MainUserDb, CountsWholeRecordsOnly) {
  putStandard();
  put("users.dat", GetParam().db);
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
  for (int s = 0; s < kStats; ++s) {
    const auto rows = GetParam().ranks == 0
                          ? std::vector<rankrow>{}
                          : sevenUserRows(s, GetParam().ranks);
    EXPECT_EQ(readFile(at("out/" + defaultReports()[s])), reportText(s, rows))
        << defaultReports()[s];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainUserDb,
    ::testing::Values(dbcase{"Empty", "", 0},
                      dbcase{"ShorterThanOneRecord", hugeUser().substr(0, 584),
                             0},
                      dbcase{"SevenRecords", sevenUsers(), 7},
                      dbcase{"PartialLastRecordIgnored",
                             sevenUsers() + hugeUser().substr(0, 584), 7}),
    [](const auto& info) { return std::string(info.param.name); });

enum class baddb { kMissing, kDirectory, kDevice };

void PrintTo(baddb b, std::ostream* os) { *os << static_cast<int>(b); }

class MainUnusableDb : public MainTest,
                       public ::testing::WithParamInterface<baddb> {};

// The processing line comes before the database is touched; nothing is
// written and old reports stay.
TEST_P(MainUnusableDb, PrintsProcessingAndWritesNothing) {
  cfgitems items;
  if (GetParam() == baddb::kDevice) {
    items.userFile = programIsWindows() ? "NUL" : "/dev/null";
  }
  putStandard(items);
  fs::remove(at("users.dat"));
  if (GetParam() == baddb::kDirectory) makeDir("users.dat");
  put("out/calls.txt", "old calls\n");
  put("out/dlk.txt", "old download kilobytes\n");
  const auto before = snapshot();
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
  EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, MainUnusableDb,
                         ::testing::Values(baddb::kMissing, baddb::kDirectory,
                                           baddb::kDevice),
                         [](const auto& info) {
                           switch (info.param) {
                             case baddb::kMissing:
                               return std::string("Missing");
                             case baddb::kDirectory:
                               return std::string("Directory");
                             case baddb::kDevice:
                               break;
                           }
                           return std::string("Device");
                         });

// Inputs given as symbolic links to regular files are read through them,
// linked by a relative path and by an absolute one; the links stay links.
struct linkcase {
  const char* name;
  const char* input;  // the file that becomes a link to real/file
  bool absolute;      // the link holds an absolute path
};

void PrintTo(const linkcase& c, std::ostream* os) { *os << c.name; }

class MainLinkedInput : public MainTest,
                        public ::testing::WithParamInterface<linkcase> {};

TEST_P(MainLinkedInput, IsReadThroughTheLink) {
  putStandard();
  const fs::path link = at(GetParam().input);
  makeDir("real");
  fs::rename(link, at("real/file"));
  const fs::path target =
      GetParam().absolute
          ? fs::path(at("real/file"))
          : fs::path(at("real/file")).lexically_relative(link.parent_path());
  fs::create_symlink(target, link);
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
  EXPECT_EQ(r.errors, "");
  expectSevenUserReports(cfgitems{}, 7);
  EXPECT_EQ(fs::read_symlink(link), target);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainLinkedInput,
    ::testing::Values(linkcase{"UserDatabase", "users.dat", false},
                      linkcase{"UserDatabaseByAbsolutePath", "users.dat", true},
                      linkcase{"Template", "tpl/posts.tpl", false},
                      linkcase{"TemplateByAbsolutePath", "tpl/dlk.tpl", true},
                      linkcase{"Configuration", "tavro.cfg", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainTest, LaterStatisticWinsASharedReportPath) {
  cfgitems items;
  items.reports = {"same.txt", "pair.txt", "pair.txt",
                   "dl.txt",   "ulk.txt",  "same.txt"};
  putStandard(items);
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
  EXPECT_EQ(readFile(at("out/same.txt")),
            reportText(kDLk, sevenUserRows(kDLk, 7)));
  EXPECT_EQ(readFile(at("out/pair.txt")),
            reportText(kULs, sevenUserRows(kULs, 7)));
  EXPECT_EQ(readFile(at("out/dl.txt")),
            reportText(kDLs, sevenUserRows(kDLs, 7)));
  EXPECT_EQ(readFile(at("out/ulk.txt")),
            reportText(kULk, sevenUserRows(kULk, 7)));
  EXPECT_EQ(listing("out"), (std::set<std::string>{"same.txt", "pair.txt",
                                                   "dl.txt", "ulk.txt"}));
}

// Ranks up to 99 can be named, also on a board of thousands of users read
// in several blocks, and a rank count beyond 99 changes nothing.
TEST_F(MainTest, RanksUpTo99OfALargeBoard) {
  std::string db;
  const int users = 5000;
  for (int i = 0; i < users; ++i) {
    // Distinct call counts in a shuffled order: user i has (i * 7919) % users
    // calls, so rank k holds users - k calls.
    const int32_t calls = (i * 7919) % users;
    const int32_t v[kStats] = {calls, 0, 0, 0, 0, 0};
    db += userRecord(fieldsOf("C" + std::to_string(calls), v));
  }
  put("users.dat", db);
  for (const auto& t : defaultTemplates()) put("tpl/" + t, "|U99|N99|N01|U00.");
  makeDir("out");
  for (const char* topN : {"99", "150", "2147483647"}) {
    cfgitems items;
    items.topN = topN;
    put("tavro.cfg", cfgText(items));
    ASSERT_EQ(run({"tavro.cfg"}).status, 0);
    EXPECT_EQ(readFile(at("out/calls.txt")),
              padRight("C" + std::to_string(users - 99), 30) +
                  num(users - 99) + num(users - 1) + blanks(30) + ".")
        << topN;
    // Nobody has posted: rank 99 holds a 0 and some name.
    EXPECT_EQ(readFile(at("out/posts.txt")).substr(30), num(0) + num(0) + blanks(30) + ".");
  }
  cfgitems items;
  items.topN = "98";
  put("tavro.cfg", cfgText(items));
  ASSERT_EQ(run({"tavro.cfg"}).status, 0);
  EXPECT_EQ(readFile(at("out/calls.txt")),
            blanks(30) + blanks(10) + num(users - 1) + blanks(30) + ".");
}

// Among users of equal value the ranks go as the program has always given
// them, also when the equal users lie in several windows of the reader
// (256 KiB, 448 records; record 449 straddles the first window's end): a
// user equal to the least of a full list does not take a place, and a
// higher value takes the place of the least that the list holds first,
// which is the first offered of them. 1,000 users hold 7 in every
// statistic, a few 9; three ranks are shown.
TEST_F(MainTest, EqualValuesAcrossWindowsRankAsBefore) {
  const std::set<int> higher[kStats] = {
      {449, 600, 1000}, {}, {449}, {1}, {1000}, {2, 448, 449}};
  const std::string ranked[kStats][3] = {
      {"U1000", "U600", "U449"}, {"U3", "U2", "U1"},  {"U449", "U3", "U2"},
      {"U1", "U3", "U2"},        {"U1000", "U3", "U2"}, {"U449", "U448", "U2"}};
  std::string db;
  for (int i = 1; i <= 1000; ++i) {
    int32_t v[kStats];
    for (int s = 0; s < kStats; ++s) v[s] = higher[s].count(i) ? 9 : 7;
    db += userRecord(fieldsOf("U" + std::to_string(i), v));
  }
  cfgitems items;
  items.topN = "3";
  putInputs(db, [](int) { return std::string("|U01|U02|U03."); },
            defaultTemplates(), items);
  ASSERT_EQ(run({"tavro.cfg"}).status, 0);
  for (int s = 0; s < kStats; ++s) {
    const auto& names = ranked[s];
    EXPECT_EQ(readFile(at("out/" + defaultReports()[static_cast<size_t>(s)])),
              padRight(names[0], 30) + padRight(names[1], 30) +
                  padRight(names[2], 30) + ".")
        << kStatTitle[s];
  }
}

struct valuecase {
  const char* name;
  int stat;  // the statistic that holds the values; the others are 0
  std::vector<std::pair<std::string, int32_t>> users;
  std::vector<rankrow> rows;  // the expected ranks of that statistic's report
};

void PrintTo(const valuecase& c, std::ostream* os) { *os << c.name; }

class MainValues : public MainTest,
                   public ::testing::WithParamInterface<valuecase> {};

TEST_P(MainValues, ReportShowsValuesSharesAndBars) {
  const valuecase& c = GetParam();
  putStandard();
  std::string db;
  for (const auto& [name, value] : c.users) {
    int32_t v[kStats] = {};
    v[c.stat] = value;
    db += userRecord(fieldsOf(name, v));
  }
  put("users.dat", db);
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
  EXPECT_EQ(
      readFile(at("out/" + defaultReports()[static_cast<size_t>(c.stat)])),
      reportText(c.stat, c.rows));
}

const std::string kTenStars = "**********";
const std::string kStars = "***";

INSTANTIATE_TEST_SUITE_P(
    Cases, MainValues,
    ::testing::Values(
        valuecase{"TwentyNineOfHundred",
                  kCalls,
                  {{"Xavier", 71}, {"Yolanda", 29}},
                  {{"Xavier", num(71), pct(71), 14},
                   {"Yolanda", num(29), pct(29), 5}}},
        valuecase{"FiftySevenOfHundred",
                  kPosts,
                  {{"Xavier", 43}, {"Yolanda", 57}},
                  {{"Yolanda", num(57), pct(57), 11},
                   {"Xavier", num(43), pct(43), 8}}},
        valuecase{"TwentyNineOfFifty",
                  kULs,
                  {{"Xavier", 29}, {"Yolanda", 21}},
                  {{"Xavier", num(29), pct(58), 11},
                   {"Yolanda", num(21), pct(42), 8}}},
        valuecase{"FullShareOfLargestValue",
                  kULk,
                  {{"Xavier", 0}, {"Yolanda", 2147483647}},
                  {{"Yolanda", num(2147483647), pct(100), 20},
                   {"Xavier", num(0), pct(0), 0}}},
        // 2000000001 + 1999999999 + 294967386 + 10 is 2^32 + 100.
        valuecase{"TotalWrapsAround",
                  kULk,
                  {{"Wanda", 10},
                   {"Xavier", 2000000001},
                   {"Yolanda", 294967386},
                   {"Zed", 1999999999}},
                  {{"Xavier", num(2000000001), kStars, 199},
                   {"Zed", num(1999999999), kStars, 199},
                   {"Yolanda", num(294967386), kStars, 199},
                   {"Wanda", num(10), pct(10), 2}}},
        valuecase{"ShareOf999",
                  kCalls,
                  {{"Xavier", -899}, {"Yolanda", 999}},
                  {{"Yolanda", num(999), pct(999), 199},
                   {"Xavier", num(-899), kStars, 0}}},
        valuecase{"ShareOf1000HasCappedBar",
                  kCalls,
                  {{"Xavier", -900}, {"Yolanda", 1000}},
                  {{"Yolanda", num(1000), kStars, 199},
                   {"Xavier", num(-900), kStars, 0}}},
        valuecase{"ShareOfMinus99",
                  kDLk,
                  {{"Xavier", -99}, {"Yolanda", 199}},
                  {{"Yolanda", num(199), pct(199), 39},
                   {"Xavier", num(-99), pct(-99), 0}}},
        valuecase{"ShareOfMinus100",
                  kDLk,
                  {{"Xavier", -100}, {"Yolanda", 200}},
                  {{"Yolanda", num(200), pct(200), 40},
                   {"Xavier", num(-100), kStars, 0}}},
        // -1 of 299 is -0.33 %, truncated toward zero.
        valuecase{"SmallNegativeShareIsZero",
                  kCalls,
                  {{"Xavier", -1}, {"Yolanda", 300}},
                  {{"Yolanda", num(300), pct(100), 20},
                   {"Xavier", num(-1), pct(0), 0}}},
        valuecase{"TenColumnValues",
                  kPosts,
                  {{"Wanda", -999999999},
                   {"Xavier", 2000000099},
                   {"Yolanda", -1000000000}},
                  {{"Xavier", num(2000000099), kStars, 199},
                   {"Wanda", num(-999999999), kStars, 0},
                   {"Yolanda", kTenStars, kStars, 0}}},
        valuecase{
            "ZeroTotal",
            kPosts,
            {{"Xavier", -5}, {"Yolanda", 5}},
            {{"Yolanda", num(5), pct(0), 0}, {"Xavier", num(-5), pct(0), 0}}},
        valuecase{"ExtremesWithZeroTotal",
                  kCalls,
                  {{"Wanda", 1},
                   {"Xavier", -2147483647 - 1},
                   {"Yolanda", 2147483647}},
                  {{"Yolanda", num(2147483647), pct(0), 0},
                   {"Wanda", num(1), pct(0), 0},
                   {"Xavier", kTenStars, pct(0), 0}}},
        // A downloads field of 0xFFFF is -1.
        valuecase{"DownloadsAreSigned",
                  kDLs,
                  {{"Wanda", -1}, {"Xavier", 6}, {"Yolanda", 5}},
                  {{"Xavier", num(6), pct(60), 12},
                   {"Yolanda", num(5), pct(50), 10},
                   {"Wanda", num(-1), pct(-10), 0}}},
        // 50010 does not fit 16 bits.
        valuecase{"DownloadTotalIs32Bit",
                  kDLs,
                  {{"Wanda", 10}, {"Xavier", 30000}, {"Yolanda", 20000}},
                  {{"Xavier", num(30000), pct(59), 11},
                   {"Yolanda", num(20000), pct(39), 7},
                   {"Wanda", num(10), pct(0), 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Files that are never overwritten, and reports replaced whole

enum class Alias { kNone, kSymlink, kHardLink };

struct protectedcase {
  const char* name;
  int stat;                // whose report names the protected file
  const char* reportName;  // its name in out/
  const char* protectedFile;
  Alias alias;  // out/<reportName> made as a link to the protected file
};

void PrintTo(const protectedcase& c, std::ostream* os) { *os << c.name; }

class MainProtected : public MainTest,
                      public ::testing::WithParamInterface<protectedcase> {};

TEST_P(MainProtected, ReportNamingDatabaseOrTemplateIsNotWritten) {
  const protectedcase& c = GetParam();
  cfgitems items;
  items.reports[static_cast<size_t>(c.stat)] = c.reportName;
  putStandard(items);
  const std::string original = readFile(at(c.protectedFile));
  if (c.alias == Alias::kSymlink) {
    fs::create_symlink("../" + std::string(c.protectedFile),
                       at("out/" + std::string(c.reportName)));
  } else if (c.alias == Alias::kHardLink) {
    fs::create_hard_link(at(c.protectedFile),
                         at("out/" + std::string(c.reportName)));
  }
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
  EXPECT_EQ(readFile(at(c.protectedFile)), original);
  std::set<std::string> outNames;
  for (int s = 0; s < kStats; ++s) {
    if (s == c.stat) continue;
    EXPECT_EQ(readFile(at("out/" + items.reports[s])),
              reportText(s, sevenUserRows(s, 7)))
        << items.reports[s];
    outNames.insert(items.reports[s]);
  }
  if (c.alias != Alias::kNone) {
    const std::string alias = at("out/" + std::string(c.reportName));
    outNames.insert(c.reportName);
    EXPECT_EQ(fs::is_symlink(alias), c.alias == Alias::kSymlink);
    EXPECT_TRUE(fs::equivalent(alias, at(c.protectedFile)));
  }
  EXPECT_EQ(listing("out"), outNames);
  const auto tpl = defaultTemplates();
  EXPECT_EQ(listing("tpl"), std::set<std::string>(tpl.begin(), tpl.end()));
  EXPECT_EQ(listing(""),
            (std::set<std::string>{"users.dat", "tpl", "out", "tavro.cfg"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainProtected,
    ::testing::Values(protectedcase{"UserDatabase", kCalls, "../users.dat",
                                    "users.dat", Alias::kNone},
                      protectedcase{"OtherTemplate", kPosts, "../tpl/calls.tpl",
                                    "tpl/calls.tpl", Alias::kNone},
                      protectedcase{"OwnTemplate", kULs, "../tpl/ul.tpl",
                                    "tpl/ul.tpl", Alias::kNone},
                      protectedcase{"TemplateByDottedPath", kULk,
                                    "./../tpl/./dlk.tpl", "tpl/dlk.tpl",
                                    Alias::kNone},
                      protectedcase{"TemplateBySymlink", kDLs, "alias.txt",
                                    "tpl/dlk.tpl", Alias::kSymlink},
                      protectedcase{"UserDatabaseBySymlink", kDLk, "db.lnk",
                                    "users.dat", Alias::kSymlink},
                      protectedcase{"UserDatabaseByHardLink", kCalls,
                                    "hard.dat", "users.dat", Alias::kHardLink}),
    [](const auto& info) { return std::string(info.param.name); });

enum class unusable { kMissing, kDirectory, kReadError };

struct templatecase {
  const char* name;
  unusable how;
  bool oldReport;  // a report from an earlier run exists
};

void PrintTo(const templatecase& c, std::ostream* os) { *os << c.name; }

class MainUnusableTemplate
    : public MainTest,
      public ::testing::WithParamInterface<templatecase> {};

// The posts template is missing, a directory, or cannot be read to its end:
// reading the memory file of a process at offset 0 fails with an
// input/output error, though it looks like a regular file.
TEST_P(MainUnusableTemplate, LeavesItsReportAloneAndWritesTheOthers) {
  const templatecase& c = GetParam();
  putStandard();
  fs::remove(at("tpl/posts.tpl"));
  if (c.how == unusable::kDirectory) makeDir("tpl/posts.tpl");
  if (c.how == unusable::kReadError) {
    fs::create_symlink("/proc/self/mem", at("tpl/posts.tpl"));
  }
  if (c.oldReport) put("out/posts.txt", "old posts report\n");
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
  EXPECT_EQ(readFile(at("out/posts.txt")),
            c.oldReport ? "old posts report\n" : "<missing>");
  std::set<std::string> outNames;
  for (int s = 0; s < kStats; ++s) {
    if (s == kPosts) continue;
    EXPECT_EQ(readFile(at("out/" + defaultReports()[s])),
              reportText(s, sevenUserRows(s, 7)))
        << defaultReports()[s];
    outNames.insert(defaultReports()[s]);
  }
  if (c.oldReport) outNames.insert("posts.txt");
  EXPECT_EQ(listing("out"), outNames);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainUnusableTemplate,
    ::testing::Values(
        templatecase{"Missing", unusable::kMissing, false},
        templatecase{"MissingWithOldReport", unusable::kMissing, true},
        templatecase{"Directory", unusable::kDirectory, false},
        templatecase{"DirectoryWithOldReport", unusable::kDirectory, true},
        templatecase{"ReadError", unusable::kReadError, false},
        templatecase{"ReadErrorWithOldReport", unusable::kReadError, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainTest, ReportThatCannotBeMadeIsSkipped) {
  cfgitems items;
  items.reports[kULs] = "sub/ul.txt";  // out/sub does not exist
  putStandard(items);
  makeDir("out/dl.txt");  // a directory where the downloads report goes
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
  for (int s : {kCalls, kPosts, kULk, kDLk}) {
    EXPECT_EQ(readFile(at("out/" + items.reports[s])),
              reportText(s, sevenUserRows(s, 7)))
        << items.reports[s];
  }
  EXPECT_TRUE(fs::is_directory(at("out/dl.txt")));
  EXPECT_EQ(listing("out/dl.txt"), std::set<std::string>{});
  EXPECT_EQ(listing("out"),
            (std::set<std::string>{"calls.txt", "posts.txt", "dl.txt",
                                   "ulk.txt", "dlk.txt"}));
}

TEST_F(MainTest, MissingReportDirectorySkipsItsReports) {
  cfgitems items;
  items.reportDir = "nosuch/";
  putStandard(items);
  const auto before = snapshot();
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
  EXPECT_EQ(snapshot(), before);
}

TEST_F(MainTest, OldReportIsReplacedWhole) {
  putStandard();
  const std::string longOld(5000, 'o');
  put("out/calls.txt", longOld);
  put("out/dlk.txt", longOld);
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  expectSevenUserReports(cfgitems{}, 7);
}

class MainReportMode : public MainTest,
                       public ::testing::WithParamInterface<unsigned> {};

TEST_P(MainReportMode, ReplacedReportKeepsItsPermissions) {
  if (programIsWindows()) {
    GTEST_SKIP() << "Windows files have a read-only flag, not permission bits";
  }
  const auto mode = static_cast<fs::perms>(GetParam());
  putStandard();
  put("out/posts.txt", "old posts report\n");
  fs::permissions(at("out/posts.txt"), mode);
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  expectSevenUserReports(cfgitems{}, 7);
  EXPECT_EQ(fs::status(at("out/posts.txt")).permissions() & fs::perms::mask,
            mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, MainReportMode,
                         ::testing::Values(0600u, 0640u, 0604u, 0755u),
                         [](const auto& info) {
                           const unsigned m = info.param;
                           return "Mode" + std::to_string(m >> 6) +
                                  std::to_string((m >> 3) & 7) +
                                  std::to_string(m & 7);
                         });

TEST_F(MainTest, ReportThatIsASymlinkStaysALink) {
  if (programIsWindows()) {
    GTEST_SKIP() << "a Windows program does not see the link as a link";
  }
  putStandard();
  put("keep/target.txt", "old calls report\n");
  fs::permissions(at("keep/target.txt"), static_cast<fs::perms>(0640));
  fs::create_symlink("../keep/target.txt", at("out/calls.txt"));
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
  ASSERT_TRUE(fs::is_symlink(at("out/calls.txt")));
  EXPECT_EQ(fs::read_symlink(at("out/calls.txt")), "../keep/target.txt");
  EXPECT_EQ(readFile(at("keep/target.txt")),
            reportText(kCalls, sevenUserRows(kCalls, 7)));
  EXPECT_EQ(fs::status(at("keep/target.txt")).permissions() & fs::perms::mask,
            static_cast<fs::perms>(0640));
  EXPECT_EQ(listing("keep"), std::set<std::string>{"target.txt"});
  expectSevenUserReports(cfgitems{}, 7);
}

// ---------------------------------------------------------------------------
// Messages on standard error: one line for each thing that went wrong, and
// nothing on a good night. Standard output and the exit status are as ever.

// One expected line of standard error: |before|, the system's text for
// |err| (none when 0), then |after|. A Windows C library words some
// reasons differently, so there any reason text is taken.
struct errline {
  std::string before = {};
  int err = 0;
  std::string after = {};
};

::testing::AssertionResult errorsMatch(const std::string& got,
                                       const std::vector<errline>& want) {
  const std::vector<std::string> lines = linesOf(got);
  if (!got.empty() && got.back() != '\n') {
    return ::testing::AssertionFailure() << "no line break at the end of "
                                         << ::testing::PrintToString(got);
  }
  if (lines.size() != want.size()) {
    return ::testing::AssertionFailure()
           << lines.size() << " lines, want " << want.size() << ": "
           << ::testing::PrintToString(got);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const errline& w = want[i];
    const std::string& line = lines[i];
    bool ok;
    if (w.err == 0) {
      ok = line == w.before + w.after;
    } else if (programIsWindows()) {
      ok = line.size() > w.before.size() + w.after.size() &&
           line.compare(0, w.before.size(), w.before) == 0 &&
           line.compare(line.size() - w.after.size(), w.after.size(),
                        w.after) == 0;
    } else {
      ok = line == w.before + std::strerror(w.err) + w.after;
    }
    if (!ok) {
      return ::testing::AssertionFailure()
             << "line " << i + 1 << " is " << ::testing::PrintToString(line)
             << ", want " << ::testing::PrintToString(w.before) << " + "
             << (w.err != 0 ? std::strerror(w.err) : "") << " + "
             << ::testing::PrintToString(w.after);
    }
  }
  return ::testing::AssertionSuccess();
}

struct diagcase {
  const char* name;
  std::function<void(MainTest&)> setup;  // after putStandard(items)
  std::function<void(cfgitems&)> edit = [](cfgitems&) {};
  std::vector<std::string> args = {"tavro.cfg"};
  std::vector<std::string> processed = {"tavro.cfg"};  // in the run's order
  std::vector<errline> errors = {};
  std::set<int> written = {kCalls, kPosts, kULs, kDLs, kULk, kDLk};
  bool posix = false;  // rests on what only a POSIX system has
  bool root = false;   // needs root to set up
};

void PrintTo(const diagcase& c, std::ostream* os) { *os << c.name; }

class MainDiagnostics : public MainTest,
                        public ::testing::WithParamInterface<diagcase> {};

// Old reports stand in out/ for every statistic; the reports of |written|
// must be the new ones and all others must still be the old ones.
TEST_P(MainDiagnostics, OneLinePerFailureOnStandardError) {
  const diagcase& c = GetParam();
  if (c.posix && programIsWindows()) {
    GTEST_SKIP() << "rests on POSIX files that a Windows program cannot see";
  }
  if (c.root && geteuid() != 0) GTEST_SKIP() << "needs root to set up";
  cfgitems items;
  c.edit(items);
  putStandard(items);
  const auto reports = defaultReports();
  for (int s = 0; s < kStats; ++s) put("out/" + reports[s], "old report\n");
  c.setup(*this);
  const runresult r = run(c.args);
  EXPECT_EQ(r.status, 0);
  std::string expected = kTitle;
  for (const auto& p : c.processed) expected += processingLine(p);
  EXPECT_EQ(r.output, expected);
  EXPECT_TRUE(errorsMatch(r.errors, c.errors));
  for (int s = 0; s < kStats; ++s) {
    std::error_code ec;
    if (!fs::is_regular_file(at("out/" + reports[s]), ec)) continue;
    const std::string got = readFile(at("out/" + reports[s]));
    if (c.written.count(s) != 0) {
      EXPECT_NE(got, "old report\n") << reports[s];
      if (items.topN == "10") {
        EXPECT_EQ(got, reportText(s, sevenUserRows(s, 7))) << reports[s];
      }
    } else {
      EXPECT_TRUE(got == "old report\n" || got == "<missing>") << reports[s];
    }
  }
  EXPECT_EQ(listing("out").count(".stdout"), 0u);
  for (const auto& name : listing("out")) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

std::vector<diagcase> diagCases() {
  const auto nothing = [](MainTest&) {};
  const std::set<int> none;
  auto allBut = [](int s) {
    std::set<int> w = {kCalls, kPosts, kULs, kDLs, kULk, kDLk};
    w.erase(s);
    return w;
  };
  return {
      {"CleanRun", nothing},
      {"ConfigurationMissing", nothing, [](cfgitems&) {}, {"nosuch.cfg"}, {},
       {{"tavro: nosuch.cfg: cannot open: ", ENOENT, ""}}, none},
      {"ConfigurationEmpty", [](MainTest& t) { t.put("empty.cfg", ""); },
       [](cfgitems&) {}, {"empty.cfg"}, {},
       {{"tavro: empty.cfg: refused: it ends before the rank count (item 1 of "
         "20)"}},
       none},
      {"ConfigurationEndsEarly",
       [](MainTest& t) {
         cfgitems cut;
         cut.reports.resize(3);
         t.put("cut.cfg", cfgText(cut));
       },
       [](cfgitems&) {}, {"cut.cfg"}, {},
       {{"tavro: cut.cfg: refused: it ends after line 15, before the report "
         "name for downloads (item 18 of 20)"}},
       none},
      {"ConfigurationEndsInTheBarSettings",
       [](MainTest& t) { t.put("cut.cfg", "10\n*"); }, [](cfgitems&) {},
       {"cut.cfg"}, {},
       {{"tavro: cut.cfg: refused: it ends after line 2, before the bar text "
         "(item 3 of 20)"}},
       none},
      {"UserDatabasePathTooLong", nothing,
       [](cfgitems& c) { c.userFile = std::string(53, 'u'); }, {"tavro.cfg"},
       {},
       {{"tavro: tavro.cfg: refused: the user database path (item 6, line 4) "
         "has 53 characters; at most 50"}},
       none},
      {"BarTextTooLong", nothing,
       [](cfgitems& c) { c.barLine = "*" + std::string(16, 'b'); },
       {"tavro.cfg"}, {},
       {{"tavro: tavro.cfg: refused: the bar text (item 3, line 2) has 16 "
         "characters; at most 15"}},
       none},
      {"ReportNameTooLong", nothing,
       [](cfgitems& c) { c.reports[kDLk] = std::string(32, 'r'); },
       {"tavro.cfg"}, {},
       {{"tavro: tavro.cfg: refused: the report name for download kilobytes "
         "(item 20, line 18) has 32 characters; at most 31"}},
       none},
      {"HugeWord", nothing,
       [](cfgitems& c) { c.templateDir = std::string(100000, 't'); },
       {"tavro.cfg"}, {},
       {{"tavro: tavro.cfg: refused: the template directory (item 7, line 5) "
         "has more than 4096 characters; at most 40"}},
       none},
      {"WordOfTheCountedLength", nothing,
       [](cfgitems& c) { c.templateDir = std::string(4096, 't'); },
       {"tavro.cfg"}, {},
       {{"tavro: tavro.cfg: refused: the template directory (item 7, line 5) "
         "has 4096 characters; at most 40"}},
       none},
      {"WordOneOverTheCountedLength", nothing,
       [](cfgitems& c) { c.templateDir = std::string(4097, 't'); },
       {"tavro.cfg"}, {},
       {{"tavro: tavro.cfg: refused: the template directory (item 7, line 5) "
         "has more than 4096 characters; at most 40"}},
       none},
      {"RankCountNotANumber", nothing,
       [](cfgitems& c) {
         c.topN = "";
         c.barLine = "#|09";
       },
       {"tavro.cfg"}, {"tavro.cfg"},
       // The empty rank count leaves line 1 blank.
       {{"tavro: tavro.cfg: warning: the rank count (item 1, line 2) is not a "
         "number; the rank count is 0 and '#' is the bar character"}}},
      // A sign, then a blank: the blank is the bar character.
      {"RankCountASignAndABlank", nothing,
       [](cfgitems& c) {
         c.topN = "+ |09";
         c.barLine = "";
       },
       {"tavro.cfg"}, {"tavro.cfg"},
       {{"tavro: tavro.cfg: warning: the rank count (item 1, line 1) is not a "
         "number; the rank count is 0 and byte 0x20 is the bar character"}}},
      {"UserDatabaseMissing",
       [](MainTest& t) { fs::remove(t.at("users.dat")); }, [](cfgitems&) {},
       {"tavro.cfg"}, {"tavro.cfg"},
       {{"tavro: users.dat: cannot open: ", ENOENT,
         userFileFrom() + "; no reports made for tavro.cfg"}},
       none},
      {"UserDatabaseIsADirectory",
       [](MainTest& t) {
         fs::remove(t.at("users.dat"));
         t.makeDir("users.dat");
       },
       [](cfgitems&) {}, {"tavro.cfg"}, {"tavro.cfg"},
       {{"tavro: users.dat: not a regular file" + userFileFrom() +
         "; no reports made for tavro.cfg"}},
       none},
      // The configuration as the command line gave it, not cut to the 31
      // characters of its processing line.
      {"UserDatabaseIsADirectoryOfALongConfigurationName",
       [](MainTest& t) {
         fs::remove(t.at("users.dat"));
         t.makeDir("users.dat");
         t.put("configuration-of-a-long-name.cfg", cfgText(cfgitems{}));
       },
       [](cfgitems&) {}, {"configuration-of-a-long-name.cfg"},
       {"configuration-of-a-long-name.cf"},
       {{"tavro: users.dat: not a regular file" +
         userFileFrom("configuration-of-a-long-name.cfg") +
         "; no reports made for configuration-of-a-long-name.cfg"}},
       none},
      {"UserDatabaseIsADevice", nothing,
       [](cfgitems& c) { c.userFile = "/dev/null"; }, {"tavro.cfg"}, {"tavro.cfg"},
       {{"tavro: /dev/null: not a regular file" + userFileFrom() +
         "; no reports made for tavro.cfg"}},
       none, true},
      {"UserDatabaseWithAPartialRecord",
       [](MainTest& t) { t.put("users.dat", sevenUsers() + std::string(100, 'x')); },
       [](cfgitems&) {}, {"tavro.cfg"}, {"tavro.cfg"},
       {{"tavro: users.dat: warning: its 4195 bytes are not a whole number of "
         "585-byte records" + userFileFrom() +
         "; the last 100 bytes are ignored"}}},
      {"TemplateMissing",
       [](MainTest& t) { fs::remove(t.at("tpl/posts.tpl")); },
       [](cfgitems&) {}, {"tavro.cfg"}, {"tavro.cfg"},
       {{"tavro: tpl/posts.tpl: cannot open: ", ENOENT,
         templateFrom(kPosts) + "; out/posts.txt left as it was"}},
       allBut(kPosts)},
      {"TemplateIsADirectory",
       [](MainTest& t) {
         fs::remove(t.at("tpl/posts.tpl"));
         t.makeDir("tpl/posts.tpl");
       },
       [](cfgitems&) {}, {"tavro.cfg"}, {"tavro.cfg"},
       {{"tavro: tpl/posts.tpl: not a regular file" + templateFrom(kPosts) +
         "; out/posts.txt left as it was"}},
       allBut(kPosts)},
      {"TemplateReadError",
       [](MainTest& t) {
         fs::remove(t.at("tpl/ul.tpl"));
         fs::create_symlink("/proc/self/mem", t.at("tpl/ul.tpl"));
       },
       [](cfgitems&) {}, {"tavro.cfg"}, {"tavro.cfg"},
       {{"tavro: tpl/ul.tpl: read error: ", EIO,
         templateFrom(kULs) + "; out/ul.txt left as it was"}},
       allBut(kULs), true},
      {"ReportIsTheUserDatabase", nothing,
       [](cfgitems& c) { c.reports[kULs] = "../users.dat"; }, {"tavro.cfg"},
       {"tavro.cfg"}, {{"tavro: out/../users.dat: not written: it is the user database" +
                         reportFrom(kULs)}},
       allBut(kULs)},
      {"ReportIsATemplate", nothing,
       [](cfgitems& c) { c.reports[kDLs] = "../tpl/calls.tpl"; }, {"tavro.cfg"},
       {"tavro.cfg"},
       {{"tavro: out/../tpl/calls.tpl: not written: it is one of the "
         "templates" + reportFrom(kDLs)}},
       allBut(kDLs)},
      {"ReportIsAConfiguration",
       [](MainTest& t) {
         cfgitems other;
         other.reports[kULk] = "../first.cfg";
         t.put("second.cfg", cfgText(other));
         t.put("first.cfg", cfgText(cfgitems{}));
       },
       [](cfgitems&) {}, {"second.cfg", "./first.cfg"}, {"./first.cfg", "second.cfg"},
       {{"tavro: out/../first.cfg: not written: it is a configuration file" +
         reportFrom(kULk, "second.cfg")}}},
      {"ReportDirectoryMissing", nothing,
       [](cfgitems& c) { c.reportDir = "nosuch/"; }, {"tavro.cfg"}, {"tavro.cfg"},
       {{"tavro: nosuch/calls.txt: cannot write: ", ENOENT,
         reportFrom(kCalls) + "; no report made"},
        {"tavro: nosuch/posts.txt: cannot write: ", ENOENT,
         reportFrom(kPosts) + "; no report made"},
        {"tavro: nosuch/ul.txt: cannot write: ", ENOENT,
         reportFrom(kULs) + "; no report made"},
        {"tavro: nosuch/dl.txt: cannot write: ", ENOENT,
         reportFrom(kDLs) + "; no report made"},
        {"tavro: nosuch/ulk.txt: cannot write: ", ENOENT,
         reportFrom(kULk) + "; no report made"},
        {"tavro: nosuch/dlk.txt: cannot write: ", ENOENT,
         reportFrom(kDLk) + "; no report made"}},
       none},
      {"ReportIsADirectory",
       [](MainTest& t) {
         fs::remove(t.at("out/dl.txt"));
         t.makeDir("out/dl.txt");
       },
       [](cfgitems&) {}, {"tavro.cfg"}, {"tavro.cfg"},
       {{"tavro: out/dl.txt: not written: it is a directory" +
         reportFrom(kDLs)}},
       allBut(kDLs)},
      {"ReportIsAPipeWithoutAReader",
       [](MainTest& t) {
         fs::remove(t.at("out/posts.txt"));
         ASSERT_EQ(mkfifo(t.at("out/posts.txt").c_str(), 0600), 0);
       },
       [](cfgitems&) {}, {"tavro.cfg"}, {"tavro.cfg"},
       {{"tavro: out/posts.txt: not written: a named pipe with no reader" +
         reportFrom(kPosts)}},
       allBut(kPosts), true},
      {"ReportIsALoopOfLinks",
       [](MainTest& t) {
         fs::remove(t.at("out/ulk.txt"));
         fs::create_symlink("ulk.txt", t.at("out/ulk.txt"));
       },
       [](cfgitems&) {}, {"tavro.cfg"}, {"tavro.cfg"},
       {{"tavro: out/ulk.txt: not written: a loop of symbolic links" +
         reportFrom(kULk)}},
       allBut(kULk), true},
      {"ReportIsASocket",
       [](MainTest& t) {
         fs::remove(t.at("out/ul.txt"));
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(s, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s",
                       t.at("out/ul.txt").c_str());
         ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         close(s);
       },
       [](cfgitems&) {}, {"tavro.cfg"}, {"tavro.cfg"},
       {{"tavro: out/ul.txt: not written: it is a socket" + reportFrom(kULs)}},
       allBut(kULs),
       true},
      {"ReportIsABlockDevice",
       [](MainTest& t) {
         fs::remove(t.at("out/dlk.txt"));
         // A device number that no driver has.
         ASSERT_EQ(mknod(t.at("out/dlk.txt").c_str(), S_IFBLK | 0600,
                         makedev(231, 77)),
                   0);
       },
       [](cfgitems&) {}, {"tavro.cfg"}, {"tavro.cfg"},
       {{"tavro: out/dlk.txt: not written: it is a block device" +
         reportFrom(kDLk)}},
       allBut(kDLk), true, true},
      {"ControlCharactersInANameAreShownEscaped", nothing,
       [](cfgitems& c) { c.reports[kCalls] = "no\x01such\x1b/calls.txt"; },
       {"tavro.cfg"}, {"tavro.cfg"},
       {{"tavro: out/no\\x01such\\x1b/calls.txt: cannot write: ", ENOENT,
         reportFrom(kCalls) + "; no report made"}},
       allBut(kCalls), true},
      {"ALineBreakInAConfigurationPath", nothing, [](cfgitems&) {},
       {"new\nline.cfg"}, {},
       {{"tavro: new\\x0aline.cfg: cannot open: ", ENOENT, ""}}, none, true},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, MainDiagnostics,
                         ::testing::ValuesIn(diagCases()),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// No configuration's reports replace what another configuration of the run
// reads, though that one is processed later: its user database and its
// templates stay, and it ranks its own users.
TEST_F(MainTest, NoReportReplacesWhatALaterConfigurationReads) {
  cfgitems first;
  first.reports[kULs] = "../later/users.dat";
  first.reports[kDLs] = "../later/tpl/posts.tpl";
  putStandard(first);
  cfgitems later;
  later.userFile = "later/users.dat";
  later.templateDir = "later/tpl/";
  later.reportDir = "later/out/";
  put("later/users.dat", sevenUsers());
  putTemplates("later/tpl/");
  makeDir("later/out");
  put("later.cfg", cfgText(later));
  const auto before = readFile(at("later/tpl/posts.tpl"));
  const runresult r = run({"later.cfg", "tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg") +
                          processingLine("later.cfg"));
  EXPECT_EQ(r.errors,
            "tavro: out/../later/users.dat: not written: it is the user "
            "database of later.cfg" +
                reportFrom(kULs) +
                "\n"
                "tavro: out/../later/tpl/posts.tpl: not written: it is a "
                "template of later.cfg" +
                reportFrom(kDLs) + "\n");
  EXPECT_EQ(readFile(at("later/users.dat")), sevenUsers());
  EXPECT_EQ(readFile(at("later/tpl/posts.tpl")), before);
  expectSevenUserReports(later, 7);
}

// The messages go where they happened: a log that holds both streams shows
// each line after the "processing" line of its configuration, a warning
// about the configuration's rank count included.
TEST_F(MainTest, MessagesStandWhereTheyHappenedInAJointLog) {
  putStandard();
  cfgitems broken;
  broken.userFile = "missing.dat";
  put("broken.cfg", cfgText(broken));
  cfgitems uncounted;
  uncounted.topN = "+ |09";
  uncounted.barLine = "";
  put("uncounted.cfg", cfgText(uncounted));
  const runresult r =
      run({"tavro.cfg", "broken.cfg", "nosuch.cfg", "uncounted.cfg"},
          {.jointLog = true});
  EXPECT_EQ(r.status, 0);
  std::string expected = kTitle;
  expected += processingLine("uncounted.cfg");
  expected +=
      "tavro: uncounted.cfg: warning: the rank count (item 1, line 1) is not "
      "a number; the rank count is 0 and byte 0x20 is the bar character\n";
  expected += "tavro: nosuch.cfg: cannot open: " + std::string(std::strerror(ENOENT)) + "\n";
  expected += processingLine("broken.cfg");
  expected += "tavro: missing.dat: cannot open: " + std::string(std::strerror(ENOENT)) +
              userFileFrom("broken.cfg") + "; no reports made for broken.cfg\n";
  expected += processingLine("tavro.cfg");
  if (programIsWindows()) {
    // The reason texts of the Windows C library may differ: compare lines
    // without them.
    EXPECT_EQ(linesOf(r.output).size(), linesOf(expected).size());
  } else {
    EXPECT_EQ(r.output, expected);
  }
}

}  // namespace

}  // namespace tavro
