// The built tavro-check on a copy of the example kit: the mistakes sysops
// make, each giving the findings that point at its line; the kit and the
// layouts the format allows giving none; and a check that writes nothing.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_test.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

const fs::path kExamples = fs::path(TAVRO_SOURCE_DIR) / "examples";

// The user the tests run as, as the findings name it.
std::string userName() {
  const passwd* pw = getpwuid(geteuid());
  return pw != nullptr ? pw->pw_name : "uid " + std::to_string(geteuid());
}

// The kit's configuration split around its last report name: the eighteen
// item lines, and the note that follows them.
struct kitparts {
  std::vector<std::string> lines;
  std::string note;
};

std::string replaceOnce(std::string text, const std::string& from,
                        const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string joinLines(const std::vector<std::string>& lines, size_t from,
                      size_t to, const std::string& sep) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += sep;
    out += lines[i];
  }
  return out;
}

class CheckTest : public ProgramTest {
 protected:
  // The kit, as a sysop copies it: its configuration, user database and
  // templates, and an empty bulletins/.
  void SetUp() override {
    kit = readFile((kExamples / "example.cfg").string());
    put("example.cfg", kit);
    put("users.dat", readFile((kExamples / "users.dat").string()));
    for (const auto& e : fs::directory_iterator(kExamples / "templates")) {
      put("templates/" + e.path().filename().string(),
          readFile(e.path().string()));
    }
    makeDir("bulletins");
  }

  kitparts parts() const {
    kitparts p;
    const size_t end = kit.find("dlkb.ans\n") + 9;
    std::istringstream in(kit.substr(0, end));
    for (std::string line; std::getline(in, line);) p.lines.push_back(line);
    p.note = kit.substr(end);
    return p;
  }

  runresult check(const std::vector<std::string>& args,
                  const runoptions& options = {}) {
    std::vector<std::string> words = {TAVRO_TOOL_RUNNER TAVRO_CHECK_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    return runCommand(dir.path, words, options);
  }

  std::string kit;
};

// The findings of an output: its lines in the form compilers use.
std::vector<std::string> findingsOf(const std::string& output) {
  static const std::regex form("^[^ ]+(:[0-9]+:[0-9]+)?: (error|warning): .*");
  std::vector<std::string> found;
  for (const std::string& line : linesOf(output)) {
    if (std::regex_match(line, form)) found.push_back(line);
  }
  return found;
}

struct checkcase {
  const char* name;
  // The configuration check.cfg from the kit's, and anything else the case
  // needs in the kit.
  std::function<std::string(CheckTest&, const std::string& kit,
                            const kitparts& parts)>
      make;
  std::vector<std::string> findings = {};  // "check.cfg" stands for the file
  bool asPlainUser = false;  // root without its power to write anywhere
};

void PrintTo(const checkcase& c, std::ostream* os) { *os << c.name; }

class CheckFindings : public CheckTest,
                      public ::testing::WithParamInterface<checkcase> {};

TEST_P(CheckFindings, PointAtTheLine) {
  const checkcase& c = GetParam();
  put("check.cfg", c.make(*this, kit, parts()));
  const runresult r = check({"check.cfg"}, {.noOverride = c.asPlainUser});
  if (r.status == kCannotDrop) {
    GTEST_SKIP() << "running as root, and cannot give up writing past "
                    "permission bits";
  }
  std::vector<std::string> want;
  for (std::string line : c.findings) {
    for (size_t at; (at = line.find("USER")) != std::string::npos;) {
      line.replace(at, 4, userName());
    }
    want.push_back(line);
  }
  EXPECT_EQ(findingsOf(r.output), want) << r.output;
  EXPECT_EQ(r.status, want.empty() ? 0 : 1);
  EXPECT_EQ(r.errors, "");
  if (want.empty()) {
    EXPECT_NE(r.output.find("check.cfg: nothing found\n"), std::string::npos);
  }
}

const std::string kBar = "\xE2\x96\x88";    // U+2588 in UTF-8
const std::string kShade = "\xE2\x96\x91";  // U+2591 in UTF-8

std::string asUtf8(const std::string& kit) {
  return replaceOnce(replaceOnce(kit, "\xDB|09", kBar + "|09"), "\xB0|08",
                     kShade + "|08");
}

std::vector<checkcase> checkCases() {
  using parts = kitparts;
  std::vector<checkcase> cases = {
      // The kit and the layouts the format allows are clean.
      {"TheKit", [](CheckTest&, const std::string& kit, const parts&) { return kit; }},
      {"OneLine",
       [](CheckTest&, const std::string&, const parts& p) {
         return joinLines(p.lines, 0, 18, " ") + "\n" + p.note;
       }},
      {"PartsOnLinesOfTheirOwn",
       [](CheckTest&, const std::string&, const parts& p) {
         return joinLines(p.lines, 0, 3, "\n") + "\n\n" +
                joinLines(p.lines, 3, 6, " ") + "\n\n" +
                joinLines(p.lines, 6, 12, " ") + "\n" +
                joinLines(p.lines, 12, 18, " ") + "\n" + p.note;
       }},
      {"BlankLinesBetween",
       [](CheckTest&, const std::string&, const parts& p) {
         return joinLines(p.lines, 0, 18, "\n\n") + "\n" + p.note;
       }},
      {"DosLineBreaks",
       [](CheckTest&, const std::string& kit, const parts&) {
         std::string out;
         for (char ch : kit) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
         return out;
       }},
      {"CountGluedToTheBar",
       [](CheckTest&, const std::string& kit, const parts&) {
         return replaceOnce(kit, "10\n\xDB", "10\xDB");
       }},
      {"NoNote",
       [](CheckTest&, const std::string&, const parts& p) {
         return joinLines(p.lines, 0, 18, "\n");
       }},

      // The mistakes sysops make.
      {"SavedAsUtf8",
       [](CheckTest&, const std::string& kit, const parts&) { return asUtf8(kit); },
       {"check.cfg:2:1: warning: the bar character and its text read as "
        "UTF-8, a character of 3 bytes (0xE2 0x96 0x88): tavro takes the "
        "single byte 0xE2 as the bar character and the rest as its text; "
        "save the file in the board's code page, one byte a character",
        "check.cfg:3:1: warning: the empty character and its text read as "
        "UTF-8, a character of 3 bytes (0xE2 0x96 0x91): tavro takes the "
        "single byte 0xE2 as the empty character and the rest as its text; "
        "save the file in the board's code page, one byte a character"}},
      {"Utf8WithAByteOrderMark",
       [](CheckTest&, const std::string& kit, const parts&) {
         return "\xEF\xBB\xBF" + asUtf8(kit);
       },
       {"check.cfg:1:1: warning: the file begins with a UTF-8 byte-order "
        "mark (0xEF 0xBB 0xBF), which tavro reads as text of the items: save "
        "it without one",
        "check.cfg:1:1: warning: the rank count is not a number; the rank "
        "count is 0 and 0xEF is the bar character",
        "check.cfg:2:1: warning: the empty character and its text read as "
        "UTF-8, a character of 3 bytes (0xE2 0x96 0x88): tavro takes the "
        "single byte 0xE2 as the empty character and the rest as its text; "
        "save the file in the board's code page, one byte a character",
        "check.cfg:3:1: error: the user database path \"0xE2 0x96 0x91 |08\" "
        "does not exist",
        "check.cfg:3:1: warning: the user database path \"0xE2 0x96 0x91 "
        "|08\" reads like bar settings (a pipe colour code); is a line "
        "missing or doubled above?",
        "check.cfg:4:1: warning: the template directory \"users.dat\" does "
        "not end in '/', so the templates are users.datbulletins/, "
        "users.datcalls.tpl, users.datposts.tpl, users.datuploads.tpl, "
        "users.datdownloads.tpl and users.datulkb.tpl (right only if a "
        "prefix of their names is meant)",
        "check.cfg:6:1: error: the template for calls "
        "\"users.datbulletins/\" (directory line 4, name line 6) does not "
        "exist",
        "check.cfg:7:1: error: the template for posts \"users.datcalls.tpl\" "
        "(directory line 4, name line 7) does not exist",
        "check.cfg:8:1: error: the template for uploads "
        "\"users.datposts.tpl\" (directory line 4, name line 8) does not "
        "exist",
        "check.cfg:9:1: error: the template for downloads "
        "\"users.datuploads.tpl\" (directory line 4, name line 9) does not "
        "exist",
        "check.cfg:10:1: error: the template for upload kilobytes "
        "\"users.datdownloads.tpl\" (directory line 4, name line 10) does "
        "not exist",
        "check.cfg:11:1: error: the template for download kilobytes "
        "\"users.datulkb.tpl\" (directory line 4, name line 11) does not "
        "exist",
        "check.cfg:12:1: warning: the report name for calls \"dlkb.tpl\" is "
        "named like a template (.tpl)"}},
      {"ReportDirectoryWithoutItsSlash",
       [](CheckTest&, const std::string& kit, const parts&) {
         return replaceOnce(kit, "bulletins/\n", "bulletins\n");
       },
       {"check.cfg:6:1: warning: the report directory \"bulletins\" does not "
        "end in '/', so the reports are bulletinscalls.ans, "
        "bulletinsposts.ans, bulletinsuploads.ans, bulletinsdownloads.ans, "
        "bulletinsulkb.ans and bulletinsdlkb.ans (right only if a prefix of "
        "their names is meant)"}},
      {"TemplateLineDeleted",
       [](CheckTest&, const std::string& kit, const parts&) {
         return replaceOnce(kit, "posts.tpl\n", "");
       },
       {"check.cfg:12:1: error: the template for download kilobytes "
        "\"templates/calls.ans\" (directory line 5, name line 12) does not "
        "exist",
        "check.cfg:12:1: warning: the template name for download kilobytes "
        "\"calls.ans\" is named like a report (.ans)",
        "check.cfg:19:1: warning: the report name for download kilobytes "
        "\"Everything\" is followed on its line by more text, unlike the "
        "report names before it; is a line missing above?"}},
      {"TemplateLineDoubled",
       [](CheckTest&, const std::string& kit, const parts&) {
         return replaceOnce(kit, "posts.tpl\n", "posts.tpl\nposts.tpl\n");
       },
       {"check.cfg:9:1: warning: the template name for uploads "
        "\"posts.tpl\" repeats line 8; is a line doubled?",
        "check.cfg:13:1: warning: the report name for calls \"dlkb.tpl\" is "
        "named like a template (.tpl)"}},
      {"EmptyCharacterLineMissing",
       [](CheckTest&, const std::string& kit, const parts&) {
         return replaceOnce(kit, "\xB0|08\n", "");
       },
       {"check.cfg:3:1: warning: the empty character 'u' and its text "
        "\"sers.dat\" stand on a line of their own as \"users.dat\", a path; "
        "is a line missing or doubled above?",
        "check.cfg:4:1: error: the user database path \"templates/\" is a "
        "directory; is an item missing above?",
        "check.cfg:6:1: warning: the report directory \"calls.tpl\" does not "
        "end in '/', so the reports are calls.tplposts.ans, "
        "calls.tpluploads.ans, calls.tpldownloads.ans, calls.tplulkb.ans, "
        "calls.tpldlkb.ans and calls.tplEverything (right only if a prefix "
        "of their names is meant)",
        "check.cfg:7:1: error: the template for calls \"bulletins/posts.tpl\" "
        "(directory line 5, name line 7) does not exist",
        "check.cfg:8:1: error: the template for posts "
        "\"bulletins/uploads.tpl\" (directory line 5, name line 8) does not "
        "exist",
        "check.cfg:9:1: error: the template for uploads "
        "\"bulletins/downloads.tpl\" (directory line 5, name line 9) does "
        "not exist",
        "check.cfg:10:1: error: the template for downloads "
        "\"bulletins/ulkb.tpl\" (directory line 5, name line 10) does not "
        "exist",
        "check.cfg:11:1: error: the template for upload kilobytes "
        "\"bulletins/dlkb.tpl\" (directory line 5, name line 11) does not "
        "exist",
        "check.cfg:12:1: error: the template for download kilobytes "
        "\"bulletins/calls.ans\" (directory line 5, name line 12) does not "
        "exist",
        "check.cfg:12:1: warning: the template name for download kilobytes "
        "\"calls.ans\" is named like a report (.ans)"}},
      {"RankCountTypedWithALetter",
       [](CheckTest&, const std::string& kit, const parts&) {
         return replaceOnce(kit, "10\n", "1O\n");
       },
       {"check.cfg:1:1: warning: the rank count \"1O\" has letters glued to "
        "it; the rank count is 1 and 'O' is the bar character"}},
      // The comment's four words are the bar and empty settings and the
      // user database path.
      {"CommentLineAtTheTop",
       [](CheckTest&, const std::string& kit, const parts&) {
         return "; the main board\n" + kit;
       },
       {"check.cfg:1:1: warning: the rank count is not a number; the rank "
        "count is 0 and ';' is the bar character",
        "check.cfg:1:12: error: the user database path \"board\" does not "
        "exist",
        "check.cfg:1:12: warning: the user database path \"board\" stands on "
        "line 1 with the items before it, unlike the items after it; is a "
        "line missing or doubled above?",
        "check.cfg:2:1: warning: the template directory \"10\" does not end "
        "in '/', so the templates are 10 0xB0 |08, 10users.dat, "
        "10templates/, 10bulletins/, 10calls.tpl and 10posts.tpl (right only "
        "if a prefix of their names is meant)",
        "check.cfg:3:1: warning: the report directory \"0xDB |09\" does not "
        "end in '/', so the reports are 0xDB |09uploads.tpl, 0xDB "
        "|09downloads.tpl, 0xDB |09ulkb.tpl, 0xDB |09dlkb.tpl, 0xDB "
        "|09calls.ans and 0xDB |09posts.ans (right only if a prefix of their "
        "names is meant)",
        "check.cfg:4:1: error: the template for calls \"10 0xB0 |08\" "
        "(directory line 2, name line 4) does not exist",
        "check.cfg:5:1: error: the template for posts \"10users.dat\" "
        "(directory line 2, name line 5) does not exist",
        "check.cfg:6:1: error: the template for uploads \"10templates/\" "
        "(directory line 2, name line 6) does not exist",
        "check.cfg:7:1: error: the template for downloads \"10bulletins/\" "
        "(directory line 2, name line 7) does not exist",
        "check.cfg:8:1: error: the template for upload kilobytes "
        "\"10calls.tpl\" (directory line 2, name line 8) does not exist",
        "check.cfg:9:1: error: the template for download kilobytes "
        "\"10posts.tpl\" (directory line 2, name line 9) does not exist"}},
      {"WordOverItsLimit",
       [](CheckTest&, const std::string& kit, const parts&) {
         return replaceOnce(kit, "users.dat\n",
                            "/srv/bbs/data/main-board/user-files/users.dat.bak.1\n");
       },
       {"check.cfg:4:1: error: the user database path has 51 characters; at "
        "most 50: tavro refuses the configuration"}},

      // What else tavro would refuse or skip, and what else it accepts
      // although a sysop hardly meant it.
      {"EndsEarly",
       [](CheckTest&, const std::string&, const parts& p) {
         return joinLines(p.lines, 0, 16, "\n") + "\n\n";
       },
       {"check.cfg:16:14: error: the configuration ends before the report "
        "name for upload kilobytes (item 19 of 20); tavro refuses it"}},
      {"UserDatabaseNotWholeRecords",
       [](CheckTest& t, const std::string& kit, const parts&) {
         t.put("users.dat", readFile((kExamples / "users.dat").string()) + "xyz");
         return kit;
       },
       {"check.cfg:4:1: warning: the user database path \"users.dat\": its "
        "21063 bytes are not a whole number of 585-byte records; the last 3 "
        "bytes are ignored"}},
      {"RankCounts",
       [](CheckTest&, const std::string& kit, const parts&) {
         return replaceOnce(kit, "10\n", "150\n");
       },
       {"check.cfg:1:1: warning: the rank count 150 exceeds the 99 ranks a "
        "template can name; ranks past 99 are never shown"}},
      {"RankCountZero",
       [](CheckTest&, const std::string& kit, const parts&) {
         return replaceOnce(kit, "10\n", "0\n");
       },
       {"check.cfg:1:1: warning: the rank count is 0: every rank of every "
        "report is left blank"}},
      {"TemplateIsADirectory",
       [](CheckTest& t, const std::string& kit, const parts&) {
         fs::remove(t.at("templates/ulkb.tpl"));
         t.makeDir("templates/ulkb.tpl");
         return kit;
       },
       {"check.cfg:11:1: error: the template for upload kilobytes "
        "\"templates/ulkb.tpl\" (directory line 5, name line 11) is a "
        "directory"}},
      {"ReportsOnOnePath",
       [](CheckTest&, const std::string& kit, const parts&) {
         return replaceOnce(kit, "ulkb.ans\n", "uploads.ans\n");
       },
       {"check.cfg:17:1: warning: the report for upload kilobytes "
        "\"bulletins/uploads.ans\" (directory line 6, name line 17) is also "
        "the report for uploads (line 15): only the report for upload "
        "kilobytes is left there"}},
      {"ReportIsAnInput",
       [](CheckTest&, const std::string& kit, const parts&) {
         return replaceOnce(replaceOnce(kit, "calls.ans\n", "../users.dat\n"),
                            "dlkb.ans\n", "../check.cfg\n");
       },
       {"check.cfg:13:1: error: the report for calls "
        "\"bulletins/../users.dat\" (directory line 6, name line 13) is the "
        "user database, which tavro never replaces",
        "check.cfg:18:1: error: the report for download kilobytes "
        "\"bulletins/../check.cfg\" (directory line 6, name line 18) is a "
        "configuration file, which tavro never replaces"}},
      {"ReportIsADirectory",
       [](CheckTest& t, const std::string& kit, const parts&) {
         t.makeDir("bulletins/posts.ans");
         return kit;
       },
       {"check.cfg:14:1: error: the report for posts \"bulletins/posts.ans\" "
        "(directory line 6, name line 14) is a directory"}},
      {"ReportIsALoopOfLinks",
       [](CheckTest& t, const std::string& kit, const parts&) {
         fs::create_symlink("downloads.ans", t.at("bulletins/downloads.ans"));
         return kit;
       },
       {"check.cfg:16:1: error: the report for downloads "
        "\"bulletins/downloads.ans\" (directory line 6, name line 16) is a "
        "loop of symbolic links"}},
      {"ReportDirectoryMissing",
       [](CheckTest& t, const std::string& kit, const parts&) {
         fs::remove_all(t.at("bulletins"));
         return kit;
       },
       {"check.cfg:13:1: error: the report for calls \"bulletins/calls.ans\" "
        "(directory line 6, name line 13) cannot be written: its directory "
        "\"bulletins\" does not exist"}},
      {"ReportDirectoryReadOnly",
       [](CheckTest& t, const std::string& kit, const parts&) {
         fs::permissions(t.at("bulletins"),
                         fs::perms::owner_read | fs::perms::owner_exec);
         return kit;
       },
       {std::string("check.cfg:13:1: error: the report for calls "
                    "\"bulletins/calls.ans\" (directory line 6, name line "
                    "13) cannot be written: its directory \"bulletins\" is "
                    "not writable by user USER: ") +
        std::strerror(EACCES)},
       true},
      {"ReportNamedAsAFileOfTheTemplates",
       [](CheckTest& t, const std::string& kit, const parts&) {
         t.put("templates/top.ans", "a template of the sysop's own\n");
         return replaceOnce(kit, "posts.ans\n", "top.ans\n");
       },
       {"check.cfg:14:1: warning: the report name for posts \"top.ans\" is "
        "the name of a file in the template directory (templates/top.ans)"}},
      {"BarCharacterWithoutItsText",
       [](CheckTest&, const std::string& kit, const parts&) {
         return replaceOnce(kit, "\xDB|09\n", "\xDB\n") + "spare\n";
       },
       {"check.cfg:2:1: warning: the bar character 0xDB stands without its "
        "text on line 2, so its text is \"0xB0 |08\" from line 3 and every "
        "later item moves up by one; is its text missing?",
        "check.cfg:5:1: error: the user database path \"templates/\" is a "
        "directory; is an item missing above?",
        "check.cfg:7:1: warning: the report directory \"calls.tpl\" does not "
        "end in '/', so the reports are calls.tplposts.ans, "
        "calls.tpluploads.ans, calls.tpldownloads.ans, calls.tplulkb.ans, "
        "calls.tpldlkb.ans and calls.tplEverything (right only if a prefix "
        "of their names is meant)",
        "check.cfg:8:1: error: the template for calls \"bulletins/posts.tpl\" "
        "(directory line 6, name line 8) does not exist",
        "check.cfg:9:1: error: the template for posts "
        "\"bulletins/uploads.tpl\" (directory line 6, name line 9) does not "
        "exist",
        "check.cfg:10:1: error: the template for uploads "
        "\"bulletins/downloads.tpl\" (directory line 6, name line 10) does "
        "not exist",
        "check.cfg:11:1: error: the template for downloads "
        "\"bulletins/ulkb.tpl\" (directory line 6, name line 11) does not "
        "exist",
        "check.cfg:12:1: error: the template for upload kilobytes "
        "\"bulletins/dlkb.tpl\" (directory line 6, name line 12) does not "
        "exist",
        "check.cfg:13:1: error: the template for download kilobytes "
        "\"bulletins/calls.ans\" (directory line 6, name line 13) does not "
        "exist",
        "check.cfg:13:1: warning: the template name for download kilobytes "
        "\"calls.ans\" is named like a report (.ans)"}},
      {"ReportIsASocket",
       [](CheckTest& t, const std::string& kit, const parts&) {
         const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s",
                       t.at("bulletins/uploads.ans").c_str());
         fs::remove(t.at("bulletins/uploads.ans"));
         EXPECT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         close(sock);
         return kit;
       },
       {"check.cfg:15:1: error: the report for uploads "
        "\"bulletins/uploads.ans\" (directory line 6, name line 15) is a "
        "socket, which tavro never writes"}},
  };
  // A link that a user other than root, tavro's or its target's owner made
  // on a report's way: only root can make one here.
  if (geteuid() == 0) {
    cases.push_back(
        {"ReportLeadsThroughAStrangersLink",
         [](CheckTest& t, const std::string& kit, const parts&) {
           t.makeDir("elsewhere");
           fs::remove(t.at("bulletins/posts.ans"));
           fs::create_symlink(t.at("elsewhere/posts.ans"),
                              t.at("bulletins/posts.ans"));
           EXPECT_EQ(lchown(t.at("bulletins/posts.ans").c_str(), 1234, 1234), 0);
           return kit;
         },
         {"check.cfg:14:1: error: the report for posts "
          "\"bulletins/posts.ans\" (directory line 6, name line 14) leads "
          "through the symbolic link \"bulletins/posts.ans\", owned by "
          "neither root, user root nor the owner of what it leads to, which "
          "tavro run by root does not follow"}});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckFindings, ::testing::ValuesIn(checkCases()),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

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

// Nothing the check looks at changes: every file keeps its bytes and its
// time, a report that is a pipe is not opened, and no file is created.
TEST_F(CheckTest, WritesNothing) {
  std::vector<std::string> args;
  int n = 0;
  for (const checkcase& c : checkCases()) {
    makeDir("bulletins");
    fs::permissions(at("bulletins"), fs::perms::owner_all);
    const std::string name = "c" + std::to_string(n++) + ".cfg";
    put(name, c.make(*this, kit, parts()));
    args.push_back(name);
  }
  // The cases' own changes to the kit are undone where they would stop
  // the check of the others from reaching a file.
  makeDir("bulletins");
  fs::permissions(at("bulletins"), fs::perms::owner_all);
  put("bulletins/calls.ans", "last night's calls\n");
  ASSERT_EQ(mkfifo(at("bulletins/ulkb.ans").c_str(), 0600), 0);
  fs::create_symlink("nowhere.ans", at("bulletins/dlkb.ans"));
  const auto before = snapshot();
  std::map<std::string, fs::file_time_type> times;
  for (const auto& e : fs::recursive_directory_iterator(dir.path)) {
    std::error_code ec;
    times[e.path().string()] = fs::last_write_time(e.path(), ec);
  }
  const runresult r = check(args, {.timeoutSeconds = 30});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(snapshot(), before);
  for (const auto& e : fs::recursive_directory_iterator(dir.path)) {
    std::error_code ec;
    EXPECT_EQ(fs::last_write_time(e.path(), ec), times[e.path().string()])
        << e.path();
  }
}

// Under strace: no file is created, truncated, removed, renamed or given
// other bits, and nothing is written but standard output.
TEST_F(CheckTest, AsksTheSystemToChangeNothing) {
  if (runCommand(".", {"strace", "-V"}).status != 0 ||
      programCommand().size() != 1) {
    GTEST_SKIP() << "needs strace and a program that runs directly";
  }
  put("bulletins/calls.ans", "last night's calls\n");
  const runresult r = runCommand(
      dir.path, {"strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0",
                 "-o", at("trace.txt"), "-e",
                 "trace=%file,%desc", TAVRO_CHECK_BINARY, "example.cfg"});
  EXPECT_EQ(r.status, 0) << r.output << r.errors;
  const std::string trace = readFile(at("trace.txt"));
  ASSERT_NE(trace.find("example.cfg"), std::string::npos);
  static const std::regex changes(
      "O_CREAT|O_TRUNC|\\b(unlink|unlinkat|rename|renameat2?|mkdir|mkdirat|"
      "rmdir|chmod|fchmod|fchmodat|chown|fchown|fchownat|lchown|truncate|"
      "ftruncate|utimensat|symlink|symlinkat|link|linkat|fallocate)\\(");
  static const std::regex writes("\\b(write|pwrite64|writev)\\((\\d+),");
  for (const std::string& line : linesOf(trace)) {
    EXPECT_FALSE(std::regex_search(line, changes)) << line;
    std::smatch m;
    if (std::regex_search(line, m, writes)) {
      EXPECT_EQ(m[2].str(), "1") << line;
    }
  }
}

}  // namespace

}  // namespace tavro
