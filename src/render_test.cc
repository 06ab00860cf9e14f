// The template language: each code replaced by its rank's field, and
// everything else copied byte for byte. Bars and fields at their limits
// are render_fields_test.cc; updateReport, which writes a rendering as a
// report, render_update_test.cc and render_update_keeps_test.cc.
#include "render.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "test_util.h"

namespace tavro {

namespace {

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

// Fields of ranks in range.
std::vector<rendercase> fieldsInRange() {
  return {
      rendercase{.tpl = "|U01", .out = "Sysop Sam" + blanks(21)},
      rendercase{.tpl = "|U02", .out = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"},
      rendercase{.tpl = "|N01", .out = "   1234567"},
      rendercase{.tpl = "|N02", .out = blanks(9) + "7"},
      rendercase{.tpl = "|N03", .out = blanks(8) + "-5"},
      rendercase{.tpl = "|P01", .out = "100"},
      rendercase{.tpl = "|P02", .out = " 57"},
      rendercase{.tpl = "|P03", .out = "  5"},
      rendercase{.tpl = "|G01", .out = "<" + std::string(20, '#') + ">"},
      rendercase{.tpl = "|G02",
                 .out = "<" + std::string(11, '#') + ">" + std::string(9, '.')},
      rendercase{.tpl = "|G03", .out = "<#>" + std::string(19, '.')},
  };
}

// Ranks out of range, 00 included, are blanks of the field's width.
std::vector<rendercase> ranksOutOfRange() {
  return {
      rendercase{.tpl = "|U04", .out = blanks(30)},
      rendercase{.tpl = "|N10", .out = blanks(10)},
      rendercase{.tpl = "|P05", .out = blanks(3)},
      rendercase{.tpl = "|G99", .out = blanks(20)},
      rendercase{.tpl = "|U00|N00|P00|G00", .out = blanks(63)},
  };
}

// Not codes: copied unchanged.
std::vector<rendercase> notCodes() {
  return {
      rendercase{.tpl = "|u01 |X01 |U0A |07", .out = "|u01 |X01 |U0A |07"},
      rendercase{.tpl = "||U01", .out = "||U01"},
      rendercase{.tpl = "|PA|U01", .out = "|PA|U01"},
      rendercase{.tpl = "|U|N01", .out = "|U|N01"},
      rendercase{.tpl = "|U\xB9\xB2", .out = "|U\xB9\xB2"},
  };
}

// A template may end in the middle of a code.
std::vector<rendercase> codesCutShort() {
  return {
      rendercase{.tpl = "x|", .out = "x|"},
      rendercase{.tpl = "x|U", .out = "x|U"},
      rendercase{.tpl = "x|U0", .out = "x|U0"},
  };
}

// Everything else is copied byte for byte.
std::vector<rendercase> copiedBytes() {
  return {
      rendercase{.tpl = "", .out = ""},
      rendercase{.tpl = "a\r\nb\n\x1A\x1B[1;33m|09|15\r\n",
                 .out = "a\r\nb\n\x1A\x1B[1;33m|09|15\r\n"},
      rendercase{
          .tpl = std::string("\0|N01\0", 6),
          .out = std::string("\0", 1) + "   1234567" + std::string("\0", 1)},
      rendercase{.tpl = "[|U03][|N03]",
                 .out = "[Zed" + blanks(27) + "][" + blanks(8) + "-5]"},
  };
}

std::vector<rendercase> renderCases() {
  std::vector<rendercase> cases;
  for (auto group :
       {fieldsInRange, ranksOutOfRange, notCodes, codesCutShort, copiedBytes}) {
    const std::vector<rendercase> more = group();
    cases.insert(cases.end(), more.begin(), more.end());
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Codes, Render, testing::ValuesIn(renderCases()));

}  // namespace

}  // namespace tavro
