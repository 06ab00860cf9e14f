// The process runner of the program tests (runner.cc): a run of the tavro
// binary under test, or of another program, with its output captured.
#ifndef TAVRO_TESTS_RUNNER_H_
#define TAVRO_TESTS_RUNNER_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavro {

struct runresult {
  int status = -1;     // the exit status, or -1 when it did not exit
  int signal = 0;      // the signal that ended it, if one did
  std::string output;  // everything written to standard output
  std::string errors;  // everything written to standard error
};

// How the child that runs the program is set up.
struct runoptions {
  int64_t fileSize = -1;    // bytes any file may grow to; -1: no limit
  bool noOverride = false;  // root cannot write past permission bits
  int64_t uid = -1;         // run as this user and group (needs root),
                            // the program from a copy that user can reach
  int64_t gid = -1;
  bool stdoutGone = false;   // standard output is a pipe nobody reads
  // Standard output goes into this file (relative to the run's directory),
  // created or emptied as the shell's ">" does it, and is not captured.
  std::string stdoutFile = {};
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

}  // namespace tavro

#endif  // TAVRO_TESTS_RUNNER_H_
