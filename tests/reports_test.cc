// Reports end to end: the files a report never overwrites (the user
// database and the templates, by any name), a report that cannot be made
// skipped, and an old report replaced whole, keeping its permission bits
// and the link that leads to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "board.h"
#include "runner.h"
#include "test_bytes.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// Each test lays out a board in the test's directory, changes one thing about where or over what a
// report goes, runs the binary on tavro.cfg and then looks at the files left behind. Exit status 0
// is expected throughout, even where a report is refused or cannot be made. Two of the fixtures
// take parameters: one goes through ways of naming a protected file, the other through permission
// modes. File contents are compared whole and directories by their exact set of names, so a lost
// report and a stray leftover file both fail.
enum class Alias { kNone, kSymlink, kHardLink };

struct protectedcase {
  const char* name;
  int stat;                // whose report names the protected file
  const char* reportName;  // its name in out/
  const char* protectedFile;
  // With kNone no link is made: reportName itself leads out of out/ to the protected file.
  Alias alias;  // out/<reportName> made as a link to the protected file
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failing case would be shown as raw bytes.
void PrintTo(const protectedcase& c, std::ostream* os) { *os << c.name; }

class MainProtected : public MainTest,
                      public ::testing::WithParamInterface<protectedcase> {};

// Only the report of c.stat is pointed at a protected file. The other reports must still come out
// in full, so that one refusal is seen not to spoil the rest.
TEST_P(MainProtected, ReportNamingDatabaseOrTemplateIsNotWritten) {
  const protectedcase& c = GetParam();
  cfgitems items;
  items.reports[static_cast<size_t>(c.stat)] = c.reportName;
  putStandard(items);
  const std::string original = readFile(at(c.protectedFile));
  if (c.alias == Alias::kSymlink) {
    // The text of a symbolic link is resolved from the directory that holds it, so from out/ the
    // target needs "../". A hard link stores no path and takes the full one.
    fs::create_symlink("../" + std::string(c.protectedFile),
                       at("out/" + std::string(c.reportName)));
  } else if (c.alias == Alias::kHardLink) {
    fs::create_hard_link(at(c.protectedFile),
                         at("out/" + std::string(c.reportName)));
  }
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
  EXPECT_EQ(readFile(at(c.protectedFile)), original);
  // Collects what out/ must hold: the other reports and, in the link cases, the alias itself.
  std::set<std::string> outNames;
  for (int s = 0; s < kStats; ++s) {
    if (s == c.stat) continue;
    EXPECT_EQ(readFile(at("out/" + items.reports[s])),
              reportText(s, sevenUserRows(s, 7)))
        << items.reports[s];
    outNames.insert(items.reports[s]);
  }
  if (c.alias != Alias::kNone) {
    const std::string alias = at("out/" + std::string(c.reportName));
    outNames.insert(c.reportName);
    EXPECT_EQ(fs::is_symlink(alias), c.alias == Alias::kSymlink);
    // Unchanged contents of the protected file are not enough: a report renamed over the alias
    // would leave them intact but break the link. This check fails then, as the two names would no
    // longer lead to the same file.
    EXPECT_TRUE(fs::equivalent(alias, at(c.protectedFile)));
  }
  EXPECT_EQ(listing("out"), outNames);
  const auto tpl = defaultTemplates();
  EXPECT_EQ(listing("tpl"), std::set<std::string>(tpl.begin(), tpl.end()));
  // In the "../" cases the refused report's directory is not out/, so a temporary file left behind
  // would show up here or in tpl.
  EXPECT_EQ(listing(""),
            (std::set<std::string>{"users.dat", "tpl", "out", "tavro.cfg"}));
}

// The names are taken from out/: "./../tpl/./dlk.tpl" leads to tpl/dlk.tpl, which a plain
// comparison of the path texts would miss.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainProtected,
    ::testing::Values(protectedcase{.name = "UserDatabase",
                                    .stat = kCalls,
                                    .reportName = "../users.dat",
                                    .protectedFile = "users.dat",
                                    .alias = Alias::kNone},
                      protectedcase{.name = "OtherTemplate",
                                    .stat = kPosts,
                                    .reportName = "../tpl/calls.tpl",
                                    .protectedFile = "tpl/calls.tpl",
                                    .alias = Alias::kNone},
                      protectedcase{.name = "OwnTemplate",
                                    .stat = kULs,
                                    .reportName = "../tpl/ul.tpl",
                                    .protectedFile = "tpl/ul.tpl",
                                    .alias = Alias::kNone},
                      protectedcase{.name = "TemplateByDottedPath",
                                    .stat = kULk,
                                    .reportName = "./../tpl/./dlk.tpl",
                                    .protectedFile = "tpl/dlk.tpl",
                                    .alias = Alias::kNone},
                      protectedcase{.name = "TemplateBySymlink",
                                    .stat = kDLs,
                                    .reportName = "alias.txt",
                                    .protectedFile = "tpl/dlk.tpl",
                                    .alias = Alias::kSymlink},
                      protectedcase{.name = "UserDatabaseBySymlink",
                                    .stat = kDLk,
                                    .reportName = "db.lnk",
                                    .protectedFile = "users.dat",
                                    .alias = Alias::kSymlink},
                      protectedcase{.name = "UserDatabaseByHardLink",
                                    .stat = kCalls,
                                    .reportName = "hard.dat",
                                    .protectedFile = "users.dat",
                                    .alias = Alias::kHardLink}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainTest, ReportThatCannotBeMadeIsSkipped) {
  cfgitems items;
  items.reports[kULs] = "sub/ul.txt";  // out/sub does not exist
  putStandard(items);
  // A file cannot be renamed over a directory, so this report fails at its final name, while the
  // one in out/sub has no directory to be put in.
  makeDir("out/dl.txt");  // a directory where the downloads report goes
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
  for (int s : {kCalls, kPosts, kULk, kDLk}) {
    EXPECT_EQ(readFile(at("out/" + items.reports[s])),
              reportText(s, sevenUserRows(s, 7)))
        << items.reports[s];
  }
  EXPECT_TRUE(fs::is_directory(at("out/dl.txt")));
  EXPECT_EQ(listing("out/dl.txt"), std::set<std::string>{});
  // Four reports and the directory dl.txt; "sub" is absent because the run must not create it.
  EXPECT_EQ(listing("out"),
            (std::set<std::string>{"calls.txt", "posts.txt", "dl.txt",
                                   "ulk.txt", "dlk.txt"}));
}

TEST_F(MainTest, MissingReportDirectorySkipsItsReports) {
  cfgitems items;
  items.reportDir = "nosuch/";
  putStandard(items);
  // Taken after putStandard, so that the configuration and the board files count as already there.
  const auto before = snapshot();
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
  EXPECT_EQ(snapshot(), before);
}

TEST_F(MainTest, OldReportIsReplacedWhole) {
  putStandard();
  // If a report shorter than these 5000 bytes were written over the old file without emptying it,
  // a tail of "o" would remain and the comparison would fail.
  const std::string longOld(5000, 'o');
  put("out/calls.txt", longOld);
  put("out/dlk.txt", longOld);
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  expectSevenUserReports(cfgitems{}, 7);
}

class MainReportMode : public MainTest,
                       public ::testing::WithParamInterface<unsigned> {};

TEST_P(MainReportMode, ReplacedReportKeepsItsPermissions) {
  if (programIsWindows()) {
    GTEST_SKIP() << "Windows files have a read-only flag, not permission bits";
  }
  const auto mode = static_cast<fs::perms>(GetParam());
  putStandard();
  put("out/posts.txt", "old posts report\n");
  // Set after the file is written, as the mode belongs to the old report that the run finds.
  fs::permissions(at("out/posts.txt"), mode);
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  expectSevenUserReports(cfgitems{}, 7);
  EXPECT_EQ(fs::status(at("out/posts.txt")).permissions() & fs::perms::mask,
            mode);
}

// A file created with 0666 under the common umask 022 gets 0644, which is none of these modes, so
// a report that merely took the default would fail. All four let the owner read the result back.
INSTANTIATE_TEST_SUITE_P(Modes, MainReportMode,
                         ::testing::Values(0600u, 0640u, 0604u, 0755u),
                         [](const auto& info) {
                           // Builds the name from the octal digits, as a test name may not hold
                           // punctuation: 0640 gives 6, 4 and 0, hence "Mode640".
                           const unsigned m = info.param;
                           return "Mode" + std::to_string(m >> 6) +
                                  std::to_string((m >> 3) & 7) +
                                  std::to_string(m & 7);
                         });

TEST_F(MainTest, ReportThatIsASymlinkStaysALink) {
  if (programIsWindows()) {
    GTEST_SKIP() << "a Windows program does not see the link as a link";
  }
  putStandard();
  put("keep/target.txt", "old calls report\n");
  // Differs from the usual 0644, so the check below can tell a kept mode from a default one.
  fs::permissions(at("keep/target.txt"), static_cast<fs::perms>(0640));
  fs::create_symlink("../keep/target.txt", at("out/calls.txt"));
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
  // Fatal, because read_symlink throws when its path is not a link.
  ASSERT_TRUE(fs::is_symlink(at("out/calls.txt")));
  EXPECT_EQ(fs::read_symlink(at("out/calls.txt")), "../keep/target.txt");
  EXPECT_EQ(readFile(at("keep/target.txt")),
            reportText(kCalls, sevenUserRows(kCalls, 7)));
  EXPECT_EQ(fs::status(at("keep/target.txt")).permissions() & fs::perms::mask,
            static_cast<fs::perms>(0640));
  // The new text has to reach the target's directory, so a temporary file forgotten there would be
  // seen here.
  EXPECT_EQ(listing("keep"), std::set<std::string>{"target.txt"});
  expectSevenUserReports(cfgitems{}, 7);
}

}  // namespace

}  // namespace tavro
