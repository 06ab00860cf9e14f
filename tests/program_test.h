// Helpers of the program tests, the tests that run the built programs, the
// one header of their layer (over src/test_util.h): a run of the tavro
// binary under test, or of another program, with its output captured
// (program_test.cc); the fixture with a temporary directory to put the
// inputs in, runs there, and looks at what was left; the padding the
// expected reports are written with; the usual board of the end-to-end
// tests and the small board of the fault tests, with the reports and
// messages they give (board.cc); an strace log read (file_trace.cc); and
// the helpers of the example kit's and tavro-check's tests
// (example_kit.cc, check_kit.cc).
#ifndef TAVRO_TESTS_PROGRAM_TEST_H_
#define TAVRO_TESTS_PROGRAM_TEST_H_

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "test_bytes.h"
#include "test_util.h"
#include "userrec.h"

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

inline std::string padRight(const std::string& s, size_t width) {
  return s.size() < width ? s + blanks(width - s.size()) : s;
}
inline std::string padLeft(const std::string& s, size_t width) {
  return s.size() < width ? blanks(width - s.size()) + s : s;
}

// ---------------------------------------------------------------------------
// The usual board of the end-to-end tests: seven users whose shares are the
// same in every statistic (they add up to 100) but who take the ranks in a
// different order in each, with values of growing size; the six templates;
// and the reports they make, written out here.

inline const char* const kStatTitle[kStats] = {
    "Callers", "Posters", "Uploaders", "Leeches", "UL kbytes", "DL kbytes"};

// The template and report names that cfgitems uses.
std::vector<std::string> defaultTemplates();
std::vector<std::string> defaultReports();

// A value as the N field shows it, and a share as the P field shows it.
std::string num(long long v);
std::string pct(int p);

struct barsettings {
  char barChar = '*';
  std::string barPrefix = "|09";
  char emptyChar = '-';
  std::string emptyPrefix = "|08";
};

// A bar graph with |cells| bar characters.
std::string bar(int cells, const barsettings& st);

// One rank of a report as it is expected.
struct rankrow {
  std::string name;
  std::string n;  // the N field, 10 columns
  std::string p;  // the P field, 3 columns
  int cells;      // bar characters in the G field
};

// Every template: a header whose colour codes pass through untouched, the
// ranks 01 to 10, and a footer with rank 00 and a trailing bar.
std::string templateText(int stat);

// The report that templateText(stat) makes with |rows| in its ranks.
std::string reportText(int stat, const std::vector<rankrow>& rows,
                       const barsettings& st = {});

// The record fields of user |name| with the values |v| of each statistic.
recordfields fieldsOf(const std::string& name, const int32_t (&v)[kStats]);

// The seven users' records, and the first |ranks| of them in the report
// of statistic |stat|.
std::string sevenUsers();
std::vector<rankrow> sevenUserRows(int stat, int ranks);

// A user with large values in every statistic, for bytes that must not be
// taken as a record.
std::string hugeUser();

class MainTest : public ProgramTest {
 public:
  // The six templates in |tplDir|.
  void putTemplates(const std::string& tplDir);

  // Seven users in users.dat, the six templates in tpl/, an empty out/ and
  // tavro.cfg holding |items|.
  void putStandard(const cfgitems& items = {});

  // The six reports that |items| names hold the seven users' top |ranks|,
  // and the report directory holds nothing else.
  void expectSevenUserReports(const cfgitems& items, int ranks,
                              const barsettings& st = {}) const;
};

// One expected line of standard error: |before|, the system's text for
// |err| (none when 0), then |after|. A Windows C library words some
// reasons differently, so there any reason text is taken.
struct errline {
  std::string before = {};
  int err = 0;
  std::string after = {};
};

// Whether standard error |got| is the lines |want|, each ended.
::testing::AssertionResult errorsMatch(const std::string& got,
                                       const std::vector<errline>& want);

// Whether two snapshots of a tree are the same, naming the paths that
// differ rather than printing both.
::testing::AssertionResult sameTree(
    const std::map<std::string, std::string>& got,
    const std::map<std::string, std::string>& want);

// ---------------------------------------------------------------------------
// The small board of the fault tests: three users whose shares are 60, 30
// and 10 % in every statistic, and small templates of ranks 01 to 04.

inline const std::string kProcessing = processingLine("tavro.cfg");

// The three users' records.
std::string threeUsers();

// The rendering of "|Ukk|Nkk|Pkk|Gkk" for a user with the bar settings of
// cfgitems ("* |09", "- |08"), and of a rank nobody holds.
std::string row(const std::string& name, int64_t value, int64_t share);
std::string blankRow();

// A small template of one statistic: its ranks 01 to 04, one per line;
// and the report it makes of the three users.
std::string smallTemplate(int stat);
std::string smallReport(int stat);

// Compares two large texts without printing them whole.
::testing::AssertionResult sameBytes(const std::string& got,
                                     const std::string& want);

class FaultTest : public ProgramTest {
 protected:
  // Three users in users.dat, the small templates in tpl/, an empty out/
  // and tavro.cfg holding |items|.
  void putStandard(const cfgitems& items = {});

  // A run on tavro.cfg.
  runresult run(const runoptions& options = {}) {
    return ProgramTest::run({"tavro.cfg"}, options);
  }

  // The reports of every statistic but |skip| are the small reports.
  void expectOtherReports(int skip) const;
};

// Whether strace can be run, for the tests that watch or fail the
// program's system calls.
bool haveStrace();

// What the system was asked to do to one temporary file, in order.
struct fileevents {
  std::string created;  // the temporary name, as opened
  std::string flags;    // the flags it was opened with
  std::string mode;     // the mode it was created with
  std::vector<std::string> calls;  // fchown, fchmod, write, fdatasync, close
  std::string renamedTo;  // out/ and the report's name
};

// What a run under strace did to its temporary files and directories, read
// from the log of "strace -e trace=openat,open,fchown,fchmod,fsetxattr,
// fremovexattr,write,fdatasync,fsync,close,rename,renameat,renameat2".
struct filetrace {
  std::map<std::string, fileevents> byName;  // by temporary name
  std::vector<int> dirSyncs;  // the lines that sync a directory
  int lastRename = -1;        // the line of the last rename
};
filetrace readFileTrace(const std::string& log);

// ---------------------------------------------------------------------------
// The tests of the example kit in examples/: where the kit is, the users
// of its listing, those users ranked by a statistic, and the bulletin a
// template should give for them (tests/example_kit.cc).

// The example kit in the source tree.
std::filesystem::path examplesDir();

// The users of a listing, read as mkuserdb reads it; a listing that cannot
// be read, or a line that is not a user, fails the calling test.
std::vector<recordfields> readListingFile(const std::filesystem::path& path);

// The six statistics, in the order of the configuration's file names.
using valuefn = int32_t (*)(const recordfields&);
extern const std::array<valuefn, kStats> kValueOf;

// The users in descending order of statistic |s|, equal ones in the order
// given.
std::vector<recordfields> rankedBy(std::vector<recordfields> users, int s);

// The report that template |tpl| should give when rank k holds |names[k-1]|
// with |values[k-1]|, the statistic totals |total|, and bars are drawn with
// the settings of |cfg|: the template language's reference model
// (fuzz/render_model.h) at work.
std::string expectedReport(std::string_view tpl,
                           const std::vector<int32_t>& values,
                           const std::vector<std::string>& names, int64_t total,
                           const cfgfile& cfg);

// ---------------------------------------------------------------------------
// The tavro-check tests: the fixture, a copy of the example kit as a sysop
// copies it with the built tavro-check run there; the kit's configuration
// split around its items; the findings of an output; and the table of
// configurations made from the kit, each with the findings that point at
// its lines, which a case table and the test that the check writes
// nothing both run (tests/check_kit.cc, tests/check_cases.cc).

// The user the tests run as, as the findings name it.
std::string userName();

// |text| with its first |from| as |to|; a |from| it lacks fails the calling
// test.
std::string replaceOnce(std::string text, const std::string& from,
                        const std::string& to);

// lines[from] to lines[to - 1], |sep| between each two.
std::string joinLines(const std::vector<std::string>& lines, size_t from,
                      size_t to, const std::string& sep);

// The findings of an output: its lines in the form compilers use.
std::vector<std::string> findingsOf(const std::string& output);

// Whether |line| of an strace log calls one of |names| (a name before "("
// at the start of a word, anywhere in the line), and its first argument.
bool callsOneOf(std::string_view line, const std::set<std::string_view>& names,
                std::string* firstArg = nullptr);

// The kit's configuration split around its last report name: the eighteen
// item lines, and the note that follows them.
struct kitparts {
  std::vector<std::string> lines;
  std::string note;
};

class CheckTest : public ProgramTest {
 protected:
  // The kit, as a sysop copies it: its configuration, user database and
  // templates, and an empty bulletins/.
  void SetUp() override;

  kitparts parts() const;

  // The built tavro-check run in the test's directory with |args|, after
  // the words of |options.prefix|.
  runresult check(const std::vector<std::string>& args,
                  const runoptions& options = {});

  std::string kit;  // the kit's configuration
};

struct checkcase {
  const char* name;
  // The configuration check.cfg from the kit's, and anything else the case
  // needs in the kit.
  std::string (*make)(CheckTest&, const std::string& kit,
                      const kitparts& parts);
  std::vector<std::string> findings = {};  // "check.cfg" stands for the file
  bool asPlainUser = false;  // root without its power to write anywhere
};

void PrintTo(const checkcase& c, std::ostream* os);

// Every case, in the order the checks take them.
std::vector<checkcase> checkCases();

}  // namespace tavro

#endif  // TAVRO_TESTS_PROGRAM_TEST_H_
