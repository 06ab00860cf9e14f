// Records ranked straight from their bytes, as the reader decodes them.
#include "ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "test_util.h"
#include "userdb.h"
#include "userrec.h"

namespace tavro {

namespace {

// Records ranked straight from their bytes leave the same totals and the
// same top lists, entry for entry in the same order (the order the ranks
// of equal users come out in), as the users the reader decodes from them
// offered in the same blocks; names of every form, ties common.
TEST(TopUsers, RecordsRankAsTheirDecodedUsers) {
  mersenne rng(18);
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

}  // namespace

}  // namespace tavro
