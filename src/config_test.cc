// The configuration reader on bytes in memory: every word into its field,
// where each item began, a configuration that ends early or holds a word
// too long refused, and the end of the file at a Ctrl-Z. The head of a
// configuration is config_head_test.cc; configurations read from files,
// config_file_test.cc.
#include "config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "test_util.h"

namespace tavro {

namespace {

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
      {.what = "usual",
       .text = "10\n*|09\n-|08\n" + kWords,
       .places = {{1, 1, 1, 0},
                  {2, 2, 1, 3},
                  {3, 2, 2, 4},
                  {4, 3, 1, 8},
                  {5, 3, 2, 9},
                  {6, 4, 1, 13},
                  {7, 5, 1, 23},
                  {8, 6, 1, 28},
                  {9, 7, 1, 33},
                  {10, 7, 5, 37},
                  {15, 8, 1, 59},
                  {20, 8, 22, 80}},
       .after = {0, 8, 26, 84}},
      {.what = "carriage returns and blank lines",
       .text = "\r\n  10\r\n\r\n* |09\r\n-|08 " + kWords,
       .places = {{1, 2, 3, 4},
                  {2, 4, 1, 10},
                  {3, 4, 3, 12},
                  {4, 5, 1, 17},
                  {5, 5, 2, 18},
                  {6, 5, 6, 22}},
       .after = {}},
      {.what = "one line",
       .text = "3 #|09 -x a b c d e f g h i j k l m n o",
       .places = {{1, 1, 1, 0},
                  {2, 1, 3, 2},
                  {3, 1, 4, 3},
                  {4, 1, 8, 7},
                  {5, 1, 9, 8},
                  {6, 1, 11, 10},
                  {20, 1, 39, 38}},
       .after = {0, 1, 40, 39}},
      // Not a number: the count and the bar character begin at one place.
      {.what = "no number",
       .text = "#|09\n-|08\n" + kWords,
       .places = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 2, 1}, {4, 2, 1, 5}},
       .after = {}},
      {.what = "count glued to the bar",
       .text = "10#|09\n-|08\n" + kWords,
       .places = {{1, 1, 1, 0}, {2, 1, 3, 2}, {3, 1, 4, 3}, {4, 2, 1, 7}},
       .after = {}},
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
      {.text = "", .item = 1},
      {.text = "\n\n \t\r\n", .item = 1},
      {.text = "10", .item = 2},
      {.text = "10\n*", .item = 3},
      {.text = "10\n*|09\n", .item = 4},
      {.text = "10\n*|09\n-", .item = 5},
      {.text = "10\n*|09\n-|08\n", .item = 6},
      {.text = whole.substr(0, whole.find("c.t")), .item = 9},
      {.text = whole.substr(0, whole.find("c.r")), .item = 15},
      // Seventeen conversions: the last report name is missing.
      {.text = whole.substr(0, whole.rfind("dk.r")), .item = 20},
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
      {.field = "barPrefix",
       .limit = 15,
       .item = 3,
       .set = [](cfgitems& c, const std::string& w) { c.barLine = "*" + w; }},
      {.field = "emptyPrefix",
       .limit = 15,
       .item = 5,
       .set = [](cfgitems& c, const std::string& w) { c.emptyLine = "-" + w; }},
      {.field = "userFile",
       .limit = 50,
       .item = 6,
       .set = [](cfgitems& c, const std::string& w) { c.userFile = w; }},
      {.field = "templateDir",
       .limit = 40,
       .item = 7,
       .set = [](cfgitems& c, const std::string& w) { c.templateDir = w; }},
      {.field = "reportDir",
       .limit = 40,
       .item = 8,
       .set = [](cfgitems& c, const std::string& w) { c.reportDir = w; }},
      {.field = "templateFile",
       .limit = 31,
       .item = 9,
       .set = [](cfgitems& c, const std::string& w) { c.templates[0] = w; }},
      {.field = "reportFile",
       .limit = 31,
       .item = 20,
       .set = [](cfgitems& c, const std::string& w) { c.reports[5] = w; }},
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

}  // namespace

}  // namespace tavro
