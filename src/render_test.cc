#include "render.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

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
  ByteSource src = memorySource(tpl);
  ByteSink sink = memorySink(out);
  EXPECT_TRUE(renderTemplate(src, sink, scores, bar));
  EXPECT_TRUE(flushSink(sink));
  return out;
}

std::string blanks(size_t n) { return std::string(n, ' '); }

struct renderCase {
  std::string tpl;
  std::string out;
};

void PrintTo(const renderCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.tpl);
}

class Render : public testing::TestWithParam<renderCase> {};

TEST_P(Render, ReplacesCodesAndCopiesEverythingElse) {
  EXPECT_EQ(render(GetParam().tpl), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Render,
    testing::Values(
        // Fields of ranks in range.
        renderCase{"|U01", "Sysop Sam" + blanks(21)},
        renderCase{"|U02", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"},
        renderCase{"|N01", "   1234567"},
        renderCase{"|N02", blanks(9) + "7"},
        renderCase{"|N03", blanks(8) + "-5"},
        renderCase{"|P01", "100"}, renderCase{"|P02", " 57"},
        renderCase{"|P03", "  5"},
        renderCase{"|G01", "<" + std::string(20, '#') + ">"},
        renderCase{"|G02", "<" + std::string(11, '#') + ">" +
                               std::string(9, '.')},
        renderCase{"|G03", "<#>" + std::string(19, '.')},
        // Ranks out of range, 00 included, are blanks of the field's width.
        renderCase{"|U04", blanks(30)}, renderCase{"|N10", blanks(10)},
        renderCase{"|P05", blanks(3)}, renderCase{"|G99", blanks(20)},
        renderCase{"|U00|N00|P00|G00", blanks(63)},
        // Not codes: copied unchanged.
        renderCase{"|u01 |X01 |U0A |07", "|u01 |X01 |U0A |07"},
        renderCase{"||U01", "||U01"}, renderCase{"|PA|U01", "|PA|U01"},
        renderCase{"|U|N01", "|U|N01"},
        renderCase{"|U\xB9\xB2", "|U\xB9\xB2"},
        // A template may end in the middle of a code.
        renderCase{"x|", "x|"}, renderCase{"x|U", "x|U"},
        renderCase{"x|U0", "x|U0"},
        // Everything else is copied byte for byte.
        renderCase{"", ""},
        renderCase{"a\r\nb\n\x1A\x1B[1;33m|09|15\r\n",
                   "a\r\nb\n\x1A\x1B[1;33m|09|15\r\n"},
        renderCase{std::string("\0|N01\0", 6),
                   std::string("\0", 1) + "   1234567" + std::string("\0", 1)},
        renderCase{"[|U03][|N03]", "[Zed" + blanks(27) + "][" + blanks(8) +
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
struct reportFiles {
  TempDir dir;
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
  reportFiles f;
  writeFile(f.tpl, "Top: |U01|P01\r\n");
  writeFile(f.report, std::string(5000, 'o'));  // an older, longer report
  EXPECT_EQ(f.update(f.tpl, f.report), 1);
  EXPECT_EQ(readFile(f.report), "Top: Sysop Sam" + blanks(21) + "100\r\n");
  EXPECT_EQ(f.entries(), (std::vector<std::string>{"r.txt", "t.tpl"}));
}

TEST(UpdateReport, LeavesTheReportWhenTheTemplateIsUnusable) {
  reportFiles f;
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
  reportFiles f;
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

TEST(UpdateReport, KeepsPermissionBitsOfTheReplacedReport) {
  reportFiles f;
  writeFile(f.tpl, "|N01");
  writeFile(f.report, "old");
  const auto mode = fs::perms::owner_read | fs::perms::owner_write |
                    fs::perms::group_read | fs::perms::others_exec;
  fs::permissions(f.report, mode);
  ASSERT_EQ(f.update(f.tpl, f.report), 1);
  EXPECT_EQ(readFile(f.report), "   1234567");
  EXPECT_EQ(fs::status(f.report).permissions(), mode);
}

TEST(UpdateReport, ASymlinkStaysALinkAndItsTargetIsReplaced) {
  reportFiles f;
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
  reportFiles f;
  writeFile(f.tpl, "|N01");
  EXPECT_EQ(f.update(f.tpl, f.dir / "no/such/dir/r.txt"), 0);
  fs::create_directory(f.dir / "adir");
  EXPECT_EQ(f.update(f.tpl, f.dir / "adir"), 0);
  EXPECT_TRUE(fs::is_directory(f.dir / "adir"));
  EXPECT_EQ(f.entries(), (std::vector<std::string>{"adir", "t.tpl"}));
}

// A report that is a pipe (or a device such as /dev/null) is written in
// place; it is never replaced by a regular file.
TEST(UpdateReport, WritesIntoAPipeInPlace) {
  reportFiles f;
  writeFile(f.tpl, "pipe |N01");
  const std::string fifo = f.dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = readFile(fifo); });
  EXPECT_EQ(f.update(f.tpl, fifo), 1);
  reader.join();
  EXPECT_EQ(received, "pipe    1234567");
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
  EXPECT_EQ(f.entries(), (std::vector<std::string>{"fifo", "t.tpl"}));
}

TEST(SameFile, ComparesIdentityNotSpelling) {
  TempDir dir;
  writeFile(dir / "a", "x");
  writeFile(dir / "b", "x");
  fs::create_directory(dir / "d");
  EXPECT_TRUE(sameFile((dir / "a").c_str(), (dir / "d/../a").c_str()));
  EXPECT_FALSE(sameFile((dir / "a").c_str(), (dir / "b").c_str()));
  EXPECT_FALSE(sameFile((dir / "a").c_str(), (dir / "missing").c_str()));
  EXPECT_FALSE(sameFile((dir / "missing").c_str(), (dir / "missing").c_str()));
}

}  // namespace
