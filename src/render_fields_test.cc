// The fields of the template language at their limits: bars for shares of
// every size, with their prefixes, values too wide for their field, and
// more ranks and template than one buffer holds.
#include "render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace tavro {

namespace {

// Bars for shares: 57 % is 11 bar cells and 9 empty ones, 4 % none and
// 20, a negative share none and 20, shares above 100 % longer bars, and
// no bar beyond 999 %.
TEST(RenderBar, CellsFollowTheTruncatedShare) {
  const struct {
    double percent;
    int filled;
    int empty;
  } cases[] = {{.percent = 100, .filled = 20, .empty = 0},
               {.percent = 57.9, .filled = 11, .empty = 9},
               {.percent = 4.99, .filled = 0, .empty = 20},
               {.percent = 5, .filled = 1, .empty = 19},
               {.percent = 0, .filled = 0, .empty = 20},
               {.percent = -3, .filled = 0, .empty = 20},
               {.percent = -2e11, .filled = 0, .empty = 20},
               {.percent = 150, .filled = 30, .empty = 0},
               {.percent = 999.9, .filled = 199, .empty = 0},
               {.percent = 1000, .filled = 199, .empty = 0},
               {.percent = 2.1e11, .filled = 199, .empty = 0}};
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
      {.score = -999999999, .percent = -99, .n = "-999999999", .p = "-99"},
      {.score = -1000000000, .percent = -100, .n = "**********", .p = "***"},
      {.score = -2147483648.0, .percent = 1000, .n = "**********", .p = "***"},
      {.score = 2147483647, .percent = 999.99, .n = "2147483647", .p = "999"},
      {.score = 0, .percent = -99.9, .n = "         0", .p = "-99"},
      {.score = 0, .percent = 2e11, .n = "         0", .p = "***"},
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

}  // namespace

}  // namespace tavro
