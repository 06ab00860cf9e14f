// File identity: two paths name the same file by what they lead to, not by
// how they are spelt.
#include "fileio.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_util.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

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

}  // namespace

}  // namespace tavro
