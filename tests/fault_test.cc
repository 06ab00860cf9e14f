// Fault tests: the built tavro binary where its files fail it. Reports that
// a file-size limit cuts short or that may not be written, inputs that are
// not regular files (a pipe without a writer, an endless device), a user
// database past 2 GiB, inputs of many megabytes, and a run held at its
// first report while the test reads its progress. Nothing here needs
// root; a test that only means something without root's power to write
// anywhere runs as root with that power dropped, or is skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/capability.h>
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <regex>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "program_test.h"
#include "test_bytes.h"
#include "userrec.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

const std::string kProcessing = processingLine("tavro.cfg");

// Three users whose shares are 60, 30 and 10 % in every statistic.
struct user {
  const char* name;
  int32_t value;
  int share;
};
const user kUsers[] = {{"Ann", 60, 60}, {"Bob the Builder", 30, 30},
                       {"Cy", 10, 10}};

std::string threeUsers() {
  std::string db;
  for (const user& u : kUsers) {
    recordfields f;
    f.name = u.name;
    f.calls = f.posts = f.ULs = f.ULk = f.DLk = u.value;
    f.DLs = static_cast<int16_t>(u.value);
    f.filler = '\x5A';
    db += userRecord(f);
  }
  return db;
}


// The rendering of "|Ukk|Nkk|Pkk|Gkk" for a user with the bar settings of
// cfgitems ("* |09", "- |08").
std::string row(const std::string& name, int64_t value, int64_t share) {
  const auto cells = static_cast<size_t>(std::clamp<int64_t>(share / 5, 0, 199));
  return padRight(name, 30) + padLeft(std::to_string(value), 10) +
         padLeft(std::to_string(share), 3) + "|09" + std::string(cells, '*') +
         "|08" + std::string(cells < 20 ? 20 - cells : 0, '-');
}
std::string blankRow() { return std::string(30 + 10 + 3 + 20, ' '); }

// A small template of one statistic: its ranks 01 to 04, one per line.
std::string smallTemplate(int stat) {
  std::string t = "stat " + std::to_string(stat) + "\r\n";
  for (const char* k : {"01", "02", "03", "04"}) {
    t += std::string("|U") + k + "|N" + k + "|P" + k + "|G" + k + "\r\n";
  }
  return t;
}

std::string smallReport(int stat) {
  std::string r = "stat " + std::to_string(stat) + "\r\n";
  for (const user& u : kUsers) r += row(u.name, u.value, u.share) + "\r\n";
  return r + blankRow() + "\r\n";
}

// Compares two large texts without printing them whole.
::testing::AssertionResult sameBytes(const std::string& got,
                                     const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  const auto diff = std::mismatch(got.begin(), got.end(), want.begin(),
                                  want.end());
  return ::testing::AssertionFailure()
         << "got " << got.size() << " bytes, want " << want.size()
         << "; first difference at byte " << (diff.first - got.begin());
}

class FaultTest : public ProgramTest {
 protected:
  // Three users in users.dat, the small templates in tpl/, an empty out/
  // and tavro.cfg holding |items|.
  void putStandard(const cfgitems& items = {}) {
    putInputs(threeUsers(), smallTemplate, items.templates, items);
  }

  // A run on tavro.cfg.
  runresult run(const runoptions& options = {}) {
    return ProgramTest::run({"tavro.cfg"}, options);
  }

  // The reports of every statistic but |skip| are the small reports.
  void expectOtherReports(int skip) const {
    const cfgitems items;
    for (int s = 0; s < kStats; ++s) {
      if (s == skip) continue;
      EXPECT_EQ(readFile(at("out/" + items.reports[s])), smallReport(s))
          << items.reports[s];
    }
  }
};

// ---------------------------------------------------------------------------
// A report that cannot be written whole

struct cutcase {
  const char* name;
  int stat;          // the statistic whose report is the large one
  size_t overLimit;  // its size less the file-size limit (0: exactly it)
  bool oldReport;    // a report of an earlier run exists
};

void PrintTo(const cutcase& c, std::ostream* os) { *os << c.name; }

class FaultCutReport : public FaultTest,
                       public ::testing::WithParamInterface<cutcase> {};

constexpr rlim_t kLimit = 16 * 1024;

// A template that renders into exactly |size| bytes, with codes all
// through it, and that rendering.
std::pair<std::string, std::string> templateOfSize(size_t size) {
  const std::string code = "|U01|N01|P01|G01\r\n";
  const std::string rendered = row("Ann", 60, 60) + "\r\n";
  std::pair<std::string, std::string> t;
  while (t.second.size() + rendered.size() <= size) {
    t.first += code;
    t.second += rendered;
  }
  const std::string rest(size - t.second.size(), 'x');
  t.first += rest;
  t.second += rest;
  return t;
}

// Under a file-size limit, writing a report past it fails part way (at the
// last flush when it is just over, in the middle of rendering when it is
// far over). The earlier report stays whole and no temporary file is left,
// while the other reports, below the limit, are written. A report of
// exactly the limit is written.
TEST_P(FaultCutReport, EarlierReportStaysWholeAndTheOthersAreWritten) {
  if (programIsWindows()) GTEST_SKIP() << "a limit on a file's size is POSIX's";
  const cutcase& c = GetParam();
  const cfgitems items;
  putStandard(items);
  const auto [tpl, rendered] =
      templateOfSize(static_cast<size_t>(kLimit) + c.overLimit);
  put("tpl/" + items.templates[c.stat], tpl);
  const std::string report = "out/" + items.reports[c.stat];
  const std::string old = "report of an earlier run\r\n";
  if (c.oldReport) put(report, old);

  const runresult r = run({.fileSize = kLimit});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  if (c.overLimit == 0) {
    EXPECT_TRUE(sameBytes(readFile(at(report)), rendered));
  } else {
    EXPECT_EQ(readFile(at(report)), c.oldReport ? old : "<missing>");
  }
  expectOtherReports(c.stat);
  const std::string left =
      c.oldReport ? "the previous report is kept" : "no report made";
  EXPECT_EQ(r.errors, c.overLimit == 0
                          ? ""
                          : "tavro: " + report + ": cannot write: " +
                                std::strerror(EFBIG) + reportFrom(c.stat) +
                                "; " + left + "\n");
  std::set<std::string> names(items.reports.begin(), items.reports.end());
  if (c.overLimit > 0 && !c.oldReport) names.erase(items.reports[c.stat]);
  EXPECT_EQ(listing("out"), names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultCutReport,
    ::testing::Values(
        cutcase{"OneByteOverAtTheLastFlush", kCalls, 1, true},
        cutcase{"FarOverWhileRendering", kPosts, 40 * kLimit, true},
        cutcase{"FarOverWithoutEarlierReport", kULs, 40 * kLimit, false},
        cutcase{"LastReportOver", kDLk, 5 * kLimit, true},
        cutcase{"ExactlyTheLimitIsWritten", kULk, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing can be written at all: every earlier report stays, no temporary
// file is left, and the run still prints and ends as usual.
TEST_F(FaultTest, NoReportCanBeWritten) {
  if (programIsWindows()) GTEST_SKIP() << "a limit on a file's size is POSIX's";
  putStandard();
  const cfgitems items;
  for (int s = 0; s < kStats; ++s) {
    put("out/" + items.reports[s], "earlier " + std::to_string(s));
  }
  const auto before = snapshot();
  const runresult r = run({.fileSize = 0});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  EXPECT_EQ(snapshot(), before);
  std::string errors;
  for (int s = 0; s < kStats; ++s) {
    errors += "tavro: out/" + items.reports[s] + ": cannot write: " +
              std::strerror(EFBIG) + reportFrom(s) +
              "; the previous report is kept\n";
  }
  EXPECT_EQ(r.errors, errors);
}

// ---------------------------------------------------------------------------
// Reports where tavro may not write

enum class unwritable { kReadOnlyDirectory, kReadOnlyReport, kDirectoryIsAFile };

struct unwritablecase {
  const char* name;
  unwritable how;
};

void PrintTo(const unwritablecase& c, std::ostream* os) { *os << c.name; }

class FaultUnwritable : public FaultTest,
                        public ::testing::WithParamInterface<unwritablecase> {};

// A read-only report directory or report is left as it is. Root writes
// past permission bits, so as root tavro runs without that power; where it
// cannot be dropped the case is skipped. A report directory that is a
// regular file stops root as well.
TEST_P(FaultUnwritable, LeavesWhatIsThereAndWritesWhatItCan) {
  const unwritablecase& c = GetParam();
  if (programIsWindows() && c.how != unwritable::kDirectoryIsAFile) {
    GTEST_SKIP() << "a Windows program sees no POSIX permission bits";
  }
  const cfgitems items;
  putStandard(items);
  put("out/calls.txt", "earlier calls\r\n");
  switch (c.how) {
    case unwritable::kReadOnlyDirectory:
      fs::permissions(at("out"), fs::perms::owner_read | fs::perms::owner_exec);
      break;
    case unwritable::kReadOnlyReport:
      fs::permissions(at("out/calls.txt"), fs::perms::owner_read);
      break;
    case unwritable::kDirectoryIsAFile:
      fs::remove_all(at("out"));
      put("out", "a file where the report directory should be\n");
      break;
  }
  const auto before = snapshot();
  const runresult r = run({.noOverride = true});
  if (r.status == kCannotDrop) {
    GTEST_SKIP() << "running as root, and cannot give up writing past "
                    "permission bits";
  }
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  std::string errors;
  for (int s = 0; s < kStats; ++s) {
    if (c.how == unwritable::kReadOnlyReport && s != kCalls) continue;
    // Windows says a file on a path's way is no such file.
    const int err = c.how != unwritable::kDirectoryIsAFile ? EACCES
                    : programIsWindows()                  ? ENOENT
                                                          : ENOTDIR;
    const bool old = s == kCalls && c.how != unwritable::kDirectoryIsAFile;
    errors += "tavro: out/" + items.reports[s] + ": cannot write: " +
              std::strerror(err) + reportFrom(s) + "; " +
              (old ? "the previous report is kept" : "no report made") + "\n";
  }
  EXPECT_EQ(r.errors, errors);
  if (c.how == unwritable::kReadOnlyReport) {
    EXPECT_EQ(readFile(at("out/calls.txt")), "earlier calls\r\n");
    expectOtherReports(kCalls);
    EXPECT_EQ(listing("out"), std::set<std::string>(items.reports.begin(),
                                                    items.reports.end()));
  } else {
    EXPECT_EQ(snapshot(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultUnwritable,
    ::testing::Values(
        unwritablecase{"ReadOnlyDirectory", unwritable::kReadOnlyDirectory},
        unwritablecase{"ReadOnlyReport", unwritable::kReadOnlyReport},
        unwritablecase{"DirectoryIsAFile", unwritable::kDirectoryIsAFile}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Inputs that are not regular files

enum class special { kFifo, kEndlessDevice, kLinkToDirectory };

struct specialcase {
  const char* name;
  special how;
};

void PrintTo(const specialcase& c, std::ostream* os) { *os << c.name; }

// Puts at |path| a pipe that nobody writes (opening it would wait
// forever), a link to a device that never ends, or a link to a directory.
void makeSpecial(const std::string& path, special how) {
  std::error_code ec;
  fs::remove(path, ec);
  switch (how) {
    case special::kFifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
      break;
    case special::kEndlessDevice:
      fs::create_symlink("/dev/zero", path);
      break;
    case special::kLinkToDirectory:
      fs::create_symlink(".", path);
      break;
  }
}

class FaultSpecialTemplate
    : public FaultTest,
      public ::testing::WithParamInterface<specialcase> {};

TEST_P(FaultSpecialTemplate, LeavesItsReportAndWritesTheOthers) {
  putStandard();
  makeSpecial(at("tpl/posts.tpl"), GetParam().how);
  put("out/posts.txt", "earlier posts\r\n");
  const runresult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  EXPECT_EQ(readFile(at("out/posts.txt")), "earlier posts\r\n");
  expectOtherReports(kPosts);
  const cfgitems items;
  EXPECT_EQ(listing("out"),
            std::set<std::string>(items.reports.begin(), items.reports.end()));
}

class FaultSpecialUserDb : public FaultTest,
                           public ::testing::WithParamInterface<specialcase> {};

TEST_P(FaultSpecialUserDb, PrintsProcessingAndWritesNothing) {
  putStandard();
  makeSpecial(at("users.dat"), GetParam().how);
  put("out/calls.txt", "earlier calls\r\n");
  const auto before = snapshot();
  const runresult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  EXPECT_EQ(snapshot(), before);
}

// A configuration that is an endless device or whose reading fails (the
// memory file of a process, at offset 0, looks like a regular file but
// cannot be read) is refused, and nothing is written.
class FaultSpecialConfiguration
    : public FaultTest,
      public ::testing::WithParamInterface<const char*> {};

TEST_P(FaultSpecialConfiguration, IsRefused) {
  putStandard();
  fs::remove(at("tavro.cfg"));
  fs::create_symlink(GetParam(), at("tavro.cfg"));
  const auto before = snapshot();
  const runresult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle);
  EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultSpecialConfiguration,
                         ::testing::Values("/dev/zero", "/proc/self/mem"),
                         [](const auto& info) {
                           return std::string(info.param) == "/dev/zero"
                                      ? "EndlessDevice"
                                      : "ReadError";
                         });

const auto kSpecialCases = ::testing::Values(
    specialcase{"FifoWithoutWriter", special::kFifo},
    specialcase{"EndlessDevice", special::kEndlessDevice},
    specialcase{"LinkToDirectory", special::kLinkToDirectory});

auto specialName(const ::testing::TestParamInfo<specialcase>& info) {
  return std::string(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultSpecialTemplate, kSpecialCases,
                         specialName);
INSTANTIATE_TEST_SUITE_P(Cases, FaultSpecialUserDb, kSpecialCases,
                         specialName);

// ---------------------------------------------------------------------------
// Large inputs

// A sparse file that is quick to read: in memory (/dev/shm) where there is
// one, else in the temporary directory. Reading the holes of a file on disk
// first fills the page cache with zeros, seconds for 2 GiB; a memory file
// system has nothing to fill. Removed when the object goes.
struct bigfile {
  bigfile() {
    std::random_device rd;
    const bool shm = access("/dev/shm", W_OK | X_OK) == 0;
    const fs::path where = shm ? fs::path("/dev/shm") : fs::temp_directory_path();
    path = (where / ("tavro-big-" + std::to_string(rd()) + ".dat")).string();
  }
  ~bigfile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
  bigfile(const bigfile&) = delete;
  bigfile& operator=(const bigfile&) = delete;
  std::string path;
};

// A sparse user database of just over 2 GiB: the first record, the one
// across the 2 GiB mark and the last three hold users, every other record
// is zeros (an empty name, all counters 0). The last records come out on
// top with their names and values; a zero user fills the last rank.
TEST_F(FaultTest, UserDatabasePastTwoGiB) {
  constexpr int64_t kTwoGiB = int64_t{1} << 31;
  const int64_t across = kTwoGiB / 585 + 1;  // the record holding byte 2^31
  const int64_t last = across + 6;
  ASSERT_GT((last - 3) * 585, kTwoGiB);  // the top users lie past 2 GiB
  struct placed {
    int64_t recno;
    recordfields f;
  };
  auto fields = [](const char* name, int32_t base) {
    recordfields f;
    f.name = name;
    f.calls = base + 1;
    f.posts = base + 2;
    f.ULs = base + 3;
    f.DLs = static_cast<int16_t>(base + 4);
    f.ULk = base * 1000 + 5;
    f.DLk = base * 1000 + 6;
    f.filler = '\xC3';
    return f;
  };
  const std::vector<placed> users = {
      {1, fields("First", 100)},
      {across, fields("Across The Mark", 200)},
      {last - 2, fields("Third From The End", 3000)},
      {last - 1, fields("Second From The End", 4000)},
      {last, fields("ABCDEFGHIJKLMNOPQRSTUVWXYZabcd", 5000)},
  };
  const bigfile big;
  cfgitems items;
  items.topN = "6";
  items.userFile = big.path;
  ASSERT_LE(big.path.size(), 50u);
  putStandard(items);
  {
    std::ofstream db(big.path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(db);
  }
  fs::resize_file(big.path, static_cast<uintmax_t>(last * 585));
  {
    std::fstream db(big.path, std::ios::binary | std::ios::in | std::ios::out);
    for (const placed& p : users) {
      db.seekp((p.recno - 1) * 585);
      const std::string rec = userRecord(p.f);
      db.write(rec.data(), static_cast<std::streamsize>(rec.size()));
    }
    ASSERT_TRUE(db);
  }
  std::string tpl;
  for (const char* k : {"01", "02", "03", "04", "05", "06"}) {
    tpl += std::string("|U") + k + "|N" + k + "|P" + k + "|G" + k + "\n";
  }
  for (int s = 0; s < kStats; ++s) put("tpl/" + items.templates[s], tpl);

  const runresult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  for (int s = 0; s < kStats; ++s) {
    auto value = [s](const recordfields& f) -> int64_t {
      const int32_t v[kStats] = {f.calls, f.posts, f.ULs, f.DLs, f.ULk, f.DLk};
      return v[s];
    };
    int64_t total = 0;
    for (const placed& p : users) total += value(p.f);
    std::string want;
    for (size_t i = users.size(); i-- > 0;) {  // highest value last
      const int64_t v = value(users[i].f);
      want += row(users[i].f.name, v, 100 * v / total) + "\n";
    }
    want += row("", 0, 0) + "\n";
    EXPECT_EQ(readFile(at("out/" + items.reports[s])), want)
        << items.reports[s];
  }
}

// A configuration of several megabytes that is one word, or holds one: it
// is refused where the word must fit a field, read as the rank count when
// it is all digits, and ignored after the last item. tavro does not read
// such a word into memory whole.
struct hugewordcase {
  const char* name;
  std::string text;
  bool loads;
};

void PrintTo(const hugewordcase& c, std::ostream* os) { *os << c.name; }

class FaultHugeWord : public FaultTest,
                      public ::testing::WithParamInterface<hugewordcase> {};

TEST_P(FaultHugeWord, IsRefusedOrReadAsItsItem) {
  const hugewordcase& c = GetParam();
  putStandard();
  put("tavro.cfg", c.text);
  const auto before = snapshot();
  const runresult r = run();
  EXPECT_EQ(r.status, 0);
  if (c.loads) {
    EXPECT_EQ(r.output, kTitle + kProcessing);
    expectOtherReports(-1);
  } else {
    EXPECT_EQ(r.output, kTitle);
    EXPECT_EQ(snapshot(), before);
  }
}

std::vector<hugewordcase> hugeWordCases() {
  const std::string huge(6 << 20, 'w');
  const std::string usual = cfgText(cfgitems{});
  const std::string afterCount = usual.substr(usual.find('\n') + 1);
  const std::string words = usual.substr(usual.find("users.dat"));
  const std::string seventeen = usual.substr(0, usual.rfind("dlk.txt"));
  return {
      {"WholeFile", huge, false},
      {"AsBarText", "10\n*" + huge + "\n" + afterCount.substr(afterCount.find('\n') + 1), false},
      {"AsUserDatabase", usual.substr(0, usual.find("users.dat")) + huge + "\n" +
                             words.substr(words.find('\n') + 1),
       false},
      {"AsLastReport", seventeen + huge + "\n", false},
      {"AllDigitsAsRankCount", std::string(6 << 20, '9') + "\n" + afterCount,
       true},
      {"AfterTheLastItem", usual + huge, true},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultHugeWord,
                         ::testing::ValuesIn(hugeWordCases()),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// Templates of many megabytes, one per statistic: plain bytes (every value
// but the bar, Ctrl-Z and zero bytes included), nothing but bars, codes
// that straddle every read and write buffer, codes of ranks out of range
// that grow the output sevenfold, and a template that ends inside a code.
// Each report has exactly the bytes and length its template gives.
TEST_F(FaultTest, TemplatesOfManyMegabytes) {
  constexpr size_t kMiB = 1 << 20;
  std::mt19937 gen(20261222);
  std::string plain(16 * kMiB, '\0');
  for (char& ch : plain) {
    ch = static_cast<char>(gen() % 255);
    if (ch == '|') ch = '\xFF';
  }
  std::pair<std::string, std::string> tpl[kStats];
  tpl[kCalls] = {plain, plain};
  tpl[kPosts] = {std::string(8 * kMiB, '|'), std::string(8 * kMiB, '|')};
  // 27 bytes, so codes fall across every 64 KiB boundary.
  const std::string block = "|U02|N02|P02|G02 |X01|u01\r\n";
  const std::string blockOut = row("Bob the Builder", 30, 30) + " |X01|u01\r\n";
  for (size_t i = 0; i < 8 * kMiB / block.size(); ++i) {
    tpl[kULs].first += block;
    tpl[kULs].second += blockOut;
  }
  for (size_t i = 0; i < 2 * kMiB / 4; ++i) {
    tpl[kDLs].first += "|U99";
    tpl[kDLs].second += std::string(30, ' ');
  }
  tpl[kULk] = {tpl[kULs].first + "|G0", tpl[kULs].second + "|G0"};
  tpl[kDLk] = {smallTemplate(kDLk), smallReport(kDLk)};
  putStandard();
  const cfgitems items;
  for (int s = 0; s < kStats; ++s) {
    put("tpl/" + items.templates[s], tpl[s].first);
  }
  const runresult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  for (int s = 0; s < kStats; ++s) {
    EXPECT_TRUE(sameBytes(readFile(at("out/" + items.reports[s])),
                          tpl[s].second))
        << items.reports[s];
  }
  EXPECT_EQ(listing("out"),
            std::set<std::string>(items.reports.begin(), items.reports.end()));
}

// ---------------------------------------------------------------------------
// Reports that survive a power cut, keep their owner and never leak

bool haveStrace() { return runCommand(".", {"strace", "-V"}).status == 0; }

// What the system was asked to do to one file, in order.
struct fileevents {
  std::string created;  // the temporary name, as opened
  std::string flags;    // the flags it was opened with
  std::string mode;     // the mode it was created with
  std::vector<std::string> calls;  // fchown, fchmod, write, fdatasync, close
  std::string renamedTo;
};

// Under strace: every report is created as a new file, never through a
// name that exists or a link, readable by its owner alone when it replaces
// one, gets the old report's owner, access list and bits before
// its first byte, and is on the disk before it is renamed over the old
// report; once all six are renamed, their directory is put on the disk.
TEST_F(FaultTest, ReportsAreSyncedBeforeTheyAreRenamed) {
  if (programCommand().size() != 1 || !haveStrace()) {
    GTEST_SKIP() << "needs strace and a program that runs directly";
  }
  const cfgitems items;
  putStandard(items);
  for (int s : {kCalls, kULs, kDLk}) {
    put("out/" + items.reports[s], "old");
    fs::permissions(at("out/" + items.reports[s]),
                    static_cast<fs::perms>(0640));
  }
  const runresult r =
      // A sanitizer build's leak check cannot run under ptrace.
      run({.prefix = {"strace", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0",
                      "-o", at("trace.txt"), "-e",
                      "trace=openat,open,fchown,fchmod,fsetxattr,fremovexattr,"
                      "write,fdatasync,fsync,close,rename,renameat,renameat2"}});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  std::istringstream trace(readFile(at("trace.txt")));
  const std::regex openTmp(
      R"re(^openat\(\d+, "([^"/]+\.tavro-[0-9a-f]{8}\.tmp)", ([^,]*O_CREAT[^,]*), (0[0-7]+)\) = (\d+))re");
  const std::regex openDot(R"re(^openat\(\d+, "\.", [^)]*\) = (\d+))re");
  const std::regex onFd(
      R"re(^(fchown|fchmod|fsetxattr|fremovexattr|write|fdatasync|fsync|close)\((\d+)[,)])re");
  const std::regex renamed(
      R"re(^renameat2?\(\d+, "([^"/]+\.tmp)", \d+, "([^"/]+)")re");
  std::map<std::string, fileevents> byName;  // by temporary name
  std::map<std::string, std::string> openFd;  // fd to temporary name
  std::set<std::string> dirFds;               // directories opened
  int lineNo = 0;
  int lastRename = -1;
  std::vector<int> dirSyncs;  // lines that sync a directory
  std::string line;
  while (std::getline(trace, line)) {
    ++lineNo;
    std::smatch m;
    if (std::regex_search(line, m, openTmp)) {
      byName[m[1]].created = m[1];
      byName[m[1]].flags = m[2];
      byName[m[1]].mode = m[3];
      openFd[m[4]] = m[1];
    } else if (std::regex_search(line, m, openDot)) {
      dirFds.insert(m[1]);
    } else if (std::regex_search(line, m, onFd) && openFd.count(m[2]) != 0) {
      byName[openFd[m[2]]].calls.push_back(m[1]);
      if (m[1] == "close") openFd.erase(m[2]);
    } else if (std::regex_search(line, m, onFd) && dirFds.count(m[2]) != 0) {
      if (m[1] == "fsync") dirSyncs.push_back(lineNo);
      if (m[1] == "close") dirFds.erase(m[2]);
    } else if (std::regex_search(line, m, renamed)) {
      byName[m[1]].renamedTo = "out/" + m[2].str();
      lastRename = lineNo;
    }
  }
  ASSERT_EQ(byName.size(), size_t{kStats}) << readFile(at("trace.txt"));
  std::set<std::string> reports;
  for (const auto& [tmp, e] : byName) {
    reports.insert(e.renamedTo);
    const bool replaces = e.renamedTo == "out/" + items.reports[kCalls] ||
                          e.renamedTo == "out/" + items.reports[kULs] ||
                          e.renamedTo == "out/" + items.reports[kDLk];
    EXPECT_EQ(e.mode, replaces ? "0600" : "0666") << tmp;
    std::set<std::string> flags;
    std::istringstream words(e.flags);
    for (std::string w; std::getline(words, w, '|');) flags.insert(w);
    EXPECT_EQ(flags.count("O_EXCL"), 1u) << tmp << ": " << e.flags;
    EXPECT_EQ(flags.count("O_NOFOLLOW"), 1u) << tmp << ": " << e.flags;
    // Owner, list and bits first, then the bytes, then the sync, then the
    // close.
    std::vector<std::string> order;
    for (const auto& c : e.calls) {
      if (order.empty() || order.back() != c) order.push_back(c);
    }
    const std::vector<std::string> want =
        replaces ? std::vector<std::string>{"fchown", "fremovexattr",
                                            "fchmod", "write", "fdatasync",
                                            "close"}
                 : std::vector<std::string>{"write", "fdatasync", "close"};
    EXPECT_EQ(order, want) << tmp;
  }
  std::set<std::string> want;
  for (const auto& name : items.reports) want.insert("out/" + name);
  EXPECT_EQ(reports, want);
  ASSERT_EQ(dirSyncs.size(), 1u) << readFile(at("trace.txt"));
  EXPECT_GT(dirSyncs[0], lastRename);
  for (int s : {kCalls, kULs, kDLk}) {
    EXPECT_EQ(fs::status(at("out/" + items.reports[s])).permissions(),
              static_cast<fs::perms>(0640));
  }
}

// With too little address space for the program's start, its reserve or
// its work, a run of two configurations never aborts: it ends with status
// 0 and one line per failure, or the system's loader refuses to start it.
TEST_F(FaultTest, TooLittleAddressSpaceNeverAborts) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers need far more address space than tavro";
#else
  if (programCommand().size() != 1 ||
      runCommand(".", {"prlimit", "--version"}).status != 0) {
    GTEST_SKIP() << "needs prlimit and a program that runs directly";
  }
  putStandard();
  const cfgitems items;
  int ran = 0;
  for (int kib = 4096; kib <= 12288; kib += 32) {
    const runresult r = ProgramTest::run(
        {"tavro.cfg", "tavro.cfg"},
        {.prefix = {"prlimit", "--as=" + std::to_string(kib * 1024)}});
    ASSERT_EQ(r.signal, 0) << kib << " KiB: " << r.errors;
    if (r.status == 127) continue;  // the loader could not map a library
    ++ran;
    ASSERT_EQ(r.status, 0) << kib << " KiB: " << r.errors;
    for (const std::string& line : linesOf(r.errors)) {
      ASSERT_EQ(line.rfind("tavro: ", 0), 0u) << kib << " KiB: " << line;
    }
    for (const auto& name : listing("out")) {
      ASSERT_EQ(name.find(".tmp"), std::string::npos) << kib << " KiB";
    }
  }
  EXPECT_GT(ran, 0);
  expectOtherReports(-1);
#endif
}

// A directory that cannot be put on the disk after its reports were renamed
// into it is told once, and the reports stand.
TEST_F(FaultTest, AFailedDirectorySyncIsTold) {
  if (programCommand().size() != 1 || !haveStrace()) {
    GTEST_SKIP() << "needs strace and a program that runs directly";
  }
  putStandard();
  // Reports are synced with fdatasync: fsync is the directory's alone.
  const runresult r =
      run({.prefix = {"strace", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0",
                      "-o", "/dev/null", "-e", "trace=fsync", "-e",
                      "inject=fsync:error=EIO"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  EXPECT_EQ(r.errors, "tavro: out/calls.txt: cannot sync its directory: " +
                          std::string(std::strerror(EIO)) +
                          "; the reports put there may not survive a power "
                          "cut\n");
  expectOtherReports(-1);
}

// The options that run the program under strace, quietly, with |more| of
// its own.
std::vector<std::string> underStrace(std::vector<std::string> more) {
  // A sanitizer build's leak check cannot run under ptrace.
  std::vector<std::string> words = {"strace", "-qq", "-E",
                                    "ASAN_OPTIONS=detect_leaks=0", "-o",
                                    "/dev/null"};
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// A report that cannot be put on the disk is not renamed into place: it is
// told as a failed sync, and the previous report is kept.
TEST_F(FaultTest, AFailedSyncKeepsThePreviousReport) {
  if (programCommand().size() != 1 || !haveStrace()) {
    GTEST_SKIP() << "needs strace and a program that runs directly";
  }
  const cfgitems items;
  putStandard(items);
  for (int s : {kCalls, kDLk}) put("out/" + items.reports[s], "earlier\r\n");
  const runresult r = run({.prefix = underStrace(
                               {"-e", "trace=fdatasync", "-e",
                                "inject=fdatasync:error=EIO"})});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  std::string errors;
  for (int s = 0; s < kStats; ++s) {
    const bool old = s == kCalls || s == kDLk;
    errors += "tavro: out/" + items.reports[s] + ": cannot sync: " +
              std::strerror(EIO) + reportFrom(s) + "; " +
              (old ? "the previous report is kept" : "no report made") + "\n";
  }
  EXPECT_EQ(r.errors, errors);
  EXPECT_EQ(readFile(at("out/" + items.reports[kCalls])), "earlier\r\n");
  EXPECT_EQ(readFile(at("out/" + items.reports[kDLk])), "earlier\r\n");
  EXPECT_EQ(listing("out"), (std::set<std::string>{items.reports[kCalls],
                                                   items.reports[kDLk]}));
}

// A report that is a device is written in place, and a failed close of it
// is told like any failed write: what was written stays.
TEST_F(FaultTest, AFailedCloseOfADeviceReportIsTold) {
  if (programCommand().size() != 1 || !haveStrace()) {
    GTEST_SKIP() << "needs strace and a program that runs directly";
  }
  const cfgitems items;
  putStandard(items);
  fs::create_symlink("/dev/null", at("out/" + items.reports[kULs]));
  // Every close of the device fails; nothing else is closed that way.
  const runresult r = run({.prefix = underStrace(
                               {"-P", "/dev/null", "-e", "trace=close", "-e",
                                "inject=close:error=EIO"})});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  EXPECT_EQ(r.errors, "tavro: out/" + items.reports[kULs] +
                          ": cannot write: " + std::strerror(EIO) +
                          reportFrom(kULs) + "; what was written stays\n");
  expectOtherReports(kULs);
  EXPECT_TRUE(fs::is_symlink(at("out/" + items.reports[kULs])));
}

// A read of the user database that fails is told once, by its reason, and
// the reports are made from the records that could be read: here the first
// read fails, which costs the first record, and the next one reads the rest.
TEST_F(FaultTest, AReadErrorInTheUserDatabaseIsToldOnce) {
  if (programCommand().size() != 1 || !haveStrace()) {
    GTEST_SKIP() << "needs strace and a program that runs directly";
  }
  const cfgitems items;
  putStandard(items);
  const runresult r = run({.prefix = underStrace(
                               {"-P", at("users.dat"), "-e", "trace=read",
                                "-e", "inject=read:error=EIO:when=1"})});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  EXPECT_EQ(r.errors, "tavro: users.dat: read error: " +
                          std::string(std::strerror(EIO)) + userFileFrom() +
                          "; the reports are made from what could be read\n");
  // Ann's record reads as zeros: Bob and Cy share all of the rest.
  for (int s = 0; s < kStats; ++s) {
    EXPECT_EQ(readFile(at("out/" + items.reports[s])),
              "stat " + std::to_string(s) + "\r\n" +
                  row("Bob the Builder", 30, 75) + "\r\n" + row("Cy", 10, 25) +
                  "\r\n" + row("", 0, 0) + "\r\n" + blankRow() + "\r\n")
        << items.reports[s];
  }
}

// Run as root from the nightly job, a bulletin keeps the BBS user's owner
// and group; run as a user who may not give files away, it goes on as
// before: the report is replaced and becomes that user's.
TEST_F(FaultTest, ReplacedReportsKeepTheirOwner) {
  if (programIsWindows()) GTEST_SKIP() << "a Windows file has no POSIX owner";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to others";
  const cfgitems items;
  putStandard(items);
  const std::string calls = at("out/" + items.reports[kCalls]);
  put("out/" + items.reports[kCalls], "old");
  ASSERT_EQ(chown(calls.c_str(), 1234, 2345), 0);
  ASSERT_EQ(chmod(calls.c_str(), 0640), 0);
  runresult r = run();
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  struct stat st;
  ASSERT_EQ(stat(calls.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 2345u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(readFile(calls), smallReport(kCalls));

  // Another user's group-writable report, replaced by user 1234, whose
  // directory it is.
  ASSERT_EQ(chown(at("out").c_str(), 1234, 1234), 0);
  ASSERT_EQ(chown(calls.c_str(), 4321, 1234), 0);
  ASSERT_EQ(chmod(calls.c_str(), 0664), 0);
  for (int s = 1; s < kStats; ++s) {
    ASSERT_EQ(chown(at("out/" + items.reports[s]).c_str(), 1234, 1234), 0);
  }
  fs::permissions(dir.path, fs::perms::others_exec, fs::perm_options::add);
  put("out/" + items.reports[kCalls], "older");
  r = run({.uid = 1234, .gid = 1234});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  ASSERT_EQ(stat(calls.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 1234u);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(readFile(calls), smallReport(kCalls));
}

// Run as root, tavro does not follow a link that a user who may write the
// bulletin directory planted there: link and target stay as they were.
TEST_F(FaultTest, PlantedLinkIsNotFollowed) {
  if (programIsWindows()) {
    GTEST_SKIP() << "a Windows program sees a link only as the file it leads to";
  }
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own links of others";
  const cfgitems items;
  putStandard(items);
  put("secret", "root's own file\n");
  const std::string link = at("out/" + items.reports[kPosts]);
  fs::create_symlink(at("secret"), link);
  ASSERT_EQ(lchown(link.c_str(), 1234, 1234), 0);
  const runresult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  EXPECT_EQ(r.errors, "tavro: out/" + items.reports[kPosts] +
                          ": not written: the symbolic link out/" +
                          items.reports[kPosts] +
                          " is owned by neither root, tavro's user nor the "
                          "owner of what it leads to" +
                          reportFrom(kPosts) + "\n");
  EXPECT_EQ(readFile(at("secret")), "root's own file\n");
  EXPECT_TRUE(fs::is_symlink(link));
  expectOtherReports(kPosts);
}

// A console or log reader that has gone away does not stop the reports,
// and the run ends as it always does.
TEST_F(FaultTest, BrokenConsoleDoesNotStopTheReports) {
  const cfgitems items;
  putStandard(items);
  put("second.cfg", cfgText(items));
  const runresult r = runBinary(dir.path, {"tavro.cfg", "second.cfg"},
                                {.stdoutGone = true});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  expectOtherReports(-1);
}

// A report that is a named pipe nobody reads holds up nothing: it is
// skipped, and every later configuration is processed.
TEST_F(FaultTest, PipeWithoutAReaderDoesNotHoldUpTheRun) {
  if (programIsWindows()) GTEST_SKIP() << "a named pipe at a path is POSIX's";
  const cfgitems items;
  putStandard(items);
  put("second.cfg", cfgText(items));
  fs::remove(at("out/" + items.reports[kULs]));
  ASSERT_EQ(mkfifo(at("out/" + items.reports[kULs]).c_str(), 0644), 0);
  const runresult r = runBinary(dir.path, {"tavro.cfg", "second.cfg"},
                                {.timeoutSeconds = 30});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + "\nprocessing second.cfg\n" + kProcessing);
  const std::string line = "tavro: out/" + items.reports[kULs] +
                           ": not written: a named pipe with no reader";
  EXPECT_EQ(r.errors, line + reportFrom(kULs, "second.cfg") + "\n" + line +
                          reportFrom(kULs) + "\n");
  expectOtherReports(kULs);
  EXPECT_EQ(fs::status(at("out/" + items.reports[kULs])).type(),
            fs::file_type::fifo);
}

// A log reader sees progress: the processing line is on standard output
// before the first report is written. The first report is a named pipe
// whose reader is the test, and its template more than a pipe holds, so
// the run waits at that report until the test has looked at the output
// and at the report directory.
TEST_F(FaultTest, ProcessingLineComesBeforeTheReports) {
  if (programIsWindows()) GTEST_SKIP() << "a named pipe at a path is POSIX's";
  const cfgitems items;
  putStandard(items);
  const std::string plain(256 * 1024, 'x');
  put("tpl/" + items.templates[kCalls], smallTemplate(kCalls) + plain);
  const std::string report = at("out/" + items.reports[kCalls]);
  ASSERT_EQ(mkfifo(report.c_str(), 0644), 0);
  const int fd = ::open(report.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  std::mutex m;
  std::condition_variable cv;
  bool processing = false;
  auto seen = [&](const std::string& output) {
    if (output.find(kProcessing) == std::string::npos) return;
    std::lock_guard<std::mutex> lock(m);
    processing = true;
    cv.notify_all();
  };
  bool seenBeforeReports = false;
  std::set<std::string> outWhileHeld;
  std::string written;
  std::thread reader([&] {
    {
      std::unique_lock<std::mutex> lock(m);
      seenBeforeReports =
          cv.wait_for(lock, std::chrono::seconds(30), [&] { return processing; });
    }
    outWhileHeld = listing("out");
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Until the program opens the pipe there is no writer, and a read finds
    // the end at once: only the end after some bytes is the report's.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buf[65536];
    for (;;) {
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0) {
        written.append(buf, static_cast<size_t>(got));
      } else if (got == 0 && written.empty() &&
                 std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } else if (got == 0 || errno != EINTR) {
        break;
      }
    }
  });
  const runresult r = run({.timeoutSeconds = 90, .onOutput = seen});
  reader.join();
  ::close(fd);
  EXPECT_TRUE(seenBeforeReports)
      << "no processing line while the first report was being written";
  EXPECT_EQ(outWhileHeld, std::set<std::string>{items.reports[kCalls]});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  EXPECT_TRUE(sameBytes(written, smallReport(kCalls) + plain));
  expectOtherReports(kCalls);
}

}  // namespace

}  // namespace tavro
