// Report replacement keeps a report private: groups and access lists give
// the new report no more readers than the old one had.
#include "replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <ios>
#include <string>

#include "test_util.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// Who may read the new report: never more users than the old one's
// readers. A group that cannot be kept gets no more than the old file's
// others had; a group among tavro's user's supplementary groups is kept,
// also on a report of another user that tavro's user may write through
// that group.
TEST(PrivateReports, AGroupThatCannotBeKeptLosesWhatOthersLacked) {
  if (!isRoot()) GTEST_SKIP() << "playing other users needs root";
  constexpr gid_t kGrpx = 5555;
  const struct {
    mode_t mode;
    bool memberOfGroup;
    mode_t expected;
    gid_t group;
    uid_t owner = kBbs;  // the old report's
  } cases[] = {
      {.mode = 0640, .memberOfGroup = false, .expected = 0600, .group = kBbs},
      {.mode = 0660, .memberOfGroup = false, .expected = 0600, .group = kBbs},
      {.mode = 0644, .memberOfGroup = false, .expected = 0644, .group = kBbs},
      {.mode = 0664, .memberOfGroup = false, .expected = 0644, .group = kBbs},
      {.mode = 0604, .memberOfGroup = false, .expected = 0604, .group = kBbs},
      {.mode = 0670, .memberOfGroup = false, .expected = 0600, .group = kBbs},
      {.mode = 0640, .memberOfGroup = true, .expected = 0640, .group = kGrpx},
      {.mode = 0660, .memberOfGroup = true, .expected = 0660, .group = kGrpx},
      {.mode = 0664,
       .memberOfGroup = true,
       .expected = 0664,
       .group = kGrpx,
       .owner = kStranger},
  };
  for (const auto& c : cases) {
    board b;
    const fs::path bul = b.dir / "bulletins";
    fs::create_directory(bul);
    own(bul, kBbs);
    const std::string report = bul / "private.ans";
    writeFile(report, "old");
    ASSERT_EQ(chown(report.c_str(), c.owner, kGrpx), 0);
    ASSERT_EQ(chmod(report.c_str(), c.mode), 0);
    runas who{kBbs, kBbs, {}};
    if (c.memberOfGroup) who.groups = {kGrpx};
    EXPECT_EQ(inChild(who, [&] { return replaceWith(b.tpl, report); }), kOk);
    struct stat st;
    ASSERT_EQ(stat(report.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.expected) << std::oct << c.mode;
    EXPECT_EQ(st.st_gid, c.group) << std::oct << c.mode;
    EXPECT_EQ(st.st_uid, kBbs) << std::oct << c.mode;  // never given away
    EXPECT_EQ(readFile(report), kFresh);
  }
}

// An access list as the system stores it: version 2, then entries of a
// tag, permissions and an id, little-endian.
std::string aclBlob(std::initializer_list<std::array<uint32_t, 3>> entries) {
  std::string blob;
  const auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      blob += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  return blob;
}
constexpr uint32_t kUserObj = 1, kUser = 2, kGroupObj = 4, kMask = 0x10,
                   kOther = 0x20, kNoId = 0xFFFFFFFF;

std::string aclOf(const std::string& path, const char* name) {
  char buf[512];
  const ssize_t n = getxattr(path.c_str(), name, buf, sizeof buf);
  return n < 0 ? "<none>" : std::string(buf, static_cast<size_t>(n));
}

// The old report's access list comes over whole, before the first byte; a
// list that the directory's default would add, the old report lacked, goes.
TEST(PrivateReports, AccessListsAreKeptAndNoneIsAdded) {
  tempdir d;
  writeFile(d / "t.tpl", "|N01");
  const std::string report = d / "r.ans";
  writeFile(report, "old");
  chmod(report.c_str(), 0644);
  // Everyone may read it but user 4321.
  const std::string shut = aclBlob({{kUserObj, 6, kNoId},
                                    {kUser, 0, kStranger},
                                    {kGroupObj, 4, kNoId},
                                    {kMask, 4, kNoId},
                                    {kOther, 4, kNoId}});
  if (setxattr(report.c_str(), "system.posix_acl_access", shut.data(),
               shut.size(), 0) != 0) {
    GTEST_SKIP() << "no access lists here: " << strerror(errno);
  }
  EXPECT_EQ(replaceWith(d / "t.tpl", report), kOk);
  EXPECT_EQ(readFile(report), kFresh);
  EXPECT_EQ(aclOf(report, "system.posix_acl_access"), shut);
  struct stat st;
  ASSERT_EQ(stat(report.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A directory whose default list lets user 4321 write what is made in it.
  fs::create_directory(d.path / "shared");
  const std::string open = aclBlob({{kUserObj, 7, kNoId},
                                    {kUser, 6, kStranger},
                                    {kGroupObj, 5, kNoId},
                                    {kMask, 7, kNoId},
                                    {kOther, 5, kNoId}});
  ASSERT_EQ(setxattr((d / "shared").c_str(), "system.posix_acl_default",
                     open.data(), open.size(), 0),
            0);
  const std::string plain = d / "shared/plain.ans";
  writeFile(plain, "old");
  removexattr(plain.c_str(), "system.posix_acl_access");
  chmod(plain.c_str(), 0600);
  EXPECT_EQ(replaceWith(d / "t.tpl", plain), kOk);
  EXPECT_EQ(aclOf(plain, "system.posix_acl_access"), "<none>");
  ASSERT_EQ(stat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A new report is made as any new file there: with the default list.
  EXPECT_EQ(replaceWith(d / "t.tpl", d / "shared/new.ans"), kOk);
  EXPECT_NE(aclOf(d / "shared/new.ans", "system.posix_acl_access"), "<none>");
}

}  // namespace

}  // namespace tavro
