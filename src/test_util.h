// Helpers of the unit tests, the one header of their layer: first what the
// program tests share (their headers in tests/ build on it), a temporary
// directory that removes itself, whole-file reads and writes, a tree's
// snapshot, a configuration text built from its items, and allocation
// failures on demand (src/test_alloc.cc, in the unit tests only); then the
// helpers of each module's tests, compiled once in src/test_<module>.cc.
#ifndef TAVRO_TEST_UTIL_H_
#define TAVRO_TEST_UTIL_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config.h"
#include "ranking.h"
#include "render.h"
#include "replace.h"
#include "userdb.h"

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

// The lines of |text|, each without its "\n".
std::vector<std::string> linesOf(const std::string& text);

// Allocation failures on demand, for tests of running out of memory: after
// |n| more allocations through operator new, every one fails with
// std::bad_alloc until stopFailingAllocations is called.
void failAllocationsAfter(long n);
void stopFailingAllocations();

// |n| blanks.
inline std::string blanks(size_t n) { return std::string(n, ' '); }

// A user database of two users, Ann and Bob, in records of 585 bytes: Ann
// leads each statistic with 9 against 3.
std::string twoUsers();

// Standard output and standard error of |fn| run in the test's own
// process, each caught in a file of |dir|.
struct captured {
  std::string output;
  std::string errors;
};
captured capture(const tempdir& dir, const std::function<void()>& fn);

// ---------------------------------------------------------------------------
// The configuration reader's tests: the words that follow the settings
// lines of a typical configuration, and a configuration parsed from bytes
// in memory (test_config.cc).

// The fifteen words after the settings lines of a typical configuration.
extern const std::string kWords;

struct parsed {
  int ok;
  cfgfile cfg;
  cfgstatus why;
};

// parseCfg on |text|.
parsed parse(const std::string& text);

// ---------------------------------------------------------------------------
// The ranking tests: a user record with the name and values a test gives
// it, a share as it is shown, and the random numbers of the rounds that
// compare the top lists with a plain sort (test_ranking.cc).

// A user named |name| with the six values given, the others 0.
urec user(const std::string& name, int32_t calls, int32_t posts = 0,
          int32_t ULs = 0, int16_t DLs = 0, int32_t ULk = 0, int32_t DLk = 0);

// A share as a report shows it: truncated toward zero.
int64_t shown(double percent);

// std::mt19937 seeded with |seed|: the same numbers, one a call. It is
// built in test_ranking.cc alone, since <random> costs every file that
// includes it much of the memory a small board can give the compiler.
class mersenne {
 public:
  explicit mersenne(std::uint_fast32_t seed);
  ~mersenne();
  mersenne(const mersenne&) = delete;
  mersenne& operator=(const mersenne&) = delete;
  std::uint_fast32_t operator()();

 private:
  struct engine;
  std::unique_ptr<engine> engine_;
};

// ---------------------------------------------------------------------------
// The renderer's tests: the ranks and bars they render with, a template
// rendered in memory, and a template and report in a temporary directory
// for updateReport (test_render.cc).

// A rank of |name| with |score| and a share of |percent|.
userscore entry(const std::string& name, double score, double percent);

// Three ranks: a 9-character name, a full 30-character one, and a third.
extern const std::vector<userscore> kScores;

// Bars of '#' after "<", and '.' after ">".
extern const barstyle kBar;

// |tpl| rendered in memory with |scores| and |bar|; a rendering that fails
// fails the calling test.
std::string render(const std::string& tpl,
                   const std::vector<userscore>& scores = kScores,
                   const barstyle& bar = kBar);


// updateReport on real files.
struct reportfiles {
  tempdir dir;
  std::string tpl = dir / "t.tpl";
  std::string report = dir / "r.txt";
  // updateReport from |t| into |r| with kScores and the bars "<#>" and ".>".
  int update(const std::string& t, const std::string& r);
  // The names in the directory, sorted.
  std::vector<std::string> entries() const;
};

// ---------------------------------------------------------------------------
// The report replacement tests, which play a hostile file system against
// it: the users a test plays, a child process run as one of them, a report
// replaced with the test build's step hook set, an attacker's swap of two
// names in one step, and a board with a root-only directory standing for
// /etc (test_replace.cc).

// The users a test plays: the BBS's, and a stranger who may write where
// the BBS writes.
constexpr uid_t kBbs = 1234;
constexpr uid_t kStranger = 4321;

// One rank, which the template "|N01" renders as kFresh.
extern const std::vector<userscore> kOneRank;
extern const std::string kFresh;

// Who a child process runs as.
struct runas {
  int64_t uid = -1;  // -1: the test's own user
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups
};

// Runs |fn| in a child process as |who| and returns what it returned
// (0 to 255), or -1 when it did not exit. A child that cannot become |who|
// exits with 250.
int inChild(const runas& who, const std::function<int()>& fn);

// updateReport from |tpl| into |report| with the step hook calling |hook|
// with each step's name; returns the fault as a number.
int replaceWith(const std::string& tpl, const std::string& report,
                const std::function<void(const std::string&)>& hook = {},
                reportstatus* why = nullptr);

// The limits of writing in place cut to |idleMs| and |runMs| while this
// lives, through the test build's hook, so that a reader that never reads
// is given up on in a moment.
struct shortlimits {
  inplacelimits limits;
  shortlimits(int64_t idleMs, int64_t runMs);
  ~shortlimits();
  shortlimits(const shortlimits&) = delete;
  shortlimits& operator=(const shortlimits&) = delete;
};

// The read end of the named pipe at |path|, opened without waiting for a
// writer: a reader that holds the pipe open. -1 when it cannot be opened.
int openReader(const std::string& path);

// Everything the pipe or terminal |fd| holds now, read without waiting.
std::string drained(int fd);

constexpr int kOk = static_cast<int>(reportfault::kNone);
constexpr int kUntrusted = static_cast<int>(reportfault::kLinkUntrusted);

// Gives |p| itself (a link, not what it leads to) to user and group |uid|;
// failing, it fails the calling test.
void own(const std::filesystem::path& p, uid_t uid);

// Swaps the names |a| and |b| in one step, as an attacker would. A test
// that cannot make its swap ends its process with status 251.
void exchange(const std::filesystem::path& a, const std::filesystem::path& b);

// A board for the tests that play several users: a root-owned directory
// that others may enter, the template, and a root-only directory standing
// for /etc.
struct board {
  tempdir top;
  std::filesystem::path dir = top.path;
  std::string tpl = top / "t.tpl";
  std::filesystem::path etc = top.path / "etc";
  board();
  std::string etcFile(const std::string& name) const;
};

bool isRoot();

// The users tavro runs as in a test of a hostile user: root, and the BBS's
// own user (against a stranger). As a plain user the test cannot play
// others.
struct player {
  const char* what;
  runas who;
  uid_t attacker;
};
extern const player kPlayers[2];

}  // namespace tavro

#endif  // TAVRO_TEST_UTIL_H_
