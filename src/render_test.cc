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
      rendercase{"|U01", "Sysop Sam" + blanks(21)},
      rendercase{"|U02", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"},
      rendercase{"|N01", "   1234567"},
      rendercase{"|N02", blanks(9) + "7"},
      rendercase{"|N03", blanks(8) + "-5"},
      rendercase{"|P01", "100"},
      rendercase{"|P02", " 57"},
      rendercase{"|P03", "  5"},
      rendercase{"|G01", "<" + std::string(20, '#') + ">"},
      rendercase{"|G02",
                 "<" + std::string(11, '#') + ">" + std::string(9, '.')},
      rendercase{"|G03", "<#>" + std::string(19, '.')},
  };
}

// Ranks out of range, 00 included, are blanks of the field's width.
std::vector<rendercase> ranksOutOfRange() {
  return {
      rendercase{"|U04", blanks(30)},
      rendercase{"|N10", blanks(10)},
      rendercase{"|P05", blanks(3)},
      rendercase{"|G99", blanks(20)},
      rendercase{"|U00|N00|P00|G00", blanks(63)},
  };
}

// Not codes: copied unchanged.
std::vector<rendercase> notCodes() {
  return {
      rendercase{"|u01 |X01 |U0A |07", "|u01 |X01 |U0A |07"},
      rendercase{"||U01", "||U01"},
      rendercase{"|PA|U01", "|PA|U01"},
      rendercase{"|U|N01", "|U|N01"},
      rendercase{"|U\xB9\xB2", "|U\xB9\xB2"},
  };
}

// A template may end in the middle of a code.
std::vector<rendercase> codesCutShort() {
  return {
      rendercase{"x|", "x|"},
      rendercase{"x|U", "x|U"},
      rendercase{"x|U0", "x|U0"},
  };
}

// Everything else is copied byte for byte.
std::vector<rendercase> copiedBytes() {
  return {
      rendercase{"", ""},
      rendercase{"a\r\nb\n\x1A\x1B[1;33m|09|15\r\n",
                 "a\r\nb\n\x1A\x1B[1;33m|09|15\r\n"},
      rendercase{std::string("\0|N01\0", 6),
                 std::string("\0", 1) + "   1234567" + std::string("\0", 1)},
      rendercase{"[|U03][|N03]",
                 "[Zed" + blanks(27) + "][" + blanks(8) + "-5]"},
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
