// Ranks end to end: up to 99 of a board of thousands of users, ties as
// the program has always ranked them, and values, shares and bar graphs as
// each report shows them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "board.h"
#include "fixture.h"
#include "runner.h"
#include "test_bytes.h"
#include "userrec.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// Ranks up to 99 can be named, also on a board of thousands of users read
// in several blocks, and a rank count beyond 99 changes nothing.
TEST_F(MainTest, RanksUpTo99OfALargeBoard) {
  std::string db;
  const int users = 5000;
  for (int i = 0; i < users; ++i) {
    // Distinct call counts in a shuffled order: user i has (i * 7919) % users
    // calls, so rank k holds users - k calls.
    const int32_t calls = (i * 7919) % users;
    const int32_t v[kStats] = {calls, 0, 0, 0, 0, 0};
    db += userRecord(fieldsOf("C" + std::to_string(calls), v));
  }
  put("users.dat", db);
  for (const auto& t : defaultTemplates()) put("tpl/" + t, "|U99|N99|N01|U00.");
  makeDir("out");
  for (const char* topN : {"99", "150", "2147483647"}) {
    cfgitems items;
    items.topN = topN;
    put("tavro.cfg", cfgText(items));
    ASSERT_EQ(run({"tavro.cfg"}).status, 0);
    EXPECT_EQ(readFile(at("out/calls.txt")),
              padRight("C" + std::to_string(users - 99), 30) +
                  num(users - 99) + num(users - 1) + blanks(30) + ".")
        << topN;
    // Nobody has posted: rank 99 holds a 0 and some name.
    EXPECT_EQ(readFile(at("out/posts.txt")).substr(30), num(0) + num(0) + blanks(30) + ".");
  }
  cfgitems items;
  items.topN = "98";
  put("tavro.cfg", cfgText(items));
  ASSERT_EQ(run({"tavro.cfg"}).status, 0);
  EXPECT_EQ(readFile(at("out/calls.txt")),
            blanks(30) + blanks(10) + num(users - 1) + blanks(30) + ".");
}

// Among users of equal value the ranks go as the program has always given
// them, also when the equal users lie in several windows of the reader
// (256 KiB, 448 records; record 449 straddles the first window's end): a
// user equal to the least of a full list does not take a place, and a
// higher value takes the place of the least that the list holds first,
// which is the first offered of them. 1,000 users hold 7 in every
// statistic, a few 9; three ranks are shown.
TEST_F(MainTest, EqualValuesAcrossWindowsRankAsBefore) {
  const std::set<int> higher[kStats] = {
      {449, 600, 1000}, {}, {449}, {1}, {1000}, {2, 448, 449}};
  const std::string ranked[kStats][3] = {
      {"U1000", "U600", "U449"}, {"U3", "U2", "U1"},  {"U449", "U3", "U2"},
      {"U1", "U3", "U2"},        {"U1000", "U3", "U2"}, {"U449", "U448", "U2"}};
  std::string db;
  for (int i = 1; i <= 1000; ++i) {
    int32_t v[kStats];
    for (int s = 0; s < kStats; ++s) v[s] = higher[s].count(i) ? 9 : 7;
    db += userRecord(fieldsOf("U" + std::to_string(i), v));
  }
  cfgitems items;
  items.topN = "3";
  putInputs(db, [](int) { return std::string("|U01|U02|U03."); },
            defaultTemplates(), items);
  ASSERT_EQ(run({"tavro.cfg"}).status, 0);
  for (int s = 0; s < kStats; ++s) {
    const auto& names = ranked[s];
    EXPECT_EQ(readFile(at("out/" + defaultReports()[static_cast<size_t>(s)])),
              padRight(names[0], 30) + padRight(names[1], 30) +
                  padRight(names[2], 30) + ".")
        << kStatTitle[s];
  }
}

struct valuecase {
  const char* name;
  int stat;  // the statistic that holds the values; the others are 0
  std::vector<std::pair<std::string, int32_t>> users;
  std::vector<rankrow> rows;  // the expected ranks of that statistic's report
};

void PrintTo(const valuecase& c, std::ostream* os) { *os << c.name; }

class MainValues : public MainTest,
                   public ::testing::WithParamInterface<valuecase> {};

TEST_P(MainValues, ReportShowsValuesSharesAndBars) {
  const valuecase& c = GetParam();
  putStandard();
  std::string db;
  for (const auto& [name, value] : c.users) {
    int32_t v[kStats] = {};
    v[c.stat] = value;
    db += userRecord(fieldsOf(name, v));
  }
  put("users.dat", db);
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
  EXPECT_EQ(
      readFile(at("out/" + defaultReports()[static_cast<size_t>(c.stat)])),
      reportText(c.stat, c.rows));
}

const std::string kTenStars = "**********";
const std::string kStars = "***";

INSTANTIATE_TEST_SUITE_P(
    Cases, MainValues,
    ::testing::Values(
        valuecase{.name = "TwentyNineOfHundred",
                  .stat = kCalls,
                  .users = {{"Xavier", 71}, {"Yolanda", 29}},
                  .rows = {{"Xavier", num(71), pct(71), 14},
                           {"Yolanda", num(29), pct(29), 5}}},
        valuecase{.name = "FiftySevenOfHundred",
                  .stat = kPosts,
                  .users = {{"Xavier", 43}, {"Yolanda", 57}},
                  .rows = {{"Yolanda", num(57), pct(57), 11},
                           {"Xavier", num(43), pct(43), 8}}},
        valuecase{.name = "TwentyNineOfFifty",
                  .stat = kULs,
                  .users = {{"Xavier", 29}, {"Yolanda", 21}},
                  .rows = {{"Xavier", num(29), pct(58), 11},
                           {"Yolanda", num(21), pct(42), 8}}},
        valuecase{.name = "FullShareOfLargestValue",
                  .stat = kULk,
                  .users = {{"Xavier", 0}, {"Yolanda", 2147483647}},
                  .rows = {{"Yolanda", num(2147483647), pct(100), 20},
                           {"Xavier", num(0), pct(0), 0}}},
        // 2000000001 + 1999999999 + 294967386 + 10 is 2^32 + 100.
        valuecase{.name = "TotalWrapsAround",
                  .stat = kULk,
                  .users = {{"Wanda", 10},
                            {"Xavier", 2000000001},
                            {"Yolanda", 294967386},
                            {"Zed", 1999999999}},
                  .rows = {{"Xavier", num(2000000001), kStars, 199},
                           {"Zed", num(1999999999), kStars, 199},
                           {"Yolanda", num(294967386), kStars, 199},
                           {"Wanda", num(10), pct(10), 2}}},
        valuecase{.name = "ShareOf999",
                  .stat = kCalls,
                  .users = {{"Xavier", -899}, {"Yolanda", 999}},
                  .rows = {{"Yolanda", num(999), pct(999), 199},
                           {"Xavier", num(-899), kStars, 0}}},
        valuecase{.name = "ShareOf1000HasCappedBar",
                  .stat = kCalls,
                  .users = {{"Xavier", -900}, {"Yolanda", 1000}},
                  .rows = {{"Yolanda", num(1000), kStars, 199},
                           {"Xavier", num(-900), kStars, 0}}},
        valuecase{.name = "ShareOfMinus99",
                  .stat = kDLk,
                  .users = {{"Xavier", -99}, {"Yolanda", 199}},
                  .rows = {{"Yolanda", num(199), pct(199), 39},
                           {"Xavier", num(-99), pct(-99), 0}}},
        valuecase{.name = "ShareOfMinus100",
                  .stat = kDLk,
                  .users = {{"Xavier", -100}, {"Yolanda", 200}},
                  .rows = {{"Yolanda", num(200), pct(200), 40},
                           {"Xavier", num(-100), kStars, 0}}},
        // -1 of 299 is -0.33 %, truncated toward zero.
        valuecase{.name = "SmallNegativeShareIsZero",
                  .stat = kCalls,
                  .users = {{"Xavier", -1}, {"Yolanda", 300}},
                  .rows = {{"Yolanda", num(300), pct(100), 20},
                           {"Xavier", num(-1), pct(0), 0}}},
        valuecase{.name = "TenColumnValues",
                  .stat = kPosts,
                  .users = {{"Wanda", -999999999},
                            {"Xavier", 2000000099},
                            {"Yolanda", -1000000000}},
                  .rows = {{"Xavier", num(2000000099), kStars, 199},
                           {"Wanda", num(-999999999), kStars, 0},
                           {"Yolanda", kTenStars, kStars, 0}}},
        valuecase{.name = "ZeroTotal",
                  .stat = kPosts,
                  .users = {{"Xavier", -5}, {"Yolanda", 5}},
                  .rows = {{"Yolanda", num(5), pct(0), 0},
                           {"Xavier", num(-5), pct(0), 0}}},
        valuecase{.name = "ExtremesWithZeroTotal",
                  .stat = kCalls,
                  .users = {{"Wanda", 1},
                            {"Xavier", -2147483647 - 1},
                            {"Yolanda", 2147483647}},
                  .rows = {{"Yolanda", num(2147483647), pct(0), 0},
                           {"Wanda", num(1), pct(0), 0},
                           {"Xavier", kTenStars, pct(0), 0}}},
        // A downloads field of 0xFFFF is -1.
        valuecase{.name = "DownloadsAreSigned",
                  .stat = kDLs,
                  .users = {{"Wanda", -1}, {"Xavier", 6}, {"Yolanda", 5}},
                  .rows = {{"Xavier", num(6), pct(60), 12},
                           {"Yolanda", num(5), pct(50), 10},
                           {"Wanda", num(-1), pct(-10), 0}}},
        // 50010 does not fit 16 bits.
        valuecase{
            .name = "DownloadTotalIs32Bit",
            .stat = kDLs,
            .users = {{"Wanda", 10}, {"Xavier", 30000}, {"Yolanda", 20000}},
            .rows = {{"Xavier", num(30000), pct(59), 11},
                     {"Yolanda", num(20000), pct(39), 7},
                     {"Wanda", num(10), pct(0), 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace tavro
