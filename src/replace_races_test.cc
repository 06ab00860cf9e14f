// Report replacement against changes between its steps and faults of its
// last steps: a report swapped for a link or removed after the walk, a
// temporary name that is taken, a close of the temporary file that fails,
// each alone and in a whole run as the sysop is told of it; and links of
// tavro's own user to files of other users. The changes are made at a
// named step through the test build's step hook; the close is failed by a
// system call filter of a child process; the names a run draws are seen in
// a child process, which draws them as its parent would.
#include "replace.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "main.h"
#include "test_util.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

constexpr int kChanged = static_cast<int>(reportfault::kChanged);

// The one temporary file in |dir|, by name; empty when there is none.
// Links are passed over.
std::string temporaryIn(const fs::path& dir) {
  for (const std::string& name : dirNames(dir)) {
    if (name.find(".tavro-") != std::string::npos &&
        fs::is_regular_file(fs::symlink_status(dir / name))) {
      return name;
    }
  }
  return {};
}

// The names in |dir| with what each is: a link's text, a file's bytes.
// (treeSnapshot names a link by what it leads to when that is in the tree.)
std::map<std::string, std::string> namesIn(const fs::path& dir) {
  std::map<std::string, std::string> all;
  for (const std::string& name : dirNames(dir)) {
    all[name] = fs::is_symlink(dir / name)
                    ? "<link " + fs::read_symlink(dir / name).string() + ">"
                    : readFile(dir / name);
  }
  return all;
}

// ---------------------------------------------------------------------------
// The report's place changed after the walk

// A report directory out/ holding the old report calls.ans, changed at
// the step "walked": after the walk found the old report, before anything
// opened it.
struct swapcase {
  const char* name;
  void (*plant)(const fs::path& out);  // the old report, before the run
  void (*swap)(const fs::path& out);   // at "walked"
  int fault;
  bool existed;  // the status says a previous report is there
  std::map<std::string, std::string> left;  // out/ afterwards
};

void oldReport(const fs::path& out) { writeFile(out / "calls.ans", "old\n"); }

void ownPipe(const fs::path& out) {
  ASSERT_EQ(mkfifo((out / "calls.ans").c_str(), 0600), 0);
}

void toDanglingLink(const fs::path& out) {
  fs::remove(out / "calls.ans");
  fs::create_symlink("nowhere.ans", out / "calls.ans");
}

const swapcase kSwaps[] = {
    // A link is never opened in the old report's place, whether it leads
    // nowhere (which, followed, would make a new report through it) or to
    // the very file the walk found (which, followed, would pass for it).
    {.name = "DanglingLink",
     .plant = oldReport,
     .swap = toDanglingLink,
     .fault = kChanged,
     .existed = true,
     .left = {{"calls.ans", "<link nowhere.ans>"}}},
    {.name = "LinkToTheSameFile",
     .plant = oldReport,
     .swap =
         [](const fs::path& out) {
           fs::rename(out / "calls.ans", out / "real.ans");
           fs::create_symlink("real.ans", out / "calls.ans");
         },
     .fault = kChanged,
     .existed = true,
     .left = {{"calls.ans", "<link real.ans>"}, {"real.ans", "old\n"}}},
    // The same for a report written in place: tavro's own named pipe.
    {.name = "PipeForADanglingLink",
     .plant = ownPipe,
     .swap = toDanglingLink,
     .fault = kChanged,
     .existed = true,
     .left = {{"calls.ans", "<link nowhere.ans>"}}},
    // A report removed since is made anew.
    {.name = "Removed",
     .plant = oldReport,
     .swap = [](const fs::path& out) { fs::remove(out / "calls.ans"); },
     .fault = kOk,
     .existed = false,
     .left = {{"calls.ans", kFresh}}},
};

TEST(Swaps, AfterTheWalkALinkIsRefusedAndARemovedReportMadeAnew) {
  for (const swapcase& c : kSwaps) {
    tempdir d;
    writeFile(d / "t.tpl", "|N01");
    const fs::path out = d.path / "out";
    fs::create_directory(out);
    c.plant(out);
    reportstatus st;
    EXPECT_EQ(replaceWith(d / "t.tpl", (out / "calls.ans").string(),
                          [&](const std::string& step) {
                            if (step == "walked") c.swap(out);
                          },
                          &st),
              c.fault)
        << c.name << ": error " << st.err;
    EXPECT_EQ(st.err, 0) << c.name;
    EXPECT_EQ(st.existed, c.existed) << c.name;
    EXPECT_EQ(namesIn(out), c.left) << c.name;
  }
}

// ---------------------------------------------------------------------------
// A temporary name that is taken

// Each child of this process draws the names its parent would draw next:
// the first child shows which name that is, and the second finds it taken
// by a link to a file elsewhere. It creates its temporary file under the
// next name, never through the link, and the report is made.
TEST(TakenNames, ATemporaryNameThatExistsIsPassedOver) {
  tempdir d;
  writeFile(d / "t.tpl", "|N01");
  writeFile(d / "bait", "bait\n");
  const fs::path out = d.path / "out";
  fs::create_directory(out);
  // The parent draws a name first: its generator is set up before the
  // children take their copies of it.
  ASSERT_EQ(replaceWith(d / "t.tpl", d / "first.ans"), kOk);

  const auto drawn = [&](const std::string& seen) {
    return inChild({}, [&] {
      std::string name;
      const int fault = replaceWith(d / "t.tpl", (out / "calls.ans").string(),
                                    [&](const std::string& step) {
                                      if (step == "created")
                                        name = temporaryIn(out);
                                    });
      writeFile(seen, name);
      return fault;
    });
  };
  ASSERT_EQ(drawn(d / "seen1"), kOk);
  const std::string first = readFile(d / "seen1");
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(drawn(d / "again"), kOk);
  ASSERT_EQ(readFile(d / "again"), first) << "a child draws other names";
  fs::remove(out / "calls.ans");
  fs::create_symlink(d.path / "bait", out / first);

  EXPECT_EQ(drawn(d / "seen2"), kOk);
  const std::string second = readFile(d / "seen2");
  EXPECT_FALSE(second.empty());
  EXPECT_NE(second, first);
  EXPECT_EQ(readFile(out / "calls.ans"), kFresh);
  EXPECT_EQ(readFile(d / "bait"), "bait\n");
  EXPECT_EQ(fs::read_symlink(out / first), d.path / "bait");
  EXPECT_EQ(dirNames(out), (std::set<std::string>{"calls.ans", first}));
}

// ---------------------------------------------------------------------------
// A close of the temporary file that fails

// The system call convention of this build, for a system call filter.
#if defined(__x86_64__)
#define TAVRO_TEST_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define TAVRO_TEST_AUDIT_ARCH AUDIT_ARCH_AARCH64
#elif defined(__i386__)
#define TAVRO_TEST_AUDIT_ARCH AUDIT_ARCH_I386
#elif defined(__arm__)
#define TAVRO_TEST_AUDIT_ARCH AUDIT_ARCH_ARM
#endif

// Makes every close of |fd| fail with EIO from now on, by a system call
// filter of this process. False when this system does not allow one.
bool failClosesOf(int fd) {
#ifndef TAVRO_TEST_AUDIT_ARCH
  (void)fd;
  return false;
#else
  // close takes an unsigned int: the low half of its first argument.
  constexpr size_t kFd = offsetof(seccomp_data, args) +
                         (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4);
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, TAVRO_TEST_AUDIT_ARCH, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFd),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(fd), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog prog{};
  prog.len = static_cast<unsigned short>(std::size(code));
  prog.filter = code;
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
#endif
}

// The descriptor of this process that is open on |path|; -1 when none is.
int descriptorOf(const fs::path& path) {
  struct stat want;
  if (stat(path.c_str(), &want) != 0) return -1;
  for (int fd = 3; fd < 1024; ++fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_dev == want.st_dev &&
        st.st_ino == want.st_ino) {
      return fd;
    }
  }
  return -1;
}

constexpr int kNoFilter = 252;

// The temporary file's close fails once its bytes are written and on the
// disk: the report is not renamed into place, it is told as a failed write
// that leaves the old report (or none), and the temporary file is gone.
TEST(FailedClose, KeepsTheOldReportAndSaysSo) {
  for (const bool hadOne : {true, false}) {
    tempdir d;
    writeFile(d / "t.tpl", "|N01");
    const fs::path out = d.path / "out";
    fs::create_directory(out);
    if (hadOne) writeFile(out / "calls.ans", "old\n");
    const int got = inChild({}, [&] {
      bool filtered = false;
      reportstatus st;
      replaceWith(d / "t.tpl", (out / "calls.ans").string(),
                  [&](const std::string& step) {
                    if (step != "created") return;
                    const int fd = descriptorOf(out / temporaryIn(out));
                    filtered = fd >= 0 && failClosesOf(fd);
                  },
                  &st);
      if (!filtered) return kNoFilter;
      writeFile(d / "status", std::to_string(static_cast<int>(st.fault)) +
                                  " " + std::to_string(st.err) + " " +
                                  (st.existed ? "kept" : "none"));
      return 0;
    });
    if (got == kNoFilter) GTEST_SKIP() << "no system call filter here";
    ASSERT_EQ(got, 0);
    EXPECT_EQ(readFile(d / "status"),
              std::to_string(static_cast<int>(reportfault::kWrite)) + " " +
                  std::to_string(EIO) + (hadOne ? " kept" : " none"))
        << hadOne;
    if (hadOne) {
      EXPECT_EQ(namesIn(out),
                (std::map<std::string, std::string>{{"calls.ans", "old\n"}}));
    } else {
      EXPECT_EQ(namesIn(out), (std::map<std::string, std::string>{}));
    }
  }
}

// ---------------------------------------------------------------------------
// The same races and the failed close in a whole run, as the sysop is told

// A run of run.cfg, whose first report, out/calls.txt, stood there before:
// at the first time its replacement reaches |step|, |act| changes it. The
// other reports are made as ever.
struct runcase {
  const char* name;
  const char* step;
  void (*act)();
  const char* errors;  // standard error, "%s" for the reason of EIO
  const char* calls;   // out/calls.txt afterwards: its bytes or its link
};

const runcase kRuns[] = {
    {.name = "SwappedForALink",
     .step = "walked",
     .act =
         [] {
           fs::remove("out/calls.txt");
           fs::create_symlink("nowhere.txt", "out/calls.txt");
         },
     .errors = "tavro: out/calls.txt: not written: it changed while tavro was "
               "looking at it (the report directory and name for calls, "
               "run.cfg lines 6 and 13)\n",
     .calls = "<link nowhere.txt>"},
    {.name = "Removed",
     .step = "walked",
     .act = [] { fs::remove("out/calls.txt"); },
     .errors = "",
     .calls = "new"},
    {.name = "CloseFails",
     .step = "created",
     .act =
         [] {
           const int fd = descriptorOf(fs::path("out") / temporaryIn("out"));
           if (fd < 0 || !failClosesOf(fd)) _exit(kNoFilter);
         },
     .errors = "tavro: out/calls.txt: cannot write: %s (the report directory "
               "and name for calls, run.cfg lines 6 and 13); the previous "
               "report is kept\n",
     .calls = "old"},
};

const runcase* gRun = nullptr;

void onRunStep(const char* step) {
  if (gRun != nullptr && std::strcmp(step, gRun->step) == 0) {
    const runcase* c = gRun;
    gRun = nullptr;
    c->act();
  }
}

TEST(RacesInARun, AreToldAsTheyHappened) {
  for (const runcase& c : kRuns) {
    tempdir work;
    tempdir logs;
    const cfgitems items;
    writeFile(work / "users.dat", twoUsers());
    fs::create_directories(work.path / "tpl");
    fs::create_directories(work.path / "out");
    for (const auto& t : items.templates) {
      writeFile(work / ("tpl/" + t), "|U01 |N01\n");
    }
    writeFile(work / "run.cfg", cfgText(items));
    writeFile(work / "out/calls.txt", "old");
    const int got = inChild({}, [&] {
      if (chdir(work.path.c_str()) != 0) return 254;
      const char* const paths[] = {"run.cfg"};
      gRun = &c;
      replaceStepHook = onRunStep;
      capture(logs, [&] { runConfigurations(paths); });
      return 0;
    });
    if (got == kNoFilter) GTEST_SKIP() << "no system call filter here";
    ASSERT_EQ(got, 0) << c.name;
    std::string errors = c.errors;
    if (const size_t at = errors.find("%s"); at != std::string::npos) {
      errors.replace(at, 2, std::strerror(EIO));
    }
    EXPECT_EQ(readFile(logs / "stderr"), errors) << c.name;
    // Every report renders the same: Ann leads each statistic.
    const std::string fresh = readFile(work / "out/posts.txt");
    EXPECT_NE(fresh.find("Ann"), std::string::npos) << c.name;
    const std::map<std::string, std::string> left = namesIn(work.path / "out");
    const auto leftOf = [&](const std::string& name) {
      const auto it = left.find(name);
      return it == left.end() ? std::string("<missing>") : it->second;
    };
    EXPECT_EQ(leftOf("calls.txt"),
              std::string(c.calls) == "new" ? fresh : std::string(c.calls))
        << c.name;
    EXPECT_EQ(left.size(), items.reports.size()) << c.name;
    for (const std::string& r : items.reports) {
      if (r == "calls.txt") continue;
      EXPECT_EQ(leftOf(r), fresh) << c.name << " " << r;
    }
  }
}

// ---------------------------------------------------------------------------
// Links of tavro's own user to files of others

// The BBS's user runs tavro. In its own directory it has links to a
// template and to a report that the stranger owns, in a directory of
// root's that nobody else may write, where the BBS's user may read the
// one and write the other: both are reached through the links.
struct ownlinkcase {
  const char* name;
  bool linkToTemplate;  // else the link leads to the report
};

const ownlinkcase kOwnLinks[] = {
    {.name = "ToTheTemplate", .linkToTemplate = true},
    {.name = "ToTheReport", .linkToTemplate = false},
};

TEST(OwnLinks, ToOtherUsersFilesAreFollowedWhereTheRuleAllows) {
  if (!isRoot()) GTEST_SKIP() << "playing other users needs root";
  for (const ownlinkcase& c : kOwnLinks) {
    board b;
    const fs::path shared = b.dir / "shared";
    fs::create_directory(shared);
    chmod(shared.c_str(), 0755);
    const fs::path theirs = shared / (c.linkToTemplate ? "t.tpl" : "calls.ans");
    writeFile(theirs, c.linkToTemplate ? "|N01" : "old\n");
    own(theirs, kStranger);
    chmod(theirs.c_str(), 0666);
    // The report directory: the BBS user's, who may write the shared one.
    const fs::path mine = b.dir / "mine";
    fs::create_directory(mine);
    own(mine, kBbs);
    if (!c.linkToTemplate) own(shared, kBbs);
    const fs::path link = mine / (c.linkToTemplate ? "t.tpl" : "calls.ans");
    fs::create_symlink(theirs, link);
    own(link, kBbs);
    const std::string tpl = c.linkToTemplate ? link.string() : b.tpl;
    const std::string report =
        c.linkToTemplate ? (mine / "calls.ans").string() : link.string();
    EXPECT_EQ(inChild({kBbs, kBbs, {}}, [&] { return replaceWith(tpl, report); }),
              kOk)
        << c.name;
    EXPECT_EQ(readFile(c.linkToTemplate ? mine / "calls.ans" : theirs), kFresh)
        << c.name;
    EXPECT_TRUE(fs::is_symlink(link)) << c.name;
  }
}

}  // namespace

}  // namespace tavro
