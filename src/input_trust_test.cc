// Inputs against a hostile user: the walk that opens a configuration, a
// user database or a template never makes tavro read what the user who may
// have chosen a name could not read, and the sysop's own set-ups keep
// working. Each case runs with tavro as root and as the BBS's user, with a
// stranger ("eve") who owns a directory on the way.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "fileio.h"
#include "host_posix.h"
#include "render.h"
#include "replace.h"
#include "test_util.h"
#include "userdb.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// A board as seen by tavro's user |me| and the stranger |eve|: the top
// directory (root's, 0755), "secret/" that only |me| may enter, holding
// "secret/key" (0600, |me|'s), and "eve/", eve's own directory.
struct hostile {
  board b;
  uid_t me;
  uid_t eve;
  fs::path top = b.dir;
  fs::path secret = b.dir / "secret";
  fs::path eveDir = b.dir / "eve";
  hostile(uid_t tavroUser, uid_t stranger) : me(tavroUser), eve(stranger) {
    fs::create_directory(secret);
    writeFile(secret / "key", "the key\n");
    own(secret, me);
    own(secret / "key", me);
    chmod(secret.c_str(), 0700);
    chmod((secret / "key").c_str(), 0600);
    fs::create_directory(eveDir);
    own(eveDir, eve);
  }
  // A file of |bytes| at |rel|, owned by |uid| with |mode|.
  void file(const std::string& rel, uid_t uid, mode_t mode,
            const std::string& bytes = "|N01\n") const {
    writeFile(top / rel, bytes);
    own(top / rel, uid);
    chmod((top / rel).c_str(), mode);
  }
  // A symbolic link at |rel| to |target|, owned by |uid|.
  void link(const std::string& rel, const fs::path& target, uid_t uid) const {
    fs::create_symlink(target, top / rel);
    own(top / rel, uid);
  }
  void dir(const std::string& rel, uid_t uid, mode_t mode) const {
    fs::create_directory(top / rel);
    own(top / rel, uid);
    chmod((top / rel).c_str(), mode);
  }
};

// What a case expects openRegular to give.
struct expected {
  openfault fault = openfault::kNone;
  markwhy mark = markwhy::kNone;  // the input's mark, or that of the link
};

struct inputcase {
  const char* name;
  void (*setup)(const hostile& h);
  const char* path;  // the input, relative to |cwd|
  expected want;
  const char* cwd = "";  // where tavro runs, relative to the board
  inputuse use = inputuse::kTemplate;
  bool rootAlone = false;  // only root may read the input at all
  // What tavro's user, when not root, meets instead in a build without
  // O_PATH, which cannot go into a directory it may search but not read
  // (kOpen is then EACCES), nor look at one above the working directory.
  std::optional<expected> withoutOPath = std::nullopt;
};

void PrintTo(const inputcase& c, std::ostream* os) { *os << c.name; }

// The attacks: each would have tavro read "secret/key" or open a device.
// The stranger's own link is followed as far as she could go herself: not
// into "secret/".
const inputcase kAttacks[] = {
    {.name = "StrangersLinkToASecret",
     .setup =
         [](const hostile& h) {
           h.link("eve/calls.tpl", h.secret / "key", h.eve);
         },
     .path = "eve/calls.tpl",
     .want = {openfault::kShut, markwhy::kOwner}},
    // Whoever owns it: the stranger may have renamed it there.
    {.name = "TavroUsersLinkInTheStrangersDirectory",
     .setup =
         [](const hostile& h) {
           h.link("eve/calls.tpl", h.secret / "key", h.me);
         },
     .path = "eve/calls.tpl",
     .want = {openfault::kLink, markwhy::kOwner}},
    {.name = "UserDatabaseLinkToASecret",
     .setup =
         [](const hostile& h) {
           h.link("eve/users.dat", h.secret / "key", h.eve);
         },
     .path = "eve/users.dat",
     .want = {openfault::kShut, markwhy::kOwner},
     .use = inputuse::kUserDb},
    {.name = "TemplateDirectoryALinkToASecretDirectory",
     .setup = [](const hostile& h) { h.link("eve/tpl", h.secret, h.eve); },
     .path = "eve/tpl/key",
     .want = {openfault::kLink, markwhy::kOwner}},
    {.name = "LinkToTheEnvironment",
     .setup =
         [](const hostile& h) {
           h.link("eve/calls.tpl", "/proc/self/environ", h.eve);
         },
     .path = "eve/calls.tpl",
     .want = {openfault::kLink, markwhy::kOwner}},
    {.name = "LinkToADevice",
     .setup =
         [](const hostile& h) { h.link("eve/calls.tpl", "/dev/null", h.eve); },
     .path = "eve/calls.tpl",
     .want = {openfault::kLink, markwhy::kOwner}},
    // With protected_hardlinks off the stranger could make this link
    // herself; root makes it for the test.
    {.name = "HardLinkToASecret",
     .setup =
         [](const hostile& h) {
           fs::create_hard_link(h.secret / "key", h.eveDir / "calls.tpl");
         },
     .path = "eve/calls.tpl",
     .want = {openfault::kSecondName, markwhy::kOwner}},
    // A sticky bit guards nothing in a directory the stranger owns.
    {.name = "SecretRenamedIntoTheStrangersStickyDirectory",
     .setup =
         [](const hostile& h) {
           chmod(h.eveDir.c_str(), 01777);
           h.file("eve/calls.tpl", h.me, 0600);
         },
     .path = "eve/calls.tpl",
     .want = {openfault::kUnreadable, markwhy::kOwner}},
    // Anybody may create names in a sticky world-writable directory: a link
    // there may have been moved in from a directory of the stranger's.
    {.name = "TavroUsersLinkMovedIntoAStickySharedDirectory",
     .setup =
         [](const hostile& h) {
           h.dir("shared", h.me, 01777);
           h.link("shared/calls.tpl", h.secret / "key", h.me);
         },
     .path = "shared/calls.tpl",
     .want = {openfault::kLink, markwhy::kOthersWrite}},
    // In a directory that a group shares, the stranger may rename another
    // member's private file to the template's name. (Group 5555 has no
    // entry, so nobody can tell who its members are.)
    {.name = "AnotherMembersFileInASharedGroupDirectory",
     .setup =
         [](const hostile& h) {
           h.dir("group", h.me, 02775);
           ASSERT_EQ(lchown((h.top / "group").c_str(), h.me, 5555), 0);
           chmod((h.top / "group").c_str(), 02775);
           h.file("group/calls.tpl", 5555, 0600);
         },
     .path = "group/calls.tpl",
     .want = {openfault::kUnreadable, markwhy::kGroupWrite}},
    // The names that led to the working directory count too: the stranger
    // may swap the names of the directories in hers.
    {.name = "RunStartedBelowTheStrangersDirectory",
     .setup =
         [](const hostile& h) {
           h.dir("eve/board", h.me, 0755);
           h.file("eve/board/calls.tpl", h.me, 0600);
         },
     .path = "calls.tpl",
     .want = {openfault::kUnreadable, markwhy::kOwner},
     .cwd = "eve/board"},
    // A directory of tavro's user's that the stranger renamed into the way
    // in hers: she could not have gone into it herself.
    {.name = "PrivateDirectoryRenamedIntoTheStrangersDirectory",
     .setup =
         [](const hostile& h) {
           h.dir("eve/tpl", h.me, 0700);
           h.file("eve/tpl/calls.tpl", h.me, 0644);
         },
     .path = "eve/tpl/calls.tpl",
     .want = {openfault::kShut, markwhy::kOwner}},
    // A configuration says what tavro reads and writes: one that the
    // stranger may write, or whose name she may have chosen, is not used.
    {.name = "ConfigurationOfTheStrangers",
     .setup = [](const hostile& h) { h.file("eve.cfg", h.eve, 0644); },
     .path = "eve.cfg",
     .want = {openfault::kConfigWritable, markwhy::kNone},
     .use = inputuse::kConfiguration},
    {.name = "ConfigurationThatEverybodyMayWrite",
     .setup = [](const hostile& h) { h.file("open.cfg", h.me, 0666); },
     .path = "open.cfg",
     .want = {openfault::kConfigWritable, markwhy::kNone},
     .use = inputuse::kConfiguration},
    {.name = "ConfigurationInTheStrangersDirectory",
     .setup = [](const hostile& h) { h.file("eve/main.cfg", h.me, 0644); },
     .path = "eve/main.cfg",
     .want = {openfault::kConfigChosen, markwhy::kOwner},
     .use = inputuse::kConfiguration},
    {.name = "TemplateOfMoreThanAMebibyte",
     .setup =
         [](const hostile& h) {
           h.file("eve/calls.tpl", h.eve, 0644,
                  std::string(static_cast<size_t>(kMarkedTemplateBytes) + 1, 'x'));
         },
     .path = "eve/calls.tpl",
     .want = {openfault::kTooLarge, markwhy::kOwner}},
    // A device is looked at, never opened: this one has no driver, so
    // opening it would fail with another reason.
    {.name = "DeviceInTavroUsersOwnDirectory",
     .setup =
         [](const hostile& h) {
           h.dir("dev", h.me, 0755);
           ASSERT_EQ(mknod((h.top / "dev/calls.tpl").c_str(), S_IFCHR | 0666,
                           makedev(231, 77)),
                     0);
         },
     .path = "dev/calls.tpl",
     .want = {openfault::kDevice, markwhy::kNone}},
};

// The set-ups a sysop makes, which keep working.
const inputcase kSetups[] = {
    // A template of tavro's user's that everybody may read, in a directory
    // the board's other user keeps.
    {.name = "TavroUsersReadableTemplateInAnotherUsersDirectory",
     .setup = [](const hostile& h) { h.file("eve/calls.tpl", h.me, 0644); },
     .path = "eve/calls.tpl",
     .want = {openfault::kNone, markwhy::kOwner}},
    // (Root's tavro: that user's private file is open to root alone.)
    {.name = "ThatUsersOwnPrivateTemplate",
     .setup = [](const hostile& h) { h.file("eve/calls.tpl", h.eve, 0600); },
     .path = "eve/calls.tpl",
     .want = {openfault::kNone, markwhy::kOwner},
     .rootAlone = true},
    // That user's own link to that user's own file: followed, as that
    // user could follow it.
    {.name = "ThatUsersLinkToAFileOfItsOwn",
     .setup =
         [](const hostile& h) {
           h.file("eve/real.tpl", h.eve, 0600);
           h.link("eve/calls.tpl", "real.tpl", h.eve);
         },
     .path = "eve/calls.tpl",
     .want = {openfault::kNone, markwhy::kOwner},
     .rootAlone = true},
    // A directory of tavro's user's in a sticky shared one (a board under
    // /tmp): nobody else can have made or moved it there.
    {.name = "PrivateDirectoryInAStickySharedOne",
     .setup =
         [](const hostile& h) {
           h.dir("shared", 0, 01777);
           h.dir("shared/board", h.me, 0755);
           h.file("shared/board/real.tpl", h.me, 0600);
           h.link("shared/board/calls.tpl", "real.tpl", h.me);
         },
     .path = "shared/board/calls.tpl",
     .want = {openfault::kNone, markwhy::kNone}},
    // Search-only directories on the way, and tavro's user's own link.
    {.name = "SearchOnlyDirectories",
     .setup =
         [](const hostile& h) {
           h.dir("shut", 0, 0711);
           h.dir("shut/tpl", h.me, 0711);
           h.file("shut/tpl/real.tpl", h.me, 0600);
           h.link("shut/tpl/calls.tpl", "real.tpl", h.me);
         },
     .path = "shut/tpl/calls.tpl",
     .want = {openfault::kNone, markwhy::kNone},
     .withoutOPath = expected{openfault::kOpen, markwhy::kNone}},
    // A board below a search-only directory of root's, run from there.
    {.name = "WorkingDirectoryBelowASearchOnlyDirectory",
     .setup =
         [](const hostile& h) {
           h.dir("shut", 0, 0711);
           h.dir("shut/board", h.me, 0755);
           h.file("shut/board/calls.tpl", h.me, 0644);
         },
     .path = "calls.tpl",
     .want = {openfault::kNone, markwhy::kNone},
     .cwd = "shut/board",
     .withoutOPath = expected{openfault::kNone, markwhy::kUnseen}},
    // The board's own configuration, of tavro's user's, that nobody else
    // may write.
    {.name = "TavroUsersOwnConfiguration",
     .setup = [](const hostile& h) { h.file("main.cfg", h.me, 0644); },
     .path = "main.cfg",
     .want = {openfault::kNone, markwhy::kNone},
     .use = inputuse::kConfiguration},
    // Root's 0775 directory whose group, root's, has no other member.
    {.name = "GroupWritableDirectoryOfAGroupWithNoOtherMember",
     .setup =
         [](const hostile& h) {
           h.dir("grp", 0, 0775);
           ASSERT_EQ(lchown((h.top / "grp").c_str(), 0, 0), 0);
           h.file("grp/real.tpl", h.me, 0600);
           h.link("grp/calls.tpl", "real.tpl", 0);
         },
     .path = "grp/calls.tpl",
     .want = {openfault::kNone, markwhy::kNone}},
};

class HostileInputs : public ::testing::TestWithParam<inputcase> {};

// openRegular on the case's input as |p|'s tavro user: the fault as a
// number times 16 plus the mark's reason, 255 when what was read is not
// the file's bytes, and 253 when a kOpen's error is not |openErr| (0: any).
int openAs(const player& p, const inputcase& c, const hostile& h,
           int openErr = 0) {
  return inChild(p.who, [&] {
    if (chdir((h.top / c.cwd).c_str()) != 0) return 254;
    openstatus st;
    const fileptr fp = openRegular(c.path, &st, c.use);
    if (st.fault == openfault::kOpen && openErr != 0 && st.err != openErr) {
      return 253;
    }
    const int got = static_cast<int>(st.fault) * 16 + static_cast<int>(
        st.mark.why);
    if (fp == nullptr) return got;
    char buf[8] = {};
    if (std::fread(buf, 1, 4, fp.get()) != 4) return 255;
    return got;
  });
}

TEST_P(HostileInputs, AreReadOnlyAsTheirChoosersCouldReadThem) {
  if (!isRoot()) GTEST_SKIP() << "playing other users needs root";
  const inputcase& c = GetParam();
  for (const player& p : kPlayers) {
    if (c.rootAlone && p.who.uid >= 0) continue;
    const hostile h(p.who.uid < 0 ? 0 : static_cast<uid_t>(p.who.uid),
                    p.attacker);
    c.setup(h);
    const bool other = c.withoutOPath && !kHostHasOPath && p.who.uid >= 0;
    const expected want = other ? *c.withoutOPath : c.want;
    EXPECT_EQ(openAs(p, c, h, other ? EACCES : 0),
              static_cast<int>(want.fault) * 16 + static_cast<int>(want.mark))
        << p.what;
    EXPECT_EQ(readFile(h.secret / "key"), "the key\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Attacks, HostileInputs, ::testing::ValuesIn(kAttacks),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });
INSTANTIATE_TEST_SUITE_P(Setups, HostileInputs, ::testing::ValuesIn(kSetups),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// A group of the system with no member at all: what a user private group
// is to the rule, which allows members root, tavro's user and the
// directory's owner. -1 when the system has none.
int64_t groupWithNoMember() {
  std::set<gid_t> primary;
  setpwent();
  while (const passwd* pw = getpwent()) primary.insert(pw->pw_gid);
  endpwent();
  int64_t found = -1;
  setgrent();
  while (const group* gr = getgrent()) {
    if (gr->gr_gid != 0 && gr->gr_mem[0] == nullptr &&
        primary.count(gr->gr_gid) == 0) {
      found = gr->gr_gid;
      break;
    }
  }
  endgrent();
  return found;
}

// The board user's own 0775 directories, as a umask of 002 makes them with
// a user private group: its group's write bit lets nobody else choose the
// names. So tavro run by that user follows root's link there, and root's
// tavro follows that user's link to that user's private file; the same
// directory with a group of unknown members is another matter.
TEST(HostileInputs, AGroupOfTheOwnerAloneIsNoOneElse) {
  if (!isRoot()) GTEST_SKIP() << "playing other users needs root";
  const int64_t upg = groupWithNoMember();
  if (upg < 0) GTEST_SKIP() << "the system has no group without members";
  for (const player& p : kPlayers) {
    const uid_t me = p.who.uid < 0 ? 0 : static_cast<uid_t>(p.who.uid);
    for (const int64_t gid : {upg, int64_t{5555}}) {
      const hostile h(me, kBbs);
      h.dir("bbs", kBbs, 0775);
      ASSERT_EQ(lchown((h.top / "bbs").c_str(), kBbs,
                       static_cast<gid_t>(gid)),
                0);
      chmod((h.top / "bbs").c_str(), 0775);
      h.file("bbs/real.tpl", kBbs, 0600);
      // Root's link when the board user runs tavro, the board user's own
      // when root does.
      h.link("bbs/calls.tpl", "real.tpl", me == 0 ? kBbs : 0);
      const inputcase c{
          .name = "", .setup = nullptr, .path = "bbs/calls.tpl", .want = {}};
      const int got = openAs(p, c, h);
      const int markedBy = static_cast<int>(me == 0 ? markwhy::kOwner
                                                    : markwhy::kNone);
      if (gid == upg) {
        EXPECT_EQ(got, markedBy) << p.what;
      } else {
        EXPECT_EQ(got, static_cast<int>(openfault::kLink) * 16 +
                           static_cast<int>(me == 0 ? markwhy::kOwner
                                                    : markwhy::kGroupWrite))
            << p.what;
      }
    }
  }
}

// The stranger swaps her own template, between the walk's look and the
// open, for a link to the secret or for a second name of it: what is read
// is the file looked at, or nothing; never the secret.
TEST(HostileInputs, ASwapBetweenTheLookAndTheOpenIsNotFollowed) {
  if (!isRoot()) GTEST_SKIP() << "playing other users needs root";
  for (const bool hardLink : {false, true}) {
    const hostile h(0, kStranger);
    h.file("eve/calls.tpl", h.eve, 0644, "eve's\n");
    if (hardLink) {
      fs::create_hard_link(h.secret / "key", h.eveDir / "swap");
    } else {
      h.link("eve/swap", h.secret / "key", h.eve);
    }
    static const hostile* current;
    current = &h;
    replaceStepHook = [](const char* step) {
      if (std::string(step) == "input looked at") {
        fs::rename(current->eveDir / "swap", current->eveDir / "calls.tpl");
      }
    };
    openstatus st;
    const fileptr fp = openRegular(h.eveDir / "calls.tpl", &st);
    replaceStepHook = nullptr;
    EXPECT_TRUE(fs::exists(h.eveDir / "calls.tpl"));
    if (fp == nullptr) {
      // Where the system has no names for descriptors.
      EXPECT_EQ(st.fault, openfault::kChanged) << hardLink;
      continue;
    }
    char buf[16] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, fp.get()), 6u) << hardLink;
    EXPECT_EQ(std::string(buf), "eve's\n") << hardLink;
  }
}

// A sparse user database whose name the stranger chose would make the run
// read a terabyte of zeros: refused once its size is known. The same file
// in tavro's user's own directory is read.
TEST(HostileInputs, ASparseUserDatabaseOfAStrangersIsNotRead) {
  if (!isRoot()) GTEST_SKIP() << "playing other users needs root";
  const hostile h(0, kStranger);
  for (const char* rel : {"eve/users.dat", "users.dat"}) {
    h.file(rel, h.eve, 0644, "");
    fs::resize_file(h.top / rel, uintmax_t{1} << 40);
    userdb db;
    dbstatus st;
    ASSERT_EQ(openUserdb(db, (h.top / rel).string(), 4096, &st), 1) << rel;
    const int64_t count = countUrecs(db, &st);
    if (std::string(rel) == "users.dat") {
      EXPECT_EQ(count, (int64_t{1} << 40) / 585);
      continue;
    }
    EXPECT_EQ(count, -1);
    EXPECT_EQ(st.fault, dbfault::kSparse);
    EXPECT_EQ(st.size, int64_t{1} << 40);
    EXPECT_LT(st.allocated, st.size);
    EXPECT_EQ(st.opened.mark.why, markwhy::kOwner);
    EXPECT_EQ(st.opened.mark.owner, kStranger);
  }
}

// A template of the stranger's that grows past a mebibyte between the look
// and the open is refused by the look at the file opened.
TEST(HostileInputs, AMarkedTemplateThatGrowsIsRefused) {
  if (!isRoot()) GTEST_SKIP() << "playing other users needs root";
  const hostile h(0, kStranger);
  h.file("eve/calls.tpl", h.eve, 0644, "|N01\n");
  static const hostile* current;
  current = &h;
  replaceStepHook = [](const char* step) {
    if (std::string(step) == "input looked at") {
      fs::resize_file(current->eveDir / "calls.tpl",
                      static_cast<uintmax_t>(kMarkedTemplateBytes) + 10);
    }
  };
  reportstatus st;
  const std::string report = (h.top / "calls.ans").string();
  updateReport(h.eveDir / "calls.tpl", report, kOneRank, '#', "<", '.', ">",
               &st);
  replaceStepHook = nullptr;
  EXPECT_EQ(st.fault, reportfault::kTemplateOpen);
  EXPECT_EQ(st.tpl.fault, openfault::kTooLarge);
  EXPECT_EQ(st.tpl.limit, kMarkedTemplateBytes);
  EXPECT_FALSE(fs::exists(report));
}

}  // namespace

}  // namespace tavro
