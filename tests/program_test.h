// Helpers of the program tests, the tests that run the built programs: a
// run of the tavro binary under test, or of another program, with its
// output captured; the fixture with a temporary directory to put the
// inputs in, runs there, and looks at what was left; and the padding the
// expected reports are written with.
#ifndef TAVRO_TESTS_PROGRAM_TEST_H_
#define TAVRO_TESTS_PROGRAM_TEST_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "test_bytes.h"
#include "test_util.h"

namespace tavro {

struct runresult {
  int status = -1;     // the exit status, or -1 when it did not exit
  int signal = 0;      // the signal that ended it, if one did
  std::string output;  // everything written to standard output
  std::string errors;  // everything written to standard error
};

// How the child that runs the program is set up.
struct runoptions {
  int64_t fileSize = -1;     // bytes any file may grow to; -1: no limit
  bool noOverride = false;   // root cannot write past permission bits
  int64_t uid = -1;          // run as this user and group (needs root),
                             // the program from a copy that user can reach
  int64_t gid = -1;
  bool stdoutGone = false;   // standard output is a pipe nobody reads
  bool jointLog = false;     // standard error goes to standard output too,
                             // as in a log that holds both
  int timeoutSeconds = 120;  // killed after this long
  std::vector<std::string> prefix = {};  // words run before the program
  // Called with all of standard output so far each time more of it comes,
  // while the program runs.
  std::function<void(const std::string&)> onOutput = {};
};

// Exit statuses of a child that could not become the program.
constexpr int kCannotDrop = 125;
constexpr int kCannotRun = 126;

// Runs the tavro binary under test in |dir| with |args|: the one built here,
// or the build named when the tests were configured (a Windows tavro.exe
// under wine, say), with SIGPIPE and SIGXFSZ at their default actions. A
// Windows program writes standard output and standard error as text, with
// "\r\n" line breaks; |output| and |errors| then have them as "\n", and a
// "\n" without its "\r" fails the calling test.
runresult runBinary(const std::filesystem::path& dir,
                    const std::vector<std::string>& args,
                    const runoptions& options = {});

// Runs the command |words| (a program and its arguments, found on PATH
// unless given by its path) in |dir|, as runBinary runs the binary under
// test, its output as it comes.
runresult runCommand(const std::filesystem::path& dir,
                     std::vector<std::string> words,
                     const runoptions& options = {});

// The command that runs the binary under test: the words of its runner
// (wine, an emulator; none when it runs directly), then the program.
std::vector<std::string> programCommand();

// True when the binary under test is a Windows program. It sees the same
// files as the tests, but no POSIX permission bits, and a symbolic link only
// as the file it leads to.
bool programIsWindows();


// Public: the case tables of the tests set up their inputs through it.
class ProgramTest : public ::testing::Test {
 public:
  // The path of |rel| in the test's directory.
  std::string at(const std::string& rel) const { return dir / rel; }

  // Writes |bytes| to |rel|, making the directories it is in.
  void put(const std::string& rel, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(at(rel)).parent_path());
    writeFile(at(rel), bytes);
  }

  void makeDir(const std::string& rel) {
    std::filesystem::create_directories(at(rel));
  }

  // |users| in users.dat, |templateOf(s)| in tpl/ under the template name
  // |names[s]| of each statistic s, an empty out/, and tavro.cfg holding
  // |items|.
  void putInputs(const std::string& users,
                 const std::function<std::string(int)>& templateOf,
                 const std::vector<std::string>& names, const cfgitems& items) {
    put("users.dat", users);
    for (int s = 0; s < kStats; ++s) {
      put("tpl/" + names[static_cast<size_t>(s)], templateOf(s));
    }
    makeDir("out");
    put("tavro.cfg", cfgText(items));
  }

  runresult run(const std::vector<std::string>& args,
                const runoptions& options = {}) {
    return runBinary(dir.path, args, options);
  }

  // The names in a directory (empty when it does not exist).
  std::set<std::string> listing(const std::string& rel) const {
    return dirNames(at(rel));
  }

  std::map<std::string, std::string> snapshot() const {
    return treeSnapshot(dir.path);
  }

  tempdir dir;
};

// The statistics as messages name them, in report order.
inline const char* const kStatWords[kStats] = {
    "calls",     "posts",            "uploads",
    "downloads", "upload kilobytes", "download kilobytes"};

// Where a message says the template or the report of statistic |s| came
// from, for a configuration that cfgText wrote one item a line: the
// directory on line 5 (templates) or 6 (reports), the names from line 7
// (templates) or 13 (reports) on.
inline std::string templateFrom(int s, const std::string& cfg = "tavro.cfg") {
  return std::string(" (the template directory and name for ") +
         kStatWords[s] + ", " + cfg + " lines 5 and " + std::to_string(7 + s) +
         ")";
}
inline std::string reportFrom(int s, const std::string& cfg = "tavro.cfg") {
  return std::string(" (the report directory and name for ") + kStatWords[s] +
         ", " + cfg + " lines 6 and " + std::to_string(13 + s) + ")";
}
// The user database path stands on line 4.
inline std::string userFileFrom(const std::string& cfg = "tavro.cfg") {
  return " (the user database path, " + cfg + " line 4)";
}

inline std::string blanks(size_t n) { return std::string(n, ' '); }
inline std::string padRight(const std::string& s, size_t width) {
  return s.size() < width ? s + blanks(width - s.size()) : s;
}
inline std::string padLeft(const std::string& s, size_t width) {
  return s.size() < width ? blanks(width - s.size()) + s : s;
}

}  // namespace tavro

#endif  // TAVRO_TESTS_PROGRAM_TEST_H_
