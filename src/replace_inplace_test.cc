// Reports written in place, into a named pipe or a terminal, never hold up
// the night: a reader that takes nothing is given up on, and so is every
// reader once the run's time for such reports has gone. What got through
// is counted to the byte, it is what the reader finds, and the reports and
// configurations after it are made all the same. The limits are cut short
// through the test build's hook; nothing here asserts how long anything
// took.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include "main.h"
#include "render.h"
#include "replace.h"
#include "test_util.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// A template of |lines| lines and what it renders into with kOneRank:
// far more than a pipe or a terminal holds when |lines| is in the tens of
// thousands.
struct bigreport {
  std::string tpl;
  std::string expected;
};

bigreport bigReport(int lines) {
  bigreport r;
  for (int i = 0; i < lines; ++i) {
    r.tpl += "row |N01\n";
    r.expected += "row " + kFresh + "\n";
  }
  return r;
}

int writeReport(reportbatch& batch, const std::string& tpl,
                const std::string& report, reportstatus& st) {
  return updateReport(tpl, report, kOneRank, '#', "<", '.', ">", &st,
                      &batch);
}

// What the pipe read from |fd| holds at most.
int64_t pipeSize(int fd) { return fcntl(fd, F_GETPIPE_SZ); }

// A reader that holds the pipe open and never reads gets what the pipe
// holds and no more; the report is given up, and the batch goes on: a pipe
// without a reader is refused as ever, a regular report after it is
// replaced, and a device that takes everything gets everything.
TEST(InPlace, AReaderThatNeverReadsIsCutShortAtWhatThePipeHolds) {
  tempdir d;
  const bigreport big = bigReport(40000);
  writeFile(d / "t.tpl", big.tpl);
  const std::string fifo = d / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const shortlimits quick(300, 20000);
  inplacebudget run;
  reportbatch batch;
  beginReports(batch, {}, &run);

  reportstatus st;
  EXPECT_EQ(writeReport(batch, d / "t.tpl", fifo, st), 0);
  EXPECT_EQ(st.fault, reportfault::kNoReader);
  EXPECT_FALSE(st.inPlace);
  EXPECT_EQ(st.written, 0);

  const int rd = openReader(fifo);
  ASSERT_GE(rd, 0);
  EXPECT_EQ(writeReport(batch, d / "t.tpl", fifo, st), 0);
  EXPECT_EQ(st.fault, reportfault::kReaderIdle);
  EXPECT_TRUE(st.inPlace);
  EXPECT_TRUE(st.pipe);
  const std::string got = drained(rd);
  EXPECT_EQ(static_cast<int64_t>(got.size()), st.written);
  EXPECT_EQ(st.written, pipeSize(rd));
  EXPECT_TRUE(got == big.expected.substr(0, got.size()))
      << "what the pipe holds is not the report's first bytes";

  reportstatus next;
  EXPECT_EQ(writeReport(batch, d / "t.tpl", d / "next.txt", next), 1);
  EXPECT_TRUE(readFile(d / "next.txt") == big.expected);
  reportstatus null;
  EXPECT_EQ(writeReport(batch, d / "t.tpl", "/dev/null", null), 1);
  EXPECT_EQ(null.written, static_cast<int64_t>(big.expected.size()));
  EXPECT_EQ(endReports(batch), 1);
  close(rd);
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

// A reader that takes a page now and then keeps the report going past the
// idle limit, until the run's time ends it; every later report written in
// place, in this configuration or the next, gets only what its pipe takes
// without waiting. Files are replaced as ever.
TEST(InPlace, ProgressRestartsTheIdleLimitButTheRunsTimeEndsIt) {
  tempdir d;
  const bigreport big = bigReport(200000);
  writeFile(d / "t.tpl", big.tpl);
  const std::string fifo = d / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int rd = openReader(fifo);
  ASSERT_GE(rd, 0);
  // The run's time is four idle limits: it ends the report only if each
  // page the reader takes restarts the idle limit.
  const shortlimits quick(300, 1200);
  inplacebudget run;

  std::atomic<bool> stop{false};
  std::string got;
  std::thread reader([&] {
    char page[4096];
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const ssize_t n = read(rd, page, sizeof page);
      if (n > 0) got.append(page, static_cast<size_t>(n));
    }
  });
  reportstatus st;
  {
    reportbatch batch;
    beginReports(batch, {}, &run);
    EXPECT_EQ(writeReport(batch, d / "t.tpl", fifo, st), 0);
  }
  stop = true;
  reader.join();
  got += drained(rd);
  EXPECT_EQ(st.fault, reportfault::kRunOutOfTime);
  EXPECT_TRUE(st.pipe);
  EXPECT_EQ(static_cast<int64_t>(got.size()), st.written);
  EXPECT_GT(st.written, pipeSize(rd));
  EXPECT_LT(st.written, static_cast<int64_t>(big.expected.size()));
  EXPECT_TRUE(got == big.expected.substr(0, got.size()))
      << "what the reader took is not the report's first bytes";

  // The next configuration's batch spends the same run's time.
  const std::string second = d / "second";
  ASSERT_EQ(mkfifo(second.c_str(), 0600), 0);
  const int rd2 = openReader(second);
  ASSERT_GE(rd2, 0);
  reportbatch next;
  beginReports(next, {}, &run);
  reportstatus st2;
  EXPECT_EQ(writeReport(next, d / "t.tpl", second, st2), 0);
  EXPECT_EQ(st2.fault, reportfault::kRunOutOfTime);
  const std::string got2 = drained(rd2);
  EXPECT_EQ(static_cast<int64_t>(got2.size()), st2.written);
  EXPECT_EQ(st2.written, pipeSize(rd2));
  EXPECT_TRUE(got2 == big.expected.substr(0, got2.size()));
  reportstatus file;
  EXPECT_EQ(writeReport(next, d / "t.tpl", d / "r.txt", file), 1);
  EXPECT_TRUE(readFile(d / "r.txt") == big.expected);
  close(rd);
  close(rd2);
}

// A reader that takes everything gets the whole report, and nothing is
// said, whatever the pipe holds at a time.
TEST(InPlace, AReaderThatTakesEverythingGetsTheWholeReport) {
  tempdir d;
  const bigreport big = bigReport(100000);
  writeFile(d / "t.tpl", big.tpl);
  const std::string fifo = d / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing too, so that the reader sees the end only once
  // the test closes it after the report.
  const int keeper = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(keeper, 0);
  const int rd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(rd, 0);
  std::string got;
  std::thread reader([&] {
    char buf[65536];
    for (;;) {
      const ssize_t n = read(rd, buf, sizeof buf);
      if (n > 0) {
        got.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  });
  reportbatch batch;
  inplacebudget run;
  beginReports(batch, {}, &run);
  reportstatus st;
  EXPECT_EQ(writeReport(batch, d / "t.tpl", fifo, st), 1);
  close(keeper);
  reader.join();
  close(rd);
  EXPECT_EQ(st.fault, reportfault::kNone);
  EXPECT_EQ(st.written, static_cast<int64_t>(big.expected.size()));
  EXPECT_TRUE(got == big.expected) << got.size() << " bytes received";
}

// A terminal whose other end reads nothing is a device that takes nothing:
// given up on as a pipe's reader is, its unsent output discarded so that
// its close does not wait for it. A pseudo-terminal stands for a serial
// line.
TEST(InPlace, ATerminalThatTakesNothingIsCutShort) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminal here to stand for a serial line: "
                 << std::strerror(errno);
  }
  const std::string slave = ptsname(master);
  // Held open, raw, so that the report's bytes pass unchanged.
  const int keeper = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(keeper, 0);
  termios raw;
  ASSERT_EQ(tcgetattr(keeper, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(keeper, TCSANOW, &raw), 0);
  tempdir d;
  const bigreport big = bigReport(100000);
  writeFile(d / "t.tpl", big.tpl);
  const shortlimits quick(300, 20000);
  reportbatch batch;
  inplacebudget run;
  beginReports(batch, {}, &run);
  reportstatus st;
  EXPECT_EQ(writeReport(batch, d / "t.tpl", slave, st), 0);
  EXPECT_EQ(st.fault, reportfault::kReaderIdle);
  EXPECT_TRUE(st.inPlace);
  EXPECT_FALSE(st.pipe);
  EXPECT_GT(st.written, 0);
  EXPECT_LT(st.written, static_cast<int64_t>(big.expected.size()));
  // What was discarded never reaches the other end.
  const std::string got = drained(master);
  EXPECT_LE(static_cast<int64_t>(got.size()), st.written);
  EXPECT_TRUE(got == big.expected.substr(0, got.size()));
  close(keeper);
  close(master);
}

// ---------------------------------------------------------------------------
// A whole run, in the test's own process: the messages of reports cut short

struct cutcase {
  const char* name;
  int64_t idleMs;
  int64_t runMs;
  const char* why;  // the words after "cut short after N bytes: "
};

void PrintTo(const cutcase& c, std::ostream* os) { *os << c.name; }

class InPlaceRun : public ::testing::TestWithParam<cutcase> {};

// Two configurations, each with its uploads report a named pipe whose
// reader never reads: each is cut short, told in one line with the bytes
// that got through, and every other report of both is made.
TEST_P(InPlaceRun, EachReportCutShortIsToldAndTheRunGoesOn) {
  const cutcase& c = GetParam();
  tempdir work;
  const fs::path before = fs::current_path();
  fs::current_path(work.path);
  writeFile("users.dat", twoUsers());
  fs::create_directories("tpl");
  fs::create_directories("out");
  const std::string plain(256 * 1024, 'x');
  const cfgitems items;
  for (const auto& t : items.templates) {
    writeFile("tpl/" + t, "|U01 |N01\n" + plain);
  }
  const std::string expected = "Ann" + blanks(28) + "         9\n" + plain;
  writeFile("a.cfg", cfgText(items));
  cfgitems second = items;
  for (auto& r : second.reports) r = "b-" + r;
  writeFile("b.cfg", cfgText(second));
  ASSERT_EQ(mkfifo("out/ul.txt", 0600), 0);
  ASSERT_EQ(mkfifo("out/b-ul.txt", 0600), 0);
  const int a = openReader("out/ul.txt");
  const int b = openReader("out/b-ul.txt");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const char* const paths[] = {"a.cfg", "b.cfg"};
  tempdir logs;
  const shortlimits quick(c.idleMs, c.runMs);
  const captured out = capture(logs, [&] { runConfigurations(paths); });
  const std::string inA = drained(a);
  const std::string inB = drained(b);
  close(a);
  close(b);
  fs::current_path(before);

  EXPECT_EQ(out.output, "\nprocessing b.cfg\n\nprocessing a.cfg\n");
  const auto line = [&](const std::string& report, size_t bytes,
                        const char* cfg) {
    return "tavro: out/" + report + ": cut short after " +
           std::to_string(bytes) + " bytes: " + c.why +
           " (the report directory and name for uploads, " + cfg +
           " lines 6 and 15); what was written stays\n";
  };
  EXPECT_EQ(out.errors, line("b-ul.txt", inB.size(), "b.cfg") +
                            line("ul.txt", inA.size(), "a.cfg"));
  EXPECT_FALSE(inA.empty());
  EXPECT_TRUE(inA == expected.substr(0, inA.size()));
  EXPECT_TRUE(inB == expected.substr(0, inB.size()));
  const cfgitems* const both[] = {&items, &second};
  for (const cfgitems* cfg : both) {
    for (const auto& r : cfg->reports) {
      const fs::path p = work.path / "out" / r;
      if (r == "ul.txt" || r == "b-ul.txt") {
        EXPECT_EQ(fs::status(p).type(), fs::file_type::fifo) << r;
      } else {
        EXPECT_TRUE(readFile(p) == expected) << r;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InPlaceRun,
    ::testing::Values(
        cutcase{.name = "ReaderIdle",
                .idleMs = 300,
                .runMs = 20000,
                .why = "the reader of the named pipe took nothing for 30 s"},
        cutcase{.name = "RunOutOfTime",
                .idleMs = 20000,
                .runMs = 400,
                .why = "the run's 60 s for reports written in place ran out"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace tavro
