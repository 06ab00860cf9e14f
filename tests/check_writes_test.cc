// The built tavro-check writes nothing: run on every case of the findings'
// table at once it changes no file, and under strace it asks the system to
// change none.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "check_kit.h"
#include "file_trace.h"
#include "runner.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// Nothing the check looks at changes: every file keeps its bytes and its
// time, a report that is a pipe is not opened, and no file is created.
TEST_F(CheckTest, WritesNothing) {
  std::vector<std::string> args;
  int n = 0;
  for (const checkcase& c : checkCases()) {
    makeDir("bulletins");
    fs::permissions(at("bulletins"), fs::perms::owner_all);
    const std::string name = "c" + std::to_string(n++) + ".cfg";
    put(name, c.make(*this, kit, parts()));
    args.push_back(name);
  }
  // The cases' own changes to the kit are undone where they would stop
  // the check of the others from reaching a file.
  makeDir("bulletins");
  fs::permissions(at("bulletins"), fs::perms::owner_all);
  put("bulletins/calls.ans", "last night's calls\n");
  ASSERT_EQ(mkfifo(at("bulletins/ulkb.ans").c_str(), 0600), 0);
  fs::create_symlink("nowhere.ans", at("bulletins/dlkb.ans"));
  const auto before = snapshot();
  std::map<std::string, fs::file_time_type> times;
  for (const auto& e : fs::recursive_directory_iterator(dir.path)) {
    std::error_code ec;
    times[e.path().string()] = fs::last_write_time(e.path(), ec);
  }
  const runresult r = check(args, {.timeoutSeconds = 30});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(snapshot(), before);
  for (const auto& e : fs::recursive_directory_iterator(dir.path)) {
    std::error_code ec;
    EXPECT_EQ(fs::last_write_time(e.path(), ec), times[e.path().string()])
        << e.path();
  }
}

// Under strace: no file is created, truncated, removed, renamed or given
// other bits, and nothing is written but standard output.
TEST_F(CheckTest, AsksTheSystemToChangeNothing) {
  if (!haveStrace() || programCommand().size() != 1) {
    GTEST_SKIP() << "needs strace and a program that runs directly";
  }
  put("bulletins/calls.ans", "last night's calls\n");
  const runresult r = runCommand(
      dir.path, {"strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0",
                 "-o", at("trace.txt"), "-e",
                 "trace=%file,%desc", TAVRO_CHECK_BINARY, "example.cfg"});
  EXPECT_EQ(r.status, 0) << r.output << r.errors;
  const std::string trace = readFile(at("trace.txt"));
  ASSERT_NE(trace.find("example.cfg"), std::string::npos);
  const std::set<std::string_view> changes = {
      "unlink",   "unlinkat", "rename",    "renameat",  "renameat2",
      "mkdir",    "mkdirat",  "rmdir",     "chmod",     "fchmod",
      "fchmodat", "chown",    "fchown",    "fchownat",  "lchown",
      "truncate", "ftruncate", "utimensat", "symlink",  "symlinkat",
      "link",     "linkat",   "fallocate"};
  const std::set<std::string_view> writes = {"write", "pwrite64", "writev"};
  for (const std::string& line : linesOf(trace)) {
    EXPECT_EQ(line.find("O_CREAT"), std::string::npos) << line;
    EXPECT_EQ(line.find("O_TRUNC"), std::string::npos) << line;
    EXPECT_FALSE(callsOneOf(line, changes)) << line;
    std::string fd;
    if (callsOneOf(line, writes, &fd)) {
      EXPECT_EQ(fd, "1") << line;
    }
  }
}

}  // namespace

}  // namespace tavro
