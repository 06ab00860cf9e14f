// Messages on standard error, end to end: one line for each thing that
// went wrong, where it happened, and nothing on a good night; standard
// output and the exit status as ever. An input tavro cannot use is in
// unusable_test.cc.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// Drives the messages test from a table. A case edits the usual configuration, damages or replaces
// files in the test directory, and names the command line, the configurations that run, the
// messages and the reports that must be new. Edit works on the items before they are put on disk,
// while setup works on the finished directory, old reports included. Both are plain function
// pointers, so the lambdas given for them cannot capture anything. The single tests after the
// table cover what it cannot express: exact bytes at unusual paths, two configurations that touch
// each other's files, and the order of lines in a joint log.
struct diagcase {
  const char* name;
  void (*setup)(MainTest&);  // after putStandard(items)
  void (*edit)(cfgitems&) = [](cfgitems&) {};
  std::vector<std::string> args = {"tavro.cfg"};
  std::vector<std::string> processed = {"tavro.cfg"};  // in the run's order
  // Left empty, the case expects no message, which is how the quiet cases assert that a look-alike
  // of a slip is not warned about.
  std::vector<errline> errors = {};
  // Statistics whose file at its usual name in out/ must have been rewritten. A case whose report
  // is refused or sent elsewhere takes its statistic out, unless another configuration in the same
  // run writes that usual name.
  std::set<int> written = {kCalls, kPosts, kULs, kDLs, kULk, kDLk};
  bool posix = false;  // rests on what only a POSIX system has
  bool root = false;   // needs root to set up
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// diagcase; without it a failure would show the parameter as raw bytes.
void PrintTo(const diagcase& c, std::ostream* os) { *os << c.name; }

class MainDiagnostics : public MainTest,
                        public ::testing::WithParamInterface<diagcase> {};

// Old reports stand in out/ for every statistic; the reports of |written|
// must be the new ones and all others must still be the old ones.
TEST_P(MainDiagnostics, OneLinePerFailureOnStandardError) {
  const diagcase& c = GetParam();
  if (c.posix && programIsWindows()) {
    // GTEST_SKIP returns from the test body, so a skipped case puts no files and starts no
    // program.
    GTEST_SKIP() << "rests on POSIX files that a Windows program cannot see";
  }
  if (c.root && geteuid() != 0) GTEST_SKIP() << "needs root to set up";
  cfgitems items;
  // The edit has to come before putStandard, which sets up the directory from these items; a later
  // change would not reach tavro.cfg.
  c.edit(items);
  putStandard(items);
  // These are the usual names, not those in items: where an edit renames a report, the old file at
  // the usual name must survive, and that is what the loop after the run looks at.
  const auto reports = defaultReports();
  for (int s = 0; s < kStats; ++s) put("out/" + reports[s], "old report\n");
  // Runs after the old reports are in place, so a setup that wants a directory, pipe, link, socket
  // or device under a report's name has to remove the old file first.
  c.setup(*this);
  const runresult r = run(c.args);
  EXPECT_EQ(r.status, 0);
  std::string expected = kTitle;
  // The processed list is already in the order of the run, last argument first, so it is joined as
  // it stands and not reversed here.
  for (const auto& p : c.processed) expected += processingLine(p);
  EXPECT_EQ(r.output, expected);
  EXPECT_TRUE(errorsMatch(r.errors, c.errors));
  for (int s = 0; s < kStats; ++s) {
    std::error_code ec;
    // Passes over what a setup put in place of a report. Reading a pipe that has no writer would
    // block the test, and the error_code overload turns a loop of links into false where the other
    // overload would throw.
    if (!fs::is_regular_file(at("out/" + reports[s]), ec)) continue;
    const std::string got = readFile(at("out/" + reports[s]));
    if (c.written.count(s) != 0) {
      EXPECT_NE(got, "old report\n") << reports[s];
      // Compares the text of the item, not the count tavro reads from it. "10X|09" also gives 10
      // ranks but is not equal to "10", so its changed bar character is not held against the usual
      // bars; such a case checks just that the old text is gone.
      if (items.topN == "10") {
        EXPECT_EQ(got, reportText(s, sevenUserRows(s, 7))) << reports[s];
      }
    } else {
      EXPECT_TRUE(got == "old report\n" || got == "<missing>") << reports[s];
    }
  }
  EXPECT_EQ(listing("out").count(".stdout"), 0u);
  // A refused or failed report must not leave a half-made file behind in out/, so names with .tmp
  // in them fail the case whether or not the report was written.
  for (const auto& name : listing("out")) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

// Builds the table. Cases that leave out a field take the default from diagcase: tavro.cfg as the
// one argument, no messages, all six reports new.
std::vector<diagcase> diagCases() {
  const auto nothing = [](MainTest&) {};
  const std::set<int> none;
  // The expected set when one report is refused and the other five must still be made:
  // allBut(kULs) holds the statistics other than uploads.
  auto allBut = [](int s) {
    std::set<int> w = {kCalls, kPosts, kULs, kDLs, kULk, kDLk};
    w.erase(s);
    return w;
  };
  return {
      {.name = "CleanRun", .setup = nothing},
      {.name = "RankCountNotANumber",
       .setup = nothing,
       .edit =
           [](cfgitems& c) {
             c.topN = "";
             c.barLine = "#|09";
           },
       // The empty rank count leaves line 1 blank.
       .errors = {{"tavro: tavro.cfg: warning: the rank count (item 1, line 2) "
                   "is not a number; the rank count is 0 and '#' is the bar "
                   "character"}}},
      // A sign, then a blank: the blank is the bar character.
      {.name = "RankCountASignAndABlank",
       .setup = nothing,
       .edit =
           [](cfgitems& c) {
             // The sign is taken as the start of a number, no digit follows, and the blank after
             // it becomes the bar character, shown as 0x20. The bar line is emptied because this
             // line already supplies the bar character and its text.
             c.topN = "+ |09";
             c.barLine = "";
           },
       .errors = {{"tavro: tavro.cfg: warning: the rank count (item 1, line 1) "
                   "is not a number; the rank count is 0 and byte 0x20 is the "
                   "bar character"}}},
      {.name = "UserDatabaseWithAPartialRecord",
       .setup =
           [](MainTest& t) {
             // Seven records of 585 bytes are 4095 bytes, and 100 more make 4195. The rank count
             // stays 10 here, so the reports are also compared in full, which shows that the tail
             // adds no eighth user.
             t.put("users.dat", sevenUsers() + std::string(100, 'x'));
           },
       .errors = {{"tavro: users.dat: warning: its 4195 bytes are not a whole "
                   "number of 585-byte records" +
                   userFileFrom() + "; the last 100 bytes are ignored"}}},
      {.name = "ReportIsTheUserDatabase",
       .setup = nothing,
       .edit = [](cfgitems& c) { c.reports[kULs] = "../users.dat"; },
       .errors =
           {{"tavro: out/../users.dat: not written: it is the user database" +
             reportFrom(kULs)}},
       .written = allBut(kULs)},
      {.name = "ReportIsATemplate",
       .setup = nothing,
       .edit = [](cfgitems& c) { c.reports[kDLs] = "../tpl/calls.tpl"; },
       .errors = {{"tavro: tavro.cfg: warning: the report name for downloads "
                   "\"../tpl/calls.tpl\" (item 18, line 16) is named like a "
                   "template (.tpl)"},
                  {"tavro: out/../tpl/calls.tpl: not written: it is one of the "
                   "templates" +
                   reportFrom(kDLs)}},
       .written = allBut(kDLs)},
      {.name = "ReportIsAConfiguration",
       .setup =
           [](MainTest& t) {
             // The last argument runs first, so first.cfg has made its six reports before
             // second.cfg tries to put its upload kilobytes over it. That is why all six usual
             // names are expected to be new. The file is spelled ./first.cfg on the command line
             // and out/../first.cfg as a report, so comparing the spellings would not find the
             // clash.
             cfgitems other;
             other.reports[kULk] = "../first.cfg";
             t.put("second.cfg", cfgText(other));
             t.put("first.cfg", cfgText(cfgitems{}));
           },
       .args = {"second.cfg", "./first.cfg"},
       .processed = {"./first.cfg", "second.cfg"},
       .errors =
           {{"tavro: out/../first.cfg: not written: it is a configuration file" +
             reportFrom(kULk, "second.cfg")}}},
      {.name = "ReportDirectoryMissing",
       .setup = nothing,
       .edit = [](cfgitems& c) { c.reportDir = "nosuch/"; },
       .errors = {{"tavro: nosuch/calls.txt: cannot write: ", ENOENT,
                   reportFrom(kCalls) + "; no report made"},
                  {"tavro: nosuch/posts.txt: cannot write: ", ENOENT,
                   reportFrom(kPosts) + "; no report made"},
                  {"tavro: nosuch/ul.txt: cannot write: ", ENOENT,
                   reportFrom(kULs) + "; no report made"},
                  {"tavro: nosuch/dl.txt: cannot write: ", ENOENT,
                   reportFrom(kDLs) + "; no report made"},
                  {"tavro: nosuch/ulk.txt: cannot write: ", ENOENT,
                   reportFrom(kULk) + "; no report made"},
                  {"tavro: nosuch/dlk.txt: cannot write: ", ENOENT,
                   reportFrom(kDLk) + "; no report made"}},
       .written = none},
      {.name = "ReportIsADirectory",
       .setup =
           [](MainTest& t) {
             fs::remove(t.at("out/dl.txt"));
             t.makeDir("out/dl.txt");
           },
       .errors = {{"tavro: out/dl.txt: not written: it is a directory" +
                   reportFrom(kDLs)}},
       .written = allBut(kDLs)},
      {.name = "ReportIsAPipeWithoutAReader",
       .setup =
           [](MainTest& t) {
             fs::remove(t.at("out/posts.txt"));
             // Opening a pipe for writing normally waits until somebody reads it, so a run that
             // did not refuse this one could hang.
             ASSERT_EQ(mkfifo(t.at("out/posts.txt").c_str(), 0600), 0);
           },
       .errors =
           {{"tavro: out/posts.txt: not written: a named pipe with no reader" +
             reportFrom(kPosts)}},
       .written = allBut(kPosts),
       .posix = true},
      {.name = "ReportIsALoopOfLinks",
       .setup =
           [](MainTest& t) {
             fs::remove(t.at("out/ulk.txt"));
             // The target is relative to the link's own directory, out/, so the link points at
             // itself.
             fs::create_symlink("ulk.txt", t.at("out/ulk.txt"));
           },
       .errors = {{"tavro: out/ulk.txt: not written: a loop of symbolic links" +
                   reportFrom(kULk)}},
       .written = allBut(kULk),
       .posix = true},
      {.name = "ReportIsASocket",
       .setup =
           [](MainTest& t) {
             fs::remove(t.at("out/ul.txt"));
             // Binding a Unix socket is what creates its name in the file system.
             const int s = socket(AF_UNIX, SOCK_STREAM, 0);
             ASSERT_GE(s, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             // The path field of a socket address is a small fixed array; snprintf keeps within it
             // and ends the text with a zero byte.
             std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s",
                           t.at("out/ul.txt").c_str());
             ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr),
                       0);
             // Closing the socket does not remove its name, so tavro still finds it at the
             // report's place.
             close(s);
           },
       .errors = {{"tavro: out/ul.txt: not written: it is a socket" +
                   reportFrom(kULs)}},
       .written = allBut(kULs),
       .posix = true},
      {.name = "ReportIsABlockDevice",
       .setup =
           [](MainTest& t) {
             // The old report must go first, since mknod fails on a name that exists. Making a
             // device node takes root's rights, hence the root mark on this case.
             fs::remove(t.at("out/dlk.txt"));
             // A device number that no driver has.
             ASSERT_EQ(mknod(t.at("out/dlk.txt").c_str(), S_IFBLK | 0600,
                             makedev(231, 77)),
                       0);
           },
       .errors = {{"tavro: out/dlk.txt: not written: it is a block device" +
                   reportFrom(kDLk)}},
       .written = allBut(kDLk),
       .posix = true,
       .root = true},
      {.name = "ControlCharactersInANameAreShownEscaped",
       .setup = nothing,
       .edit =
           [](cfgitems& c) {
             // The bytes 0x01, 0x1B and 0x7F must come out as \x01, \x1b and \x7f, so that a name
             // cannot send control codes to a terminal. The directory part does not exist, which
             // gives the ENOENT.
             c.reports[kCalls] = "no\x01such\x1b/cal\x7f" "ls.txt";
           },
       .errors = {{"tavro: out/no\\x01such\\x1b/cal\\x7fls.txt: cannot write: ",
                   ENOENT, reportFrom(kCalls) + "; no report made"}},
       .written = allBut(kCalls),
       .posix = true},

      // The slips a sysop almost never means: a warning each, the reports
      // made all the same. A rank count other than 10 keeps the reports'
      // bars from being compared with the usual ones.
      {.name = "SlipTwoReportsOnOnePath",
       .setup = nothing,
       .edit =
           [](cfgitems& c) {
             c.reports[kULs] = "../same.txt";
             c.reports[kULk] = "../same.txt";
           },
       .errors = {{"tavro: tavro.cfg: warning: the report for upload kilobytes "
                   "\"out/../same.txt\" (item 19, line 17) is also the report "
                   "for uploads (line 15): only the report for upload "
                   "kilobytes is left there"}},
       .written = {kCalls, kPosts, kDLs, kDLk}},
      {.name = "SlipATemplateNameAmongTheReports",
       .setup = nothing,
       .edit = [](cfgitems& c) { c.reports[kCalls] = "dlk.tpl"; },
       .errors = {{"tavro: tavro.cfg: warning: the report name for calls "
                   "\"dlk.tpl\" (item 15, line 13) is named like a template "
                   "(.tpl)"}},
       .written = allBut(kCalls)},
      {.name = "SlipAUtf8BlockAsTheBarCharacter",
       .setup = nothing,
       .edit =
           [](cfgitems& c) {
             c.topN = "7";
             // These three bytes are one UTF-8 character. Read a byte at a time, 0xE2 is the bar
             // character and 0x96 0x88 run on into the text before "|09".
             c.barLine = "\xE2\x96\x88|09";
           },
       .errors = {{"tavro: tavro.cfg: warning: the bar character and its text "
                   "(item 2, line 2) read as UTF-8, a character of 3 bytes "
                   "(0xE2 0x96 0x88): tavro takes the single byte 0xE2 as the "
                   "bar character and the rest as its text; save the file in "
                   "the board's code page, one byte a character"}}},
      {.name = "SlipAUtf8ShadeAsTheEmptyCharacter",
       .setup = nothing,
       .edit =
           [](cfgitems& c) {
             c.topN = "7";
             c.emptyLine = "\xE2\x96\x91|08";
           },
       .errors = {{"tavro: tavro.cfg: warning: the empty character and its "
                   "text (item 4, line 3) read as UTF-8, a character of 3 "
                   "bytes (0xE2 0x96 0x91): tavro takes the single byte 0xE2 "
                   "as the empty character and the rest as its text; save the "
                   "file in the board's code page, one byte a character"}}},
      // Two bytes of code page 437, a block and a shade, that are a valid
      // UTF-8 character too: what the board writes.
      {.name = "Cp437BytesThatAreUtf8TooAreQuiet",
       .setup = nothing,
       .edit =
           [](cfgitems& c) {
             c.topN = "7";
             // 0xDB opens a two-byte UTF-8 character and 0xB0 can continue it, so a check for
             // valid UTF-8 alone would warn here; the case expects silence.
             c.barLine = "\xDB\xB0|09";
           }},
      {.name = "SlipALetterOForAZero",
       .setup = nothing,
       .edit =
           [](cfgitems& c) {
             // The number ends at the letter: the count is 1, 'O' is the bar character and "|09"
             // its text. The next quiet case, "10X|09", has the same form, so a change to this
             // warning must keep the two apart.
             c.topN = "1O|09";
             c.barLine = "";
           },
       .errors = {{"tavro: tavro.cfg: warning: the rank count \"1O|09\" "
                   "(item 1, line 1) has letters glued to it; the rank count "
                   "is 1 and 'O' is the bar character"}}},
      {.name = "RankCountGluedToItsBarCharacterIsQuiet",
       .setup = nothing,
       .edit =
           [](cfgitems& c) {
             c.topN = "10X|09";
             c.barLine = "";
           }},
      {.name = "SlipAReportDirectoryWithoutItsSeparator",
       .setup = nothing,
       .edit = [](cfgitems& c) { c.reportDir = "out"; },
       .errors = {{std::string("tavro: tavro.cfg: warning: the report "
                               "directory \"out\" (item 8, line 6) does not "
                               "end in ") +
                   (programIsWindows() ? "'\\' or '/'" : "'/'") +
                   ", so the reports are outcalls.txt, outposts.txt, "
                   "outul.txt, outdl.txt, outulk.txt and outdlk.txt (right "
                   "only if a prefix of their names is meant)"}},
       .written = none},
      {.name = "ReportDirectoryAPrefixOfNamesIsQuiet",
       .setup = nothing,
       .edit = [](cfgitems& c) { c.reportDir = "out-"; },
       .written = none},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, MainDiagnostics,
                         ::testing::ValuesIn(diagCases()),
                         [](const auto& info) {
                           // GoogleTest requires these names to be unique and made of letters and
                           // digits, so a new case needs a name of that kind.
                           return std::string(info.param.name);
                         });

// A slip is told and the reports are made as the configuration says, byte
// for byte: the directory without its separator joined to the names, the
// later of two reports on one path left there.
TEST_F(MainTest, SlipsLeaveTheReportsAsTheConfigurationSays) {
  // The directory and the names are simply joined: "out" and "calls.txt" give outcalls.txt beside
  // out/, and both changed names give outsame.txt.
  cfgitems items;
  items.reportDir = "out";
  items.reports[kULs] = "same.txt";
  items.reports[kULk] = "same.txt";
  putStandard(items);
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
  EXPECT_TRUE(errorsMatch(
      r.errors,
      {{std::string("tavro: tavro.cfg: warning: the report directory \"out\" "
                    "(item 8, line 6) does not end in ") +
        (programIsWindows() ? "'\\' or '/'" : "'/'") +
        ", so the reports are outcalls.txt, outposts.txt, outsame.txt, "
        "outdl.txt, outsame.txt and outdlk.txt (right only if a prefix of "
        "their names is meant)"},
       {"tavro: tavro.cfg: warning: the report for upload kilobytes "
        "\"outsame.txt\" (item 19, line 17) is also the report for uploads "
        "(line 15): only the report for upload kilobytes is left there"}}));
  // Uploads are left out because outsame.txt is written for them first and then again for upload
  // kilobytes; reading it for kULk checks that the later report is the one left.
  for (const int s : {kCalls, kPosts, kDLs, kULk, kDLk}) {
    EXPECT_EQ(readFile(at("out" + items.reports[s])),
              reportText(s, sevenUserRows(s, 7)))
        << items.reports[s];
  }
  // A separator added on the program's own account would have put reports in here.
  EXPECT_TRUE(listing("out").empty());
}

// No configuration's reports replace what another configuration of the run
// reads, though that one is processed later: its user database and its
// templates stay, and it ranks its own users.
TEST_F(MainTest, NoReportReplacesWhatALaterConfigurationReads) {
  // This one becomes tavro.cfg. Its upload and download reports are aimed at the user database and
  // a template of the other configuration.
  cfgitems first;
  first.reports[kULs] = "../later/users.dat";
  first.reports[kDLs] = "../later/tpl/posts.tpl";
  putStandard(first);
  cfgitems later;
  later.userFile = "later/users.dat";
  later.templateDir = "later/tpl/";
  later.reportDir = "later/out/";
  put("later/users.dat", sevenUsers());
  putTemplates("later/tpl/");
  makeDir("later/out");
  put("later.cfg", cfgText(later));
  const auto before = readFile(at("later/tpl/posts.tpl"));
  // Given last, tavro.cfg runs first, so its reports could do their damage before later.cfg has
  // read its files. In the opposite order the test would not show that inputs still to be read are
  // protected.
  const runresult r = run({"later.cfg", "tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg") +
                          processingLine("later.cfg"));
  // Unlike the table's cases, where the file belongs to the same configuration, these messages
  // name later.cfg as the one that reads it.
  EXPECT_EQ(r.errors,
            "tavro: out/../later/users.dat: not written: it is the user "
            "database of later.cfg" +
                reportFrom(kULs) +
                "\n"
                "tavro: out/../later/tpl/posts.tpl: not written: it is a "
                "template of later.cfg" +
                reportFrom(kDLs) + "\n");
  EXPECT_EQ(readFile(at("later/users.dat")), sevenUsers());
  EXPECT_EQ(readFile(at("later/tpl/posts.tpl")), before);
  // Unchanged files are not the whole proof: the right reports from later.cfg show that it still
  // ran and ranked its own users.
  expectSevenUserReports(later, 7);
}

// The messages go where they happened: a log that holds both streams shows
// each line after the "processing" line of its configuration, a warning
// about the configuration's rank count included.
TEST_F(MainTest, MessagesStandWhereTheyHappenedInAJointLog) {
  putStandard();
  cfgitems broken;
  broken.userFile = "missing.dat";
  put("broken.cfg", cfgText(broken));
  cfgitems uncounted;
  uncounted.topN = "+ |09";
  uncounted.barLine = "";
  put("uncounted.cfg", cfgText(uncounted));
  // With the joint log, r.output holds standard error as well, so text held back in a buffer on
  // either stream would show up as lines out of order.
  const runresult r =
      run({"tavro.cfg", "broken.cfg", "nosuch.cfg", "uncounted.cfg"},
          {.jointLog = true});
  EXPECT_EQ(r.status, 0);
  std::string expected = kTitle;
  expected += processingLine("uncounted.cfg");
  expected +=
      "tavro: uncounted.cfg: warning: the rank count (item 1, line 1) is not "
      "a number; the rank count is 0 and byte 0x20 is the bar character\n";
  // A configuration that cannot be opened gets no processing line, so its message stands directly
  // after the lines of uncounted.cfg, the one run before it.
  expected += "tavro: nosuch.cfg: cannot open: " + std::string(std::strerror(ENOENT)) + "\n";
  expected += processingLine("broken.cfg");
  expected += "tavro: missing.dat: cannot open: " + std::string(std::strerror(ENOENT)) +
              userFileFrom("broken.cfg") + "; no reports made for broken.cfg\n";
  expected += processingLine("tavro.cfg");
  if (programIsWindows()) {
    // The reason texts of the Windows C library may differ: compare lines
    // without them.
    EXPECT_EQ(linesOf(r.output).size(), linesOf(expected).size());
  } else {
    EXPECT_EQ(r.output, expected);
  }
}

}  // namespace

}  // namespace tavro
