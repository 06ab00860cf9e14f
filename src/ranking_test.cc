#include "ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "test_util.h"
#include "userdb.h"
#include "userrec.h"

namespace tavro {

namespace {

urec user(const std::string& name, int32_t calls, int32_t posts = 0,
          int32_t ULs = 0, int16_t DLs = 0, int32_t ULk = 0, int32_t DLk = 0) {
  urec u{};
  std::snprintf(u.name, sizeof u.name, "%s", name.c_str());
  u.calls = calls;
  u.posts = posts;
  u.ULs = ULs;
  u.DLs = DLs;
  u.ULk = ULk;
  u.DLk = DLk;
  return u;
}

int64_t shown(double percent) { return static_cast<int64_t>(percent); }

TEST(Percent, KnownSharesComeOutWhole) {
  const struct {
    int32_t score, total;
    int64_t percent;
  } cases[] = {
      {29, 100, 29}, {57, 100, 57}, {29, 50, 58}, {100, 100, 100},
      {1, 3, 33},    {2, 3, 66},    {59, 1000, 5}, {-1, 4, -25},
      {5, -4, -125}, {0, 7, 0},     {7, 0, 0},     {INT32_MIN, -1, 214748364800},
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
      {1, 3, 100.0 / 3},
      {-1, 3, -100.0 / 3},
      {2147483646, 2147483647, 99.99999995343387},
      {INT32_MIN, 3, -71582788266.66667},
      {1, INT32_MAX, 4.656612875245797e-08},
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
  std::mt19937 rng(7);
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

// Offering users in blocks keeps, per statistic, the users of the largest
// values of all blocks, whatever the block boundaries.
TEST(TopUsers, KeepTheLargestOfAllBlocks) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    const size_t n = rng() % 400;
    std::vector<urec> users;
    for (size_t i = 0; i < n; ++i) {
      // Narrow ranges make ties common; every field its own.
      users.push_back(user("u" + std::to_string(i),
                           static_cast<int32_t>(rng() % 40) - 5,
                           static_cast<int32_t>(rng()), static_cast<int32_t>(rng() % 7),
                           static_cast<int16_t>(rng()), INT32_MIN + static_cast<int32_t>(rng() % 3),
                           static_cast<int32_t>(rng() % 1000)));
    }
    const size_t limit = rng() % (kMaxRank + 1);
    topusers tops[kStatisticCount];
    for (auto& t : tops) t.nranks = limit;
    for (size_t at = 0; at < n;) {
      const size_t len = std::min<size_t>(1 + rng() % 64, n - at);
      offerUsers(tops, std::span<const urec>(users).subspan(at, len));
      at += len;
    }
    for (int s = 0; s < kStatisticCount; ++s) {
      const getterfn get = kStatistics[s].getter;
      std::vector<int32_t> expected;
      for (const auto& u : users) expected.push_back(get(u));
      std::sort(expected.rbegin(), expected.rend());
      expected.resize(std::min(limit, n));
      ASSERT_EQ(tops[s].size, expected.size());
      std::vector<int32_t> kept;
      for (size_t i = 0; i < tops[s].size; ++i) kept.push_back(get(tops[s].best[i]));
      std::sort(kept.rbegin(), kept.rend());
      ASSERT_EQ(kept, expected) << "statistic " << s << ", limit " << limit;
    }
  }
}

// The bytes of records holding |users|, one after another.
std::string recordsOf(const std::vector<urec>& users) {
  std::string bytes;
  for (const urec& u : users) {
    recordfields f;
    f.name = u.name;
    f.calls = u.calls;
    f.posts = u.posts;
    f.ULs = u.ULs;
    f.DLs = u.DLs;
    f.ULk = u.ULk;
    f.DLk = u.DLk;
    bytes += userRecord(f);
  }
  return bytes;
}

// Offers |users| in blocks of |block| (0: all at once), with offerUsers or
// as records with rankRecords.
void offerInBlocks(topusers (&tops)[kStatisticCount],
                   uint32_t (&totals)[kStatisticCount],
                   const std::vector<urec>& users, size_t block,
                   bool asRecords) {
  const std::string bytes = asRecords ? recordsOf(users) : std::string();
  for (size_t at = 0; at < users.size();) {
    const size_t len = block == 0 ? users.size() : std::min(block, users.size() - at);
    if (asRecords) {
      rankRecords(tops, totals, bytes.data() + at * kRecordSize + kReadStart, len);
    } else {
      const auto part = std::span<const urec>(users).subspan(at, len);
      addTotals(totals, part);
      offerUsers(tops, part);
    }
    at += len;
  }
}

// Which users a top list keeps among equal values, in each statistic, over
// blocks of any length, offered as users and as records: a user equal to
// the least of a full list never takes a place; a higher value takes the
// place of the least at the list's front, which among users offered in a
// row with equal values is the first of them.
TEST(TopUsers, EqualValuesKeepWhoTheyAlwaysKept) {
  const struct {
    const char* what;
    size_t limit;
    std::vector<int32_t> values;  // of users u1, u2, ... in offer order
    std::set<std::string> kept;
  } cases[] = {
      {"more equal users than places", 3,
       {7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, {"u1", "u2", "u3"}},
      {"one place", 1, {7, 7, 7, 7}, {"u1"}},
      {"a higher value after them", 3,
       {7, 7, 7, 7, 7, 7, 9}, {"u2", "u3", "u7"}},
      {"two higher values after them", 3,
       {7, 7, 7, 7, 7, 7, 9, 8}, {"u3", "u7", "u8"}},
      {"equal to the least of a full list", 2,
       {3, 7, 7, 1, 7, 7, 2}, {"u2", "u3"}},
      {"negative values", 2, {-4, -4, -4, -9, -3}, {"u2", "u5"}},
  };
  for (const auto& c : cases) {
    std::vector<urec> users;
    for (size_t i = 0; i < c.values.size(); ++i) {
      const int32_t v = c.values[i];
      users.push_back(user("u" + std::to_string(i + 1), v, v, v,
                           static_cast<int16_t>(v), v, v));
    }
    for (bool asRecords : {false, true}) {
      for (size_t block : {size_t{0}, size_t{1}, size_t{2}, size_t{3}}) {
        topusers tops[kStatisticCount];
        for (auto& t : tops) t.nranks = c.limit;
        uint32_t totals[kStatisticCount] = {};
        offerInBlocks(tops, totals, users, block, asRecords);
        for (int s = 0; s < kStatisticCount; ++s) {
          std::set<std::string> kept;
          for (size_t i = 0; i < tops[s].size; ++i) kept.insert(tops[s].best[i].name);
          EXPECT_EQ(kept, c.kept) << c.what << ", statistic " << s << ", blocks of "
                                  << block << (asRecords ? ", as records" : "");
        }
      }
    }
  }
}

// Records ranked straight from their bytes leave the same totals and the
// same top lists, entry for entry in the same order (the order the ranks
// of equal users come out in), as the users the reader decodes from them
// offered in the same blocks; names of every form, ties common.
TEST(TopUsers, RecordsRankAsTheirDecodedUsers) {
  std::mt19937 rng(18);
  tempdir dir;
  const std::string path = dir / "users.dat";
  for (int round = 0; round < 200; ++round) {
    const size_t n = rng() % 600;
    std::string bytes;
    for (size_t i = 0; i < n; ++i) {
      recordfields f;
      f.name = "u" + std::to_string(i) + std::string(rng() % 30, 'x');
      f.name.resize(std::min<size_t>(f.name.size(), kNameLength));
      if (rng() % 5 == 0) f.name[rng() % f.name.size()] = '\0';
      f.lengthByte = rng() % 4 == 0 ? static_cast<int>(rng() % 256) : -1;
      f.calls = static_cast<int32_t>(rng() % 6);
      f.posts = static_cast<int32_t>(rng());
      f.ULs = static_cast<int32_t>(rng() % 3) - 1;
      f.DLs = static_cast<int16_t>(rng());
      f.ULk = INT32_MIN + static_cast<int32_t>(rng() % 2);
      f.DLk = static_cast<int32_t>(rng() % 1000);
      f.filler = static_cast<char>(rng());
      bytes += userRecord(f);
    }
    writeFile(path, bytes);
    userdb db;
    ASSERT_EQ(openUserdb(db, path.c_str()), 1);
    std::vector<urec> users(n);
    ASSERT_EQ(loadUrecs(db, users, 1), static_cast<int64_t>(n));
    const size_t limit = rng() % (kMaxRank + 1);
    topusers decoded[kStatisticCount], raw[kStatisticCount];
    uint32_t decodedTotals[kStatisticCount] = {}, rawTotals[kStatisticCount] = {};
    for (int s = 0; s < kStatisticCount; ++s) decoded[s].nranks = raw[s].nranks = limit;
    for (size_t at = 0; at < n;) {
      const size_t len = std::min<size_t>(1 + rng() % 200, n - at);
      const auto part = std::span<const urec>(users).subspan(at, len);
      addTotals(decodedTotals, part);
      offerUsers(decoded, part);
      rankRecords(raw, rawTotals, bytes.data() + at * kRecordSize + kReadStart, len);
      at += len;
    }
    for (int s = 0; s < kStatisticCount; ++s) {
      ASSERT_EQ(rawTotals[s], decodedTotals[s]) << "statistic " << s;
      ASSERT_EQ(raw[s].size, decoded[s].size) << "statistic " << s;
      for (size_t i = 0; i < raw[s].size; ++i) {
        const urec& a = raw[s].best[i];
        const urec& b = decoded[s].best[i];
        ASSERT_TRUE(std::memcmp(a.name, b.name, sizeof a.name) == 0 &&
                    a.calls == b.calls && a.posts == b.posts &&
                    a.ULs == b.ULs && a.DLs == b.DLs && a.ULk == b.ULk &&
                    a.DLk == b.DLk)
            << "statistic " << s << ", entry " << i << ", limit " << limit;
      }
    }
  }
}

TEST(TopUsers, TotalsWrapAroundAt32Bits) {
  const std::vector<urec> users = {user("a", INT32_MAX, -1, 5, -1, 0, 7),
                                   user("b", 1, -1, -5, -1, 0, 8),
                                   user("c", 0, INT32_MIN, 0, 32767, 0, 9)};
  uint32_t totals[kStatisticCount] = {};
  addTotals(totals, users);
  addTotals(totals, std::span<const urec>(users).first(1));
  EXPECT_EQ(static_cast<int32_t>(totals[0]), INT32_MIN + INT32_MAX);  // wrapped
  EXPECT_EQ(static_cast<int32_t>(totals[1]), INT32_MAX - 2);
  EXPECT_EQ(static_cast<int32_t>(totals[2]), 5);
  EXPECT_EQ(static_cast<int32_t>(totals[3]), 32767 - 3);  // DLs widened
  EXPECT_EQ(static_cast<int32_t>(totals[4]), 0);
  EXPECT_EQ(static_cast<int32_t>(totals[5]), 31);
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
