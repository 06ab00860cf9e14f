/*
 * Runs report replacement under conditions a test controls: which user it runs as, what happens
 * between its steps, and how long it may wait. inChild gives a run its own process, so a change of
 * user ends with that process. replaceWith and shortlimits work through global hooks, which they
 * set for one call or one lifetime and then clear, so uses must not overlap. The remaining helpers
 * prepare files, pipes and owners, and read back what a run left.
 */
#include "test_util.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "render.h"

namespace tavro {

namespace fs = std::filesystem;

const std::vector<userscore> kOneRank = [] {
  userscore s{};
  std::snprintf(s.name, sizeof s.name, "%s", "Sysop Sam");
  s.score = 1234567;
  s.percent = 100;
  return std::vector<userscore>{s};
}();

// The score's seven digits, right-aligned in ten columns by three blanks.
const std::string kFresh = "   1234567";

namespace {

// The step hook of the test build, as a function of the test's.
std::function<void(const std::string&)> gOnStep;
void onStep(const char* step) {
  if (gOnStep) gOnStep(step);
}

}  // namespace

int inChild(const runas& who, const std::function<int()>& fn) {
  // Empties the output buffers before the fork; otherwise the child would inherit pending text and
  // could print it a second time.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (who.uid >= 0) {
      // Groups go first and the user last, since giving up root also gives up the right to change
      // groups. An empty list drops the supplementary groups inherited from the parent.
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
    // _exit skips exit handlers and static destructors, which belong to the parent. Only the low
    // eight bits survive, so 256 would arrive as 0.
    _exit(fn());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  // A child killed by a signal has no exit status and also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int replaceWith(const std::string& tpl, const std::string& report,
                const std::function<void(const std::string&)>& hook,
                reportstatus* why) {
  gOnStep = hook;
  replaceStepHook = onStep;
  reportstatus st;
  updateReport(tpl, report, kOneRank, '#', "<", '.', ">", &st);
  // Cleared again so that later updates in this process run without the test's hook.
  replaceStepHook = nullptr;
  gOnStep = {};
  if (why != nullptr) *why = st;
  return static_cast<int>(st.fault);
}

// Milliseconds become nanoseconds: 50 is stored as 50000000. The hook points into this object, so
// it must stay in place while it lives.
shortlimits::shortlimits(int64_t idleMs, int64_t runMs) {
  limits.idleNs = idleMs * 1000000;
  limits.runNs = runMs * 1000000;
  inPlaceLimitsHook = &limits;
}

shortlimits::~shortlimits() { inPlaceLimitsHook = nullptr; }

int openReader(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

std::string drained(int fd) {
  // The flags belong to the open file, which duplicated descriptors share, so they are put back
  // after reading.
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::string got;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Reached at end of file, when nothing is waiting, or on an error other than an interrupted
      // read.
      break;
    }
  }
  fcntl(fd, F_SETFL, flags);
  return got;
}

void own(const fs::path& p, uid_t uid) {
  // A failed ASSERT returns from this function only; the caller carries on.
  ASSERT_EQ(lchown(p.c_str(), uid, uid), 0) << p;
}

void exchange(const fs::path& a, const fs::path& b) {
  // Both names must exist; at no moment is either of them absent.
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) !=
      0) {
    std::fprintf(stderr, "cannot swap %s and %s: %s\n", a.c_str(), b.c_str(),
                 strerror(errno));
    _exit(251);
  }
}

board::board() {
  // Modes are set explicitly because the umask may have narrowed those given at creation.
  chmod(top.path.c_str(), 0755);
  writeFile(tpl, "|N01");
  chmod(tpl.c_str(), 0644);
  fs::create_directory(etc);
  writeFile(etc / "passwd", "root:x:0:0\n");
  writeFile(etc / "calls.ans", "root's own\n");
  chmod(etc.c_str(), 0700);
}

std::string board::etcFile(const std::string& name) const {
  return readFile(etc / name);
}

bool isRoot() { return geteuid() == 0; }

const player kPlayers[2] = {
    {"as root", {}, kBbs},
    {"as the BBS's user", {kBbs, kBbs, {}}, kStranger},
};

}  // namespace tavro
