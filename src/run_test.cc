// The run driver in the test's own process, where every allocation can be
// made to fail: running out of memory anywhere in a run of two
// configurations tells the sysop so and goes on, and never ends the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "main.h"
#include "test_util.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

TEST(RunOutOfMemory, EveryAllocationOfATwoConfigurationRunFailsGracefully) {
  tempdir work;
  const fs::path before = fs::current_path();
  fs::current_path(work.path);
  writeFile("users.dat", twoUsers());
  fs::create_directories("tpl");
  fs::create_directories("out");
  const cfgitems items;
  for (const auto& t : items.templates) writeFile("tpl/" + t, "|U01 |N01\n");
  writeFile("a.cfg", cfgText(items));
  cfgitems second = items;
  for (auto& r : second.reports) r = "b-" + r;
  writeFile("b.cfg", cfgText(second));
  const char* const paths[] = {"a.cfg", "b.cfg"};
  tempdir logs;
  bool whole = false;
  for (long k = 0; k < 5000 && !whole; ++k) {
    for (const auto& r : items.reports) writeFile("out/" + r, "old");
    for (const auto& r : second.reports) writeFile("out/" + r, "old");
    const captured c = capture(logs, [&] {
      failAllocationsAfter(k);
      runConfigurations(paths);
      stopFailingAllocations();
    });
    whole = c.errors.empty();
    for (const std::string& line : linesOf(c.errors)) {
      EXPECT_EQ(line.rfind("tavro: ", 0), 0u)
          << "allocation " << k << ": " << line;
      EXPECT_NE(line.find("out of memory"), std::string::npos)
          << "allocation " << k << ": " << line;
      // Every report stood there before: none is ever said to be missing.
      EXPECT_EQ(line.find("no report made"), std::string::npos)
          << "allocation " << k << ": " << line;
    }
    // Each report is the old one or a whole new one.
    for (const auto& dir : {items.reports, second.reports}) {
      for (const auto& r : dir) {
        const std::string got = readFile("out/" + r);
        EXPECT_TRUE(got == "old" ||
                    got == "Ann" + std::string(28, ' ') + "         9\n")
            << "allocation " << k << ": " << r << " holds " << got;
      }
    }
    EXPECT_EQ(dirNames("out").size(), 12u) << "allocation " << k;
  }
  EXPECT_TRUE(whole);
  fs::current_path(before);
}

}  // namespace

}  // namespace tavro
