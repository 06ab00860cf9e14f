// What a report written by updateReport keeps of the one it replaces: its
// permission bits, owner and group, and a link that leads to it, followed
// only when it is trusted.
#include "render.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ios>
#include <string>

#include "replace.h"
#include "test_util.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// The permission bits come over; set-user-ID, set-group-ID and sticky bits
// never do, whoever runs tavro.
TEST(UpdateReport, KeepsPermissionBitsOfTheReplacedReport) {
  reportfiles f;
  writeFile(f.tpl, "|N01");
  const struct {
    mode_t mode;
    mode_t expected;
  } cases[] = {{.mode = 0641, .expected = 0641},
               {.mode = 04755, .expected = 0755},
               {.mode = 02750, .expected = 0750},
               {.mode = 01644, .expected = 0644}};
  for (const auto& c : cases) {
    writeFile(f.report, "old");
    ASSERT_EQ(chmod(f.report.c_str(), c.mode), 0);
    struct stat st;
    ASSERT_EQ(stat(f.report.c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 07777, c.mode) << std::oct << c.mode;
    ASSERT_EQ(f.update(f.tpl, f.report), 1);
    EXPECT_EQ(readFile(f.report), "   1234567");
    ASSERT_EQ(stat(f.report.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << c.mode;
  }
}

TEST(UpdateReport, ASymlinkStaysALinkAndItsTargetIsReplaced) {
  reportfiles f;
  writeFile(f.tpl, "|N02");
  fs::create_directory(f.dir / "real");
  writeFile(f.dir / "real/r.txt", "old");
  // A relative link, resolved from the link's own directory.
  fs::create_symlink("real/r.txt", f.report);
  ASSERT_EQ(f.update(f.tpl, f.report), 1);
  EXPECT_TRUE(fs::is_symlink(f.report));
  EXPECT_EQ(readFile(f.dir / "real/r.txt"), blanks(9) + "7");
  // A dangling link gets its target created.
  fs::create_symlink("real/new.txt", f.dir / "dangling.txt");
  ASSERT_EQ(f.update(f.tpl, f.dir / "dangling.txt"), 1);
  EXPECT_EQ(readFile(f.dir / "real/new.txt"), blanks(9) + "7");
  // A loop of links is left alone.
  fs::create_symlink("loop2", f.dir / "loop1");
  fs::create_symlink("loop1", f.dir / "loop2");
  EXPECT_EQ(f.update(f.tpl, f.dir / "loop1"), 0);
  EXPECT_TRUE(fs::is_symlink(f.dir / "loop1"));
}

// The new report is the old one's in owner, group and permission bits,
// never set-user-ID, set-group-ID or sticky; a new report gets what a plain
// create gives.
TEST(UpdateReport, KeepsOwnerGroupAndPermissionBits) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  reportfiles f;
  writeFile(f.tpl, "|N01");
  const struct {
    mode_t mode;
    uid_t owner;
    gid_t group;
    mode_t expected;
  } cases[] = {
      {.mode = 0600, .owner = 1234, .group = 1234, .expected = 0600},
      {.mode = 0640, .owner = 1234, .group = 4321, .expected = 0640},
      {.mode = 0604, .owner = 0, .group = 4321, .expected = 0604},
      {.mode = 04755, .owner = 1234, .group = 1234, .expected = 0755},
      {.mode = 02770, .owner = 1234, .group = 1234, .expected = 0770},
      {.mode = 01666, .owner = 0, .group = 0, .expected = 0666},
  };
  for (const auto& c : cases) {
    writeFile(f.report, "old");
    ASSERT_EQ(chown(f.report.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(f.report.c_str(), c.mode), 0);
    ASSERT_EQ(f.update(f.tpl, f.report), 1);
    struct stat st;
    ASSERT_EQ(stat(f.report.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << c.mode;
    EXPECT_EQ(st.st_uid, c.owner) << std::oct << c.mode;
    EXPECT_EQ(st.st_gid, c.group) << std::oct << c.mode;
    EXPECT_EQ(readFile(f.report), "   1234567");
  }
  fs::remove(f.report);
  const mode_t mask = umask(027);
  ASSERT_EQ(f.update(f.tpl, f.report), 1);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(f.report.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A link is followed only when it is the running user's, or its target's
// owner's; otherwise link and target stay as they are.
TEST(UpdateReport, FollowsOnlyTrustedLinks) {
  if (geteuid() != 0) GTEST_SKIP() << "owning links of others needs root";
  reportfiles f;
  writeFile(f.tpl, "|N01");
  const std::string target = f.dir / "target.txt";
  const std::string link = f.dir / "link.txt";
  const std::string fresh = "   1234567";
  const struct {
    const char* what;
    uid_t linkOwner;
    uid_t targetOwner;  // 99999: no target
    bool followed;
  } cases[] = {
      {.what = "own link",
       .linkOwner = 0,
       .targetOwner = 1234,
       .followed = true},
      {.what = "link of the target's owner",
       .linkOwner = 1234,
       .targetOwner = 1234,
       .followed = true},
      {.what = "link of a stranger",
       .linkOwner = 1234,
       .targetOwner = 0,
       .followed = false},
      {.what = "link of a stranger to another's file",
       .linkOwner = 1234,
       .targetOwner = 4321,
       .followed = false},
      {.what = "own dangling link",
       .linkOwner = 0,
       .targetOwner = 99999,
       .followed = true},
      {.what = "stranger's dangling link",
       .linkOwner = 1234,
       .targetOwner = 99999,
       .followed = false},
  };
  for (const auto& c : cases) {
    fs::remove(target);
    fs::remove(link);
    if (c.targetOwner != 99999) {
      writeFile(target, "old");
      ASSERT_EQ(chown(target.c_str(), c.targetOwner, 0), 0);
    }
    fs::create_symlink("target.txt", link);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, 0), 0);
    reportstatus st;
    const int r = updateReport(f.tpl.c_str(), link.c_str(), kScores, '#', "<",
                               '.', ">", &st);
    EXPECT_EQ(r, c.followed ? 1 : 0) << c.what;
    EXPECT_TRUE(fs::is_symlink(link)) << c.what;
    if (c.followed) {
      EXPECT_EQ(readFile(target), fresh) << c.what;
    } else {
      EXPECT_EQ(st.fault, reportfault::kLinkUntrusted) << c.what;
      EXPECT_EQ(readFile(target), c.targetOwner != 99999 ? "old" : "<missing>")
          << c.what;
    }
  }
}

}  // namespace

}  // namespace tavro
