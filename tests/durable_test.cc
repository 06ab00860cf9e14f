// Fault tests of what a replaced report promises, on the built tavro
// binary, watched and failed under strace: on the disk before it is
// renamed into place, and its directory after; a failed sync or close
// told; a read error of the user database told once.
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
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "file_trace.h"
#include "runner.h"
#include "test_bytes.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Reports that survive a power cut

// Under strace: every report is created as a new file, never through a
// name that exists or a link, readable by its owner alone when it replaces
// one, gets the old report's owner, access list and bits before
// its first byte, and is on the disk before it is renamed over the old
// report; once all six are renamed, their directory is put on the disk.
TEST_F(FaultTest, ReportsAreSyncedBeforeTheyAreRenamed) {
  if (programCommand().size() != 1 || !haveStrace()) {
    GTEST_SKIP() << "needs strace and a program that runs directly";
  }
  const cfgitems items;
  putStandard(items);
  for (int s : {kCalls, kULs, kDLk}) {
    put("out/" + items.reports[s], "old");
    fs::permissions(at("out/" + items.reports[s]),
                    static_cast<fs::perms>(0640));
  }
  const runresult r =
      // A sanitizer build's leak check cannot run under ptrace.
      run({.prefix = {"strace", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0",
                      "-o", at("trace.txt"), "-e",
                      "trace=openat,open,fchown,fchmod,fsetxattr,fremovexattr,"
                      "write,fdatasync,fsync,close,rename,renameat,renameat2"}});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  const filetrace t = readFileTrace(readFile(at("trace.txt")));
  const auto& byName = t.byName;
  ASSERT_EQ(byName.size(), size_t{kStats}) << readFile(at("trace.txt"));
  std::set<std::string> reports;
  for (const auto& [tmp, e] : byName) {
    reports.insert(e.renamedTo);
    const bool replaces = e.renamedTo == "out/" + items.reports[kCalls] ||
                          e.renamedTo == "out/" + items.reports[kULs] ||
                          e.renamedTo == "out/" + items.reports[kDLk];
    EXPECT_EQ(e.mode, replaces ? "0600" : "0666") << tmp;
    std::set<std::string> flags;
    std::istringstream words(e.flags);
    for (std::string w; std::getline(words, w, '|');) flags.insert(w);
    EXPECT_EQ(flags.count("O_EXCL"), 1u) << tmp << ": " << e.flags;
    EXPECT_EQ(flags.count("O_NOFOLLOW"), 1u) << tmp << ": " << e.flags;
    // Owner, list and bits first, then the bytes, then the sync, then the
    // close.
    std::vector<std::string> order;
    for (const auto& c : e.calls) {
      if (order.empty() || order.back() != c) order.push_back(c);
    }
    const std::vector<std::string> want =
        replaces ? std::vector<std::string>{"fchown", "fremovexattr",
                                            "fchmod", "write", "fdatasync",
                                            "close"}
                 : std::vector<std::string>{"write", "fdatasync", "close"};
    EXPECT_EQ(order, want) << tmp;
  }
  std::set<std::string> want;
  for (const auto& name : items.reports) want.insert("out/" + name);
  EXPECT_EQ(reports, want);
  ASSERT_EQ(t.dirSyncs.size(), 1u) << readFile(at("trace.txt"));
  EXPECT_GT(t.dirSyncs[0], t.lastRename);
  for (int s : {kCalls, kULs, kDLk}) {
    EXPECT_EQ(fs::status(at("out/" + items.reports[s])).permissions(),
              static_cast<fs::perms>(0640));
  }
}

// The options that run the program under strace, quietly, with |more| of
// its own.
std::vector<std::string> underStrace(std::vector<std::string> more) {
  // A sanitizer build's leak check cannot run under ptrace.
  std::vector<std::string> words = {"strace", "-qq", "-E",
                                    "ASAN_OPTIONS=detect_leaks=0", "-o",
                                    "/dev/null"};
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// A directory that cannot be put on the disk after its reports were renamed
// into it is told once, and the reports stand.
TEST_F(FaultTest, AFailedDirectorySyncIsTold) {
  if (programCommand().size() != 1 || !haveStrace()) {
    GTEST_SKIP() << "needs strace and a program that runs directly";
  }
  putStandard();
  // Reports are synced with fdatasync: fsync is the directory's alone.
  const runresult r =
      run({.prefix = underStrace(
                {"-e", "trace=fsync", "-e", "inject=fsync:error=EIO"})});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  EXPECT_EQ(r.errors, "tavro: out/calls.txt: cannot sync its directory: " +
                          std::string(std::strerror(EIO)) +
                          "; the reports put there may not survive a power "
                          "cut\n");
  expectOtherReports(-1);
}

// A report that cannot be put on the disk is not renamed into place: it is
// told as a failed sync, and the previous report is kept.
TEST_F(FaultTest, AFailedSyncKeepsThePreviousReport) {
  if (programCommand().size() != 1 || !haveStrace()) {
    GTEST_SKIP() << "needs strace and a program that runs directly";
  }
  const cfgitems items;
  putStandard(items);
  for (int s : {kCalls, kDLk}) put("out/" + items.reports[s], "earlier\r\n");
  const runresult r = run({.prefix = underStrace(
                               {"-e", "trace=fdatasync", "-e",
                                "inject=fdatasync:error=EIO"})});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  std::string errors;
  for (int s = 0; s < kStats; ++s) {
    const bool old = s == kCalls || s == kDLk;
    errors += "tavro: out/" + items.reports[s] + ": cannot sync: " +
              std::strerror(EIO) + reportFrom(s) + "; " +
              (old ? "the previous report is kept" : "no report made") + "\n";
  }
  EXPECT_EQ(r.errors, errors);
  EXPECT_EQ(readFile(at("out/" + items.reports[kCalls])), "earlier\r\n");
  EXPECT_EQ(readFile(at("out/" + items.reports[kDLk])), "earlier\r\n");
  EXPECT_EQ(listing("out"), (std::set<std::string>{items.reports[kCalls],
                                                   items.reports[kDLk]}));
}

// A report that is a device is written in place, and a failed close of it
// is told like any failed write: what was written stays.
TEST_F(FaultTest, AFailedCloseOfADeviceReportIsTold) {
  if (programCommand().size() != 1 || !haveStrace()) {
    GTEST_SKIP() << "needs strace and a program that runs directly";
  }
  const cfgitems items;
  putStandard(items);
  fs::create_symlink("/dev/null", at("out/" + items.reports[kULs]));
  // Every close of the device fails; nothing else is closed that way.
  const runresult r = run({.prefix = underStrace(
                               {"-P", "/dev/null", "-e", "trace=close", "-e",
                                "inject=close:error=EIO"})});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  EXPECT_EQ(r.errors, "tavro: out/" + items.reports[kULs] +
                          ": cannot write: " + std::strerror(EIO) +
                          reportFrom(kULs) + "; what was written stays\n");
  expectOtherReports(kULs);
  EXPECT_TRUE(fs::is_symlink(at("out/" + items.reports[kULs])));
}

// A read of the user database that fails is told once, by its reason, and
// the reports are made from the records that could be read: here the first
// read fails, which costs the first record, and the next one reads the rest.
TEST_F(FaultTest, AReadErrorInTheUserDatabaseIsToldOnce) {
  if (programCommand().size() != 1 || !haveStrace()) {
    GTEST_SKIP() << "needs strace and a program that runs directly";
  }
  const cfgitems items;
  putStandard(items);
  const runresult r = run({.prefix = underStrace(
                               {"-P", at("users.dat"), "-e", "trace=read",
                                "-e", "inject=read:error=EIO:when=1"})});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  EXPECT_EQ(r.errors, "tavro: users.dat: read error: " +
                          std::string(std::strerror(EIO)) + userFileFrom() +
                          "; the reports are made from what could be read\n");
  // Ann's record reads as zeros: Bob and Cy share all of the rest.
  for (int s = 0; s < kStats; ++s) {
    EXPECT_EQ(readFile(at("out/" + items.reports[s])),
              "stat " + std::to_string(s) + "\r\n" +
                  row("Bob the Builder", 30, 75) + "\r\n" + row("Cy", 10, 25) +
                  "\r\n" + row("", 0, 0) + "\r\n" + blankRow() + "\r\n")
        << items.reports[s];
  }
}

}  // namespace

}  // namespace tavro
