// Fault tests: the built tavro binary where its reports fail it. Reports
// that a file-size limit cuts short or that may not be written, a console
// that is gone, a report that is a pipe without a reader, and a run held
// at its first report while the test reads its progress. Nothing here
// needs root; a test that only means something without root's power to
// write anywhere runs as root with that power dropped, or is skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "runner.h"
#include "test_bytes.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// A report that cannot be written whole

struct cutcase {
  const char* name;
  int stat;          // the statistic whose report is the large one
  size_t overLimit;  // its size less the file-size limit (0: exactly it)
  bool oldReport;    // a report of an earlier run exists
};

void PrintTo(const cutcase& c, std::ostream* os) { *os << c.name; }

class FaultCutReport : public FaultTest,
                       public ::testing::WithParamInterface<cutcase> {};

constexpr rlim_t kLimit = 16 * 1024;

// A template that renders into exactly |size| bytes, with codes all
// through it, and that rendering.
std::pair<std::string, std::string> templateOfSize(size_t size) {
  const std::string code = "|U01|N01|P01|G01\r\n";
  const std::string rendered = row("Ann", 60, 60) + "\r\n";
  std::pair<std::string, std::string> t;
  while (t.second.size() + rendered.size() <= size) {
    t.first += code;
    t.second += rendered;
  }
  const std::string rest(size - t.second.size(), 'x');
  t.first += rest;
  t.second += rest;
  return t;
}

// Under a file-size limit, writing a report past it fails part way (at the
// last flush when it is just over, in the middle of rendering when it is
// far over). The earlier report stays whole and no temporary file is left,
// while the other reports, below the limit, are written. A report of
// exactly the limit is written.
TEST_P(FaultCutReport, EarlierReportStaysWholeAndTheOthersAreWritten) {
  if (programIsWindows()) GTEST_SKIP() << "a limit on a file's size is POSIX's";
  const cutcase& c = GetParam();
  const cfgitems items;
  putStandard(items);
  const auto [tpl, rendered] =
      templateOfSize(static_cast<size_t>(kLimit) + c.overLimit);
  put("tpl/" + items.templates[c.stat], tpl);
  const std::string report = "out/" + items.reports[c.stat];
  const std::string old = "report of an earlier run\r\n";
  if (c.oldReport) put(report, old);

  const runresult r = run({.fileSize = kLimit});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  if (c.overLimit == 0) {
    EXPECT_TRUE(sameBytes(readFile(at(report)), rendered));
  } else {
    EXPECT_EQ(readFile(at(report)), c.oldReport ? old : "<missing>");
  }
  expectOtherReports(c.stat);
  const std::string left =
      c.oldReport ? "the previous report is kept" : "no report made";
  EXPECT_EQ(r.errors, c.overLimit == 0
                          ? ""
                          : "tavro: " + report + ": cannot write: " +
                                std::strerror(EFBIG) + reportFrom(c.stat) +
                                "; " + left + "\n");
  std::set<std::string> names(items.reports.begin(), items.reports.end());
  if (c.overLimit > 0 && !c.oldReport) names.erase(items.reports[c.stat]);
  EXPECT_EQ(listing("out"), names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultCutReport,
    ::testing::Values(cutcase{.name = "OneByteOverAtTheLastFlush",
                              .stat = kCalls,
                              .overLimit = 1,
                              .oldReport = true},
                      cutcase{.name = "FarOverWhileRendering",
                              .stat = kPosts,
                              .overLimit = 40 * kLimit,
                              .oldReport = true},
                      cutcase{.name = "FarOverWithoutEarlierReport",
                              .stat = kULs,
                              .overLimit = 40 * kLimit,
                              .oldReport = false},
                      cutcase{.name = "LastReportOver",
                              .stat = kDLk,
                              .overLimit = 5 * kLimit,
                              .oldReport = true},
                      cutcase{.name = "ExactlyTheLimitIsWritten",
                              .stat = kULk,
                              .overLimit = 0,
                              .oldReport = true}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing can be written at all: every earlier report stays, no temporary
// file is left, and the run still prints and ends as usual.
TEST_F(FaultTest, NoReportCanBeWritten) {
  if (programIsWindows()) GTEST_SKIP() << "a limit on a file's size is POSIX's";
  putStandard();
  const cfgitems items;
  for (int s = 0; s < kStats; ++s) {
    put("out/" + items.reports[s], "earlier " + std::to_string(s));
  }
  const auto before = snapshot();
  const runresult r = run({.fileSize = 0});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  EXPECT_EQ(snapshot(), before);
  std::string errors;
  for (int s = 0; s < kStats; ++s) {
    errors += "tavro: out/" + items.reports[s] + ": cannot write: " +
              std::strerror(EFBIG) + reportFrom(s) +
              "; the previous report is kept\n";
  }
  EXPECT_EQ(r.errors, errors);
}

// ---------------------------------------------------------------------------
// Reports where tavro may not write

enum class unwritable { kReadOnlyDirectory, kReadOnlyReport, kDirectoryIsAFile };

struct unwritablecase {
  const char* name;
  unwritable how;
};

void PrintTo(const unwritablecase& c, std::ostream* os) { *os << c.name; }

class FaultUnwritable : public FaultTest,
                        public ::testing::WithParamInterface<unwritablecase> {};

// A read-only report directory or report is left as it is. Root writes
// past permission bits, so as root tavro runs without that power; where it
// cannot be dropped the case is skipped. A report directory that is a
// regular file stops root as well.
TEST_P(FaultUnwritable, LeavesWhatIsThereAndWritesWhatItCan) {
  const unwritablecase& c = GetParam();
  if (programIsWindows() && c.how != unwritable::kDirectoryIsAFile) {
    GTEST_SKIP() << "a Windows program sees no POSIX permission bits";
  }
  const cfgitems items;
  putStandard(items);
  put("out/calls.txt", "earlier calls\r\n");
  switch (c.how) {
    case unwritable::kReadOnlyDirectory:
      fs::permissions(at("out"), fs::perms::owner_read | fs::perms::owner_exec);
      break;
    case unwritable::kReadOnlyReport:
      fs::permissions(at("out/calls.txt"), fs::perms::owner_read);
      break;
    case unwritable::kDirectoryIsAFile:
      fs::remove_all(at("out"));
      put("out", "a file where the report directory should be\n");
      break;
  }
  const auto before = snapshot();
  const runresult r = run({.noOverride = true});
  if (r.status == kCannotDrop) {
    GTEST_SKIP() << "running as root, and cannot give up writing past "
                    "permission bits";
  }
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  std::string errors;
  for (int s = 0; s < kStats; ++s) {
    if (c.how == unwritable::kReadOnlyReport && s != kCalls) continue;
    // Windows says a file on a path's way is no such file.
    const int err = c.how != unwritable::kDirectoryIsAFile ? EACCES
                    : programIsWindows()                  ? ENOENT
                                                          : ENOTDIR;
    const bool old = s == kCalls && c.how != unwritable::kDirectoryIsAFile;
    errors += "tavro: out/" + items.reports[s] + ": cannot write: " +
              std::strerror(err) + reportFrom(s) + "; " +
              (old ? "the previous report is kept" : "no report made") + "\n";
  }
  EXPECT_EQ(r.errors, errors);
  if (c.how == unwritable::kReadOnlyReport) {
    EXPECT_EQ(readFile(at("out/calls.txt")), "earlier calls\r\n");
    expectOtherReports(kCalls);
    EXPECT_EQ(listing("out"), std::set<std::string>(items.reports.begin(),
                                                    items.reports.end()));
  } else {
    EXPECT_EQ(snapshot(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultUnwritable,
    ::testing::Values(unwritablecase{.name = "ReadOnlyDirectory",
                                     .how = unwritable::kReadOnlyDirectory},
                      unwritablecase{.name = "ReadOnlyReport",
                                     .how = unwritable::kReadOnlyReport},
                      unwritablecase{.name = "DirectoryIsAFile",
                                     .how = unwritable::kDirectoryIsAFile}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The console and pipes

TEST_F(FaultTest, BrokenConsoleDoesNotStopTheReports) {
  const cfgitems items;
  putStandard(items);
  put("second.cfg", cfgText(items));
  const runresult r = runBinary(dir.path, {"tavro.cfg", "second.cfg"},
                                {.stdoutGone = true});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  expectOtherReports(-1);
}

// A report that is a named pipe nobody reads holds up nothing: it is
// skipped, and every later configuration is processed.
TEST_F(FaultTest, PipeWithoutAReaderDoesNotHoldUpTheRun) {
  if (programIsWindows()) GTEST_SKIP() << "a named pipe at a path is POSIX's";
  const cfgitems items;
  putStandard(items);
  put("second.cfg", cfgText(items));
  fs::remove(at("out/" + items.reports[kULs]));
  ASSERT_EQ(mkfifo(at("out/" + items.reports[kULs]).c_str(), 0644), 0);
  const runresult r = runBinary(dir.path, {"tavro.cfg", "second.cfg"},
                                {.timeoutSeconds = 30});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + "\nprocessing second.cfg\n" + kProcessing);
  const std::string line = "tavro: out/" + items.reports[kULs] +
                           ": not written: a named pipe with no reader";
  EXPECT_EQ(r.errors, line + reportFrom(kULs, "second.cfg") + "\n" + line +
                          reportFrom(kULs) + "\n");
  expectOtherReports(kULs);
  EXPECT_EQ(fs::status(at("out/" + items.reports[kULs])).type(),
            fs::file_type::fifo);
}

// A log reader sees progress: the processing line is on standard output
// before the first report is written. The first report is a named pipe
// whose reader is the test, and its template more than a pipe holds, so
// the run waits at that report until the test has looked at the output
// and at the report directory.
TEST_F(FaultTest, ProcessingLineComesBeforeTheReports) {
  if (programIsWindows()) GTEST_SKIP() << "a named pipe at a path is POSIX's";
  const cfgitems items;
  putStandard(items);
  const std::string plain(256 * 1024, 'x');
  put("tpl/" + items.templates[kCalls], smallTemplate(kCalls) + plain);
  const std::string report = at("out/" + items.reports[kCalls]);
  ASSERT_EQ(mkfifo(report.c_str(), 0644), 0);
  const int fd = ::open(report.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  std::mutex m;
  std::condition_variable cv;
  bool processing = false;
  auto seen = [&](const std::string& output) {
    if (output.find(kProcessing) == std::string::npos) return;
    std::lock_guard<std::mutex> lock(m);
    processing = true;
    cv.notify_all();
  };
  bool seenBeforeReports = false;
  std::set<std::string> outWhileHeld;
  std::string written;
  std::thread reader([&] {
    {
      std::unique_lock<std::mutex> lock(m);
      seenBeforeReports =
          cv.wait_for(lock, std::chrono::seconds(30), [&] { return processing; });
    }
    outWhileHeld = listing("out");
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Until the program opens the pipe there is no writer, and a read finds
    // the end at once: only the end after some bytes is the report's.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buf[65536];
    for (;;) {
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0) {
        written.append(buf, static_cast<size_t>(got));
      } else if (got == 0 && written.empty() &&
                 std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } else if (got == 0 || errno != EINTR) {
        break;
      }
    }
  });
  const runresult r = run({.timeoutSeconds = 90, .onOutput = seen});
  reader.join();
  ::close(fd);
  EXPECT_TRUE(seenBeforeReports)
      << "no processing line while the first report was being written";
  EXPECT_EQ(outWhileHeld, std::set<std::string>{items.reports[kCalls]});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  EXPECT_TRUE(sameBytes(written, smallReport(kCalls) + plain));
  expectOtherReports(kCalls);
}

}  // namespace

}  // namespace tavro
