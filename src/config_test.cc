#include "config.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fileio.h"
#include "test_util.h"

namespace tavro {

namespace {

// The fifteen words after the settings lines of a typical configuration.
const std::string kWords =
    "users.dat\ntpl/\nout/\n"
    "c.t p.t u.t d.t uk.t dk.t\n"
    "c.r p.r u.r d.r uk.r dk.r\n";

struct parsed {
  int ok;
  cfgfile cfg;
  cfgstatus why;
};

parsed parse(const std::string& text) {
  parsed p{};
  bytesource src = memorySource(text);
  p.ok = parseCfg(&p.cfg, src, &p.why);
  return p;
}

struct headcase {
  const char* what;
  std::string text;  // the head of a configuration; kWords follows
  int32_t topN;
  char barChar;
  const char* barPrefix;
  char emptyChar;
  const char* emptyPrefix;
};

void PrintTo(const headcase& c, std::ostream* os) {
  *os << testing::PrintToString(c.text);
}

class ConfigHead : public testing::TestWithParam<headcase> {};

TEST_P(ConfigHead, ReadsCountAndBarSettings) {
  const headcase& c = GetParam();
  const parsed p = parse(c.text + kWords);
  ASSERT_EQ(p.ok, 1);
  EXPECT_EQ(p.cfg.topN, c.topN);
  EXPECT_EQ(p.cfg.barChar, c.barChar);
  EXPECT_STREQ(p.cfg.barPrefix, c.barPrefix);
  EXPECT_EQ(p.cfg.emptyChar, c.emptyChar);
  EXPECT_STREQ(p.cfg.emptyPrefix, c.emptyPrefix);
  EXPECT_STREQ(p.cfg.userFile, "users.dat");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigHead,
    testing::Values(
        headcase{"plain", "10\n* |09\n- |08\n", 10, '*', "|09", '-', "|08"},
        headcase{"glued", "10\n*|09\n-|08\n", 10, '*', "|09", '-', "|08"},
        headcase{"one line", "10 *|09 - |08 ", 10, '*', "|09", '-', "|08"},
        headcase{"blank lines", "\n\n  10\n\n\t*  |09\n\n-|08\n\n", 10, '*',
                 "|09", '-', "|08"},
        headcase{"count glued to bar", "10#AB\n-x\n", 10, '#', "AB", '-', "x"},
        headcase{"leading zeros and sign", "+007\n*a\n-b\n", 7, '*', "a", '-',
                 "b"},
        headcase{"negative count", "-3\n*a\n-b\n", -3, '*', "a", '-', "b"},
        headcase{"zero count", "0\n*a\n-b\n", 0, '*', "a", '-', "b"},
        headcase{"count saturates high", "99999999999999999999\n*a\n-b\n",
                 INT32_MAX, '*', "a", '-', "b"},
        headcase{"count saturates low", "-2147483649\n*a\n-b\n", INT32_MIN,
                 '*', "a", '-', "b"},
        headcase{"count at bounds", "2147483647\n*a\n-b\n", INT32_MAX, '*',
                 "a", '-', "b"},
        // No number: the count is 0 and the offending character is the bar
        // character; a lone sign is consumed.
        headcase{"no number", "abc\n-b\n", 0, 'a', "bc", '-', "b"},
        headcase{"lone sign", "-x9\n-b\n", 0, 'x', "9", '-', "b"},
        headcase{"sign then blank", "+ q\n-b\n", 0, ' ', "q", '-', "b"},
        headcase{"carriage returns vanish", "1\r0\r\n*\r|09\r\n-|08\r\n", 10,
                 '*', "|09", '-', "|08"},
        headcase{"high bytes", "3\n\xDB\xB0\xB1\n\xB0x\n", 3, '\xDB',
                 "\xB0\xB1", '\xB0', "x"}),
    [](const testing::TestParamInfo<headcase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

TEST(Config, ReadsEveryWordIntoItsField) {
  const parsed p = parse("10\n*|09\n-|08\n" + kWords);
  ASSERT_EQ(p.ok, 1);
  EXPECT_STREQ(p.cfg.templateDir, "tpl/");
  EXPECT_STREQ(p.cfg.reportDir, "out/");
  const char* templates[] = {"c.t", "p.t", "u.t", "d.t", "uk.t", "dk.t"};
  const char* reports[] = {"c.r", "p.r", "u.r", "d.r", "uk.r", "dk.r"};
  for (int i = 0; i < kStatisticCount; ++i) {
    EXPECT_STREQ(p.cfg.templateFile[i], templates[i]);
    EXPECT_STREQ(p.cfg.reportFile[i], reports[i]);
    EXPECT_EQ(templatePath(p.cfg, i), std::string("tpl/") + templates[i]);
    EXPECT_EQ(reportPath(p.cfg, i), std::string("out/") + reports[i]);
  }
}

// A settings line that holds only a character takes the first word of the
// next line as its text, and every later item moves up by one.
TEST(Config, CharacterAloneShiftsTheLaterItems) {
  parsed p = parse("5\n*\n-|08\n" + kWords + "spare\n");
  ASSERT_EQ(p.ok, 1);
  EXPECT_EQ(p.cfg.barChar, '*');
  EXPECT_STREQ(p.cfg.barPrefix, "-|08");
  EXPECT_EQ(p.cfg.emptyChar, 'u');
  EXPECT_STREQ(p.cfg.emptyPrefix, "sers.dat");
  EXPECT_STREQ(p.cfg.userFile, "tpl/");
  EXPECT_STREQ(p.cfg.reportFile[5], "spare");
  // Without a spare word at the end the last item is missing.
  EXPECT_EQ(parse("5\n*\n-|08\n" + kWords).ok, 0);
}

// Where each item began: line and column counted from 1, the offset from
// the start, carriage returns counted as bytes but never as line breaks;
// and where the text after the last item begins.
TEST(Config, RecordsWhereEachItemBegan) {
  struct place {
    int item;
    int64_t line, column, offset;
  };
  const struct {
    const char* what;
    std::string text;
    std::vector<place> places;
    place after;  // item unused
  } cases[] = {
      {"usual", "10\n*|09\n-|08\n" + kWords,
       {{1, 1, 1, 0}, {2, 2, 1, 3}, {3, 2, 2, 4}, {4, 3, 1, 8}, {5, 3, 2, 9},
        {6, 4, 1, 13}, {7, 5, 1, 23}, {8, 6, 1, 28}, {9, 7, 1, 33},
        {10, 7, 5, 37}, {15, 8, 1, 59}, {20, 8, 22, 80}},
       {0, 8, 26, 84}},
      {"carriage returns and blank lines", "\r\n  10\r\n\r\n* |09\r\n-|08 " + kWords,
       {{1, 2, 3, 4}, {2, 4, 1, 10}, {3, 4, 3, 12}, {4, 5, 1, 17},
        {5, 5, 2, 18}, {6, 5, 6, 22}},
       {}},
      {"one line", "3 #|09 -x a b c d e f g h i j k l m n o",
       {{1, 1, 1, 0}, {2, 1, 3, 2}, {3, 1, 4, 3}, {4, 1, 8, 7},
        {5, 1, 9, 8}, {6, 1, 11, 10}, {20, 1, 39, 38}},
       {0, 1, 40, 39}},
      // Not a number: the count and the bar character begin at one place.
      {"no number", "#|09\n-|08\n" + kWords,
       {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 2, 1}, {4, 2, 1, 5}},
       {}},
      {"count glued to the bar", "10#|09\n-|08\n" + kWords,
       {{1, 1, 1, 0}, {2, 1, 3, 2}, {3, 1, 4, 3}, {4, 2, 1, 7}},
       {}},
  };
  for (const auto& c : cases) {
    const parsed p = parse(c.text);
    ASSERT_EQ(p.ok, 1) << c.what;
    for (const place& w : c.places) {
      const textpos& got = p.why.at[w.item - 1];
      EXPECT_EQ(got.line, w.line) << c.what << ", item " << w.item;
      EXPECT_EQ(got.column, w.column) << c.what << ", item " << w.item;
      EXPECT_EQ(got.offset, w.offset) << c.what << ", item " << w.item;
    }
    if (c.after.line == 0) continue;
    EXPECT_EQ(p.why.after.line, c.after.line) << c.what;
    EXPECT_EQ(p.why.after.column, c.after.column) << c.what;
    EXPECT_EQ(p.why.after.offset, c.after.offset) << c.what;
  }
  // Refused: the items read so far, and where the last one read ended.
  const parsed ended = parse("10\n*|09\n-|08\nusers.dat  \n\n");
  EXPECT_EQ(ended.why.item, 7);
  EXPECT_EQ(ended.why.at[5].line, 4);
  EXPECT_EQ(ended.why.after.line, 4);
  EXPECT_EQ(ended.why.after.column, 10);
  const parsed tooLong = parse("10\n*|09\n-|08\n\n  " + std::string(60, 'u'));
  EXPECT_EQ(tooLong.why.item, 6);
  EXPECT_EQ(tooLong.why.at[5].line, 5);
  EXPECT_EQ(tooLong.why.at[5].column, 3);
}

// A configuration that ends early is refused, and the item it ends before
// is the reason.
TEST(Config, RefusesInputThatEndsTooEarly) {
  const std::string whole = "10\n*|09\n-|08\n" + kWords;
  const struct {
    std::string text;
    int item;  // the first item missing
  } cases[] = {
      {"", 1},
      {"\n\n \t\r\n", 1},
      {"10", 2},
      {"10\n*", 3},
      {"10\n*|09\n", 4},
      {"10\n*|09\n-", 5},
      {"10\n*|09\n-|08\n", 6},
      {whole.substr(0, whole.find("c.t")), 9},
      {whole.substr(0, whole.find("c.r")), 15},
      // Seventeen conversions: the last report name is missing.
      {whole.substr(0, whole.rfind("dk.r")), 20},
  };
  for (const auto& c : cases) {
    const parsed p = parse(c.text);
    EXPECT_EQ(p.ok, 0) << testing::PrintToString(c.text);
    EXPECT_EQ(p.why.fault, cfgfault::kEnded) << testing::PrintToString(c.text);
    EXPECT_EQ(p.why.item, c.item) << testing::PrintToString(c.text);
  }
  // The last word may end the file, with no line break after it.
  const parsed p = parse(whole.substr(0, whole.size() - 1));
  EXPECT_EQ(p.ok, 1);
  EXPECT_EQ(p.why.fault, cfgfault::kNone);
  EXPECT_TRUE(p.why.countIsNumber);
}

// A first item that is not a number loads, and says so: the rank count is
// then 0 and the item's first character is the bar character.
TEST(Config, ARankCountThatIsNotANumberIsTold) {
  for (const char* head : {"#|09\n-|08\n", "-#|09\n-|08\n"}) {
    const parsed p = parse(head + kWords);
    ASSERT_EQ(p.ok, 1) << head;
    EXPECT_FALSE(p.why.countIsNumber) << head;
    EXPECT_EQ(p.cfg.topN, 0) << head;
    EXPECT_EQ(p.cfg.barChar, '#') << head;
  }
  EXPECT_TRUE(parse("-5\n*|09\n-|08\n" + kWords).why.countIsNumber);
}

TEST(Config, CtrlZEndsTheFile) {
  const std::string whole = "10\n*|09\n-|08\n" + kWords;
  const std::string noBreak = whole.substr(0, whole.size() - 1);
  parsed p = parse(noBreak + "\x1A" + "more words here");
  ASSERT_EQ(p.ok, 1);
  EXPECT_STREQ(p.cfg.reportFile[5], "dk.r");
  // Whatever follows a Ctrl-Z is never read, even the missing last item.
  EXPECT_EQ(parse(whole.substr(0, whole.rfind("dk.r")) + "\x1A" + "dk.r").ok,
            0);
  p = parse("1\x1A" "0\n*|09\n-|08\n" + kWords);
  EXPECT_EQ(p.ok, 0);
}

TEST(Config, IgnoresWhatFollowsTheLastItem) {
  const parsed p = parse("10\n*|09\n-|08\n" + kWords + "extra words\n\x01\x02");
  EXPECT_EQ(p.ok, 1);
}

// A word of exactly its field's limit loads; one more character refuses
// the configuration.
TEST(Config, WordLimits) {
  using setter = void (*)(cfgitems&, const std::string&);
  const struct {
    const char* field;
    size_t limit;
    int item;
    setter set;
  } cases[] = {
      {"barPrefix", 15, 3, [](cfgitems& c, const std::string& w) { c.barLine = "*" + w; }},
      {"emptyPrefix", 15, 5, [](cfgitems& c, const std::string& w) { c.emptyLine = "-" + w; }},
      {"userFile", 50, 6, [](cfgitems& c, const std::string& w) { c.userFile = w; }},
      {"templateDir", 40, 7, [](cfgitems& c, const std::string& w) { c.templateDir = w; }},
      {"reportDir", 40, 8, [](cfgitems& c, const std::string& w) { c.reportDir = w; }},
      {"templateFile", 31, 9, [](cfgitems& c, const std::string& w) { c.templates[0] = w; }},
      {"reportFile", 31, 20, [](cfgitems& c, const std::string& w) { c.reports[5] = w; }},
  };
  for (const auto& c : cases) {
    for (size_t len : {c.limit, c.limit + 1, size_t{kCountedWordLength},
                       kCountedWordLength + 1, size_t{100000}}) {
      cfgitems items;
      c.set(items, std::string(len, 'w'));
      const parsed p = parse(cfgText(items));
      EXPECT_EQ(p.ok, len == c.limit ? 1 : 0) << c.field << " of " << len;
      if (len == c.limit) continue;
      EXPECT_EQ(p.why.fault, cfgfault::kTooLong) << c.field << " of " << len;
      EXPECT_EQ(p.why.item, c.item) << c.field << " of " << len;
      EXPECT_EQ(p.why.limit, c.limit) << c.field << " of " << len;
      // Longer words are counted only so far.
      EXPECT_EQ(p.why.length, std::min(len, kCountedWordLength + 1))
          << c.field << " of " << len;
    }
  }
}

TEST(Config, LoadsFromFileAndKeepsFirst31CharactersOfItsPath) {
  tempdir dir;
  const std::string text = "10\r\n*|09\r\n-|08\r\n" + kWords;
  const std::string shortPath = dir / "a.cfg";
  writeFile(shortPath, text);
  cfgfile cfg{};
  ASSERT_EQ(load_cfg(&cfg, shortPath.c_str()), 1);
  EXPECT_EQ(std::string(cfg.name), shortPath.substr(0, 31));
  EXPECT_EQ(cfg.topN, 10);

  const std::string longPath = dir / std::string(40, 'c');
  writeFile(longPath, text);
  ASSERT_EQ(load_cfg(&cfg, longPath.c_str()), 1);
  EXPECT_EQ(std::string(cfg.name), longPath.substr(0, 31));
}

TEST(Config, RefusesMissingFilesAndDirectories) {
  tempdir dir;
  cfgfile cfg{};
  cfgstatus why;
  EXPECT_EQ(load_cfg(&cfg, (dir / "missing.cfg").c_str(), &why), 0);
  EXPECT_EQ(why.fault, cfgfault::kOpen);
  EXPECT_EQ(why.err, ENOENT);
  EXPECT_EQ(load_cfg(&cfg, dir.path.string().c_str(), &why), 0);
  EXPECT_EQ(why.fault, cfgfault::kRead);
  EXPECT_EQ(why.err, EISDIR);
}

// A read error refuses the configuration wherever it happens: also after
// its last word, where the word may have been cut short.
TEST(Config, ReadErrorAfterTheLastWordRefuses) {
  // A file whose first read gives a whole configuration and whose next
  // read fails.
  struct script {
    std::string text;
    int reads = 0;
  };
  cookie_io_functions_t io{};
  io.read = [](void* c, char* buf, size_t size) -> ssize_t {
    auto* s = static_cast<script*>(c);
    if (s->reads++ > 0) {
      errno = EIO;
      return -1;
    }
    const size_t n = std::min(size, s->text.size());
    std::memcpy(buf, s->text.data(), n);
    return static_cast<ssize_t>(n);
  };
  script sc{"10\n*|09\n-|08\n" + kWords.substr(0, kWords.size() - 1)};
  fileptr fp(fopencookie(&sc, "rb", io));
  ASSERT_TRUE(fp);
  cfgfile cfg{};
  bytesource src = fileSource(fp.get(), 4096);
  cfgstatus why;
  EXPECT_EQ(readCfg(&cfg, src, &why), 0);
  EXPECT_EQ(why.fault, cfgfault::kRead);
  EXPECT_EQ(why.err, EIO);
  // The same bytes without the failure load.
  script whole{sc.text};
  io.read = [](void* c, char* buf, size_t size) -> ssize_t {
    auto* s = static_cast<script*>(c);
    const size_t n = s->reads++ > 0 ? 0 : std::min(size, s->text.size());
    std::memcpy(buf, s->text.data(), n);
    return static_cast<ssize_t>(n);
  };
  fileptr good(fopencookie(&whole, "rb", io));
  bytesource goodSrc = fileSource(good.get(), 4096);
  EXPECT_EQ(readCfg(&cfg, goodSrc, &why), 1);
  EXPECT_STREQ(cfg.reportFile[5], "dk.r");
}

TEST(Config, RefusesAHugeSingleWordWithoutReadingItAll) {
  tempdir dir;
  const std::string path = dir / "huge.cfg";
  const std::string text = "10\n*" + std::string(8 << 20, 'x');
  writeFile(path, text);
  cfgfile cfg{};
  EXPECT_EQ(load_cfg(&cfg, path.c_str()), 0);
  // The same bytes from a file that counts what it hands out, read as
  // load_cfg reads: the word is refused a buffer or so past the length
  // that is counted.
  struct counted {
    std::string text;
    size_t given = 0;
  };
  cookie_io_functions_t io{};
  io.read = [](void* c, char* buf, size_t size) -> ssize_t {
    auto* f = static_cast<counted*>(c);
    const size_t n = std::min(size, f->text.size() - f->given);
    std::memcpy(buf, f->text.data() + f->given, n);
    f->given += n;
    return static_cast<ssize_t>(n);
  };
  counted file{text};
  fileptr fp(fopencookie(&file, "rb", io));
  ASSERT_TRUE(fp);
  bytesource src = fileSource(fp.get(), 4096);
  cfgstatus why;
  EXPECT_EQ(readCfg(&cfg, src, &why), 0);
  EXPECT_EQ(why.fault, cfgfault::kTooLong);
  EXPECT_LT(file.given, size_t{64 * 1024});
}

}  // namespace

}  // namespace tavro
