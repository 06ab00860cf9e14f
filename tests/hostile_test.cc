// A hostile user against root's nightly run, end to end: a user who owns
// the template directory, the user database's directory or the bulletin
// directory never gets root's tavro to publish a file that user cannot
// read, nor to write a file that user cannot write. What the run says and
// leaves on the disk is compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "board.h"
#include "fixture.h"
#include "runner.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// The hostile user, who has no name on the system.
constexpr uid_t kEve = 4321;

class HostileTest : public FaultTest {
 public:
  void SetUp() override {
    if (programIsWindows()) {
      GTEST_SKIP() << "rests on POSIX owners and links that a Windows program "
                      "does not see";
    }
    if (geteuid() != 0) GTEST_SKIP() << "playing other users needs root";
    putStandard();
    // Root's own: a directory only root may enter, with a secret in it.
    put("private/secret", std::string(585 * 2, 'S'));
    put("private/motd", "root's message of the day\n");
    chmod(at("private/secret").c_str(), 0600);
    chmod(at("private").c_str(), 0700);
  }

  // Gives |rel| itself to eve.
  void toEve(const std::string& rel) {
    ASSERT_EQ(lchown(at(rel).c_str(), kEve, kEve), 0) << rel;
  }

  // Whether any file under out/ holds the secret's bytes.
  bool secretPublished() const {
    for (const auto& [path, bytes] : treeSnapshot(at("out"))) {
      if (bytes.find("SSSSSSSSSS") != std::string::npos) return true;
    }
    return false;
  }
};

// Eve owns the template directory and puts a link to root's secret in
// place of a template: her link is followed only as far as she could go,
// not into root's private directory; the report is not made, the other
// five are.
TEST_F(HostileTest, ATemplateLinkInTheTemplateOwnersDirectory) {
  toEve("tpl");
  fs::remove(at("tpl/posts.tpl"));
  fs::create_symlink(at("private/secret"), at("tpl/posts.tpl"));
  toEve("tpl/posts.tpl");
  const runresult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  EXPECT_EQ(r.errors,
            "tavro: tpl/posts.tpl: not opened: tpl/posts.tpl -> " + at("private") +
                "/ on its way may not be searched by all who may have chosen "
                "its name, and names in tpl/ may be chosen by its owner, uid "
                "4321" +
                templateFrom(kPosts) + "; out/posts.txt left as it was\n");
  EXPECT_FALSE(secretPublished());
  EXPECT_FALSE(fs::exists(at("out/posts.txt")));
  expectOtherReports(kPosts);
}

// The template directory itself replaced by eve's link to a root-only
// directory.
TEST_F(HostileTest, ATemplateDirectoryThatIsALinkOfTheParentsOwner) {
  makeDir("eve");
  toEve("eve");
  fs::rename(at("tpl"), at("eve/tpl"));
  fs::create_directory_symlink(at("private"), at("eve/tpl2"));
  toEve("eve/tpl2");
  put("private/calls.tpl", smallTemplate(kCalls));
  chmod(at("private/calls.tpl").c_str(), 0600);
  cfgitems items;
  items.templateDir = "eve/tpl2/";
  put("tavro.cfg", cfgText(items));
  const runresult r = run();
  EXPECT_EQ(r.status, 0);
  for (int s = 0; s < kStats; ++s) {
    EXPECT_FALSE(fs::exists(at("out/" + items.reports[s]))) << s;
  }
  EXPECT_EQ(linesOf(r.errors).size(), 6u);
  EXPECT_EQ(linesOf(r.errors)[0],
            "tavro: eve/tpl2/calls.tpl: not opened: the symbolic link eve/tpl2 "
            "is owned by neither root, tavro's user nor the owner of what it "
            "leads to" +
                templateFrom(kCalls) + "; out/calls.txt left as it was");
}

// Eve's user database is a link to root's secret: no reports are made, so
// no "user names" from the secret reach a bulletin.
TEST_F(HostileTest, AUserDatabaseLinkInItsOwnersDirectory) {
  makeDir("eve");
  toEve("eve");
  fs::create_symlink(at("private/secret"), at("eve/users.dat"));
  toEve("eve/users.dat");
  cfgitems items;
  items.userFile = "eve/users.dat";
  put("tavro.cfg", cfgText(items));
  const runresult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  EXPECT_EQ(r.errors,
            "tavro: eve/users.dat: not opened: eve/users.dat -> " + at("private") +
                "/ on its way may not be searched by all who may have chosen "
                "its name, and names in eve/ may be chosen by its owner, uid "
                "4321" +
                userFileFrom() + "; no reports made for tavro.cfg\n");
  EXPECT_FALSE(secretPublished());
  EXPECT_TRUE(listing("out").empty());
}

// A link of root's elsewhere in the bulletin directory, which eve may
// write, renamed by her to a report's name: root's file is not replaced.
TEST_F(HostileTest, ARootLinkRenamedIntoAReportsPlace) {
  fs::create_symlink(at("private/motd"), at("out/motd"));
  toEve("out");
  fs::rename(at("out/motd"), at("out/posts.txt"));
  const runresult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors,
            "tavro: out/posts.txt: not written: the symbolic link out/posts.txt "
            "is not followed, since names in out/ may be chosen by its owner, "
            "uid 4321" +
                reportFrom(kPosts) + "\n");
  EXPECT_EQ(readFile(at("private/motd")), "root's message of the day\n");
  EXPECT_TRUE(fs::is_symlink(at("out/posts.txt")));
  expectOtherReports(kPosts);
}

// A hard link to root's secret in eve's template directory (she could make
// it herself where protected_hardlinks is off).
TEST_F(HostileTest, AHardLinkToAFileItsNamerCannotRead) {
  toEve("tpl");
  fs::remove(at("tpl/posts.tpl"));
  fs::create_hard_link(at("private/secret"), at("tpl/posts.tpl"));
  const runresult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors,
            "tavro: tpl/posts.tpl: not opened: it has more than one name, and "
            "names in tpl/ may be chosen by its owner, uid 4321" +
                templateFrom(kPosts) + "; out/posts.txt left as it was\n");
  EXPECT_FALSE(secretPublished());
  expectOtherReports(kPosts);
}

// A named pipe of eve's at a report's place, which she would hold open
// and never read: refused at once, the run goes on.
TEST_F(HostileTest, ANamedPipeOfAnotherUserAsAReport) {
  ASSERT_EQ(mkfifo(at("out/posts.txt").c_str(), 0666), 0);
  toEve("out/posts.txt");
  const runresult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors,
            "tavro: out/posts.txt: not written: it is a named pipe or device "
            "of uid 4321, not of root or tavro's user" +
                reportFrom(kPosts) + "\n");
  expectOtherReports(kPosts);
}

// A configuration says what tavro reads and writes: one that eve may
// write, or one in her directory, is not used at all, whatever it names
// (here root's secret as a template, and root's private directory for the
// reports).
TEST_F(HostileTest, AConfigurationThatEveMayChooseIsNotUsed) {
  struct cfgcase {
    const char* path;
    void (*setup)(HostileTest& t, const std::string& path);
    const char* why;
  };
  const cfgcase cases[] = {
      {.path = "eve.cfg",
       .setup = [](HostileTest& t, const std::string& path) { t.toEve(path); },
       .why = "its contents may be chosen by its owner, uid 4321"},
      {.path = "open.cfg",
       .setup =
           [](HostileTest& t, const std::string& path) {
             chmod(t.at(path).c_str(), 0666);
           },
       .why =
           "its contents may be chosen by anybody, since everybody may write it"},
      {.path = "eve/main.cfg",
       .setup = [](HostileTest& t, const std::string&) { t.toEve("eve"); },
       .why = "names in eve/ may be chosen by its owner, uid 4321"},
  };
  for (const cfgcase& c : cases) {
    cfgitems items;
    items.templateDir = at("private") + "/";
    items.templates[kCalls] = "secret";
    items.reportDir = at("private") + "/";
    put(c.path, cfgText(items));
    c.setup(*this, c.path);
    const auto before = snapshot();
    const runresult r = ProgramTest::run({c.path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, kTitle) << c.path;
    EXPECT_EQ(r.errors, std::string("tavro: ") + c.path +
                            ": not used: a configuration says what tavro "
                            "reads and writes, and " +
                            c.why + "\n");
    EXPECT_TRUE(sameTree(snapshot(), before)) << c.path;
  }
}

// Root's templates in the board user's directory, and the board user's own
// private template there, keep working.
TEST_F(HostileTest, TemplatesInTheBoardUsersDirectoryAreRead) {
  toEve("tpl");
  toEve("tpl/calls.tpl");
  chmod(at("tpl/calls.tpl").c_str(), 0600);
  const runresult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  expectOtherReports(-1);
}

}  // namespace

}  // namespace tavro
