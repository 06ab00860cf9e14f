// The built tavro-check on a copy of the example kit: how it lists what
// tavro reads, its exit status, and the inputs of every configuration of the
// run that no report may replace. Its findings on the mistakes sysops make
// are tests/check_findings_test.cc; that it writes nothing,
// tests/check_writes_test.cc.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "check_kit.h"
#include "fixture.h"
#include "kit.h"
#include "runner.h"
#include "test_bytes.h"
#include "test_util.h"

namespace tavro {

namespace {

// The listing shows every item with its place, role and bytes, the paths
// tavro will use, and the text after the last item.
TEST_F(CheckTest, ListsHowTavroReadsTheConfiguration) {
  const runresult r = check({"example.cfg"});
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> lines = linesOf(r.output);
  ASSERT_GE(lines.size(), 23u) << r.output;
  EXPECT_EQ(lines[0], "example.cfg: how tavro reads it");
  const auto row = [](int item, const std::string& place, const std::string& role,
                      const std::string& bytes) {
    char head[32];
    std::snprintf(head, sizeof head, "  %4d  %8s  ", item, place.c_str());
    return head + padRight(role, 42) + bytes;
  };
  EXPECT_EQ(lines[2], row(1, "1:1", "the rank count", "10"));
  EXPECT_EQ(lines[3], row(2, "2:1", "the bar character", "0xDB"));
  EXPECT_EQ(lines[4], row(3, "2:2", "the bar text", "|09"));
  EXPECT_EQ(lines[7], row(6, "4:1", "the user database path", "users.dat"));
  EXPECT_EQ(lines[11], row(10, "8:1", "the template name for posts",
                           "posts.tpl  -> templates/posts.tpl"));
  EXPECT_EQ(lines[21], row(20, "18:1", "the report name for download kilobytes",
                           "dlkb.ans  -> bulletins/dlkb.ans"));
  EXPECT_EQ(lines[22], "  after the last item:");
  EXPECT_EQ(lines[23], "      19 | ");
  EXPECT_EQ(lines[24],
            "      20 | Everything after the last report name is ignored, so "
            "this note is safe here.");
  EXPECT_EQ(lines.back(), "example.cfg: nothing found");
  // The installed package's test holds the installed tavro-check to the
  // whole listing: its copy must not fall behind.
  const std::filesystem::path packaged =
      examplesDir().parent_path() / "debian" / "tests" / "expected" /
      "example.cfg.check";
  EXPECT_EQ(readFile(packaged.string()), r.output)
      << packaged << " is not the kit's listing: write it again";
}

// The command line: no configuration or an unknown option is a usage error;
// a configuration that cannot be read is an error of its own, and the
// others are checked all the same.
TEST_F(CheckTest, ExitStatus) {
  EXPECT_EQ(check({}).status, 2);
  const runresult bad = check({"--verbose", "example.cfg"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.output, "");
  EXPECT_NE(bad.errors.find("usage: tavro-check CFG..."), std::string::npos);
  const runresult r = check({"nosuch.cfg", "example.cfg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(findingsOf(r.output),
            std::vector<std::string>{"nosuch.cfg: error: cannot open: " +
                                     std::string(std::strerror(ENOENT))});
  EXPECT_NE(r.output.find("example.cfg: nothing found\n"), std::string::npos);
  EXPECT_EQ(check({"--", "example.cfg"}).status, 0);
  // Standard output that refuses every write fails the check, listing and
  // title alike: what it found was never shown.
  const runoptions refused = {.stdoutFile = "/dev/full"};
  EXPECT_EQ(check({"example.cfg"}, refused).status, 2);
  EXPECT_EQ(check({"--version"}, refused).status, 2);
}

// --version prints tavro's title with the program's own name and checks
// nothing; after "--" it is a configuration's name. The usage names it.
TEST_F(CheckTest, VersionIsTavrosTitleWithItsName) {
  const std::string title = "tavro-check" + kTitle.substr(kTitle.find(' '));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"example.cfg", "--version"},
        {"--version", "nosuch.cfg"}}) {
    const runresult r = check(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.output, title);
    EXPECT_EQ(r.errors, "");
  }
  const runresult named = check({"--", "--version"});
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(findingsOf(named.output),
            std::vector<std::string>{"--version: error: cannot open: " +
                                     std::string(std::strerror(ENOENT))});
  EXPECT_NE(check({}).errors.find("tavro-check --version"), std::string::npos);
}

// A report of one configuration that is another configuration of the run
// is found, as tavro finds it.
TEST_F(CheckTest, EveryConfigurationOfTheRunIsAnInput) {
  put("other.cfg", "not a board's configuration\n");
  put("check.cfg", replaceOnce(kit, "posts.ans\n", "../other.cfg\n"));
  EXPECT_EQ(check({"check.cfg"}).status, 0);
  const runresult r = check({"check.cfg", "other.cfg"});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> found = findingsOf(r.output);
  ASSERT_GE(found.size(), 1u) << r.output;
  EXPECT_EQ(found[0],
            "check.cfg:14:1: error: the report for posts "
            "\"bulletins/../other.cfg\" (directory line 6, name line 14) is a "
            "configuration file, which tavro never replaces");
}

// So are the templates and user database of every other configuration of
// the run.
TEST_F(CheckTest, AnotherConfigurationsTemplateIsAnInput) {
  put("other/calls.tpl", "|U01\n");
  put("later.cfg", replaceOnce(kit, "templates/\n", "other/\n"));
  put("check.cfg", replaceOnce(kit, "posts.ans\n", "../other/calls.tpl\n"));
  const runresult r = check({"check.cfg", "later.cfg"});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> found = findingsOf(r.output);
  ASSERT_GE(found.size(), 1u) << r.output;
  EXPECT_EQ(found[0],
            "check.cfg:14:1: error: the report for posts "
            "\"bulletins/../other/calls.tpl\" (directory line 6, name line 14) "
            "is a template of later.cfg, which tavro never replaces");
}

}  // namespace

}  // namespace tavro
