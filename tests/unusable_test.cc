// Inputs tavro cannot use, end to end: a configuration it refuses, a user
// database or a template that is missing, not a regular file, or fails to
// be read. Each case is one row, checked in full: standard output,
// standard error, the exit status and every byte left on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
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

struct unusablecase {
  const char* name;
  void (*setup)(MainTest&) = nullptr;  // after the usual board is put
  void (*edit)(cfgitems&) = nullptr;   // tavro.cfg's items, before
  std::vector<std::string> args = {"tavro.cfg"};
  std::vector<std::string> processed = {};  // processing lines, in order
  std::vector<errline> errors = {};
  std::set<int> written = {};  // the reports made; every other stays
  bool oldReports = true;      // out/ holds a report of every statistic
  bool posix = false;          // rests on files only a POSIX program sees
};

void PrintTo(const unusablecase& c, std::ostream* os) { *os << c.name; }

class UnusableInput : public MainTest,
                      public ::testing::WithParamInterface<unusablecase> {};

// The usual board, old reports in out/ unless the row says otherwise, and
// then the row's input spoilt. Afterwards the tree is what it was but for
// the reports the row names, which are the usual ones.
TEST_P(UnusableInput, SaysWhyAndLeavesWhatItCannotMake) {
  const unusablecase& c = GetParam();
  if (c.posix && programIsWindows()) {
    GTEST_SKIP() << "rests on POSIX files that a Windows program cannot see";
  }
  cfgitems items;
  if (c.edit != nullptr) c.edit(items);
  putStandard(items);
  if (c.oldReports) {
    for (const auto& report : defaultReports()) {
      put("out/" + report, "old " + report + "\n");
    }
  }
  if (c.setup != nullptr) c.setup(*this);
  auto expected = snapshot();
  const runresult r = run(c.args);
  EXPECT_EQ(r.status, 0);
  std::string output = kTitle;
  for (const auto& p : c.processed) output += processingLine(p);
  EXPECT_EQ(r.output, output);
  EXPECT_TRUE(errorsMatch(r.errors, c.errors));
  for (int s : c.written) {
    expected["out/" + defaultReports()[s]] = reportText(s, sevenUserRows(s, 7));
  }
  EXPECT_TRUE(sameTree(snapshot(), expected));
}

std::set<int> allBut(int s) {
  std::set<int> w = {kCalls, kPosts, kULs, kDLs, kULk, kDLk};
  w.erase(s);
  return w;
}

// The system's empty device, as the program under test names it.
const char* nullDevice() { return programIsWindows() ? "NUL" : "/dev/null"; }

// The line that tells of |name|, an input that a POSIX program finds to be
// no regular file, followed by |after|. A Windows program cannot open a
// pipe or a device that a POSIX system puts at a path (wine shows it
// none), and finds NUL as its C library does: what happened is any words
// there.
errline noRegularFile(const std::string& name, const std::string& after) {
  if (programIsWindows()) return {"tavro: " + name + ": ", EINVAL, after};
  return {"tavro: " + name + ": not a regular file" + after};
}

// The line that tells of |name|, an input that a POSIX program finds to be
// a device, which it never opens, followed by |after|; a Windows program
// as noRegularFile has it.
errline aDevice(const std::string& name, const std::string& after) {
  if (programIsWindows()) return noRegularFile(name, after);
  return {"tavro: " + name + ": not opened: it is a device, not a regular file" +
          after};
}

// Replaces |rel| with a link to |target|.
void linkTo(MainTest& t, const std::string& rel, const char* target) {
  fs::remove(t.at(rel));
  fs::create_symlink(target, t.at(rel));
}

// Replaces |rel| with a named pipe that nobody writes: opening it would
// wait forever.
void pipeAt(MainTest& t, const std::string& rel) {
  fs::remove(t.at(rel));
  ASSERT_EQ(mkfifo(t.at(rel).c_str(), 0644), 0);
}

void dirAt(MainTest& t, const std::string& rel) {
  fs::remove(t.at(rel));
  t.makeDir(rel);
}

// The usual configuration up to the report name for download kilobytes.
std::string allButTheLastItem() {
  const std::string usual = cfgText(cfgitems{});
  return usual.substr(0, usual.find("dlk.txt"));
}

std::string refused(const std::string& cfg, const std::string& why) {
  return "tavro: " + cfg + ": refused: " + why;
}

// A configuration that is refused: nothing is processed, nothing written.
std::vector<unusablecase> configurationCases() {
  const std::string endsBeforeTheCount =
      "it ends before the rank count (item 1 of 20)";
  const std::string endsBeforeTheLast =
      "it ends after line 17, before the report name for download kilobytes "
      "(item 20 of 20)";
  return {
      {.name = "ConfigurationMissing",
       .args = {"nosuch.cfg"},
       .errors = {{"tavro: nosuch.cfg: cannot open: ", ENOENT}}},
      {.name = "ConfigurationNameWithALineBreak",
       .args = {"new\nline.cfg"},
       .errors = {{"tavro: new\\x0aline.cfg: cannot open: ", ENOENT}},
       .posix = true},
      {.name = "ConfigurationEmpty",
       .setup = [](MainTest& t) { t.put("bad.cfg", ""); },
       .args = {"bad.cfg"},
       .errors = {{refused("bad.cfg", endsBeforeTheCount)}}},
      {.name = "ConfigurationOfBlankLinesOnly",
       .setup = [](MainTest& t) { t.put("bad.cfg", "\n \n\t\n\r\n\n"); },
       .args = {"bad.cfg"},
       .errors = {{refused("bad.cfg", endsBeforeTheCount)}}},
      {.name = "ConfigurationOfTheRankCountOnly",
       .setup = [](MainTest& t) { t.put("bad.cfg", "10\n"); },
       .args = {"bad.cfg"},
       .errors = {{refused("bad.cfg",
                           "it ends after line 1, before the bar character "
                           "(item 2 of 20)")}}},
      {.name = "ConfigurationEndsInTheBarSettings",
       .setup = [](MainTest& t) { t.put("bad.cfg", "10\n*"); },
       .args = {"bad.cfg"},
       .errors = {{refused("bad.cfg",
                           "it ends after line 2, before the bar text (item 3 "
                           "of 20)")}}},
      {.name = "ConfigurationEndsEarly",
       .setup =
           [](MainTest& t) {
             cfgitems cut;
             cut.reports.resize(3);
             t.put("bad.cfg", cfgText(cut));
           },
       .args = {"bad.cfg"},
       .errors = {{refused("bad.cfg",
                           "it ends after line 15, before the report name for "
                           "downloads (item 18 of 20)")}}},
      {.name = "ConfigurationEndsBeforeTheLastItem",
       .setup = [](MainTest& t) { t.put("bad.cfg", allButTheLastItem()); },
       .args = {"bad.cfg"},
       .errors = {{refused("bad.cfg", endsBeforeTheLast)}}},
      // The first Ctrl-Z ends the file, whatever follows it.
      {.name = "ConfigurationWithCtrlZBeforeTheLastItem",
       .setup =
           [](MainTest& t) {
             t.put("bad.cfg", allButTheLastItem() + "\x1A" + "dlk.txt\n");
           },
       .args = {"bad.cfg"},
       .errors = {{refused("bad.cfg", endsBeforeTheLast)}}},
      {.name = "ConfigurationWithCtrlZFirst",
       .setup =
           [](MainTest& t) { t.put("bad.cfg", "\x1A" + cfgText(cfgitems{})); },
       .args = {"bad.cfg"},
       .errors = {{refused("bad.cfg", endsBeforeTheCount)}}},
      {.name = "ConfigurationUserDatabasePathTooLong",
       .edit = [](cfgitems& c) { c.userFile = std::string(53, 'u'); },
       .errors = {{refused("tavro.cfg",
                           "the user database path (item 6, line 4) has 53 "
                           "characters; at most 50")}}},
      {.name = "ConfigurationBarTextTooLong",
       .edit = [](cfgitems& c) { c.barLine = "*" + std::string(16, 'b'); },
       .errors = {{refused("tavro.cfg",
                           "the bar text (item 3, line 2) has 16 characters; "
                           "at most 15")}}},
      {.name = "ConfigurationReportNameTooLong",
       .edit = [](cfgitems& c) { c.reports[kDLk] = std::string(32, 'r'); },
       .errors = {{refused("tavro.cfg",
                           "the report name for download kilobytes (item 20, "
                           "line 18) has 32 characters; at most 31")}}},
      // A word is counted up to 4096 characters: one of exactly that many
      // is told by its length, a longer one as more.
      {.name = "ConfigurationWordOfTheCountedLength",
       .edit = [](cfgitems& c) { c.templateDir = std::string(4096, 't'); },
       .errors = {{refused("tavro.cfg",
                           "the template directory (item 7, line 5) has 4096 "
                           "characters; at most 40")}}},
      {.name = "ConfigurationWordOneOverTheCountedLength",
       .edit = [](cfgitems& c) { c.templateDir = std::string(4097, 't'); },
       .errors = {{refused("tavro.cfg",
                           "the template directory (item 7, line 5) has more "
                           "than 4096 characters; at most 40")}}},
      {.name = "ConfigurationHugeWord",
       .edit = [](cfgitems& c) { c.templateDir = std::string(100000, 't'); },
       .errors = {{refused("tavro.cfg",
                           "the template directory (item 7, line 5) has more "
                           "than 4096 characters; at most 40")}}},
      // A device that never ends, a pipe that nobody writes and a
      // directory are no regular files: refused without a byte read, the
      // pipe without waiting for a writer, the device never opened.
      {.name = "ConfigurationIsAnEndlessDevice",
       .setup = [](MainTest& t) { linkTo(t, "tavro.cfg", "/dev/zero"); },
       .errors = {aDevice("tavro.cfg", "")}},
      {.name = "ConfigurationIsAPipeWithoutAWriter",
       .setup = [](MainTest& t) { pipeAt(t, "tavro.cfg"); },
       .errors = {noRegularFile("tavro.cfg", "")},
       .posix = true},
      {.name = "ConfigurationIsADirectory",
       .setup = [](MainTest& t) { dirAt(t, "tavro.cfg"); },
       .errors = {{"tavro: tavro.cfg: not a regular file"}}},
      // The memory file of a process looks like a regular file, but reading
      // it at offset 0 fails with an input/output error.
      {.name = "ConfigurationReadError",
       .setup = [](MainTest& t) { linkTo(t, "tavro.cfg", "/proc/self/mem"); },
       .errors = {{"tavro: tavro.cfg: refused: read error: ", EIO}}},
  };
}

std::string noReports(const std::string& cfg = "tavro.cfg") {
  return userFileFrom(cfg) + "; no reports made for " + cfg;
}

// A user database that cannot be used: the configuration is processed, and
// no report is made.
std::vector<unusablecase> userDatabaseCases() {
  const std::vector<std::string> usual = {"tavro.cfg"};
  const errline notRegular = {"tavro: users.dat: not a regular file" +
                              noReports()};
  const errline notOpenedRegular = noRegularFile("users.dat", noReports());
  return {
      {.name = "UserDatabaseMissing",
       .setup = [](MainTest& t) { fs::remove(t.at("users.dat")); },
       .processed = usual,
       .errors = {{"tavro: users.dat: cannot open: ", ENOENT, noReports()}}},
      {.name = "UserDatabaseIsADirectory",
       .setup = [](MainTest& t) { dirAt(t, "users.dat"); },
       .processed = usual,
       .errors = {notRegular}},
      // The message names the configuration as the command line gave it,
      // not cut to the 31 characters of its processing line.
      {.name = "UserDatabaseIsADirectoryOfALongConfigurationName",
       .setup =
           [](MainTest& t) {
             dirAt(t, "users.dat");
             t.put("configuration-of-a-long-name.cfg", cfgText(cfgitems{}));
           },
       .args = {"configuration-of-a-long-name.cfg"},
       .processed = {"configuration-of-a-long-name.cf"},
       .errors = {{"tavro: users.dat: not a regular file" +
                   noReports("configuration-of-a-long-name.cfg")}}},
      {.name = "UserDatabaseIsADevice",
       .edit = [](cfgitems& c) { c.userFile = nullDevice(); },
       .processed = usual,
       .errors = {aDevice(nullDevice(), noReports())}},
      {.name = "UserDatabaseIsAPipeWithoutAWriter",
       .setup = [](MainTest& t) { pipeAt(t, "users.dat"); },
       .processed = usual,
       .errors = {notOpenedRegular}},
      {.name = "UserDatabaseIsAnEndlessDevice",
       .setup = [](MainTest& t) { linkTo(t, "users.dat", "/dev/zero"); },
       .processed = usual,
       .errors = {aDevice("users.dat", noReports())}},
      {.name = "UserDatabaseIsALinkToADirectory",
       .setup = [](MainTest& t) { linkTo(t, "users.dat", "."); },
       .processed = usual,
       .errors = {notRegular}},
  };
}

// A template that cannot be used: its report is left as it was, with or
// without an old one, and the other five are made.
std::vector<unusablecase> templateCases() {
  const std::vector<std::string> usual = {"tavro.cfg"};
  const std::string leftAlone =
      templateFrom(kPosts) + "; out/posts.txt left as it was";
  const errline missing = {"tavro: tpl/posts.tpl: cannot open: ", ENOENT,
                           leftAlone};
  const errline notRegular = {"tavro: tpl/posts.tpl: not a regular file" +
                              leftAlone};
  const errline readError = {"tavro: tpl/posts.tpl: read error: ", EIO,
                             leftAlone};
  const errline notOpenedRegular = noRegularFile("tpl/posts.tpl", leftAlone);
  const auto gone = [](MainTest& t) { fs::remove(t.at("tpl/posts.tpl")); };
  const auto dir = [](MainTest& t) { dirAt(t, "tpl/posts.tpl"); };
  const auto mem = [](MainTest& t) {
    linkTo(t, "tpl/posts.tpl", "/proc/self/mem");
  };
  return {
      {.name = "TemplateMissing",
       .setup = gone,
       .processed = usual,
       .errors = {missing},
       .written = allBut(kPosts)},
      {.name = "TemplateMissingWithNoOldReports",
       .setup = gone,
       .processed = usual,
       .errors = {missing},
       .written = allBut(kPosts),
       .oldReports = false},
      {.name = "TemplateIsADirectory",
       .setup = dir,
       .processed = usual,
       .errors = {notRegular},
       .written = allBut(kPosts)},
      {.name = "TemplateIsADirectoryWithNoOldReports",
       .setup = dir,
       .processed = usual,
       .errors = {notRegular},
       .written = allBut(kPosts),
       .oldReports = false},
      {.name = "TemplateReadError",
       .setup = mem,
       .processed = usual,
       .errors = {readError},
       .written = allBut(kPosts)},
      {.name = "TemplateReadErrorWithNoOldReports",
       .setup = mem,
       .processed = usual,
       .errors = {readError},
       .written = allBut(kPosts),
       .oldReports = false},
      {.name = "TemplateIsAPipeWithoutAWriter",
       .setup = [](MainTest& t) { pipeAt(t, "tpl/posts.tpl"); },
       .processed = usual,
       .errors = {notOpenedRegular},
       .written = allBut(kPosts)},
      {.name = "TemplateIsAnEndlessDevice",
       .setup = [](MainTest& t) { linkTo(t, "tpl/posts.tpl", "/dev/zero"); },
       .processed = usual,
       .errors = {aDevice("tpl/posts.tpl", leftAlone)},
       .written = allBut(kPosts)},
      {.name = "TemplateIsALinkToADirectory",
       .setup = [](MainTest& t) { linkTo(t, "tpl/posts.tpl", "."); },
       .processed = usual,
       .errors = {notRegular},
       .written = allBut(kPosts)},
  };
}

std::vector<unusablecase> unusableCases() {
  std::vector<unusablecase> all = configurationCases();
  for (auto& c : userDatabaseCases()) all.push_back(std::move(c));
  for (auto& c : templateCases()) all.push_back(std::move(c));
  return all;
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableInput,
                         ::testing::ValuesIn(unusableCases()),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

}  // namespace tavro
