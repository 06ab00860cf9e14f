// The per-statistic top lists that users are offered to: the largest
// values of all blocks kept, equal values keeping whom they always kept, as
// users and as records, and the totals. Records ranked as their decoded
// users are ranking_records_test.cc.
#include "ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "test_util.h"
#include "userdb.h"
#include "userrec.h"

namespace tavro {

namespace {

// Offering users in blocks keeps, per statistic, the users of the largest
// values of all blocks, whatever the block boundaries.
TEST(TopUsers, KeepTheLargestOfAllBlocks) {
  mersenne rng(11);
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
      {.what = "more equal users than places",
       .limit = 3,
       .values = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
       .kept = {"u1", "u2", "u3"}},
      {.what = "one place", .limit = 1, .values = {7, 7, 7, 7}, .kept = {"u1"}},
      {.what = "a higher value after them",
       .limit = 3,
       .values = {7, 7, 7, 7, 7, 7, 9},
       .kept = {"u2", "u3", "u7"}},
      {.what = "two higher values after them",
       .limit = 3,
       .values = {7, 7, 7, 7, 7, 7, 9, 8},
       .kept = {"u3", "u7", "u8"}},
      {.what = "equal to the least of a full list",
       .limit = 2,
       .values = {3, 7, 7, 1, 7, 7, 2},
       .kept = {"u2", "u3"}},
      {.what = "negative values",
       .limit = 2,
       .values = {-4, -4, -4, -9, -3},
       .kept = {"u2", "u5"}},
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

}  // namespace

}  // namespace tavro
