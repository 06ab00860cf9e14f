// The pipeline end to end: user records read in whole records only and
// through links, and a report path shared by two statistics. Ranks, values,
// shares and bars are in ranks_test.cc.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "board.h"
#include "runner.h"
#include "test_bytes.h"
#include "userrec.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// One user database and the number of ranks each report should show for it; 0 stands for reports
// without any rows.
struct dbcase {
  const char* name;
  std::string db;
  int ranks;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of db.
void PrintTo(const dbcase& c, std::ostream* os) { *os << c.name; }

class MainUserDb : public MainTest,
                   public ::testing::WithParamInterface<dbcase> {};

TEST_P(MainUserDb, CountsWholeRecordsOnly) {
  putStandard();
  // Comes after putStandard, which puts a users.dat of its own that the case's bytes must replace.
  put("users.dat", GetParam().db);
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
  for (int s = 0; s < kStats; ++s) {
    const auto rows = GetParam().ranks == 0
                          ? std::vector<rankrow>{}
                          : sevenUserRows(s, GetParam().ranks);
    EXPECT_EQ(readFile(at("out/" + defaultReports()[s])), reportText(s, rows))
        << defaultReports()[s];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainUserDb,
    ::testing::Values(
        dbcase{.name = "Empty", .db = "", .ranks = 0},
        dbcase{.name = "ShorterThanOneRecord",
               .db = hugeUser().substr(0, 584),
               .ranks = 0},
        dbcase{.name = "SevenRecords", .db = sevenUsers(), .ranks = 7},
        dbcase{.name = "PartialLastRecordIgnored",
               .db = sevenUsers() + hugeUser().substr(0, 584),
               .ranks = 7}),
    [](const auto& info) { return std::string(info.param.name); });

// Inputs given as symbolic links to regular files are read through them,
// linked by a relative path and by an absolute one; the links stay links.
struct linkcase {
  const char* name;
  const char* input;  // the file that becomes a link to real/file
  bool absolute;      // the link holds an absolute path
};

void PrintTo(const linkcase& c, std::ostream* os) { *os << c.name; }

class MainLinkedInput : public MainTest,
                        public ::testing::WithParamInterface<linkcase> {};

TEST_P(MainLinkedInput, IsReadThroughTheLink) {
  putStandard();
  const fs::path link = at(GetParam().input);
  makeDir("real");
  // The standard file moves away first, since create_symlink fails when its path is taken; real
  // has to exist before the move.
  fs::rename(link, at("real/file"));
  // A relative link is resolved from the directory that holds it, not from the working directory,
  // so the target is worked out from the link's parent: users.dat gets real/file, while
  // tpl/posts.tpl gets ../real/file.
  const fs::path target =
      GetParam().absolute
          ? fs::path(at("real/file"))
          : fs::path(at("real/file")).lexically_relative(link.parent_path());
  fs::create_symlink(target, link);
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
  EXPECT_EQ(r.errors, "");
  expectSevenUserReports(cfgitems{}, 7);
  // read_symlink throws if the path is no longer a link, so this fails both when the run replaced
  // the link with a file and when it changed the target.
  EXPECT_EQ(fs::read_symlink(link), target);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainLinkedInput,
    ::testing::Values(
        linkcase{
            .name = "UserDatabase", .input = "users.dat", .absolute = false},
        linkcase{.name = "UserDatabaseByAbsolutePath",
                 .input = "users.dat",
                 .absolute = true},
        linkcase{
            .name = "Template", .input = "tpl/posts.tpl", .absolute = false},
        linkcase{.name = "TemplateByAbsolutePath",
                 .input = "tpl/dlk.tpl",
                 .absolute = true},
        linkcase{
            .name = "Configuration", .input = "tavro.cfg", .absolute = false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainTest, LaterStatisticWinsASharedReportPath) {
  cfgitems items;
  // Paths stand in the order of the statistics: same.txt is given at positions 0 and 5, pair.txt
  // at 1 and 2. Each shared file should end with the report of the later position, so the two
  // pairs cover neighbours as well as the first and last.
  items.reports = {"same.txt", "pair.txt", "pair.txt",
                   "dl.txt",   "ulk.txt",  "same.txt"};
  putStandard(items);
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
  EXPECT_EQ(readFile(at("out/same.txt")),
            reportText(kDLk, sevenUserRows(kDLk, 7)));
  EXPECT_EQ(readFile(at("out/pair.txt")),
            reportText(kULs, sevenUserRows(kULs, 7)));
  EXPECT_EQ(readFile(at("out/dl.txt")),
            reportText(kDLs, sevenUserRows(kDLs, 7)));
  EXPECT_EQ(readFile(at("out/ulk.txt")),
            reportText(kULk, sevenUserRows(kULk, 7)));
  // Six statistics leave just four files, with no other name beside them in out.
  EXPECT_EQ(listing("out"), (std::set<std::string>{"same.txt", "pair.txt",
                                                   "dl.txt", "ulk.txt"}));
}

}  // namespace

}  // namespace tavro
