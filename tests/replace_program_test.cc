// Report replacement on the built tavro binary, where what the unit tests
// show must also hold for a whole run: a report directory that cannot be
// opened to be put on the disk, told once while its reports stand.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "board.h"
#include "fixture.h"
#include "host_posix.h"
#include "runner.h"
#include "test_bytes.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// A report directory that tavro's user may write and search but not read
// (mode 0333) takes its reports, but cannot be opened to be synced after
// their renames: that is told once, by the first report's path, and the
// run succeeds. Root may open any directory, so as root the run is made
// as the directory's owner.
TEST_F(FaultTest, AReportDirectoryThatCannotBeOpenedForItsSyncIsTold) {
  if (programIsWindows()) {
    GTEST_SKIP() << "a Windows program sees no POSIX permission bits";
  }
  const cfgitems items;
  putStandard(items);
  runoptions options;
  if (geteuid() == 0) {
    ASSERT_EQ(chown(at("out").c_str(), 1234, 1234), 0);
    fs::permissions(dir.path, fs::perms::others_exec, fs::perm_options::add);
    options.uid = 1234;
    options.gid = 1234;
  }
  ASSERT_EQ(chmod(at("out").c_str(), 0333), 0);
  const runresult r = run(options);
  ASSERT_EQ(chmod(at("out").c_str(), 0755), 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  if (!kHostHasOPath) {
    // Without O_PATH the walk opens each directory on the way for reading,
    // so a directory tavro's user may not read is no way to a report.
    std::string refused;
    for (int s = 0; s < kStats; ++s) {
      refused += "tavro: out/" + items.reports[s] + ": cannot write: " +
                 std::strerror(EACCES) + reportFrom(s) + "; no report made\n";
    }
    EXPECT_EQ(r.errors, refused);
    EXPECT_TRUE(listing("out").empty());
    return;
  }
  EXPECT_EQ(r.errors, "tavro: out/" + items.reports[kCalls] +
                          ": cannot sync its directory: " +
                          std::strerror(EACCES) +
                          "; the reports put there may not survive a power "
                          "cut\n");
  expectOtherReports(-1);
  EXPECT_EQ(listing("out").size(), static_cast<size_t>(kStats));
}

}  // namespace

}  // namespace tavro
