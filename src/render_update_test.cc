// updateReport on real files: the rendered template written as the report,
// or the report left as it was with the reason why; a pipe written in
// place; the temporary file named to fit and gone whatever ends the
// writing, and what killed runs left removed.
#include "render.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "replace.h"
#include "test_util.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

TEST(UpdateReport, WritesTheRenderedTemplate) {
  reportfiles f;
  writeFile(f.tpl, "Top: |U01|P01\r\n");
  writeFile(f.report, std::string(5000, 'o'));  // an older, longer report
  EXPECT_EQ(f.update(f.tpl, f.report), 1);
  EXPECT_EQ(readFile(f.report), "Top: Sysop Sam" + blanks(21) + "100\r\n");
  EXPECT_EQ(f.entries(), (std::vector<std::string>{"r.txt", "t.tpl"}));
}

TEST(UpdateReport, LeavesTheReportWhenTheTemplateIsUnusable) {
  reportfiles f;
  writeFile(f.report, "old report");
  EXPECT_EQ(f.update(f.dir / "missing.tpl", f.report), 0);
  fs::create_directory(f.dir / "adir");
  EXPECT_EQ(f.update(f.dir / "adir", f.report), 0);
  EXPECT_EQ(readFile(f.report), "old report");
  // No report is created either.
  EXPECT_EQ(f.update(f.dir / "missing.tpl", f.dir / "new.txt"), 0);
  EXPECT_FALSE(fs::exists(f.dir / "new.txt"));
}

TEST(UpdateReport, NeverOverwritesItsOwnTemplate) {
  reportfiles f;
  writeFile(f.tpl, "|U01");
  fs::create_directory(f.dir / "sub");
  for (const std::string& same :
       {f.tpl, f.dir / "sub/../t.tpl", f.dir / "./t.tpl"}) {
    EXPECT_EQ(f.update(f.tpl, same), 0) << same;
    EXPECT_EQ(readFile(f.tpl), "|U01");
  }
  fs::create_symlink(f.tpl, f.dir / "link.txt");
  EXPECT_EQ(f.update(f.tpl, f.dir / "link.txt"), 0);
  EXPECT_EQ(readFile(f.tpl), "|U01");
}

TEST(UpdateReport, SkipsReportsThatCannotBeWritten) {
  reportfiles f;
  writeFile(f.tpl, "|N01");
  EXPECT_EQ(f.update(f.tpl, f.dir / "no/such/dir/r.txt"), 0);
  fs::create_directory(f.dir / "adir");
  EXPECT_EQ(f.update(f.tpl, f.dir / "adir"), 0);
  EXPECT_TRUE(fs::is_directory(f.dir / "adir"));
  EXPECT_EQ(f.entries(), (std::vector<std::string>{"adir", "t.tpl"}));
}

// A report that is a pipe (or a device such as /dev/null) is written in
// place; it is never replaced by a regular file. Once the pipe is open a
// slow reader is waited for: the report is far larger than the pipe holds.
TEST(UpdateReport, WritesIntoAPipeInPlaceAndWaitsForASlowReader) {
  reportfiles f;
  std::string tpl, expected;
  for (int i = 0; i < 20000; ++i) {
    tpl += "pipe |N01\n";
    expected += "pipe    1234567\n";
  }
  writeFile(f.tpl, tpl);
  const std::string fifo = f.dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing too, so that the reader sees the end only once
  // this test closes it after the report.
  const int keeper = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(keeper, 0);
  const int rd = open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(rd, 0);
  std::string received;
  std::thread reader([&] {
    char buf[4096];
    for (;;) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      const ssize_t n = read(rd, buf, sizeof buf);
      if (n <= 0) break;
      received.append(buf, static_cast<size_t>(n));
    }
  });
  reportstatus st;
  EXPECT_EQ(updateReport(f.tpl.c_str(), fifo.c_str(), kScores, '#', "<", '.',
                         ">", &st),
            1);
  EXPECT_EQ(st.fault, reportfault::kNone);
  close(keeper);
  reader.join();
  close(rd);
  EXPECT_TRUE(received == expected) << received.size() << " bytes received";
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
  EXPECT_EQ(f.entries(), (std::vector<std::string>{"fifo", "t.tpl"}));
}

// Each way a report is not written has its own reason, and leaves the
// directory as it was.
TEST(UpdateReport, SaysWhyAReportIsNotWritten) {
  reportfiles f;
  writeFile(f.tpl, "|N01");
  writeFile(f.report, "old");
  fs::create_directory(f.dir / "adir");
  ASSERT_EQ(mkfifo((f.dir / "fifo").c_str(), 0600), 0);
  tempdir loops;  // kept apart: a snapshot cannot walk a loop
  fs::create_symlink("loop2", loops / "loop1");
  fs::create_symlink("loop1", loops / "loop2");
  const struct {
    std::string tpl;
    std::string report;
    reportfault fault;
    int err;
    bool existed;
  } cases[] = {
      {.tpl = f.dir / "missing.tpl",
       .report = f.report,
       .fault = reportfault::kTemplateOpen,
       .err = ENOENT,
       .existed = false},
      {.tpl = f.dir / "adir",
       .report = f.report,
       .fault = reportfault::kTemplateNotRegular,
       .err = 0,
       .existed = false},
      {.tpl = f.dir / "fifo",
       .report = f.report,
       .fault = reportfault::kTemplateNotRegular,
       .err = 0,
       .existed = false},
      {.tpl = "/proc/self/mem",
       .report = f.report,
       .fault = reportfault::kTemplateRead,
       .err = EIO,
       .existed = true},
      {.tpl = f.tpl,
       .report = f.tpl,
       .fault = reportfault::kInput,
       .err = 0,
       .existed = true},
      {.tpl = f.tpl,
       .report = loops / "loop1",
       .fault = reportfault::kLinkLoop,
       .err = 0,
       .existed = false},
      {.tpl = f.tpl,
       .report = f.dir / "adir",
       .fault = reportfault::kDirectory,
       .err = 0,
       .existed = true},
      {.tpl = f.tpl,
       .report = f.dir / "fifo",
       .fault = reportfault::kNoReader,
       .err = ENXIO,
       .existed = true},
      {.tpl = f.tpl,
       .report = f.dir / "no/such/r.txt",
       .fault = reportfault::kWrite,
       .err = ENOENT,
       .existed = false},
      {.tpl = f.tpl,
       .report = f.dir / "t.tpl/r.txt",
       .fault = reportfault::kWrite,
       .err = ENOTDIR,
       .existed = false},
  };
  const auto before = treeSnapshot(f.dir.path);
  for (const auto& c : cases) {
    reportstatus st;
    EXPECT_EQ(updateReport(c.tpl.c_str(), c.report.c_str(), kScores, '#', "<",
                           '.', ">", &st),
              0)
        << c.tpl << " into " << c.report;
    EXPECT_EQ(st.fault, c.fault) << c.tpl << " into " << c.report;
    EXPECT_EQ(st.err, c.err) << c.tpl << " into " << c.report;
    EXPECT_EQ(st.existed, c.existed) << c.tpl << " into " << c.report;
  }
  EXPECT_EQ(treeSnapshot(f.dir.path), before);
}

TEST(UpdateReport, WriteErrorsAreReasonsToo) {
  reportfiles f;
  writeFile(f.tpl, "|N01");
  reportstatus st;
  // /dev/full is a device, written in place, and every write to it fails.
  EXPECT_EQ(updateReport(f.tpl.c_str(), "/dev/full", kScores, '#', "<", '.',
                         ">", &st),
            0);
  EXPECT_EQ(st.fault, reportfault::kWrite);
  EXPECT_EQ(st.err, ENOSPC);
  EXPECT_TRUE(st.inPlace);
}

// Whatever ends the writing of a report, running out of memory at any
// allocation included, its temporary file goes and the old report stays
// whole.
TEST(UpdateReport, OutOfMemoryAtAnyPointLeavesNoTemporaryFile) {
  reportfiles f;
  writeFile(f.tpl, "Top: |U01|P01\r\n");
  const std::string fresh = "Top: Sysop Sam" + blanks(21) + "100\r\n";
  const fs::path tpl = f.tpl;
  const fs::path report = f.report;
  bool wrote = false;
  for (long k = 0; k < 1000 && !wrote; ++k) {
    writeFile(f.report, "old report");
    reportstatus st;
    failAllocationsAfter(k);
    const int r =
        updateReport(tpl, report, kScores, '#', "<", '.', ">", &st);
    stopFailingAllocations();
    wrote = r == 1;
    if (!wrote) {
      EXPECT_EQ(st.fault, reportfault::kNoMemory) << "allocation " << k;
      EXPECT_EQ(readFile(f.report), "old report") << "allocation " << k;
    } else {
      EXPECT_EQ(readFile(f.report), fresh);
    }
    EXPECT_EQ(f.entries(), (std::vector<std::string>{"r.txt", "t.tpl"}))
        << "allocation " << k;
  }
  EXPECT_TRUE(wrote);
}

// Targets whose names leave no room for the temporary suffix are written
// all the same, through a temporary name cut to fit.
TEST(UpdateReport, TemporaryNameAlwaysFits) {
  reportfiles f;
  writeFile(f.tpl, "|N01");
  for (size_t length : {230u, 236u, 237u, 250u, 255u}) {
    const std::string name(length, 'n');
    writeFile(f.dir / name, "old");
    fs::create_symlink(name, f.dir / "r.txt");
    EXPECT_EQ(f.update(f.tpl, f.report), 1) << length;
    EXPECT_EQ(readFile(f.dir / name), "   1234567") << length;
    fs::remove(f.dir / name);
    fs::remove(f.report);
    EXPECT_EQ(f.entries(), (std::vector<std::string>{"t.tpl"})) << length;
  }
}

// Before a report is written, what killed runs left of its temporary files
// goes: regular files named like them and unchanged for an hour or more.
// Nothing else of such a name is touched, and a link is judged as itself,
// never by what it leads to.
TEST(UpdateReport, RemovesItsOwnOldLeftovers) {
  reportfiles f;
  writeFile(f.tpl, "|N01");
  // Sets the time of |p| itself (a link's own, not its target's) to
  // |minutes| and a second ago.
  const auto age = [](const fs::path& p, int minutes) {
    const auto when = std::chrono::system_clock::now() -
                      std::chrono::minutes(minutes) - std::chrono::seconds(1);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        when.time_since_epoch())
                        .count();
    const timespec t = {static_cast<time_t>(ns / 1000000000),
                        static_cast<long>(ns % 1000000000)};
    const timespec times[2] = {t, t};
    return utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
  };
  // What a link leads to: a regular file, unchanged for two hours.
  const std::string target = f.dir / "target";
  writeFile(target, "old file");
  ASSERT_TRUE(age(target, 120));
  enum class kind { kFile, kDirectory, kFifo, kLink };
  const struct {
    const char* name;
    int ageMinutes;
    kind what;
    bool removed;
  } cases[] = {
      {.name = "r.txt.tavro-0123abcd.tmp",
       .ageMinutes = 120,
       .what = kind::kFile,
       .removed = true},
      {.name = "r.txt.tavro-deadbeef.tmp",
       .ageMinutes = 60,
       .what = kind::kFile,
       .removed = true},
      {.name = "r.txt.tavro-00000000.tmp",
       .ageMinutes = 0,
       .what = kind::kFile,
       .removed = false},  // a concurrent run's
      {.name = "r.txt.tavro-0000cafe.tmp",
       .ageMinutes = 59,
       .what = kind::kFile,
       .removed = false},
      {.name = "r.txt.tavro-0123ABCD.tmp",
       .ageMinutes = 120,
       .what = kind::kFile,
       .removed = false},
      {.name = "r.txt.tavro-0123abc.tmp",
       .ageMinutes = 120,
       .what = kind::kFile,
       .removed = false},
      {.name = "other.txt.tavro-0123abcd.tmp",
       .ageMinutes = 120,
       .what = kind::kFile,
       .removed = false},
      {.name = "r.txt.tavro-feedface.tmp",
       .ageMinutes = 120,
       .what = kind::kDirectory,
       .removed = false},
      {.name = "r.txt.tavro-0000f1f0.tmp",
       .ageMinutes = 120,
       .what = kind::kFifo,
       .removed = false},
      {.name = "r.txt.tavro-00001111.tmp",
       .ageMinutes = 120,
       .what = kind::kLink,
       .removed = false},
      // The link is new, what it leads to is old.
      {.name = "r.txt.tavro-00002222.tmp",
       .ageMinutes = 0,
       .what = kind::kLink,
       .removed = false},
      // A sysop's copies, whatever their age.
      {.name = "r.txt.20240101.tmp",
       .ageMinutes = 48 * 60,
       .what = kind::kFile,
       .removed = false},
      {.name = "r.txt.1a2b3c4d.tmp",
       .ageMinutes = 48 * 60,
       .what = kind::kFile,
       .removed = false},
  };
  for (const auto& c : cases) {
    const fs::path p = f.dir.path / c.name;
    switch (c.what) {
      case kind::kFile:
        writeFile(p.string(), "leftover");
        break;
      case kind::kDirectory:
        fs::create_directory(p);
        break;
      case kind::kFifo:
        ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
        break;
      case kind::kLink:
        fs::create_symlink("target", p);
        break;
    }
    ASSERT_TRUE(age(p, c.ageMinutes)) << c.name;
  }
  ASSERT_EQ(f.update(f.tpl, f.report), 1);
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(fs::symlink_status(f.dir.path / c.name)), !c.removed)
        << c.name;
  }
  EXPECT_EQ(readFile(target), "old file");
}

}  // namespace

}  // namespace tavro
