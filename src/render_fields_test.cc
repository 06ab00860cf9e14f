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

}  // namespace

}  // namespace tavro
