// A configuration's reports as a batch: the directories that received
// them, each synced once, and the inputs of the run, which no report
// replaces.
#include "replace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "render.h"
#include "test_util.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// The batch syncs each directory that received a report once, and says
// which could not be.
TEST(Batch, EachDirectoryIsNotedOnce) {
  tempdir d;
  writeFile(d / "t.tpl", "|N01");
  fs::create_directory(d.path / "a");
  fs::create_directory(d.path / "b");
  fs::create_directory_symlink("a", d.path / "also-a");
  reportbatch batch;
  beginReports(batch, {});
  for (const char* r : {"a/1", "b/2", "also-a/3", "a/4"}) {
    reportstatus st;
    EXPECT_EQ(updateReport(d / "t.tpl", d / r, kOneRank, '#', "<", '.', ">",
                           &st, &batch),
              1)
        << r;
  }
  ASSERT_EQ(batch.ndirs, 2u);
  EXPECT_EQ(batch.dirs[0].shown, d / "a/1");
  EXPECT_EQ(batch.dirs[1].shown, d / "b/2");
  EXPECT_EQ(endReports(batch), 1);
}

// No report replaces an input of the batch, however its path spells it.
TEST(Batch, InputsAreNeverReplaced) {
  tempdir d;
  writeFile(d / "t.tpl", "|N01");
  writeFile(d / "users.dat", "users");
  fs::create_symlink("users.dat", d.path / "users.ans");
  const guarded inputs[] = {
      {identityOf(d / "users.dat"), inputkind::kUserDb, 3}};
  reportbatch batch;
  beginReports(batch, inputs);
  for (const char* r : {"users.dat", "./users.dat", "users.ans"}) {
    reportstatus st;
    EXPECT_EQ(updateReport(d / "t.tpl", d / r, kOneRank, '#', "<", '.', ">",
                           &st, &batch),
              0)
        << r;
    EXPECT_EQ(st.fault, reportfault::kInput) << r;
    EXPECT_EQ(st.input.kind, inputkind::kUserDb) << r;
    EXPECT_EQ(st.input.config, 3) << r;
  }
  EXPECT_EQ(readFile(d / "users.dat"), "users");
}

}  // namespace

}  // namespace tavro
