// Report replacement where a report's place holds what no report may
// become: a block device or a socket, whatever name leads to it, and a
// report that something else took the place of after the walk.
#include "replace.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_util.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// A block device is never written, whatever name leads to it; a socket is
// named as one.
TEST(SpecialPlaces, BlockDevicesAndSocketsAreRefused) {
  tempdir d;
  writeFile(d / "t.tpl", "|N01");
  const std::string sock = d / "sock";
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  reportstatus st;
  EXPECT_EQ(replaceWith(d / "t.tpl", sock, {}, &st),
            static_cast<int>(reportfault::kSocket));
  EXPECT_TRUE(st.existed);
  close(s);
  EXPECT_EQ(fs::status(sock).type(), fs::file_type::socket);
  if (!isRoot()) GTEST_SKIP() << "making a device node needs root";
  // A device number that no driver has: nothing could be written anyway.
  const std::string node = d / "disk";
  ASSERT_EQ(mknod(node.c_str(), S_IFBLK | 0600, makedev(231, 77)), 0);
  ASSERT_EQ(link(node.c_str(), (d / "calls.ans").c_str()), 0);
  fs::create_symlink("disk", d.path / "posts.ans");
  for (const char* name : {"disk", "calls.ans", "posts.ans"}) {
    EXPECT_EQ(replaceWith(d / "t.tpl", d / name, {}, &st),
              static_cast<int>(reportfault::kBlockDevice))
        << name;
  }
  EXPECT_EQ(fs::status(node).type(), fs::file_type::block);
}

// The old report is looked at once it is opened: a report replaced by
// something else between the walk and the next step is left alone.
TEST(SpecialPlaces, AReportChangedAfterTheWalkIsLeftAlone) {
  tempdir d;
  writeFile(d / "t.tpl", "|N01");
  writeFile(d / "r.ans", "old");
  writeFile(d / "other", "other");
  reportstatus st;
  EXPECT_EQ(replaceWith(
                d / "t.tpl", d / "r.ans",
                [&](const std::string& step) {
                  if (step == "walked")
                    exchange(d.path / "r.ans", d.path / "other");
                },
                &st),
            static_cast<int>(reportfault::kChanged));
  EXPECT_EQ(readFile(d / "r.ans"), "other");
  EXPECT_EQ(readFile(d / "other"), "old");
  // A pipe that became a regular file is not written in place.
  ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(replaceWith(d / "t.tpl", d / "fifo",
                        [&](const std::string& step) {
                          if (step == "walked")
                            exchange(d.path / "fifo", d.path / "other");
                        }),
            static_cast<int>(reportfault::kChanged));
  EXPECT_EQ(readFile(d / "fifo"), "old");
}

}  // namespace

}  // namespace tavro
