// Tests of report replacement against a hostile file system: links planted
// on the way to a report, directories swapped for links between two steps,
// devices and sockets at a report's place, groups and access lists that
// must stay private, signals that end a run. The races are made
// deterministic by the test build's step hook: the swap happens exactly
// between the two steps named.
#include "replace.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "render.h"
#include "test_util.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// The users a test plays: the BBS's, and a stranger who may write where
// the BBS writes.
constexpr uid_t kBbs = 1234;
constexpr uid_t kStranger = 4321;

const std::vector<userscore> kScores = [] {
  userscore s{};
  std::snprintf(s.name, sizeof s.name, "%s", "Sysop Sam");
  s.score = 1234567;
  s.percent = 100;
  return std::vector<userscore>{s};
}();

// What the template "|N01" renders to.
const std::string kFresh = "   1234567";

// The step hook of the test build, as a function of the test's.
std::function<void(const std::string&)> gOnStep;
void onStep(const char* step) {
  if (gOnStep) gOnStep(step);
}

// Who a child process runs as.
struct runas {
  int64_t uid = -1;  // -1: the test's own user
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups
};

// Runs |fn| in a child process as |who| and returns what it returned
// (0 to 255), or -1 when it did not exit.
int inChild(const runas& who, const std::function<int()>& fn) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (who.uid >= 0) {
      if (setgroups(who.groups.size(), who.groups.data()) != 0 ||
          setresgid(who.gid, who.gid, who.gid) != 0 ||
          setresuid(static_cast<uid_t>(who.uid), static_cast<uid_t>(who.uid),
                    static_cast<uid_t>(who.uid)) != 0) {
        _exit(250);
      }
      // As a nightly run starts in a directory its user may enter, not in
      // the build directory of a checkout that user may not reach.
      std::error_code ec;
      std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
      if (ec) _exit(250);
    }
    _exit(fn());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// updateReport from |tpl| into |report| with the hook set to |hook|;
// returns the fault as a number.
int replaceWith(const std::string& tpl, const std::string& report,
                const std::function<void(const std::string&)>& hook = {},
                reportstatus* why = nullptr) {
  gOnStep = hook;
  replaceStepHook = onStep;
  reportstatus st;
  updateReport(tpl, report, kScores, '#', "<", '.', ">", &st);
  replaceStepHook = nullptr;
  gOnStep = {};
  if (why != nullptr) *why = st;
  return static_cast<int>(st.fault);
}

constexpr int kOk = static_cast<int>(reportfault::kNone);
constexpr int kUntrusted = static_cast<int>(reportfault::kLinkUntrusted);

void own(const fs::path& p, uid_t uid) {
  ASSERT_EQ(lchown(p.c_str(), uid, uid), 0) << p;
}

// Swaps the names |a| and |b| in one step, as an attacker would. A test
// that cannot make its swap ends its process with status 251.
void exchange(const fs::path& a, const fs::path& b) {
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) !=
      0) {
    std::fprintf(stderr, "cannot swap %s and %s: %s\n", a.c_str(), b.c_str(),
                 strerror(errno));
    _exit(251);
  }
}

// A board for the tests that play several users: a root-owned directory
// that others may enter, the template, and a root-only directory standing
// for /etc.
struct board {
  tempdir top;
  fs::path dir = top.path;
  std::string tpl = top / "t.tpl";
  fs::path etc = top.path / "etc";
  board() {
    chmod(top.path.c_str(), 0755);
    writeFile(tpl, "|N01");
    chmod(tpl.c_str(), 0644);
    fs::create_directory(etc);
    writeFile(etc / "passwd", "root:x:0:0\n");
    writeFile(etc / "calls.ans", "root's own\n");
    chmod(etc.c_str(), 0700);
  }
  std::string etcFile(const std::string& name) const {
    return readFile(etc / name);
  }
};

bool isRoot() { return geteuid() == 0; }

// The users tavro runs as in a test of a hostile user: root, and the BBS's
// own user (against a stranger). As a plain user the test cannot play
// others.
struct player {
  const char* what;
  runas who;
  uid_t attacker;
};
const player kPlayers[] = {
    {"as root", {}, kBbs},
    {"as the BBS's user", {kBbs, kBbs, {}}, kStranger},
};

// A parent of the report directory belongs to the BBS user, who replaces
// the report directory by a link to a root-only directory: nothing is
// written there, and nothing there is removed.
TEST(HostileLinks, ADirectoryOnTheWayReplacedByALinkIsRefused) {
  if (!isRoot()) GTEST_SKIP() << "playing other users needs root";
  for (const player& p : kPlayers) {
    board b;
    const fs::path parent = b.dir / "bbs";
    fs::create_directory(parent);
    own(parent, p.attacker);
    fs::create_directory_symlink(b.etc, parent / "bulletins");
    own(parent / "bulletins", p.attacker);
    writeFile(b.etc / "posts.ans.tavro-0000beef.tmp", "old");
    fs::last_write_time(
        b.etc / "posts.ans.tavro-0000beef.tmp",
        fs::file_time_type::clock::now() - std::chrono::hours(5));
    for (const char* name : {"calls.ans", "posts.ans", "new.ans"}) {
      reportstatus st;
      EXPECT_EQ(inChild(p.who,
                        [&] {
                          return replaceWith(
                              b.tpl, (parent / "bulletins" / name).string(), {},
                              &st);
                        }),
                kUntrusted)
          << p.what << " " << name;
    }
    EXPECT_EQ(b.etcFile("calls.ans"), "root's own\n") << p.what;
    EXPECT_EQ(b.etcFile("posts.ans.tavro-0000beef.tmp"), "old") << p.what;
    EXPECT_EQ(dirNames(b.etc).size(), 3u) << p.what;
  }
}

// The message names the link that was refused, where it stands on the way.
TEST(HostileLinks, TheRefusedLinkIsNamed) {
  if (!isRoot()) GTEST_SKIP() << "owning links of others needs root";
  board b;
  fs::create_directory(b.dir / "bulletins");
  fs::create_directory_symlink(b.etc, b.dir / "bulletins/d");
  own(b.dir / "bulletins/d", kBbs);
  fs::create_symlink("d/calls.ans", b.dir / "bulletins/calls.ans");
  reportstatus st;
  EXPECT_EQ(
      replaceWith(b.tpl, (b.dir / "bulletins/calls.ans").string(), {}, &st),
      kUntrusted);
  EXPECT_EQ(st.link, (b.dir / "bulletins/calls.ans").string() + " -> d");
  EXPECT_FALSE(st.hardLinked);
  EXPECT_EQ(b.etcFile("calls.ans"), "root's own\n");
}

// The BBS user owns the report directory and plants a link to a file in a
// directory of its own; right after tavro has looked (at each step in
// turn), it swaps that directory with a link to the root-only one. The
// report goes to the directory that was checked, or nowhere: never into
// the root-only one.
TEST(HostileLinks, ADirectorySwappedForALinkBetweenTwoStepsIsNotFollowed) {
  if (!isRoot()) GTEST_SKIP() << "playing other users needs root";
  for (const player& p : kPlayers) {
    for (const char* at : {"walked", "inspected", "created", "renaming"}) {
      // The link may lead to a file, or to a block device (the disk).
      for (const bool disk : {false, true}) {
        board b;
        if (disk) {
          fs::remove(b.etc / "passwd");
          ASSERT_EQ(mknod((b.etc / "passwd").c_str(), S_IFBLK | 0600,
                          makedev(231, 78)),
                    0);
        }
        // A shared directory that the stranger may write too.
        const fs::path bul = b.dir / "bulletins";
        fs::create_directory(bul);
        own(bul, p.attacker);
        chmod(bul.c_str(), 0777);
        fs::create_directory(bul / "d");
        writeFile(bul / "d/passwd", "x\n");
        own(bul / "d", p.attacker);
        chmod((bul / "d").c_str(), 0777);
        own(bul / "d/passwd", p.attacker);
        chmod((bul / "d/passwd").c_str(), 0666);
        fs::create_directory_symlink(b.etc, bul / "dx");
        own(bul / "dx", p.attacker);
        fs::create_symlink("d/passwd", bul / "calls.ans");
        own(bul / "calls.ans", p.attacker);
        const int fault = inChild(p.who, [&] {
          return replaceWith(b.tpl, (bul / "calls.ans").string(),
                             [&](const std::string& step) {
                               if (step == at) exchange(bul / "d", bul / "dx");
                             });
        });
        EXPECT_EQ(fault, kOk) << p.what << " at " << at;
        if (disk) {
          EXPECT_EQ(fs::status(b.etc / "passwd").type(), fs::file_type::block);
        } else {
          EXPECT_EQ(b.etcFile("passwd"), "root:x:0:0\n")
              << p.what << " at " << at;
        }
        EXPECT_EQ(dirNames(b.etc).size(), 2u) << p.what << " at " << at;
        // The directory that was checked, now named dx, got the report.
        EXPECT_EQ(readFile(bul / "dx/passwd"), kFresh)
            << p.what << " at " << at;
        struct stat st;
        ASSERT_EQ(stat((bul / "dx/passwd").c_str(), &st), 0);
        // Root gives it back to its owner; the BBS's user cannot.
        EXPECT_EQ(st.st_uid, p.who.uid < 0 ? p.attacker : kBbs)
            << p.what << " at " << at;
        EXPECT_EQ(st.st_mode & 07777, 0666u) << p.what << " at " << at;
      }
    }
  }
}

// A root-owned link leads through a directory that the BBS user may
// replace: swapped for a link to a root-only directory before the run, the
// way is refused; swapped during it, the checked directory is written.
TEST(HostileLinks, ARootLinkThroughAnotherUsersDirectory) {
  if (!isRoot()) GTEST_SKIP() << "playing other users needs root";
  for (const char* when : {"before", "walked", "renaming"}) {
    board b;
    const fs::path bul = b.dir / "bulletins";
    fs::create_directory(bul);
    own(bul, kBbs);
    fs::create_directory(bul / "data");
    writeFile(bul / "data/calls.ans", "old\n");
    own(bul / "data", kBbs);
    own(bul / "data/calls.ans", kBbs);
    fs::create_directory_symlink(b.etc, bul / "elsewhere");
    own(bul / "elsewhere", kBbs);
    fs::create_symlink("data/calls.ans", bul / "calls.ans");  // root's
    if (std::string(when) == "before")
      exchange(bul / "data", bul / "elsewhere");
    const int fault = replaceWith(b.tpl, (bul / "calls.ans").string(),
                                  [&](const std::string& step) {
                                    if (step == when)
                                      exchange(bul / "data", bul / "elsewhere");
                                  });
    EXPECT_EQ(b.etcFile("calls.ans"), "root's own\n") << when;
    if (std::string(when) == "before") {
      EXPECT_EQ(fault, kUntrusted);
    } else {
      EXPECT_EQ(fault, kOk) << when;
      EXPECT_EQ(readFile(bul / "elsewhere/calls.ans"), kFresh) << when;
    }
  }
}

// Links that a sysop sets up keep working: a report directory that is a
// link, a report that is a link to a file elsewhere, chains of up to 40
// links, each owned by root, by tavro's user or by the owner of what it
// leads to; a search-only directory on the way; ".." taken as the
// directory's own parent.
TEST(TrustedLinks, ASysopsLinksAreFollowed) {
  tempdir d;
  writeFile(d / "t.tpl", "|N01");
  fs::create_directories(d.path / "real/sub");
  fs::create_directory_symlink("real", d.path / "bulletins");
  EXPECT_EQ(replaceWith(d / "t.tpl", d / "bulletins/calls.ans"), kOk);
  EXPECT_EQ(readFile(d / "real/calls.ans"), kFresh);
  // "..": from real/sub through the link, the parent is real.
  fs::create_directory_symlink("real/sub", d.path / "deep");
  EXPECT_EQ(replaceWith(d / "t.tpl", d / "deep/../up.ans"), kOk);
  EXPECT_EQ(readFile(d / "real/up.ans"), kFresh);
  // A chain of links, each to the next; the last to the report.
  for (int length : {1, 9, 40, 41}) {
    const std::string last =
        "chain" + std::to_string(length) + "-" + std::to_string(length);
    fs::create_symlink("real/chained" + std::to_string(length) + ".ans",
                       d.path / last);
    for (int i = length - 1; i >= 1; --i) {
      fs::create_symlink(
          "chain" + std::to_string(length) + "-" + std::to_string(i + 1),
          d.path /
              ("chain" + std::to_string(length) + "-" + std::to_string(i)));
    }
    const std::string first = d / ("chain" + std::to_string(length) + "-1");
    EXPECT_EQ(replaceWith(d / "t.tpl", first),
              length <= 40 ? kOk : static_cast<int>(reportfault::kLinkLoop))
        << length;
    EXPECT_EQ(readFile(d / ("real/chained" + std::to_string(length) + ".ans")),
              length <= 40 ? kFresh : "<missing>")
        << length;
  }
}

TEST(TrustedLinks, SearchOnlyDirectoriesAndRootsLinksServeTheBbsUser) {
  if (!isRoot()) GTEST_SKIP() << "playing other users needs root";
  board b;
  const fs::path locked = b.dir / "locked";
  fs::create_directory(locked);
  fs::create_directory(locked / "bulletins");
  own(locked / "bulletins", kBbs);
  chmod(locked.c_str(), 0711);  // root's, search only
  fs::create_symlink("locked/bulletins", b.dir / "short");  // root's link
  EXPECT_EQ(
      inChild(
          {kBbs, kBbs, {}},
          [&] { return replaceWith(b.tpl, (b.dir / "short/r.ans").string()); }),
      kOk);
  EXPECT_EQ(readFile(locked / "bulletins/r.ans"), kFresh);
}

// A symbolic link with a second name (a hard link made of root's link, say)
// is never trusted: its owner says nothing of who put it there.
TEST(HostileLinks, AHardLinkedSymbolicLinkIsRefused) {
  if (!isRoot()) GTEST_SKIP() << "owning links of others needs root";
  board b;
  fs::create_symlink(b.etc / "calls.ans", b.dir / "rootslink");
  fs::create_directory(b.dir / "bulletins");
  ASSERT_EQ(link((b.dir / "rootslink").c_str(),
                 (b.dir / "bulletins/calls.ans").c_str()),
            0);
  reportstatus st;
  EXPECT_EQ(
      replaceWith(b.tpl, (b.dir / "bulletins/calls.ans").string(), {}, &st),
      kUntrusted);
  EXPECT_TRUE(st.hardLinked);
  EXPECT_EQ(b.etcFile("calls.ans"), "root's own\n");
}

// A block device is never written, whatever name leads to it; a socket is
// named as one.
TEST(SpecialPlaces, BlockDevicesAndSocketsAreRefused) {
  tempdir d;
  writeFile(d / "t.tpl", "|N01");
  const std::string sock = d / "sock";
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  reportstatus st;
  EXPECT_EQ(replaceWith(d / "t.tpl", sock, {}, &st),
            static_cast<int>(reportfault::kSocket));
  EXPECT_TRUE(st.existed);
  close(s);
  EXPECT_EQ(fs::status(sock).type(), fs::file_type::socket);
  if (!isRoot()) GTEST_SKIP() << "making a device node needs root";
  // A device number that no driver has: nothing could be written anyway.
  const std::string node = d / "disk";
  ASSERT_EQ(mknod(node.c_str(), S_IFBLK | 0600, makedev(231, 77)), 0);
  ASSERT_EQ(link(node.c_str(), (d / "calls.ans").c_str()), 0);
  fs::create_symlink("disk", d.path / "posts.ans");
  for (const char* name : {"disk", "calls.ans", "posts.ans"}) {
    EXPECT_EQ(replaceWith(d / "t.tpl", d / name, {}, &st),
              static_cast<int>(reportfault::kBlockDevice))
        << name;
  }
  EXPECT_EQ(fs::status(node).type(), fs::file_type::block);
}

// Who may read the new report: never more users than the old one's
// readers. A group that cannot be kept gets no more than the old file's
// others had; a group among tavro's user's supplementary groups is kept,
// also on a report of another user that tavro's user may write through
// that group.
TEST(PrivateReports, AGroupThatCannotBeKeptLosesWhatOthersLacked) {
  if (!isRoot()) GTEST_SKIP() << "playing other users needs root";
  constexpr gid_t kGrpx = 5555;
  const struct {
    mode_t mode;
    bool memberOfGroup;
    mode_t expected;
    gid_t group;
    uid_t owner = kBbs;  // the old report's
  } cases[] = {
      {0640, false, 0600, kBbs}, {0660, false, 0600, kBbs},
      {0644, false, 0644, kBbs}, {0664, false, 0644, kBbs},
      {0604, false, 0604, kBbs}, {0670, false, 0600, kBbs},
      {0640, true, 0640, kGrpx}, {0660, true, 0660, kGrpx},
      {0664, true, 0664, kGrpx, kStranger},
  };
  for (const auto& c : cases) {
    board b;
    const fs::path bul = b.dir / "bulletins";
    fs::create_directory(bul);
    own(bul, kBbs);
    const std::string report = bul / "private.ans";
    writeFile(report, "old");
    ASSERT_EQ(chown(report.c_str(), c.owner, kGrpx), 0);
    ASSERT_EQ(chmod(report.c_str(), c.mode), 0);
    runas who{kBbs, kBbs, {}};
    if (c.memberOfGroup) who.groups = {kGrpx};
    EXPECT_EQ(inChild(who, [&] { return replaceWith(b.tpl, report); }), kOk);
    struct stat st;
    ASSERT_EQ(stat(report.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.expected) << std::oct << c.mode;
    EXPECT_EQ(st.st_gid, c.group) << std::oct << c.mode;
    EXPECT_EQ(st.st_uid, kBbs) << std::oct << c.mode;  // never given away
    EXPECT_EQ(readFile(report), kFresh);
  }
}

// An access list as the system stores it: version 2, then entries of a
// tag, permissions and an id, little-endian.
std::string aclBlob(std::initializer_list<std::array<uint32_t, 3>> entries) {
  std::string blob;
  const auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      blob += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  return blob;
}
constexpr uint32_t kUserObj = 1, kUser = 2, kGroupObj = 4, kMask = 0x10,
                   kOther = 0x20, kNoId = 0xFFFFFFFF;

std::string aclOf(const std::string& path, const char* name) {
  char buf[512];
  const ssize_t n = getxattr(path.c_str(), name, buf, sizeof buf);
  return n < 0 ? "<none>" : std::string(buf, static_cast<size_t>(n));
}

// The old report's access list comes over whole, before the first byte; a
// list that the directory's default would add, the old report lacked, goes.
TEST(PrivateReports, AccessListsAreKeptAndNoneIsAdded) {
  tempdir d;
  writeFile(d / "t.tpl", "|N01");
  const std::string report = d / "r.ans";
  writeFile(report, "old");
  chmod(report.c_str(), 0644);
  // Everyone may read it but user 4321.
  const std::string shut = aclBlob({{kUserObj, 6, kNoId},
                                    {kUser, 0, kStranger},
                                    {kGroupObj, 4, kNoId},
                                    {kMask, 4, kNoId},
                                    {kOther, 4, kNoId}});
  if (setxattr(report.c_str(), "system.posix_acl_access", shut.data(),
               shut.size(), 0) != 0) {
    GTEST_SKIP() << "no access lists here: " << strerror(errno);
  }
  EXPECT_EQ(replaceWith(d / "t.tpl", report), kOk);
  EXPECT_EQ(readFile(report), kFresh);
  EXPECT_EQ(aclOf(report, "system.posix_acl_access"), shut);
  struct stat st;
  ASSERT_EQ(stat(report.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A directory whose default list lets user 4321 write what is made in it.
  fs::create_directory(d.path / "shared");
  const std::string open = aclBlob({{kUserObj, 7, kNoId},
                                    {kUser, 6, kStranger},
                                    {kGroupObj, 5, kNoId},
                                    {kMask, 7, kNoId},
                                    {kOther, 5, kNoId}});
  ASSERT_EQ(setxattr((d / "shared").c_str(), "system.posix_acl_default",
                     open.data(), open.size(), 0),
            0);
  const std::string plain = d / "shared/plain.ans";
  writeFile(plain, "old");
  removexattr(plain.c_str(), "system.posix_acl_access");
  chmod(plain.c_str(), 0600);
  EXPECT_EQ(replaceWith(d / "t.tpl", plain), kOk);
  EXPECT_EQ(aclOf(plain, "system.posix_acl_access"), "<none>");
  ASSERT_EQ(stat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A new report is made as any new file there: with the default list.
  EXPECT_EQ(replaceWith(d / "t.tpl", d / "shared/new.ans"), kOk);
  EXPECT_NE(aclOf(d / "shared/new.ans", "system.posix_acl_access"), "<none>");
}

// Ended by a signal while its temporary file exists, a run removes it and
// dies of that signal; the old report stays. A signal that was ignored when
// the run began stays ignored.
TEST(Signals, EndingSignalsRemoveTheTemporaryFile) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    for (const char* at : {"created", "renaming"}) {
      tempdir d;
      writeFile(d / "t.tpl", "|N01");
      writeFile(d / "r.ans", "old");
      std::fflush(nullptr);
      const pid_t pid = fork();
      if (pid == 0) {
        removeTemporariesOnSignals();
        replaceWith(d / "t.tpl", d / "r.ans", [&](const std::string& step) {
          if (step == at) raise(sig);
        });
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
          << sig << " at " << at << ": status " << status;
      EXPECT_EQ(readFile(d / "r.ans"), "old") << sig << " at " << at;
      EXPECT_EQ(dirNames(d.path), (std::set<std::string>{"r.ans", "t.tpl"}))
          << sig << " at " << at;
    }
  }
  tempdir d;
  writeFile(d / "t.tpl", "|N01");
  EXPECT_EQ(inChild({},
                    [&] {
                      signal(SIGHUP, SIG_IGN);
                      removeTemporariesOnSignals();
                      return replaceWith(d / "t.tpl", d / "r.ans",
                                         [](const std::string& step) {
                                           if (step == "created") raise(SIGHUP);
                                         });
                    }),
            kOk);
  EXPECT_EQ(readFile(d / "r.ans"), kFresh);
}

// A run killed while it writes a report leaves its temporary file behind;
// once that is an hour old, the next report put in the same place removes
// it. Also for a report whose name leaves no room for the suffix, whose
// temporary name is cut to fit.
TEST(Leftovers, AKilledRunsTemporaryGoesWithTheNextReport) {
  for (const size_t length : {9u, 250u}) {
    tempdir d;
    writeFile(d / "t.tpl", "|N01");
    const std::string name(length, 'r');
    writeFile(d / name, "old");
    EXPECT_EQ(inChild({},
                      [&] {
                        return replaceWith(d / "t.tpl", d / name,
                                           [](const std::string& step) {
                                             if (step == "created") _exit(77);
                                           });
                      }),
              77)
        << length;
    std::set<std::string> left = dirNames(d.path);
    left.erase("t.tpl");
    left.erase(name);
    ASSERT_EQ(left.size(), 1u) << length;
    fs::last_write_time(d.path / *left.begin(),
                        fs::file_time_type::clock::now() - std::chrono::hours(2));
    EXPECT_EQ(replaceWith(d / "t.tpl", d / name), kOk) << length;
    EXPECT_EQ(readFile(d / name), kFresh) << length;
    EXPECT_EQ(dirNames(d.path), (std::set<std::string>{"t.tpl", name}))
        << length;
  }
}

// Every temporary file is named as a leftover of its report, whatever
// random part its name was given.
TEST(Leftovers, EveryTemporaryIsNamedAsALeftover) {
  tempdir d;
  writeFile(d / "t.tpl", "|N01");
  const std::string stem = tempStem("r.ans", 255);
  for (int i = 0; i < 1000; ++i) {
    std::set<std::string> names;
    ASSERT_EQ(replaceWith(d / "t.tpl", d / "r.ans",
                          [&](const std::string& step) {
                            if (step == "created") names = dirNames(d.path);
                          }),
              kOk);
    names.erase("t.tpl");
    names.erase("r.ans");
    ASSERT_EQ(names.size(), 1u);
    ASSERT_TRUE(isTempName(*names.begin(), stem)) << *names.begin();
  }
}

// The old report is looked at once it is opened: a report replaced by
// something else between the walk and the next step is left alone.
TEST(SpecialPlaces, AReportChangedAfterTheWalkIsLeftAlone) {
  tempdir d;
  writeFile(d / "t.tpl", "|N01");
  writeFile(d / "r.ans", "old");
  writeFile(d / "other", "other");
  reportstatus st;
  EXPECT_EQ(replaceWith(
                d / "t.tpl", d / "r.ans",
                [&](const std::string& step) {
                  if (step == "walked")
                    exchange(d.path / "r.ans", d.path / "other");
                },
                &st),
            static_cast<int>(reportfault::kChanged));
  EXPECT_EQ(readFile(d / "r.ans"), "other");
  EXPECT_EQ(readFile(d / "other"), "old");
  // A pipe that became a regular file is not written in place.
  ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(replaceWith(d / "t.tpl", d / "fifo",
                        [&](const std::string& step) {
                          if (step == "walked")
                            exchange(d.path / "fifo", d.path / "other");
                        }),
            static_cast<int>(reportfault::kChanged));
  EXPECT_EQ(readFile(d / "fifo"), "old");
}

// The batch syncs each directory that received a report once, and says
// which could not be.
TEST(Batch, EachDirectoryIsNotedOnce) {
  tempdir d;
  writeFile(d / "t.tpl", "|N01");
  fs::create_directory(d.path / "a");
  fs::create_directory(d.path / "b");
  fs::create_directory_symlink("a", d.path / "also-a");
  reportbatch batch;
  beginReports(batch, {});
  for (const char* r : {"a/1", "b/2", "also-a/3", "a/4"}) {
    reportstatus st;
    EXPECT_EQ(updateReport(d / "t.tpl", d / r, kScores, '#', "<", '.', ">", &st,
                           &batch),
              1)
        << r;
  }
  ASSERT_EQ(batch.ndirs, 2u);
  EXPECT_EQ(batch.dirs[0].shown, d / "a/1");
  EXPECT_EQ(batch.dirs[1].shown, d / "b/2");
  EXPECT_EQ(endReports(batch), 1);
}

// No report replaces an input of the batch, however its path spells it.
TEST(Batch, InputsAreNeverReplaced) {
  tempdir d;
  writeFile(d / "t.tpl", "|N01");
  writeFile(d / "users.dat", "users");
  fs::create_symlink("users.dat", d.path / "users.ans");
  const guarded inputs[] = {
      {identityOf(d / "users.dat"), inputkind::kUserDb, 3}};
  reportbatch batch;
  beginReports(batch, inputs);
  for (const char* r : {"users.dat", "./users.dat", "users.ans"}) {
    reportstatus st;
    EXPECT_EQ(updateReport(d / "t.tpl", d / r, kScores, '#', "<", '.', ">", &st,
                           &batch),
              0)
        << r;
    EXPECT_EQ(st.fault, reportfault::kInput) << r;
    EXPECT_EQ(st.input.kind, inputkind::kUserDb) << r;
    EXPECT_EQ(st.input.config, 3) << r;
  }
  EXPECT_EQ(readFile(d / "users.dat"), "users");
}

}  // namespace

}  // namespace tavro
