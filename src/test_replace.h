// Helpers of the report replacement tests, which play a hostile file
// system against it: the users a test plays, a child process run as one of
// them, a report replaced with the test build's step hook set, an
// attacker's swap of two names in one step, and a board with a root-only
// directory standing for /etc.
#ifndef TAVRO_TEST_REPLACE_H_
#define TAVRO_TEST_REPLACE_H_

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ranking.h"
#include "replace.h"
#include "test_util.h"

namespace tavro {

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

#endif  // TAVRO_TEST_REPLACE_H_
