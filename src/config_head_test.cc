// The head of a configuration: the rank count and the bar settings in
// every layout the format allows, a settings line that holds only its
// character, and a rank count that is not a number.
#include "config.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>

#include "test_util.h"

namespace tavro {

namespace {

// One row of the table below: the head to parse and the five values it must give. The text has to
// end in a blank or a line break, because kWords is appended directly and its first word would
// otherwise run on into the empty prefix.
struct headcase {
  // Becomes the test's name once other characters than letters and digits are turned into
  // underscores, so two rows must still differ after that change.
  const char* what;
  std::string text;  // the head of a configuration; kWords follows
  // The expected count after clamping to the 32-bit range, so it may differ from the digits in the
  // text.
  int32_t topN;
  char barChar;
  const char* barPrefix;
  char emptyChar;
  const char* emptyPrefix;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// headcase. PrintToString escapes line breaks and other control characters, which keeps a failing
// head readable on one line.
void PrintTo(const headcase& c, std::ostream* os) {
  *os << testing::PrintToString(c.text);
}

// Holds no state of its own; it only ties the parameter type to the tests, which fetch their row
// with GetParam.
class ConfigHead : public testing::TestWithParam<headcase> {};

// Completes each head with kWords, since a head alone would be refused as ending early, and then
// compares the five head items one by one.
TEST_P(ConfigHead, ReadsCountAndBarSettings) {
  const headcase& c = GetParam();
  const parsed p = parse(c.text + kWords);
  // Fatal, unlike the checks after it: the fields of a refused configuration are not worth
  // comparing.
  ASSERT_EQ(p.ok, 1);
  EXPECT_EQ(p.cfg.topN, c.topN);
  EXPECT_EQ(p.cfg.barChar, c.barChar);
  EXPECT_STREQ(p.cfg.barPrefix, c.barPrefix);
  EXPECT_EQ(p.cfg.emptyChar, c.emptyChar);
  EXPECT_STREQ(p.cfg.emptyPrefix, c.emptyPrefix);
  // The first word after the head must land in the user file. This shows that the head used up
  // exactly its five items, neither leaving a character behind nor taking one from kWords.
  EXPECT_STREQ(p.cfg.userFile, "users.dat");
}

// The rows cover layout, numbers and odd bytes. In "10#AB" the digits stop at '#', which becomes
// the bar character and leaves "AB" as the prefix. Blanks are skipped between a number and the bar
// character, but after a lone sign they are not: "+ q" gives ' ' as the bar character and "q" as
// its prefix. The count clamps instead of wrapping: -2147483649 is one below INT32_MIN and yields
// INT32_MIN, while the twenty nines would not fit in 64 bits either.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigHead,
    testing::Values(headcase{.what = "plain",
                             .text = "10\n* |09\n- |08\n",
                             .topN = 10,
                             .barChar = '*',
                             .barPrefix = "|09",
                             .emptyChar = '-',
                             .emptyPrefix = "|08"},
                    headcase{.what = "glued",
                             .text = "10\n*|09\n-|08\n",
                             .topN = 10,
                             .barChar = '*',
                             .barPrefix = "|09",
                             .emptyChar = '-',
                             .emptyPrefix = "|08"},
                    headcase{.what = "one line",
                             .text = "10 *|09 - |08 ",
                             .topN = 10,
                             .barChar = '*',
                             .barPrefix = "|09",
                             .emptyChar = '-',
                             .emptyPrefix = "|08"},
                    headcase{.what = "blank lines",
                             .text = "\n\n  10\n\n\t*  |09\n\n-|08\n\n",
                             .topN = 10,
                             .barChar = '*',
                             .barPrefix = "|09",
                             .emptyChar = '-',
                             .emptyPrefix = "|08"},
                    headcase{.what = "count glued to bar",
                             .text = "10#AB\n-x\n",
                             .topN = 10,
                             .barChar = '#',
                             .barPrefix = "AB",
                             .emptyChar = '-',
                             .emptyPrefix = "x"},
                    headcase{.what = "leading zeros and sign",
                             .text = "+007\n*a\n-b\n",
                             .topN = 7,
                             .barChar = '*',
                             .barPrefix = "a",
                             .emptyChar = '-',
                             .emptyPrefix = "b"},
                    headcase{.what = "negative count",
                             .text = "-3\n*a\n-b\n",
                             .topN = -3,
                             .barChar = '*',
                             .barPrefix = "a",
                             .emptyChar = '-',
                             .emptyPrefix = "b"},
                    headcase{.what = "zero count",
                             .text = "0\n*a\n-b\n",
                             .topN = 0,
                             .barChar = '*',
                             .barPrefix = "a",
                             .emptyChar = '-',
                             .emptyPrefix = "b"},
                    headcase{.what = "count saturates high",
                             .text = "99999999999999999999\n*a\n-b\n",
                             .topN = INT32_MAX,
                             .barChar = '*',
                             .barPrefix = "a",
                             .emptyChar = '-',
                             .emptyPrefix = "b"},
                    headcase{.what = "count saturates low",
                             .text = "-2147483649\n*a\n-b\n",
                             .topN = INT32_MIN,
                             .barChar = '*',
                             .barPrefix = "a",
                             .emptyChar = '-',
                             .emptyPrefix = "b"},
                    headcase{.what = "count at bounds",
                             .text = "2147483647\n*a\n-b\n",
                             .topN = INT32_MAX,
                             .barChar = '*',
                             .barPrefix = "a",
                             .emptyChar = '-',
                             .emptyPrefix = "b"},
                    // No number: the count is 0 and the offending character is
                    // the bar character; a lone sign is consumed.
                    headcase{.what = "no number",
                             .text = "abc\n-b\n",
                             .topN = 0,
                             .barChar = 'a',
                             .barPrefix = "bc",
                             .emptyChar = '-',
                             .emptyPrefix = "b"},
                    headcase{.what = "lone sign",
                             .text = "-x9\n-b\n",
                             .topN = 0,
                             .barChar = 'x',
                             .barPrefix = "9",
                             .emptyChar = '-',
                             .emptyPrefix = "b"},
                    headcase{.what = "sign then blank",
                             .text = "+ q\n-b\n",
                             .topN = 0,
                             .barChar = ' ',
                             .barPrefix = "q",
                             .emptyChar = '-',
                             .emptyPrefix = "b"},
                    headcase{.what = "carriage returns vanish",
                             .text = "1\r0\r\n*\r|09\r\n-|08\r\n",
                             .topN = 10,
                             .barChar = '*',
                             .barPrefix = "|09",
                             .emptyChar = '-',
                             .emptyPrefix = "|08"},
                    headcase{.what = "high bytes",
                             .text = "3\n\xDB\xB0\xB1\n\xB0x\n",
                             .topN = 3,
                             .barChar = '\xDB',
                             .barPrefix = "\xB0\xB1",
                             .emptyChar = '\xB0',
                             .emptyPrefix = "x"}),
    [](const testing::TestParamInfo<headcase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, so "one line"
      // becomes "one_line".
      std::string name;
      for (const char* p = info.param.what; *p; ++p) {
        // The cast matters where char is signed: std::isalnum is undefined for negative values
        // other than EOF.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

// A settings line that holds only a character takes the first word of the
// next line as its text, and every later item moves up by one.
TEST(Config, CharacterAloneShiftsTheLaterItems) {
  // The bar prefix skips the line break and takes "-|08". The empty character is then the single
  // byte 'u' of "users.dat", and the rest of that word, "sers.dat", becomes the empty prefix. That
  // uses up one word of kWords, so "spare" is needed to fill the last item.
  parsed p = parse("5\n*\n-|08\n" + kWords + "spare\n");
  ASSERT_EQ(p.ok, 1);
  EXPECT_EQ(p.cfg.barChar, '*');
  EXPECT_STREQ(p.cfg.barPrefix, "-|08");
  EXPECT_EQ(p.cfg.emptyChar, 'u');
  EXPECT_STREQ(p.cfg.emptyPrefix, "sers.dat");
  EXPECT_STREQ(p.cfg.userFile, "tpl/");
  // Index 5 is the last report name, item 20 of the configuration, so the shift is seen to reach
  // the very end.
  EXPECT_STREQ(p.cfg.reportFile[5], "spare");
  // Without a spare word at the end the last item is missing.
  EXPECT_EQ(parse("5\n*\n-|08\n" + kWords).ok, 0);
}

// A first item that is not a number loads, and says so: the rank count is
// then 0 and the item's first character is the bar character.
TEST(Config, ARankCountThatIsNotANumberIsTold) {
  // The second head begins with a sign that no digit follows. The sign is consumed, so both heads
  // give '#' as the bar character.
  for (const char* head : {"#|09\n-|08\n", "-#|09\n-|08\n"}) {
    const parsed p = parse(head + kWords);
    ASSERT_EQ(p.ok, 1) << head;
    // A count of 0 is also what a genuine "0" gives, so this flag is what tells the two apart; the
    // load itself succeeds either way.
    EXPECT_FALSE(p.why.countIsNumber) << head;
    EXPECT_EQ(p.cfg.topN, 0) << head;
    EXPECT_EQ(p.cfg.barChar, '#') << head;
  }
  // A minus sign with digits after it is a number, so a negative count must not clear the flag.
  EXPECT_TRUE(parse("-5\n*|09\n-|08\n" + kWords).why.countIsNumber);
}

}  // namespace

}  // namespace tavro
