// Fault tests of what a run never does, on the built tavro binary: abort
// for want of memory, give a replaced report another owner, or follow a
// link planted on a report's way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "fixture.h"
#include "runner.h"
#include "test_bytes.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// With too little address space for the program's start, its reserve or
// its work, a run of two configurations never aborts: it ends with status
// 0 and one line per failure, or the system's loader refuses to start it.
TEST_F(FaultTest, TooLittleAddressSpaceNeverAborts) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers need far more address space than tavro";
#else
  if (programCommand().size() != 1 ||
      runCommand(".", {"prlimit", "--version"}).status != 0) {
    GTEST_SKIP() << "needs prlimit and a program that runs directly";
  }
  putStandard();
  const cfgitems items;
  int ran = 0;
  for (int kib = 4096; kib <= 12288; kib += 32) {
    const runresult r = ProgramTest::run(
        {"tavro.cfg", "tavro.cfg"},
        {.prefix = {"prlimit", "--as=" + std::to_string(kib * 1024)}});
    ASSERT_EQ(r.signal, 0) << kib << " KiB: " << r.errors;
    if (r.status == 127) continue;  // the loader could not map a library
    ++ran;
    ASSERT_EQ(r.status, 0) << kib << " KiB: " << r.errors;
    for (const std::string& line : linesOf(r.errors)) {
      ASSERT_EQ(line.rfind("tavro: ", 0), 0u) << kib << " KiB: " << line;
    }
    for (const auto& name : listing("out")) {
      ASSERT_EQ(name.find(".tmp"), std::string::npos) << kib << " KiB";
    }
  }
  EXPECT_GT(ran, 0);
  expectOtherReports(-1);
#endif
}

// Run as root from the nightly job, a bulletin keeps the BBS user's owner
// and group; run as a user who may not give files away, it goes on as
// before: the report is replaced and becomes that user's.
TEST_F(FaultTest, ReplacedReportsKeepTheirOwner) {
  if (programIsWindows()) GTEST_SKIP() << "a Windows file has no POSIX owner";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to others";
  const cfgitems items;
  putStandard(items);
  const std::string calls = at("out/" + items.reports[kCalls]);
  put("out/" + items.reports[kCalls], "old");
  ASSERT_EQ(chown(calls.c_str(), 1234, 2345), 0);
  ASSERT_EQ(chmod(calls.c_str(), 0640), 0);
  runresult r = run();
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  struct stat st;
  ASSERT_EQ(stat(calls.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 2345u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(readFile(calls), smallReport(kCalls));

  // Another user's group-writable report, replaced by user 1234, whose
  // directory it is.
  ASSERT_EQ(chown(at("out").c_str(), 1234, 1234), 0);
  ASSERT_EQ(chown(calls.c_str(), 4321, 1234), 0);
  ASSERT_EQ(chmod(calls.c_str(), 0664), 0);
  for (int s = 1; s < kStats; ++s) {
    ASSERT_EQ(chown(at("out/" + items.reports[s]).c_str(), 1234, 1234), 0);
  }
  fs::permissions(dir.path, fs::perms::others_exec, fs::perm_options::add);
  put("out/" + items.reports[kCalls], "older");
  r = run({.uid = 1234, .gid = 1234});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  ASSERT_EQ(stat(calls.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 1234u);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(readFile(calls), smallReport(kCalls));
}

// Run as root, tavro does not follow a link that a user who may write the
// bulletin directory planted there: link and target stay as they were.
TEST_F(FaultTest, PlantedLinkIsNotFollowed) {
  if (programIsWindows()) {
    GTEST_SKIP() << "a Windows program sees a link only as the file it leads to";
  }
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own links of others";
  const cfgitems items;
  putStandard(items);
  put("secret", "root's own file\n");
  const std::string link = at("out/" + items.reports[kPosts]);
  fs::create_symlink(at("secret"), link);
  ASSERT_EQ(lchown(link.c_str(), 1234, 1234), 0);
  const runresult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  EXPECT_EQ(r.errors, "tavro: out/" + items.reports[kPosts] +
                          ": not written: the symbolic link out/" +
                          items.reports[kPosts] +
                          " is owned by neither root, tavro's user nor the "
                          "owner of what it leads to" +
                          reportFrom(kPosts) + "\n");
  EXPECT_EQ(readFile(at("secret")), "root's own file\n");
  EXPECT_TRUE(fs::is_symlink(link));
  expectOtherReports(kPosts);
}

// A console or log reader that has gone away does not stop the reports,
// and the run ends as it always does.

}  // namespace

}  // namespace tavro
