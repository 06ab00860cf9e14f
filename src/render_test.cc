#include "render.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "replace.h"
#include "test_util.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

userscore entry(const std::string& name, double score, double percent) {
  userscore s{};
  std::snprintf(s.name, sizeof s.name, "%s", name.c_str());
  s.score = score;
  s.percent = percent;
  return s;
}

// Three ranks: a 9-character name, a full 30-character one, and a third.
const std::vector<userscore> kScores = {
    entry("Sysop Sam", 1234567, 100.0),
    entry("ABCDEFGHIJKLMNOPQRSTUVWXYZabcd", 7, 57.3),
    entry("Zed", -5, 5.9),
};

const barstyle kBar{'#', "<", '.', ">"};

std::string render(const std::string& tpl,
                   const std::vector<userscore>& scores = kScores,
                   const barstyle& bar = kBar) {
  std::string out;
  bytesource src = memorySource(tpl);
  bytesink sink = memorySink(out);
  EXPECT_TRUE(renderTemplate(src, sink, scores, bar));
  EXPECT_TRUE(flushSink(sink));
  return out;
}

std::string blanks(size_t n) { return std::string(n, ' '); }

struct rendercase {
  std::string tpl;
  std::string out;
};

void PrintTo(const rendercase& c, std::ostream* os) {
  *os << testing::PrintToString(c.tpl);
}

class Render : public testing::TestWithParam<rendercase> {};

TEST_P(Render, ReplacesCodesAndCopiesEverythingElse) {
  EXPECT_EQ(render(GetParam().tpl), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Render,
    testing::Values(
        // Fields of ranks in range.
        rendercase{"|U01", "Sysop Sam" + blanks(21)},
        rendercase{"|U02", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"},
        rendercase{"|N01", "   1234567"},
        rendercase{"|N02", blanks(9) + "7"},
        rendercase{"|N03", blanks(8) + "-5"},
        rendercase{"|P01", "100"}, rendercase{"|P02", " 57"},
        rendercase{"|P03", "  5"},
        rendercase{"|G01", "<" + std::string(20, '#') + ">"},
        rendercase{"|G02", "<" + std::string(11, '#') + ">" +
                               std::string(9, '.')},
        rendercase{"|G03", "<#>" + std::string(19, '.')},
        // Ranks out of range, 00 included, are blanks of the field's width.
        rendercase{"|U04", blanks(30)}, rendercase{"|N10", blanks(10)},
        rendercase{"|P05", blanks(3)}, rendercase{"|G99", blanks(20)},
        rendercase{"|U00|N00|P00|G00", blanks(63)},
        // Not codes: copied unchanged.
        rendercase{"|u01 |X01 |U0A |07", "|u01 |X01 |U0A |07"},
        rendercase{"||U01", "||U01"}, rendercase{"|PA|U01", "|PA|U01"},
        rendercase{"|U|N01", "|U|N01"},
        rendercase{"|U\xB9\xB2", "|U\xB9\xB2"},
        // A template may end in the middle of a code.
        rendercase{"x|", "x|"}, rendercase{"x|U", "x|U"},
        rendercase{"x|U0", "x|U0"},
        // Everything else is copied byte for byte.
        rendercase{"", ""},
        rendercase{"a\r\nb\n\x1A\x1B[1;33m|09|15\r\n",
                   "a\r\nb\n\x1A\x1B[1;33m|09|15\r\n"},
        rendercase{std::string("\0|N01\0", 6),
                   std::string("\0", 1) + "   1234567" + std::string("\0", 1)},
        rendercase{"[|U03][|N03]", "[Zed" + blanks(27) + "][" + blanks(8) +
                                       "-5]"}));

// Bars for shares: 57 % is 11 bar cells and 9 empty ones, 4 % none and
// 20, a negative share none and 20, shares above 100 % longer bars, and
// no bar beyond 999 %.
TEST(RenderBar, CellsFollowTheTruncatedShare) {
  const struct {
    double percent;
    int filled;
    int empty;
  } cases[] = {{100, 20, 0}, {57.9, 11, 9}, {4.99, 0, 20},  {5, 1, 19},
               {0, 0, 20},   {-3, 0, 20},  {-2e11, 0, 20}, {150, 30, 0},
               {999.9, 199, 0}, {1000, 199, 0}, {2.1e11, 199, 0}};
  for (const auto& c : cases) {
    const std::vector<userscore> one = {entry("a", 1, c.percent)};
    EXPECT_EQ(render("|G01", one), "<" + std::string(c.filled, '#') + ">" +
                                       std::string(c.empty, '.'))
        << c.percent;
  }
}

TEST(RenderBar, PrefixesAreWrittenWholeEvenAroundEmptyRuns) {
  const barstyle bar{'\xDB', "|09\x1B[1m", '\xB0', "|08"};
  const std::vector<userscore> one = {entry("a", 1, 100)};
  EXPECT_EQ(render("|G01", one, bar),
            "|09\x1B[1m" + std::string(20, '\xDB') + "|08");
  const std::vector<userscore> none = {entry("a", 1, 0)};
  EXPECT_EQ(render("|G01", none, bar),
            "|09\x1B[1m|08" + std::string(20, '\xB0'));
}

// Values too wide for their field are stars of its width.
TEST(RenderFields, OverwideValuesAreStars) {
  const struct {
    double score;
    double percent;
    std::string n;
    std::string p;
  } cases[] = {
      {-999999999, -99, "-999999999", "-99"},
      {-1000000000, -100, "**********", "***"},
      {-2147483648.0, 1000, "**********", "***"},
      {2147483647, 999.99, "2147483647", "999"},
      {0, -99.9, "         0", "-99"},
      {0, 2e11, "         0", "***"},
  };
  for (const auto& c : cases) {
    const std::vector<userscore> one = {entry("a", c.score, c.percent)};
    EXPECT_EQ(render("|N01", one), c.n) << c.score;
    EXPECT_EQ(render("|P01", one), c.p) << c.percent;
  }
}

TEST(RenderFields, ManyRanksAndLargeTemplatesStream) {
  std::vector<userscore> many;
  for (int i = 1; i <= 120; ++i) many.push_back(entry("u", i, 1));
  EXPECT_EQ(render("|N99", many), "        99");
  // Far more than one buffer of input and of output.
  std::string tpl, expected;
  for (int i = 0; i < 100000; ++i) {
    tpl += "ab|N01|";
    expected += "ab         1|";
  }
  EXPECT_EQ(render(tpl, many), expected);
}

// updateReport on real files.
struct reportfiles {
  tempdir dir;
  std::string tpl = dir / "t.tpl";
  std::string report = dir / "r.txt";
  int update(const std::string& t, const std::string& r) {
    return updateReport(t.c_str(), r.c_str(), kScores, '#', "<", '.', ">");
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(UpdateReport, WritesTheRenderedTemplate) {
  reportfiles f;
  writeFile(f.tpl, "Top: |U01|P01\r\n");
  writeFile(f.report, std::string(5000, 'o'));  // an older, longer report
  EXPECT_EQ(f.update(f.tpl, f.report), 1);
  EXPECT_EQ(readFile(f.report), "Top: Sysop Sam" + blanks(21) + "100\r\n");
  EXPECT_EQ(f.entries(), (std::vector<std::string>{"r.txt", "t.tpl"}));
}

TEST(UpdateReport, LeavesTheReportWhenTheTemplateIsUnusable) {
  reportfiles f;
  writeFile(f.report, "old report");
  EXPECT_EQ(f.update(f.dir / "missing.tpl", f.report), 0);
  fs::create_directory(f.dir / "adir");
  EXPECT_EQ(f.update(f.dir / "adir", f.report), 0);
  EXPECT_EQ(readFile(f.report), "old report");
  // No report is created either.
  EXPECT_EQ(f.update(f.dir / "missing.tpl", f.dir / "new.txt"), 0);
  EXPECT_FALSE(fs::exists(f.dir / "new.txt"));
}

TEST(UpdateReport, NeverOverwritesItsOwnTemplate) {
  reportfiles f;
  writeFile(f.tpl, "|U01");
  fs::create_directory(f.dir / "sub");
  for (const std::string& same :
       {f.tpl, f.dir / "sub/../t.tpl", f.dir / "./t.tpl"}) {
    EXPECT_EQ(f.update(f.tpl, same), 0) << same;
    EXPECT_EQ(readFile(f.tpl), "|U01");
  }
  fs::create_symlink(f.tpl, f.dir / "link.txt");
  EXPECT_EQ(f.update(f.tpl, f.dir / "link.txt"), 0);
  EXPECT_EQ(readFile(f.tpl), "|U01");
}

// The permission bits come over; set-user-ID, set-group-ID and sticky bits
// never do, whoever runs tavro.
TEST(UpdateReport, KeepsPermissionBitsOfTheReplacedReport) {
  reportfiles f;
  writeFile(f.tpl, "|N01");
  const struct {
    mode_t mode;
    mode_t expected;
  } cases[] = {{0641, 0641}, {04755, 0755}, {02750, 0750}, {01644, 0644}};
  for (const auto& c : cases) {
    writeFile(f.report, "old");
    ASSERT_EQ(chmod(f.report.c_str(), c.mode), 0);
    struct stat st;
    ASSERT_EQ(stat(f.report.c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 07777, c.mode) << std::oct << c.mode;
    ASSERT_EQ(f.update(f.tpl, f.report), 1);
    EXPECT_EQ(readFile(f.report), "   1234567");
    ASSERT_EQ(stat(f.report.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << c.mode;
  }
}

TEST(UpdateReport, ASymlinkStaysALinkAndItsTargetIsReplaced) {
  reportfiles f;
  writeFile(f.tpl, "|N02");
  fs::create_directory(f.dir / "real");
  writeFile(f.dir / "real/r.txt", "old");
  // A relative link, resolved from the link's own directory.
  fs::create_symlink("real/r.txt", f.report);
  ASSERT_EQ(f.update(f.tpl, f.report), 1);
  EXPECT_TRUE(fs::is_symlink(f.report));
  EXPECT_EQ(readFile(f.dir / "real/r.txt"), blanks(9) + "7");
  // A dangling link gets its target created.
  fs::create_symlink("real/new.txt", f.dir / "dangling.txt");
  ASSERT_EQ(f.update(f.tpl, f.dir / "dangling.txt"), 1);
  EXPECT_EQ(readFile(f.dir / "real/new.txt"), blanks(9) + "7");
  // A loop of links is left alone.
  fs::create_symlink("loop2", f.dir / "loop1");
  fs::create_symlink("loop1", f.dir / "loop2");
  EXPECT_EQ(f.update(f.tpl, f.dir / "loop1"), 0);
  EXPECT_TRUE(fs::is_symlink(f.dir / "loop1"));
}

TEST(UpdateReport, SkipsReportsThatCannotBeWritten) {
  reportfiles f;
  writeFile(f.tpl, "|N01");
  EXPECT_EQ(f.update(f.tpl, f.dir / "no/such/dir/r.txt"), 0);
  fs::create_directory(f.dir / "adir");
  EXPECT_EQ(f.update(f.tpl, f.dir / "adir"), 0);
  EXPECT_TRUE(fs::is_directory(f.dir / "adir"));
  EXPECT_EQ(f.entries(), (std::vector<std::string>{"adir", "t.tpl"}));
}

// A report that is a pipe (or a device such as /dev/null) is written in
// place; it is never replaced by a regular file. Once the pipe is open a
// slow reader is waited for: the report is far larger than the pipe holds.
TEST(UpdateReport, WritesIntoAPipeInPlaceAndWaitsForASlowReader) {
  reportfiles f;
  std::string tpl, expected;
  for (int i = 0; i < 20000; ++i) {
    tpl += "pipe |N01\n";
    expected += "pipe    1234567\n";
  }
  writeFile(f.tpl, tpl);
  const std::string fifo = f.dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing too, so that the reader sees the end only once
  // this test closes it after the report.
  const int keeper = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(keeper, 0);
  const int rd = open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(rd, 0);
  std::string received;
  std::thread reader([&] {
    char buf[4096];
    for (;;) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      const ssize_t n = read(rd, buf, sizeof buf);
      if (n <= 0) break;
      received.append(buf, static_cast<size_t>(n));
    }
  });
  reportstatus st;
  EXPECT_EQ(updateReport(f.tpl.c_str(), fifo.c_str(), kScores, '#', "<", '.',
                         ">", &st),
            1);
  EXPECT_EQ(st.fault, reportfault::kNone);
  close(keeper);
  reader.join();
  close(rd);
  EXPECT_TRUE(received == expected) << received.size() << " bytes received";
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
  EXPECT_EQ(f.entries(), (std::vector<std::string>{"fifo", "t.tpl"}));
}

// Each way a report is not written has its own reason, and leaves the
// directory as it was.
TEST(UpdateReport, SaysWhyAReportIsNotWritten) {
  reportfiles f;
  writeFile(f.tpl, "|N01");
  writeFile(f.report, "old");
  fs::create_directory(f.dir / "adir");
  ASSERT_EQ(mkfifo((f.dir / "fifo").c_str(), 0600), 0);
  tempdir loops;  // kept apart: a snapshot cannot walk a loop
  fs::create_symlink("loop2", loops / "loop1");
  fs::create_symlink("loop1", loops / "loop2");
  const struct {
    std::string tpl;
    std::string report;
    reportfault fault;
    int err;
    bool existed;
  } cases[] = {
      {f.dir / "missing.tpl", f.report, reportfault::kTemplateOpen, ENOENT,
       false},
      {f.dir / "adir", f.report, reportfault::kTemplateNotRegular, 0, false},
      {f.dir / "fifo", f.report, reportfault::kTemplateNotRegular, 0, false},
      {"/proc/self/mem", f.report, reportfault::kTemplateRead, EIO, true},
      {f.tpl, f.tpl, reportfault::kInput, 0, true},
      {f.tpl, loops / "loop1", reportfault::kLinkLoop, 0, false},
      {f.tpl, f.dir / "adir", reportfault::kDirectory, 0, true},
      {f.tpl, f.dir / "fifo", reportfault::kNoReader, ENXIO, true},
      {f.tpl, f.dir / "no/such/r.txt", reportfault::kWrite, ENOENT, false},
      {f.tpl, f.dir / "t.tpl/r.txt", reportfault::kWrite, ENOTDIR, false},
  };
  const auto before = treeSnapshot(f.dir.path);
  for (const auto& c : cases) {
    reportstatus st;
    EXPECT_EQ(updateReport(c.tpl.c_str(), c.report.c_str(), kScores, '#', "<",
                           '.', ">", &st),
              0)
        << c.tpl << " into " << c.report;
    EXPECT_EQ(st.fault, c.fault) << c.tpl << " into " << c.report;
    EXPECT_EQ(st.err, c.err) << c.tpl << " into " << c.report;
    EXPECT_EQ(st.existed, c.existed) << c.tpl << " into " << c.report;
  }
  EXPECT_EQ(treeSnapshot(f.dir.path), before);
}

TEST(UpdateReport, WriteErrorsAreReasonsToo) {
  reportfiles f;
  writeFile(f.tpl, "|N01");
  reportstatus st;
  // /dev/full is a device, written in place, and every write to it fails.
  EXPECT_EQ(updateReport(f.tpl.c_str(), "/dev/full", kScores, '#', "<", '.',
                         ">", &st),
            0);
  EXPECT_EQ(st.fault, reportfault::kWrite);
  EXPECT_EQ(st.err, ENOSPC);
  EXPECT_TRUE(st.inPlace);
}

// Whatever ends the writing of a report, running out of memory at any
// allocation included, its temporary file goes and the old report stays
// whole.
TEST(UpdateReport, OutOfMemoryAtAnyPointLeavesNoTemporaryFile) {
  reportfiles f;
  writeFile(f.tpl, "Top: |U01|P01\r\n");
  const std::string fresh = "Top: Sysop Sam" + blanks(21) + "100\r\n";
  const fs::path tpl = f.tpl;
  const fs::path report = f.report;
  bool wrote = false;
  for (long k = 0; k < 1000 && !wrote; ++k) {
    writeFile(f.report, "old report");
    reportstatus st;
    failAllocationsAfter(k);
    const int r =
        updateReport(tpl, report, kScores, '#', "<", '.', ">", &st);
    stopFailingAllocations();
    wrote = r == 1;
    if (!wrote) {
      EXPECT_EQ(st.fault, reportfault::kNoMemory) << "allocation " << k;
      EXPECT_EQ(readFile(f.report), "old report") << "allocation " << k;
    } else {
      EXPECT_EQ(readFile(f.report), fresh);
    }
    EXPECT_EQ(f.entries(), (std::vector<std::string>{"r.txt", "t.tpl"}))
        << "allocation " << k;
  }
  EXPECT_TRUE(wrote);
}

// The new report is the old one's in owner, group and permission bits,
// never set-user-ID, set-group-ID or sticky; a new report gets what a plain
// create gives.
TEST(UpdateReport, KeepsOwnerGroupAndPermissionBits) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  reportfiles f;
  writeFile(f.tpl, "|N01");
  const struct {
    mode_t mode;
    uid_t owner;
    gid_t group;
    mode_t expected;
  } cases[] = {
      {0600, 1234, 1234, 0600},
      {0640, 1234, 4321, 0640},
      {0604, 0, 4321, 0604},
      {04755, 1234, 1234, 0755},
      {02770, 1234, 1234, 0770},
      {01666, 0, 0, 0666},
  };
  for (const auto& c : cases) {
    writeFile(f.report, "old");
    ASSERT_EQ(chown(f.report.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(f.report.c_str(), c.mode), 0);
    ASSERT_EQ(f.update(f.tpl, f.report), 1);
    struct stat st;
    ASSERT_EQ(stat(f.report.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << c.mode;
    EXPECT_EQ(st.st_uid, c.owner) << std::oct << c.mode;
    EXPECT_EQ(st.st_gid, c.group) << std::oct << c.mode;
    EXPECT_EQ(readFile(f.report), "   1234567");
  }
  fs::remove(f.report);
  const mode_t mask = umask(027);
  ASSERT_EQ(f.update(f.tpl, f.report), 1);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(f.report.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A link is followed only when it is the running user's, or its target's
// owner's; otherwise link and target stay as they are.
TEST(UpdateReport, FollowsOnlyTrustedLinks) {
  if (geteuid() != 0) GTEST_SKIP() << "owning links of others needs root";
  reportfiles f;
  writeFile(f.tpl, "|N01");
  const std::string target = f.dir / "target.txt";
  const std::string link = f.dir / "link.txt";
  const std::string fresh = "   1234567";
  const struct {
    const char* what;
    uid_t linkOwner;
    uid_t targetOwner;  // 99999: no target
    bool followed;
  } cases[] = {
      {"own link", 0, 1234, true},
      {"link of the target's owner", 1234, 1234, true},
      {"link of a stranger", 1234, 0, false},
      {"link of a stranger to another's file", 1234, 4321, false},
      {"own dangling link", 0, 99999, true},
      {"stranger's dangling link", 1234, 99999, false},
  };
  for (const auto& c : cases) {
    fs::remove(target);
    fs::remove(link);
    if (c.targetOwner != 99999) {
      writeFile(target, "old");
      ASSERT_EQ(chown(target.c_str(), c.targetOwner, 0), 0);
    }
    fs::create_symlink("target.txt", link);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, 0), 0);
    reportstatus st;
    const int r = updateReport(f.tpl.c_str(), link.c_str(), kScores, '#', "<",
                               '.', ">", &st);
    EXPECT_EQ(r, c.followed ? 1 : 0) << c.what;
    EXPECT_TRUE(fs::is_symlink(link)) << c.what;
    if (c.followed) {
      EXPECT_EQ(readFile(target), fresh) << c.what;
    } else {
      EXPECT_EQ(st.fault, reportfault::kLinkUntrusted) << c.what;
      EXPECT_EQ(readFile(target), c.targetOwner != 99999 ? "old" : "<missing>")
          << c.what;
    }
  }
}

// Targets whose names leave no room for the temporary suffix are written
// all the same, through a temporary name cut to fit.
TEST(UpdateReport, TemporaryNameAlwaysFits) {
  reportfiles f;
  writeFile(f.tpl, "|N01");
  for (size_t length : {230u, 236u, 237u, 250u, 255u}) {
    const std::string name(length, 'n');
    writeFile(f.dir / name, "old");
    fs::create_symlink(name, f.dir / "r.txt");
    EXPECT_EQ(f.update(f.tpl, f.report), 1) << length;
    EXPECT_EQ(readFile(f.dir / name), "   1234567") << length;
    fs::remove(f.dir / name);
    fs::remove(f.report);
    EXPECT_EQ(f.entries(), (std::vector<std::string>{"t.tpl"})) << length;
  }
}

TEST(TempNames, StemAndPattern) {
  EXPECT_EQ(tempStem("calls.ans", 255), "calls.ans");
  EXPECT_EQ(tempStem(std::string(236, 'x'), 255), std::string(236, 'x'));
  EXPECT_EQ(tempStem(std::string(255, 'x'), 255), std::string(236, 'x'));
  EXPECT_EQ(tempStem("calls.ans", 20), "c");
  EXPECT_EQ(tempStem("calls.ans", 16), "");
  // A sysop's dated copy, and today's temporary names of earlier releases,
  // are never taken for tavro's own.
  const struct {
    const char* name;
    bool matches;
  } cases[] = {
      {"calls.ans.tavro-0123abcd.tmp", true},
      {"calls.ans.tavro-ffffffff.tmp", true},
      {"calls.ans.tavro-0123ABCD.tmp", false},
      {"calls.ans.tavro-0123abc.tmp", false},
      {"calls.ans.tavro-0123abcde.tmp", false},
      {"calls.ans.tavro-0123abcg.tmp", false},
      {"calls.ans.tavro-0123abcd.tm", false},
      {"calls.ans.tavro.0123abcd.tmp", false},
      {"calls.ans.Tavro-0123abcd.tmp", false},
      {"posts.ans.tavro-0123abcd.tmp", false},
      {"xcalls.ans.tavro-0123abcd.tmp", false},
      {"calls.ans.20240101.tmp", false},
      {"calls.ans.1a2b3c4d.tmp", false},
      {"calls.ans", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isTempName(c.name, "calls.ans"), c.matches) << c.name;
  }
}

// Before a report is written, what killed runs left of its temporary files
// goes: regular files named like them and unchanged for an hour or more.
// Nothing else of such a name is touched, and a link is judged as itself,
// never by what it leads to.
TEST(UpdateReport, RemovesItsOwnOldLeftovers) {
  reportfiles f;
  writeFile(f.tpl, "|N01");
  // Sets the time of |p| itself (a link's own, not its target's) to
  // |minutes| and a second ago.
  const auto age = [](const fs::path& p, int minutes) {
    const auto when = std::chrono::system_clock::now() -
                      std::chrono::minutes(minutes) - std::chrono::seconds(1);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        when.time_since_epoch())
                        .count();
    const timespec t = {static_cast<time_t>(ns / 1000000000),
                        static_cast<long>(ns % 1000000000)};
    const timespec times[2] = {t, t};
    return utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
  };
  // What a link leads to: a regular file, unchanged for two hours.
  const std::string target = f.dir / "target";
  writeFile(target, "old file");
  ASSERT_TRUE(age(target, 120));
  enum class kind { kFile, kDirectory, kFifo, kLink };
  const struct {
    const char* name;
    int ageMinutes;
    kind what;
    bool removed;
  } cases[] = {
      {"r.txt.tavro-0123abcd.tmp", 120, kind::kFile, true},
      {"r.txt.tavro-deadbeef.tmp", 60, kind::kFile, true},
      {"r.txt.tavro-00000000.tmp", 0, kind::kFile, false},  // a concurrent run's
      {"r.txt.tavro-0000cafe.tmp", 59, kind::kFile, false},
      {"r.txt.tavro-0123ABCD.tmp", 120, kind::kFile, false},
      {"r.txt.tavro-0123abc.tmp", 120, kind::kFile, false},
      {"other.txt.tavro-0123abcd.tmp", 120, kind::kFile, false},
      {"r.txt.tavro-feedface.tmp", 120, kind::kDirectory, false},
      {"r.txt.tavro-0000f1f0.tmp", 120, kind::kFifo, false},
      {"r.txt.tavro-00001111.tmp", 120, kind::kLink, false},
      // The link is new, what it leads to is old.
      {"r.txt.tavro-00002222.tmp", 0, kind::kLink, false},
      // A sysop's copies, whatever their age.
      {"r.txt.20240101.tmp", 48 * 60, kind::kFile, false},
      {"r.txt.1a2b3c4d.tmp", 48 * 60, kind::kFile, false},
  };
  for (const auto& c : cases) {
    const fs::path p = f.dir.path / c.name;
    switch (c.what) {
      case kind::kFile:
        writeFile(p.string(), "leftover");
        break;
      case kind::kDirectory:
        fs::create_directory(p);
        break;
      case kind::kFifo:
        ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
        break;
      case kind::kLink:
        fs::create_symlink("target", p);
        break;
    }
    ASSERT_TRUE(age(p, c.ageMinutes)) << c.name;
  }
  ASSERT_EQ(f.update(f.tpl, f.report), 1);
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(fs::symlink_status(f.dir.path / c.name)), !c.removed)
        << c.name;
  }
  EXPECT_EQ(readFile(target), "old file");
}

TEST(SameFile, ComparesIdentityNotSpelling) {
  tempdir dir;
  writeFile(dir / "a", "x");
  writeFile(dir / "b", "x");
  fs::create_directory(dir / "d");
  EXPECT_TRUE(sameFile((dir / "a").c_str(), (dir / "d/../a").c_str()));
  EXPECT_FALSE(sameFile((dir / "a").c_str(), (dir / "b").c_str()));
  EXPECT_FALSE(sameFile((dir / "a").c_str(), (dir / "missing").c_str()));
  EXPECT_FALSE(sameFile((dir / "missing").c_str(), (dir / "missing").c_str()));
}

}  // namespace

}  // namespace tavro
