// The user record writer: records written byte for byte as they are
// written out by hand, and the listing format mkuserdb reads.
#include "userrec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "test_bytes.h"

namespace tavro {

namespace {

const std::string kThirty = "Cordelia Applewhite-Tressburne";  // 30 bytes

// The writer against records written out byte by byte (the reader is held
// to the same bytes in userdb_test.cc).
TEST(UserRec, WritesTheRecordsWrittenByHand) {
  for (const pinnedrecord& rec : pinnedRecords()) {
    EXPECT_EQ(userRecord(rec.fields), rec.bytes) << rec.what;
  }
}

TEST(UserRec, ListingLines) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const struct {
    std::string line;
    bool ok;
    std::array<int32_t, 6> counters;  // calls posts ULs DLs ULk DLk
    std::string name;
  } cases[] = {
      {.line = "1 2 3 4 5 6 Silt",
       .ok = true,
       .counters = {1, 2, 3, 4, 5, 6},
       .name = "Silt"},
      // Runs of blanks and tabs separate; the name keeps its inner blanks
      // and loses the blanks and carriage return around it.
      {.line = "  2906\t1631  56 476\t4911 63758   Wendeline  Marsh \t\r",
       .ok = true,
       .counters = {2906, 1631, 56, 476, 4911, 63758},
       .name = "Wendeline  Marsh"},
      {.line = "-5 0 0 -32768 0 -2147483648 Nora",
       .ok = true,
       .counters = {-5, 0, 0, -32768, 0, kMin},
       .name = "Nora"},
      // A seventh number is the start of the name.
      {.line = "0 0 0 32767 2147483647 0 7 Seas",
       .ok = true,
       .counters = {0, 0, 0, 32767, kMax, 0},
       .name = "7 Seas"},
      {.line = "9 8 7 6 5 4 " + kThirty,
       .ok = true,
       .counters = {9, 8, 7, 6, 5, 4},
       .name = kThirty},
      {.line = "9 8 7 6 5 4 " + kThirty + "e",
       .ok = false,
       .counters = {},
       .name = ""},
      {.line = "1 2 3 4 5 Silt", .ok = false, .counters = {}, .name = ""},
      {.line = "1 2 3 4 5 6", .ok = false, .counters = {}, .name = ""},
      {.line = "1 2 3 4 5 6 \t \r", .ok = false, .counters = {}, .name = ""},
      {.line = "1 2 3 32768 5 6 Silt",
       .ok = false,
       .counters = {},
       .name = ""},  // downloads is 16-bit
      {.line = "2147483648 2 3 4 5 6 Silt",
       .ok = false,
       .counters = {},
       .name = ""},
      {.line = "1 2 3 4 5 6x Silt", .ok = false, .counters = {}, .name = ""},
      {.line = "1,2 3 4 5 6 7 Silt", .ok = false, .counters = {}, .name = ""},
      {.line = "", .ok = false, .counters = {}, .name = ""},
  };
  for (const auto& c : cases) {
    recordfields f;
    f.name = "stale";
    f.lengthByte = 3;
    ASSERT_EQ(parseListingLine(c.line, f), c.ok) << c.line;
    if (!c.ok) continue;
    const std::array<int32_t, 6> got = {f.calls, f.posts, f.ULs,
                                        f.DLs,   f.ULk,   f.DLk};
    EXPECT_EQ(got, c.counters) << c.line;
    EXPECT_EQ(f.name, c.name) << c.line;
    EXPECT_EQ(f.lengthByte, -1) << c.line;
  }
}

}  // namespace

}  // namespace tavro
