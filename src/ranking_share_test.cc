// The shares of a total: whole where they are shown whole, as exact as
// integers make them over the whole 32-bit range, with their fraction kept.
#include "ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "test_util.h"

namespace tavro {

namespace {

TEST(Percent, KnownSharesComeOutWhole) {
  const struct {
    int32_t score, total;
    int64_t percent;
  } cases[] = {
      {.score = 29, .total = 100, .percent = 29},
      {.score = 57, .total = 100, .percent = 57},
      {.score = 29, .total = 50, .percent = 58},
      {.score = 100, .total = 100, .percent = 100},
      {.score = 1, .total = 3, .percent = 33},
      {.score = 2, .total = 3, .percent = 66},
      {.score = 59, .total = 1000, .percent = 5},
      {.score = -1, .total = 4, .percent = -25},
      {.score = 5, .total = -4, .percent = -125},
      {.score = 0, .total = 7, .percent = 0},
      {.score = 7, .total = 0, .percent = 0},
      {.score = INT32_MIN, .total = -1, .percent = 214748364800},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(percentOf(c.score, c.total)), c.percent)
        << c.score << " of " << c.total;
  }
  // Plain double arithmetic gets the first case wrong, which is why the
  // share is formed from the exact integer quotient.
  EXPECT_EQ(shown(29.0 / 100 * 100), 28);
}

// The share keeps its fraction: it is the real share, not only its whole
// part, and lies within a few units in the last place of the exact one.
TEST(Percent, KeepsTheFractionOfTheShare) {
  const struct {
    int32_t score, total;
    double percent;
  } cases[] = {
      {.score = 1, .total = 3, .percent = 100.0 / 3},
      {.score = -1, .total = 3, .percent = -100.0 / 3},
      {.score = 2147483646, .total = 2147483647, .percent = 99.99999995343387},
      {.score = INT32_MIN, .total = 3, .percent = -71582788266.66667},
      {.score = 1, .total = INT32_MAX, .percent = 4.656612875245797e-08},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(percentOf(c.score, c.total), c.percent,
                std::abs(c.percent) * 1e-15)
        << c.score << " of " << c.total;
  }
}

// The truncated share equals 100 * score / total done exactly in integers.
TEST(Percent, TruncatedShareIsExactOverTheWholeRange) {
  std::mt19937_64 rng(20261221);
  const int32_t edges[] = {INT32_MIN, INT32_MIN + 1, -1000000007, -100, -7,
                           -1,        1,             3,           7,
                           49,        50,            99,          100,
                           101,       1000000007,    INT32_MAX - 1, INT32_MAX};
  auto check = [](int32_t s, int32_t t) {
    if (t == 0) return;
    const int64_t exact = int64_t{100} * s / t;
    ASSERT_EQ(shown(percentOf(s, t)), exact) << s << " of " << t;
  };
  for (int32_t s : edges) {
    for (int32_t t : edges) check(s, t);
  }
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int32_t> small(-5000, 5000);
  for (int i = 0; i < 2000000; ++i) {
    const int32_t t = (i % 2) ? any(rng) : small(rng);
    // Scores at or near a whole share are where rounding goes wrong.
    const int32_t s = (i % 3 == 0) ? any(rng)
                      : (i % 3 == 1)
                          ? static_cast<int32_t>(std::clamp<int64_t>(
                                int64_t{t} * small(rng) / 100 + (i % 5) - 2,
                                INT32_MIN, INT32_MAX))
                          : small(rng);
    check(s, t);
  }
}

}  // namespace

}  // namespace tavro
