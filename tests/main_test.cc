// End-to-end tests: the built tavro binary is run on configurations, user
// databases and templates in a temporary directory, and its standard output,
// exit status and the bytes of every report are compared with texts written
// out here: the command line, which configurations a run processes and in
// what order. Configurations as tavro reads them are in
// configuration_test.cc, the pipeline from user records to ranks, values,
// shares and bars in pipeline_test.cc and ranks_test.cc, reports and the
// files they never replace in reports_test.cc, messages in
// messages_test.cc, inputs tavro cannot use in unusable_test.cc.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board.h"
#include "runner.h"
#include "test_bytes.h"
#include "userrec.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

const std::string kUsage =
    "\nCreate reports:\n"
    "\ttavro file1.cfg [file2.cfg] [file3.cfg] ... [fileN.cfg]\n\n";

// ---------------------------------------------------------------------------
// Command line

TEST_F(MainTest, NoArgumentsPrintsTitleAndUsageAndTouchesNothing) {
  putStandard();
  put("out/calls.txt", "old report\n");
  const auto before = snapshot();
  const runresult r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, kTitle + kUsage);
  EXPECT_EQ(snapshot(), before);
}

struct argscase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> processed;  // in the order of the run
};

void PrintTo(const argscase& c, std::ostream* os) { *os << c.name; }

class MainArgs : public MainTest,
                 public ::testing::WithParamInterface<argscase> {};

// a.cfg, b.cfg, c.cfg and -h are all the usual configuration; cfgdir is a
// directory; empty.cfg is empty.
TEST_P(MainArgs, ProcessesLoadableConfigurationsLastFirst) {
  const argscase& c = GetParam();
  putStandard();
  for (const char* n : {"a.cfg", "b.cfg", "c.cfg", "-h"}) {
    put(n, cfgText(cfgitems{}));
  }
  makeDir("cfgdir");
  put("empty.cfg", "");
  const runresult r = run(c.args);
  std::string expected = kTitle;
  for (const auto& p : c.processed) expected += processingLine(p);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, expected);
  if (c.processed.empty()) {
    EXPECT_EQ(listing("out"), std::set<std::string>{});
  } else {
    expectSevenUserReports(cfgitems{}, 7);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainArgs,
    ::testing::Values(
        argscase{.name = "One", .args = {"a.cfg"}, .processed = {"a.cfg"}},
        argscase{.name = "LastFirst",
                 .args = {"a.cfg", "b.cfg", "c.cfg"},
                 .processed = {"c.cfg", "b.cfg", "a.cfg"}},
        argscase{.name = "SameTwice",
                 .args = {"a.cfg", "a.cfg"},
                 .processed = {"a.cfg", "a.cfg"}},
        argscase{.name = "MissingAmongExisting",
                 .args = {"nosuch1.cfg", "b.cfg", "nosuch2.cfg", "a.cfg"},
                 .processed = {"a.cfg", "b.cfg"}},
        argscase{.name = "AllMissing",
                 .args = {"x.cfg", "y.cfg", "z.cfg"},
                 .processed = {}},
        argscase{.name = "DashHIsAPath", .args = {"-h"}, .processed = {"-h"}},
        argscase{.name = "MissingOptionLikeArgument",
                 .args = {"--help"},
                 .processed = {}},
        argscase{.name = "Directory", .args = {"cfgdir"}, .processed = {}},
        argscase{.name = "DirectoryAmongExisting",
                 .args = {"a.cfg", "cfgdir", "c.cfg"},
                 .processed = {"c.cfg", "a.cfg"}},
        argscase{.name = "EmptyConfiguration",
                 .args = {"empty.cfg", "b.cfg"},
                 .processed = {"b.cfg"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainTest, ConfigurationGivenFirstWritesTheReportLeftOnDisk) {
  putStandard();
  cfgitems one, two, three;
  one.topN = "1";
  two.topN = "2";
  two.reportDir = "outb/";
  three.topN = "3";
  makeDir("outb");
  put("a.cfg", cfgText(one));
  put("b.cfg", cfgText(two));
  put("c.cfg", cfgText(three));
  const runresult r = run({"a.cfg", "b.cfg", "c.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("c.cfg") + processingLine("b.cfg") +
                          processingLine("a.cfg"));
  expectSevenUserReports(one, 1);
  expectSevenUserReports(two, 2);
}

class MainNameCut : public MainTest,
                    public ::testing::WithParamInterface<std::string> {};

TEST_P(MainNameCut, ProcessingLineShowsFirst31Characters) {
  const std::string& path = GetParam();
  putStandard();
  put(path, cfgText(cfgitems{}));
  const runresult r = run({path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine(path.substr(0, 31)));
  expectSevenUserReports(cfgitems{}, 7);
}

INSTANTIATE_TEST_SUITE_P(Lengths, MainNameCut,
                         ::testing::Values(std::string(27, 'n') + ".cfg",
                                           std::string(28, 'n') + ".cfg",
                                           "conf/" + std::string(31, 'n') +
                                               ".cfg"),
                         [](const auto& info) {
                           return "Length" + std::to_string(info.param.size());
                         });

}  // namespace

}  // namespace tavro
