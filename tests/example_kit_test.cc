// The example kit in examples/: its user database against its listing, and
// the listing's top ten apart in every statistic. A run of the built tavro
// on the kit is tests/example_kit_bulletins_test.cc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config.h"
#include "kit.h"
#include "test_util.h"
#include "userdb.h"
#include "userrec.h"

namespace tavro {

namespace {

namespace fs = std::filesystem;

const fs::path kExamples = examplesDir();

// The kit's facts in kit.h, which other tests take for granted, against
// its files.
TEST(ExampleKit, HoldsTheFactsTheTestsTakeForGranted) {
  EXPECT_EQ(readListingFile(kExamples / "users.txt").size(),
            static_cast<size_t>(kKitUsers));
  EXPECT_EQ(fs::file_size(kExamples / "users.dat"),
            static_cast<uintmax_t>(kKitDbBytes));

  const std::string cfgPath = (kExamples / kKitConfig).string();
  cfgfile cfg{};
  ASSERT_EQ(load_cfg(&cfg, cfgPath.c_str()), 1);
  EXPECT_EQ(cfg.topN, kKitRanks);
  std::set<std::string> templates;
  for (int s = 0; s < kStats; ++s) {
    EXPECT_EQ(cfg.templateFile[s], kitTemplate(s)) << s;
    EXPECT_EQ(cfg.reportFile[s], kitReport(s)) << s;
    templates.insert(kitTemplate(s));
  }
  EXPECT_EQ(dirNames((kExamples / "templates").string()), templates);

  // The items take the first lines, the last report name ending them; the
  // note follows after a blank line.
  std::istringstream in(readFile(cfgPath));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GT(lines.size(), kKitItemLines + 1);
  EXPECT_EQ(lines[kKitItemLines - 1], kitReport(kDLk));
  EXPECT_EQ(lines[kKitItemLines], "");
  EXPECT_NE(lines[kKitItemLines + 1], "");
}

TEST(ExampleKit, DatabaseIsMadeFromItsListing) {
  const std::vector<recordfields> users =
      readListingFile(kExamples / "users.txt");
  EXPECT_GE(users.size(), 20u);
  EXPECT_LE(users.size(), 50u);
  std::string expected;
  for (const auto& f : users) expected += userRecord(f);
  const std::string committed = readFile((kExamples / "users.dat").string());
  ASSERT_EQ(committed.size(), expected.size())
      << "examples/users.dat is not made from examples/users.txt; run "
         "build/mkuserdb examples/users.txt examples/users.dat";
  const auto diff =
      std::mismatch(committed.begin(), committed.end(), expected.begin());
  EXPECT_TRUE(diff.first == committed.end())
      << "examples/users.dat differs from its listing in record "
      << (diff.first - committed.begin()) / kRecordSize + 1 << "; run "
      << "build/mkuserdb examples/users.txt examples/users.dat";
}

// Users of equal value may be ranked in any order, so the example keeps the
// top ten, and the one below them, apart in every statistic.
TEST(ExampleKit, ListingHasNoTiesAtTheTop) {
  const std::vector<recordfields> users =
      readListingFile(kExamples / "users.txt");
  for (int s = 0; s < 6; ++s) {
    const std::vector<recordfields> ranked = rankedBy(users, s);
    for (size_t r = 1; r < std::min<size_t>(11, ranked.size()); ++r) {
      EXPECT_NE(kValueOf[s](ranked[r - 1]), kValueOf[s](ranked[r]))
          << "statistic " << s << ": " << ranked[r - 1].name << " and "
          << ranked[r].name << " tie at rank " << r;
    }
  }
}

}  // namespace

}  // namespace tavro
