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

}  // namespace

}  // namespace tavro
