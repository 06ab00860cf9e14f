// The portable file helpers: inputs opened only when they are regular
// files (a pipe refused without waiting on it), 64-bit positions, and
// which file a path names, whatever its spelling.
#include "fileio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "test_util.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

struct opencase {
  const char* name;
  void (*make)(const tempdir& dir);  // puts "in" in |dir|
  openfault fault;
  int err;  // for kOpen
};

void PrintTo(const opencase& c, std::ostream* os) { *os << c.name; }

class OpenRegular : public ::testing::TestWithParam<opencase> {};

// Only a regular file is opened, through links too; anything else is
// refused as it is, and a pipe that nobody writes is refused at once
// rather than waited on.
TEST_P(OpenRegular, OpensRegularFilesAlone) {
  const opencase& c = GetParam();
  tempdir dir;
  c.make(dir);
  openstatus st;
  const fileptr fp = openRegular(dir / "in", &st);
  EXPECT_EQ(st.fault, c.fault);
  EXPECT_EQ(st.err, c.err);
  EXPECT_EQ(fp != nullptr, c.fault == openfault::kNone);
  if (fp != nullptr) {
    char bytes[8] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, fp.get()), 3u);
    EXPECT_EQ(std::string(bytes, 3), "a\r\n");  // read as binary
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenRegular,
    ::testing::Values(
        opencase{.name = "RegularFile",
                 .make = [](const tempdir& d) { writeFile(d / "in", "a\r\n"); },
                 .fault = openfault::kNone,
                 .err = 0},
        opencase{.name = "LinkToARegularFile",
                 .make =
                     [](const tempdir& d) {
                       writeFile(d / "real", "a\r\n");
                       fs::create_symlink("real", d / "in");
                     },
                 .fault = openfault::kNone,
                 .err = 0},
        opencase{.name = "Missing",
                 .make = [](const tempdir&) {},
                 .fault = openfault::kOpen,
                 .err = ENOENT},
        opencase{
            .name = "DanglingLink",
            .make =
                [](const tempdir& d) { fs::create_symlink("gone", d / "in"); },
            .fault = openfault::kOpen,
            .err = ENOENT},
        opencase{
            .name = "Directory",
            .make = [](const tempdir& d) { fs::create_directory(d / "in"); },
            .fault = openfault::kNotRegular,
            .err = 0},
        opencase{.name = "PipeWithoutAWriter",
                 .make =
                     [](const tempdir& d) {
                       ASSERT_EQ(mkfifo((d / "in").c_str(), 0600), 0);
                     },
                 .fault = openfault::kNotRegular,
                 .err = 0},
        opencase{.name = "LinkToADevice",
                 .make =
                     [](const tempdir& d) {
                       fs::create_symlink("/dev/null", d / "in");
                     },
                 .fault = openfault::kDevice,
                 .err = 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Positions past 4 GiB are reached and reported exactly, on 32-bit hosts
// too; a negative one is refused.
TEST(Seek, SixtyFourBitPositions) {
  tempdir dir;
  constexpr int64_t kSize = (int64_t{5} << 30) + 3;
  writeFile(dir / "big", "");
  fs::resize_file(dir / "big", static_cast<uintmax_t>(kSize));  // sparse
  const fileptr fp = openRegular(dir / "big");
  ASSERT_NE(fp, nullptr);
  int64_t end = -1;
  EXPECT_EQ(seekToEnd(fp.get(), &end), 0);
  EXPECT_EQ(end, kSize);
  EXPECT_TRUE(seekTo(fp.get(), kSize - 1));
  EXPECT_EQ(std::fgetc(fp.get()), 0);
  EXPECT_EQ(std::fgetc(fp.get()), EOF);
  EXPECT_FALSE(seekTo(fp.get(), -1));
}

TEST(SameFile, ComparesIdentityNotSpelling) {
  tempdir dir;
  writeFile(dir / "a", "x");
  writeFile(dir / "b", "x");
  fs::create_directory(dir / "d");
  EXPECT_TRUE(sameFile((dir / "a").c_str(), (dir / "d/../a").c_str()));
  EXPECT_FALSE(sameFile((dir / "a").c_str(), (dir / "b").c_str()));
  EXPECT_FALSE(sameFile((dir / "a").c_str(), (dir / "missing").c_str()));
  EXPECT_FALSE(sameFile((dir / "missing").c_str(), (dir / "missing").c_str()));
}

// A hard link and a symbolic link name the file itself; the identity of
// an open file is that of its path.
TEST(SameFile, LinksNameTheFileTheyLeadTo) {
  tempdir dir;
  writeFile(dir / "a", "x");
  fs::create_hard_link(dir / "a", dir / "hard");
  fs::create_symlink("a", dir / "soft");
  EXPECT_TRUE(sameFile(dir / "a", dir / "hard"));
  EXPECT_TRUE(sameFile(dir / "a", dir / "soft"));
  EXPECT_FALSE(identityOf(dir / "missing").known);
  const fileptr fp = openRegular(dir / "soft");
  ASSERT_NE(fp, nullptr);
  EXPECT_TRUE(sameIdentity(identityOfFile(fp.get()), identityOf(dir / "a")));
}

TEST(CanCreateIn, TellsWhyNot) {
  tempdir dir;
  writeFile(dir / "file", "x");
  EXPECT_EQ(canCreateIn(dir.path), 0);
  EXPECT_EQ(canCreateIn(dir.path / "missing"), ENOENT);
  EXPECT_EQ(canCreateIn(dir.path / "file"), ENOTDIR);
  EXPECT_TRUE(fileExists(dir.path / "file"));
  EXPECT_FALSE(fileExists(dir.path / "missing"));
}

}  // namespace

}  // namespace tavro
