// Helpers for the tests: a temporary directory that removes itself, whole-
// file reads and writes, a configuration text built from its items, and a
// run of the built tavro binary, or of another program, with its output
// captured.
#ifndef TAVRO_TEST_UTIL_H_
#define TAVRO_TEST_UTIL_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavro {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
struct tempdir {
  tempdir();
  ~tempdir();
  tempdir(const tempdir&) = delete;
  tempdir& operator=(const tempdir&) = delete;
  std::filesystem::path path;
  std::string operator/(const std::string& name) const {
    return (path / name).string();
  }
};

void writeFile(const std::string& path, const std::string& bytes);
// The whole file, or "<missing>" when it cannot be read.
std::string readFile(const std::string& path);

// The names in the directory |dir|; none when it does not exist.
std::set<std::string> dirNames(const std::filesystem::path& dir);

// Everything under |dir| by relative path: regular files with their bytes,
// directories as "<dir>", links with their targets, other files (pipes,
// devices) as "<special>", which are never opened.
std::map<std::string, std::string> treeSnapshot(const std::filesystem::path& dir);

// The items of a configuration file, with the values most tests want.
struct cfgitems {
  std::string topN = "10";
  std::string barLine = "* |09";    // the bar character and its prefix
  std::string emptyLine = "- |08";  // the empty character and its prefix
  std::string userFile = "users.dat";
  std::string templateDir = "tpl/";
  std::string reportDir = "out/";
  std::vector<std::string> templates = {"calls.tpl", "posts.tpl", "ul.tpl",
                                        "dl.tpl",    "ulk.tpl",   "dlk.tpl"};
  std::vector<std::string> reports = {"calls.txt", "posts.txt", "ul.txt",
                                      "dl.txt",    "ulk.txt",   "dlk.txt"};
};

// The items one per line, each line ended by "\n".
std::string cfgText(const cfgitems& items);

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

// The lines of |text|, each without its "\n".
std::vector<std::string> linesOf(const std::string& text);

// Allocation failures on demand, for tests of running out of memory: after
// |n| more allocations through operator new, every one fails with
// std::bad_alloc until stopFailingAllocations is called.
void failAllocationsAfter(long n);
void stopFailingAllocations();

// The command that runs the binary under test: the words of its runner
// (wine, an emulator; none when it runs directly), then the program.
std::vector<std::string> programCommand();

// True when the binary under test is a Windows program. It sees the same
// files as the tests, but no POSIX permission bits, and a symbolic link only
// as the file it leads to.
bool programIsWindows();

}  // namespace tavro

#endif  // TAVRO_TEST_UTIL_H_
