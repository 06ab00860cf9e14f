// The ranks that generateTopNScores orders a top list into. The shares of
// a total are ranking_share_test.cc; the top lists that users are offered
// to, ranking_topusers_test.cc and ranking_records_test.cc.
#include "ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "test_util.h"

namespace tavro {

namespace {

// Each statistic of the table ranks by its own field.
TEST(Ranking, EachStatisticRanksByItsField) {
  // User k holds the highest value of statistic k, the others hold less.
  std::vector<urec> users;
  for (int k = 0; k < kStatisticCount; ++k) {
    int32_t v[kStatisticCount] = {10, 10, 10, 10, 10, 10};
    v[k] = 1000 + k;
    v[(k + 1) % kStatisticCount] = -5;
    users.push_back(user("top" + std::to_string(k), v[0], v[1], v[2],
                         static_cast<int16_t>(v[3]), v[4], v[5]));
  }
  std::vector<userscore> scores(2);
  for (int k = 0; k < kStatisticCount; ++k) {
    const statistic& s = kStatistics[k];
    generateTopNScores(users, scores, 2000, s.getter, s.compare);
    EXPECT_STREQ(scores[0].name, ("top" + std::to_string(k)).c_str());
    EXPECT_EQ(scores[0].score, 1000 + k);
    EXPECT_EQ(scores[1].score, 10);
    EXPECT_EQ(shown(scores[0].percent), (1000 + k) * 100 / 2000);
  }
}

TEST(Ranking, TopNAreTheLargestHighestFirst) {
  mersenne rng(7);
  for (int round = 0; round < 200; ++round) {
    const int n = 1 + static_cast<int>(rng() % 300);
    std::vector<urec> users;
    std::vector<int32_t> values;
    std::map<std::string, int32_t> valueOf;
    for (int i = 0; i < n; ++i) {
      // Few distinct values, so ties are common.
      const auto v = static_cast<int32_t>(rng() % 50) - 10;
      users.push_back(user("u" + std::to_string(i), v));
      values.push_back(v);
      valueOf["u" + std::to_string(i)] = v;
    }
    std::sort(values.rbegin(), values.rend());
    const size_t top = rng() % (n + 1);
    std::vector<userscore> scores(top);
    generateTopNScores(users, scores, 1234, getCalls, cmpCalls);
    for (size_t j = 0; j < top; ++j) {
      ASSERT_EQ(scores[j].score, values[j]) << "rank " << j + 1;
      // The name belongs to a user holding that value.
      ASSERT_EQ(valueOf.at(scores[j].name), values[j]);
    }
    // No user is listed twice.
    std::vector<std::string> names;
    for (const auto& s : scores) names.emplace_back(s.name);
    std::sort(names.begin(), names.end());
    ASSERT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  }
}

TEST(Ranking, ZeroRanksKeepEveryUser) {
  std::vector<urec> users = {user("a", 1), user("b", 2), user("c", 0)};
  generateTopNScores(users, {}, 3, getCalls, cmpCalls);
  std::vector<std::string> names;
  for (const auto& u : users) names.emplace_back(u.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Ranking, WholeTableAndFullNames) {
  const std::string thirty(30, 'N');
  std::vector<urec> users = {user("low", -7), user(thirty, 300),
                             user("mid", 0)};
  std::vector<userscore> scores(3);
  generateTopNScores(users, scores, 293, getCalls, cmpCalls);
  EXPECT_EQ(std::string(scores[0].name), thirty);
  EXPECT_STREQ(scores[1].name, "mid");
  EXPECT_STREQ(scores[2].name, "low");
  EXPECT_EQ(scores[2].score, -7);
  EXPECT_EQ(shown(scores[0].percent), 102);
  EXPECT_EQ(shown(scores[2].percent), -2);
}

}  // namespace

}  // namespace tavro
