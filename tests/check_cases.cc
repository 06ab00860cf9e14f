// The tavro-check tests' cases: configurations made from the example kit,
// each with the findings that point at its lines. The cases are built group
// by group, each group in a function of its own.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "check_kit.h"
#include "kit.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

using parts = kitparts;

// Three bytes that begin with 0xE2, as those of kShade do. Read one byte a character, the bar and
// the empty character therefore both become 0xE2, with 0x96 and the byte after it left at the
// front of their texts; the findings of SavedAsUtf8 name 0xE2 for both.
const std::string kBar = "\xE2\x96\x88";    // U+2588 in UTF-8
const std::string kShade = "\xE2\x96\x91";  // U+2591 in UTF-8

std::string asUtf8(const std::string& kit) {
  // In these literals the '|' ends the hex escape, as it is no hex digit. A colour code written
  // right after \xDB without it would be drawn into the escape.
  return replaceOnce(replaceOnce(kit, "\xDB|09", kBar + "|09"), "\xB0|08",
                     kShade + "|08");
}

// The kit and the layouts the format allows are clean.
std::vector<checkcase> cleanLayouts() {
  // A case without .findings expects none. The lambdas capture nothing: what a case works on
  // reaches it through the fixture, the kit's text and the kit's parts, and what it returns is the
  // text of the configuration to be checked.
  return {
      {.name = "TheKit",
       .make = [](CheckTest&, const std::string& kit,
                  const parts&) { return kit; }},
      {.name = "OneLine",
       .make =
           [](CheckTest&, const std::string&, const parts& p) {
             return joinLines(p.lines, 0, kKitItemLines, " ") + "\n" + p.note;
           }},
      {.name = "PartsOnLinesOfTheirOwn",
       .make =
           [](CheckTest&, const std::string&, const parts& p) {
             // The cuts follow the kit's eighteen item lines: 0 to 2 hold the rank count and the
             // two settings, 3 to 5 the user database and the two directories, 6 to 11 the
             // template names, and 12 onward the report names. Line breaks, blank lines and blanks
             // thus separate items equally well.
             return joinLines(p.lines, 0, 3, "\n") + "\n\n" +
                    joinLines(p.lines, 3, 6, " ") + "\n\n" +
                    joinLines(p.lines, 6, 12, " ") + "\n" +
                    joinLines(p.lines, 12, kKitItemLines, " ") + "\n" + p.note;
           }},
      {.name = "BlankLinesBetween",
       .make =
           [](CheckTest&, const std::string&, const parts& p) {
             return joinLines(p.lines, 0, kKitItemLines, "\n\n") + "\n" +
                    p.note;
           }},
      {.name = "DosLineBreaks",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             std::string out;
             // Each line feed gains a carriage return before it, in the note as well. If the
             // reader kept that byte as part of an item, the paths would end in 0x0D and name
             // files that do not exist, so the absence of findings shows that it counts as white
             // space. Both arms are strings because a conditional needs one common type.
             for (char ch : kit)
               out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
             return out;
           }},
      {.name = "CountGluedToTheBar",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             // The digits end where the byte 0xDB begins, so the count is still 10 and the bar
             // character is still 0xDB. No warning is due, since that byte is no letter; "1O",
             // "1l" and "10X" in the cases further down are warned of because a letter follows the
             // digits.
             return replaceOnce(kit, "10\n\xDB", "10\xDB");
           }},
      {.name = "NoNote",
       .make =
           [](CheckTest&, const std::string&, const parts& p) {
             // With no break after the last line, the text ends on the last byte of item 20. This
             // covers an item ended by the end of the file instead of by white space.
             return joinLines(p.lines, 0, kKitItemLines, "\n");
           }},

  };
}

// The mistakes sysops make.
std::vector<checkcase> sysopsMistakes() {
  return {
      {.name = "SavedAsUtf8",
       .make = [](CheckTest&, const std::string& kit,
                  const parts&) { return asUtf8(kit); },
       .findings = {"check.cfg:2:1: warning: the bar character and its text "
                    "read as UTF-8, a character of 3 bytes (0xE2 0x96 0x88): "
                    "tavro takes the single byte 0xE2 as the bar character and "
                    "the rest as its text; save the file in the board's code "
                    "page, one byte a character",
                    "check.cfg:3:1: warning: the empty character and its text "
                    "read as UTF-8, a character of 3 bytes (0xE2 0x96 0x91): "
                    "tavro takes the single byte 0xE2 as the empty character "
                    "and the rest as its text; save the file in the board's "
                    "code page, one byte a character"}},
      // 0xE0 0x80 0x80 would be U+0000 in an overlong form, which is no
      // UTF-8: the bar character is the single byte 0xE0, as tavro reads it.
      {.name = "OverlongUtf8FormIsNoCharacter",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             // Read byte by byte, the text of the bar is then 0x80 0x80 |09, five characters and
             // so within the limit of 15. Nothing is refused and nothing looks like UTF-8, so the
             // case expects no findings.
             return replaceOnce(kit, "\xDB|09", "\xE0\x80\x80|09");
           }},
      {.name = "Utf8WithAByteOrderMark",
       .make = [](CheckTest&, const std::string& kit,
                  const parts&) { return "\xEF\xBB\xBF" + asUtf8(kit); },
       .findings =
           {"check.cfg:1:1: warning: the file begins with a UTF-8 "
            "byte-order mark (0xEF 0xBB 0xBF), which tavro reads as "
            "text of the items: save it without one",
            "check.cfg:1:1: warning: the rank count is not a number; "
            "the rank count is 0 and 0xEF is the bar character",
            "check.cfg:2:1: warning: the empty character and its text "
            "read as UTF-8, a character of 3 bytes (0xE2 0x96 0x88): "
            "tavro takes the single byte 0xE2 as the empty character "
            "and the rest as its text; save the file in the board's "
            "code page, one byte a character",
            "check.cfg:3:1: error: the user database path \"0xE2 0x96 "
            "0x91 |08\" does not exist",
            "check.cfg:3:1: warning: the user database path \"0xE2 0x96 0x91 "
            "|08\" reads like bar settings (a pipe colour code); is a line "
            "missing or doubled above?",
            "check.cfg:4:1: warning: the template directory "
            "\"users.dat\" does not end in '/', so the templates are "
            "users.datbulletins/, users.datcalls.tpl, "
            "users.datposts.tpl, users.datuploads.tpl, "
            "users.datdownloads.tpl and users.datulkb.tpl (right only "
            "if a prefix of their names is meant)",
            "check.cfg:6:1: error: the template for calls "
            "\"users.datbulletins/\" (directory line 4, name line 6) "
            "does not exist",
            "check.cfg:7:1: error: the template for posts "
            "\"users.datcalls.tpl\" (directory line 4, name line 7) "
            "does not exist",
            "check.cfg:8:1: error: the template for uploads "
            "\"users.datposts.tpl\" (directory line 4, name line 8) "
            "does not exist",
            "check.cfg:9:1: error: the template for downloads "
            "\"users.datuploads.tpl\" (directory line 4, name line 9) "
            "does not exist",
            "check.cfg:10:1: error: the template for upload kilobytes "
            "\"users.datdownloads.tpl\" (directory line 4, name line "
            "10) does not exist",
            "check.cfg:11:1: error: the template for download kilobytes "
            "\"users.datulkb.tpl\" (directory line 4, name line 11) does not "
            "exist",
            "check.cfg:12:1: warning: the report name for calls "
            "\"dlkb.tpl\" is named like a template (.tpl)"}},
      {.name = "ReportDirectoryWithoutItsSlash",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             // Directory and name are joined as plain text, with no slash put between them:
             // "bulletins" and "calls.ans" give "bulletinscalls.ans". Such a report can still be
             // written, beside the directory instead of in it, so there is a warning and no error.
             // The same slip in the template directory brings errors too, since a template must
             // already exist.
             return replaceOnce(kit, "bulletins/\n", "bulletins\n");
           },
       .findings =
           {"check.cfg:6:1: warning: the report directory \"bulletins\" does not "
            "end in '/', so the reports are bulletinscalls.ans, "
            "bulletinsposts.ans, bulletinsuploads.ans, bulletinsdownloads.ans, "
            "bulletinsulkb.ans and bulletinsdlkb.ans (right only if a prefix of "
            "their names is meant)"}},
      {.name = "TemplateLineDeleted",
       .make = [](CheckTest&, const std::string& kit,
                  const parts&) { return replaceOnce(kit, "posts.tpl\n", ""); },
       .findings =
           {"check.cfg:8:1: warning: the template name for posts "
            "\"uploads.tpl\" reads as the template name for uploads, the item "
            "after it, and the next item as the template name for downloads; "
            "is the line of the template name for posts missing?",
            "check.cfg:12:1: error: the template for download kilobytes "
            "\"templates/calls.ans\" (directory line 5, name line 12) does not "
            "exist",
            "check.cfg:12:1: warning: the template name for download "
            "kilobytes \"calls.ans\" is named like a report (.ans)"}},
      {.name = "TemplateLineDoubled",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             return replaceOnce(kit, "posts.tpl\n", "posts.tpl\nposts.tpl\n");
           },
       .findings = {"check.cfg:9:1: warning: the template name for uploads "
                    "\"posts.tpl\" repeats line 8; is a line doubled?",
                    "check.cfg:13:1: warning: the report name for calls "
                    "\"dlkb.tpl\" is named like a template (.tpl)"}},
      {.name = "EmptyCharacterLineMissing",
       .make = [](CheckTest&, const std::string& kit,
                  const parts&) { return replaceOnce(kit, "\xB0|08\n", ""); },
       .findings =
           {"check.cfg:3:1: warning: the empty character 'u' and its "
            "text \"sers.dat\" stand on a line of their own as "
            "\"users.dat\", a path; is a line missing or doubled "
            "above?",
            "check.cfg:4:1: error: the user database path "
            "\"templates/\" is a directory; is an item missing above?",
            "check.cfg:6:1: warning: the report directory \"calls.tpl\" does not "
            "end in '/', so the reports are calls.tplposts.ans, "
            "calls.tpluploads.ans, calls.tpldownloads.ans, calls.tplulkb.ans, "
            "calls.tpldlkb.ans and calls.tplEverything (right only if a prefix "
            "of their names is meant)",
            "check.cfg:7:1: error: the template for calls "
            "\"bulletins/posts.tpl\" (directory line 5, name line 7) "
            "does not exist",
            "check.cfg:8:1: error: the template for posts "
            "\"bulletins/uploads.tpl\" (directory line 5, name line 8) "
            "does not exist",
            "check.cfg:9:1: error: the template for uploads "
            "\"bulletins/downloads.tpl\" (directory line 5, name line "
            "9) does not exist",
            "check.cfg:10:1: error: the template for downloads "
            "\"bulletins/ulkb.tpl\" (directory line 5, name line 10) "
            "does not exist",
            "check.cfg:11:1: error: the template for upload kilobytes "
            "\"bulletins/dlkb.tpl\" (directory line 5, name line 11) "
            "does not exist",
            "check.cfg:12:1: error: the template for download kilobytes "
            "\"bulletins/calls.ans\" (directory line 5, name line 12) does not "
            "exist",
            "check.cfg:12:1: warning: the template name for download "
            "kilobytes \"calls.ans\" is named like a report (.ans)"}},
      {.name = "RankCountTypedWithALetter",
       .make = [](CheckTest&, const std::string& kit,
                  const parts&) { return replaceOnce(kit, "10\n", "1O\n"); },
       .findings = {"check.cfg:1:1: warning: the rank count \"1O\" has letters "
                    "glued to it; the rank count is 1 and 'O' is the bar "
                    "character"}},
      // The comment's four words are the bar and empty settings and the
      // user database path.
      {.name = "CommentLineAtTheTop",
       .make = [](CheckTest&, const std::string& kit,
                  const parts&) { return "; the main board\n" + kit; },
       .findings =
           {"check.cfg:1:1: warning: the rank count is not a number; "
            "the rank count is 0 and ';' is the bar character",
            "check.cfg:1:12: error: the user database path \"board\" "
            "does not exist",
            "check.cfg:1:12: warning: the user database path \"board\" "
            "stands on line 1 with the items before it, unlike the "
            "items after it; is a line missing or doubled above?",
            "check.cfg:2:1: warning: the template directory \"10\" does not end "
            "in '/', so the templates are 10 0xB0 |08, 10users.dat, "
            "10templates/, 10bulletins/, 10calls.tpl and 10posts.tpl (right only "
            "if a prefix of their names is meant)",
            "check.cfg:3:1: warning: the report directory \"0xDB |09\" "
            "does not end in '/', so the reports are 0xDB "
            "|09uploads.tpl, 0xDB |09downloads.tpl, 0xDB |09ulkb.tpl, "
            "0xDB |09dlkb.tpl, 0xDB |09calls.ans and 0xDB |09posts.ans "
            "(right only if a prefix of their names is meant)",
            "check.cfg:4:1: error: the template for calls \"10 0xB0 "
            "|08\" (directory line 2, name line 4) does not exist",
            "check.cfg:5:1: error: the template for posts "
            "\"10users.dat\" (directory line 2, name line 5) does not "
            "exist",
            "check.cfg:6:1: error: the template for uploads "
            "\"10templates/\" (directory line 2, name line 6) does not "
            "exist",
            "check.cfg:7:1: error: the template for downloads "
            "\"10bulletins/\" (directory line 2, name line 7) does not "
            "exist",
            "check.cfg:8:1: error: the template for upload kilobytes "
            "\"10calls.tpl\" (directory line 2, name line 8) does not "
            "exist",
            "check.cfg:9:1: error: the template for download kilobytes "
            "\"10posts.tpl\" (directory line 2, name line 9) does not "
            "exist"}},
      {.name = "WordOverItsLimit",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             // The path has 51 characters, one over the limit of 50. Only the refusal is expected,
             // although no such file exists either: once tavro refuses the configuration, nothing
             // is said of the paths in it.
             return replaceOnce(
                 kit, "users.dat\n",
                 "/srv/bbs/data/main-board/user-files/users.dat.bak.1\n");
           },
       .findings = {"check.cfg:4:1: error: the user database path has 51 "
                    "characters; at most 50: tavro refuses the configuration"}},

  };
}

// What else tavro would refuse or skip, and what else it accepts although a
// sysop hardly meant it: in the configuration and the user database.
std::vector<checkcase> refusedOrSkipped() {
  // What tavro refuses is an error in this group, and what it accepts but skips or leaves blank is
  // a warning. The rank counts close in on the limit from both sides: 99 brings no finding, while
  // 100 and 150 do, and 0 is accepted but told.
  return {
      {.name = "EndsEarly",
       .make =
           [](CheckTest&, const std::string&, const parts& p) {
             return joinLines(p.lines, 0, 16, "\n") + "\n\n";
           },
       .findings = {"check.cfg:16:14: error: the configuration ends before the "
                    "report name for upload kilobytes (item 19 of 20); tavro "
                    "refuses it"}},
      {.name = "UserDatabaseNotWholeRecords",
       .make =
           [](CheckTest& t, const std::string& kit, const parts&) {
             // Three bytes more than the kit's database, which itself is a whole number of
             // 585-byte records, so the remainder told is 3. The bytes come from the examples
             // directory and go to the test's own copy, which leaves the example files as they
             // are.
             t.put("users.dat",
                   readFile((examplesDir() / "users.dat").string()) + "xyz");
             // Handed back unchanged: the slip is in a file that the configuration names, not in
             // its text. Cases of this kind change the directory through the fixture and keep the
             // kit's line numbers.
             return kit;
           },
       .findings =
           {"check.cfg:4:1: warning: the user database path \"users.dat\": its " +
            std::to_string(kKitDbBytes + 3) +
            " bytes are not a whole number of 585-byte records; the "
            "last 3 bytes are ignored"}},
      {.name = "RankCounts",
       .make = [](CheckTest&, const std::string& kit,
                  const parts&) { return replaceOnce(kit, "10\n", "150\n"); },
       .findings = {"check.cfg:1:1: warning: the rank count 150 exceeds the 99 "
                    "ranks a template can name; ranks past 99 are never "
                    "shown"}},
      // The most ranks a template can name, and one more.
      {.name = "RankCountAtTheLimit",
       .make = [](CheckTest&, const std::string& kit,
                  const parts&) { return replaceOnce(kit, "10\n", "99\n"); }},
      {.name = "RankCountOnePastTheLimit",
       .make = [](CheckTest&, const std::string& kit,
                  const parts&) { return replaceOnce(kit, "10\n", "100\n"); },
       .findings = {"check.cfg:1:1: warning: the rank count 100 exceeds the 99 "
                    "ranks a template can name; ranks past 99 are never "
                    "shown"}},
      {.name = "RankCountZero",
       .make = [](CheckTest&, const std::string& kit,
                  const parts&) { return replaceOnce(kit, "10\n", "0\n"); },
       .findings =
           {"check.cfg:1:1: warning: the rank count is 0: every rank of every "
            "report is left blank"}},
  };
}

// The same for the templates and reports.
std::vector<checkcase> refusedOrSkippedPaths() {
  return {
      {.name = "TemplateIsADirectory",
       .make =
           [](CheckTest& t, const std::string& kit, const parts&) {
             // The file has to go first, since no directory can be made under a name that a file
             // holds.
             fs::remove(t.at("templates/ulkb.tpl"));
             t.makeDir("templates/ulkb.tpl");
             return kit;
           },
       .findings =
           {"check.cfg:11:1: error: the template for upload kilobytes "
            "\"templates/ulkb.tpl\" (directory line 5, name line 11) is a "
            "directory"}},
      {.name = "ReportsOnOnePath",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             return replaceOnce(kit, "ulkb.ans\n", "uploads.ans\n");
           },
       .findings =
           {"check.cfg:17:1: warning: the report for upload kilobytes "
            "\"bulletins/uploads.ans\" (directory line 6, name line 17) is also "
            "the report for uploads (line 15): only the report for upload "
            "kilobytes is left there"}},
      // The first two statistics, neighbours in the comparison of paths.
      {.name = "ReportsOfNeighbouringStatisticsOnOnePath",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             return replaceOnce(kit, "posts.ans\n", "calls.ans\n");
           },
       .findings = {"check.cfg:14:1: warning: the report for posts "
                    "\"bulletins/calls.ans\" (directory line 6, name line 14) "
                    "is also the report for calls (line 13): only the report "
                    "for posts is left there",
                    "check.cfg:14:1: warning: the report name for posts "
                    "\"calls.ans\" repeats line 13; is a line doubled?"}},
      {.name = "ReportIsAnInput",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             // Both names climb out of bulletins/ again, to the user database and to the very
             // configuration being checked. Spelled out, "bulletins/../users.dat" differs from
             // "users.dat", so the finding depends on telling that the two paths lead to one file;
             // comparing their text would miss it.
             return replaceOnce(
                 replaceOnce(kit, "calls.ans\n", "../users.dat\n"),
                 "dlkb.ans\n", "../check.cfg\n");
           },
       .findings = {"check.cfg:13:1: error: the report for calls "
                    "\"bulletins/../users.dat\" (directory line 6, name line "
                    "13) is the user database, which tavro never replaces",
                    "check.cfg:18:1: error: the report for download kilobytes "
                    "\"bulletins/../check.cfg\" (directory line 6, name line "
                    "18) is a configuration file, which tavro never replaces"}},
      {.name = "ReportIsATemplate",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             // Two findings come from one line: the path leads to a template tavro reads, which is
             // an error, and the name ends in .tpl, which alone would be a warning.
             return replaceOnce(kit, "posts.ans\n", "../templates/posts.tpl\n");
           },
       .findings = {"check.cfg:14:1: error: the report for posts "
                    "\"bulletins/../templates/posts.tpl\" (directory line 6, "
                    "name line 14) is one of the templates, which tavro never "
                    "replaces",
                    "check.cfg:14:1: warning: the report name for posts "
                    "\"../templates/posts.tpl\" is named like a template "
                    "(.tpl)"}},
      {.name = "ReportIsADirectory",
       .make =
           [](CheckTest& t, const std::string& kit, const parts&) {
             // The directory takes the name that tavro would give its report. No file is removed
             // first, as the kit's report directory has none of that name.
             t.makeDir("bulletins/posts.ans");
             return kit;
           },
       .findings = {"check.cfg:14:1: error: the report for posts "
                    "\"bulletins/posts.ans\" (directory line 6, name line 14) "
                    "is a directory"}},
      {.name = "ReportIsALoopOfLinks",
       .make =
           [](CheckTest& t, const std::string& kit, const parts&) {
             // The first argument is what the link says, the second where it stands. A relative
             // target is taken from the link's own directory, so bulletins/downloads.ans leads to
             // itself and never to a file.
             fs::create_symlink("downloads.ans",
                                t.at("bulletins/downloads.ans"));
             return kit;
           },
       .findings = {"check.cfg:16:1: error: the report for downloads "
                    "\"bulletins/downloads.ans\" (directory line 6, name line "
                    "16) is a loop of symbolic links"}},
      {.name = "ReportDirectoryMissing",
       .make =
           [](CheckTest& t, const std::string& kit, const parts&) {
             fs::remove_all(t.at("bulletins"));
             return kit;
           },
       .findings = {"check.cfg:13:1: error: the report for calls "
                    "\"bulletins/calls.ans\" (directory line 6, name line 13) "
                    "cannot be written: its directory \"bulletins\" does not "
                    "exist"}},
      {.name = "ReportDirectoryReadOnly",
       .make =
           [](CheckTest& t, const std::string& kit, const parts&) {
             // The mode given replaces the old one, leaving the owner able to list and enter the
             // directory but not to make a file in it. Root may write there whatever the mode
             // says, so the case is marked .asPlainUser. As with the missing directory, only the
             // first report is told, and the reason is taken from strerror to match the wording of
             // the system's C library.
             fs::permissions(t.at("bulletins"),
                             fs::perms::owner_read | fs::perms::owner_exec);
             return kit;
           },
       .findings = {std::string(
                        "check.cfg:13:1: error: the report for calls "
                        "\"bulletins/calls.ans\" (directory line 6, name line "
                        "13) cannot be written: its directory \"bulletins\" is "
                        "not writable by user USER: ") +
                    std::strerror(EACCES)},
       .asPlainUser = true},
      {.name = "ReportNamedAsAFileOfTheTemplates",
       .make =
           [](CheckTest& t, const std::string& kit, const parts&) {
             // The report would be bulletins/top.ans and the sysop's file is templates/top.ans, so
             // nothing would be overwritten. The equal names only hint at a mix-up, hence a
             // warning and no error.
             t.put("templates/top.ans", "a template of the sysop's own\n");
             return replaceOnce(kit, "posts.ans\n", "top.ans\n");
           },
       .findings = {"check.cfg:14:1: warning: the report name for posts "
                    "\"top.ans\" is the name of a file in the template "
                    "directory (templates/top.ans)"}},
      {.name = "BarCharacterWithoutItsText",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             return replaceOnce(kit, "\xDB|09\n", "\xDB\n") + "spare\n";
           },
       .findings =
           {"check.cfg:2:1: warning: the bar character 0xDB stands "
            "without its text on line 2, so its text is \"0xB0 |08\" "
            "from line 3 and every later item moves up by one; is its "
            "text missing?",
            "check.cfg:5:1: error: the user database path "
            "\"templates/\" is a directory; is an item missing above?",
            "check.cfg:7:1: warning: the report directory \"calls.tpl\" does not "
            "end in '/', so the reports are calls.tplposts.ans, "
            "calls.tpluploads.ans, calls.tpldownloads.ans, calls.tplulkb.ans, "
            "calls.tpldlkb.ans and calls.tplEverything (right only if a prefix "
            "of their names is meant)",
            "check.cfg:8:1: error: the template for calls "
            "\"bulletins/posts.tpl\" (directory line 6, name line 8) "
            "does not exist",
            "check.cfg:9:1: error: the template for posts "
            "\"bulletins/uploads.tpl\" (directory line 6, name line 9) "
            "does not exist",
            "check.cfg:10:1: error: the template for uploads "
            "\"bulletins/downloads.tpl\" (directory line 6, name line "
            "10) does not exist",
            "check.cfg:11:1: error: the template for downloads "
            "\"bulletins/ulkb.tpl\" (directory line 6, name line 11) "
            "does not exist",
            "check.cfg:12:1: error: the template for upload kilobytes "
            "\"bulletins/dlkb.tpl\" (directory line 6, name line 12) "
            "does not exist",
            "check.cfg:13:1: error: the template for download kilobytes "
            "\"bulletins/calls.ans\" (directory line 6, name line 13) does not "
            "exist",
            "check.cfg:13:1: warning: the template name for download "
            "kilobytes \"calls.ans\" is named like a report (.ans)"}},
      // The link refused is named with the links before it on the way,
      // each followed by an arrow and the name in its text that led on: the
      // arrows as they are, a blank of a name as 0x20.
      // DEL is no printable character: the name shows its byte.
      {.name = "DeleteInANameShownAsItsByte",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             // The byte is shown with a blank on either side, "ca 0x7F lls.tpl", which keeps it
             // apart from the letters around it. The hex escape ends by itself at the 'l', which
             // is no hex digit.
             return replaceOnce(kit, "calls.tpl\n", "ca\x7Flls.tpl\n");
           },
       .findings =
           {"check.cfg:7:1: error: the template for calls "
            "\"templates/ca 0x7F lls.tpl\" (directory line 5, name line "
            "7) does not exist"}},
      {.name = "ReportLeadsThroughALinkOfTwoNames",
       .make =
           [](CheckTest& t, const std::string& kit, const parts&) {
             t.makeDir("elsewhere");
             // Makes room for the link without asking whether a file is there: fs::remove returns
             // false for a name that does not exist and raises no error.
             fs::remove(t.at("bulletins/posts.ans"));
             // The way to the report takes two links: posts.ans leads into "my hop", and that
             // leads to the directory elsewhere. The blank in the name is there to be shown as
             // 0x20 in the finding, while the blanks around the arrow stay as they are.
             fs::create_symlink("my hop/posts.ans",
                                t.at("bulletins/posts.ans"));
             fs::create_symlink("../elsewhere", t.at("bulletins/my hop"));
             // Gives the symbolic link itself a second name, so that its link count is 2. On Linux
             // the call does not follow a link given as its first argument; the target here is a
             // directory, which could not be hard linked at all. It has to come after the link is
             // made, and the extra name, "hop", appears nowhere in the finding.
             fs::create_hard_link(t.at("bulletins/my hop"),
                                  t.at("bulletins/hop"));
             return kit;
           },
       .findings =
           {"check.cfg:14:1: error: the report for posts \"bulletins/posts.ans\" "
            "(directory line 6, name line 14) leads through the symbolic link "
            "\"bulletins/posts.ans -> my 0x20 hop\", which has more than one "
            "name, so tavro does not follow it"}},
      {.name = "ReportIsASocket",
       .make =
           [](CheckTest& t, const std::string& kit, const parts&) {
             // A socket file comes into being only through bind, so the case needs a real socket,
             // if only for a moment.
             const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
             // Zeroed first, so that the bytes after the path are zero when the whole structure is
             // handed to bind.
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s",
                           t.at("bulletins/uploads.ans").c_str());
             // bind fails when its path already exists, whatever kind of file it is, so the name
             // must be free.
             fs::remove(t.at("bulletins/uploads.ans"));
             EXPECT_EQ(
                 bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr),
                 0);
             // Closing the descriptor leaves the socket file on the disk, and that file is what
             // the check has to meet. It goes only when its name is removed.
             close(sock);
             return kit;
           },
       .findings =
           {"check.cfg:15:1: error: the report for uploads "
            "\"bulletins/uploads.ans\" (directory line 6, name line 15) is a "
            "socket, which tavro never writes"}},
  };
}

// A link that a user other than root, tavro's or its target's owner made on
// a report's way.
checkcase strangersLink() {
  // One case by itself, outside the group lists, because it can be set up only by root: giving a
  // file to another user needs that privilege. checkCases adds it when the tests run as root.
  return {
      .name = "ReportLeadsThroughAStrangersLink",
      .make =
          [](CheckTest& t, const std::string& kit, const parts&) {
            t.makeDir("elsewhere");
            fs::remove(t.at("bulletins/posts.ans"));
            // The target is given as a full path, so the link leads to the same place wherever it
            // is read from. The file it names is not made; the finding is about who owns the link,
            // not about what lies behind it.
            fs::create_symlink(t.at("elsewhere/posts.ans"),
                               t.at("bulletins/posts.ans"));
            // lchown changes the owner of the link itself, where chown would follow it to a target
            // that does not exist. Uid 1234 is neither root nor the owner of the directory
            // elsewhere, which root has just made, so none of the owners tavro accepts fits. The
            // number needs no account behind it.
            EXPECT_EQ(lchown(t.at("bulletins/posts.ans").c_str(), 1234, 1234),
                      0);
            return kit;
          },
      .findings = {
          "check.cfg:14:1: error: the report for posts "
          "\"bulletins/posts.ans\" (directory line 6, name line 14) leads "
          "through the symbolic link \"bulletins/posts.ans\", owned by "
          "neither root, user root nor the owner of what it leads to, which "
          "tavro run by root does not follow"}};
}

// The findings of the kit's six reports in a directory of root's within
// one of the board user's.
std::vector<std::string> rootsReportDirectory() {
  // The two lists run side by side, by statistic in the order of the report names. They differ in
  // the last two places, where the finding says "upload kilobytes" and the file is named ulkb.
  const char* const stats[] = {"calls",     "posts",           "uploads",
                               "downloads", "upload kilobytes", "download kilobytes"};
  const char* const files[] = {"calls", "posts", "uploads",
                               "downloads", "ulkb", "dlkb"};
  std::vector<std::string> lines;
  for (int s = 0; s < 6; ++s) {
    const std::string line = std::to_string(13 + s);
    lines.push_back("check.cfg:" + line + ":1: error: the report for " +
                    stats[s] + " \"eve/bulletins/" + files[s] +
                    ".ans\" (directory line 6, name line " + line +
                    ") lies in a directory that not all who may have chosen "
                    "its name may write, so tavro does not write it; names in "
                    "eve/ may be chosen by its owner, uid 1234");
  }
  return lines;
}

// Names that the board's user may have chosen, with root's tavro: a link
// of root's in that user's template directory, a pipe of that user's as a
// report, root's report directory in that user's directory, and a sparse
// user database in that user's directory.
std::vector<checkcase> chosenByAnotherUser() {
  // Whoever owns a directory can rename and replace what is in it, even files and directories that
  // belong to root. These cases give a directory, or the pipe itself, to uid 1234 while tavro runs
  // as root, so the names on the way may be that user's choice. Changing owners needs root, so
  // checkCases adds the group only then.
  return {
      {.name = "TemplateLinkInTheBoardUsersDirectory",
       .make =
           [](CheckTest& t, const std::string& kit, const parts&) {
             // The copy is taken before the template is removed, and the link then leads to it.
             // The link thus reaches a complete template, and the refusal can come only from where
             // the link stands.
             t.put("elsewhere/posts.tpl",
                   readFile(t.at("templates/posts.tpl")));
             fs::remove(t.at("templates/posts.tpl"));
             fs::create_symlink(t.at("elsewhere/posts.tpl"),
                                t.at("templates/posts.tpl"));
             // Only the directory changes hands; the link in it still belongs to root, who made
             // it. That is not enough to have it followed, since the owner of templates/ could
             // have put any link of root's under that name.
             EXPECT_EQ(lchown(t.at("templates").c_str(), 1234, 1234), 0);
             return kit;
           },
       .findings = {"check.cfg:8:1: error: the template for posts "
                    "\"templates/posts.tpl\" (directory line 5, name line 8) "
                    "cannot be used: not opened: the symbolic link "
                    "templates/posts.tpl is not followed, since names in "
                    "templates/ may be chosen by its owner, uid 1234"}},
      {.name = "ReportIsAnotherUsersPipe",
       .make =
           [](CheckTest& t, const std::string& kit, const parts&) {
             // mkfifo fails on a name that exists, so the name is cleared first.
             fs::remove(t.at("bulletins/posts.ans"));
             EXPECT_EQ(mkfifo(t.at("bulletins/posts.ans").c_str(), 0666), 0);
             // The pipe now belongs to uid 1234 while bulletins/ keeps its owner. Here the owner
             // of the file is what counts, where the cases around this one turn on the owner of a
             // directory.
             EXPECT_EQ(lchown(t.at("bulletins/posts.ans").c_str(), 1234, 1234),
                       0);
             return kit;
           },
       .findings =
           {"check.cfg:14:1: error: the report for posts \"bulletins/posts.ans\" "
            "(directory line 6, name line 14) is a named pipe or device of uid "
            "1234, not of root or user root, which tavro does not write"}},
      {.name = "ReportDirectoryOfRootsInTheBoardUsersDirectory",
       .make =
           [](CheckTest& t, const std::string& kit, const parts&) {
             t.makeDir("eve/bulletins");
             // Gives away the outer directory alone, as lchown does not descend: eve/bulletins
             // stays root's. Its owner still cannot be relied on, because the owner of eve/ can
             // put another directory in its place.
             EXPECT_EQ(lchown(t.at("eve").c_str(), 1234, 1234), 0);
             std::string text = kit;
             text.replace(text.find("bulletins/"), 10, "eve/bulletins/");
             return text;
           },
       .findings = rootsReportDirectory()},
      {.name = "SparseUserDatabaseInTheBoardUsersDirectory",
       .make =
           [](CheckTest& t, const std::string& kit, const parts&) {
             t.put("eve/users.dat", "");
             // Sparse, and small enough for the tests that read the whole kit.
             fs::resize_file(t.at("eve/users.dat"), uintmax_t{1} << 26);
             EXPECT_EQ(lchown(t.at("eve").c_str(), 1234, 1234), 0);
             std::string text = kit;
             text.replace(text.find("users.dat"), 9, "eve/users.dat");
             return text;
           },
       .findings =
           {"check.cfg:4:1: error: the user database path \"eve/users.dat\": "
            "its 67108864 bytes are more than the 0 it has on the disk, and "
            "names in eve/ may be chosen by its owner, uid 1234; tavro does not "
            "read it"}},
  };
}

// The slips whose first finding stands at the slip's own place: text after
// the rank count, a Ctrl-Z, a deleted line, a blank in a path; and the
// configurations like them that are no slip.
std::vector<checkcase> slipsAtTheirOwnPlace() {
  // The finding that explains the slip comes first, even before errors at the same line and
  // column: in BlanksInATemplateName the warning about the blank at 7:1 stands ahead of the error
  // for the missing template at 7:1. This differs from the groups above, where an error leads at a
  // shared place.
  return {
      // Its two words are the bar settings: every later item moves on.
      {.name = "CommentAfterTheRankCount",
       .make = [](CheckTest&, const std::string& kit,
                  const parts&) { return replaceOnce(kit, "10\n", "10 ; ranks\n"); },
       .findings =
           {"check.cfg:1:4: warning: the rank count is followed on its line by "
            "\"; 0x20 ranks\", which tavro reads as items (';' the bar "
            "character), so every later item takes the text of an earlier one: "
            "a configuration has no comments; leave the rank count alone on its "
            "line",
            "check.cfg:3:1: error: the user database path \"0xB0 |08\" does "
            "not exist",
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
      // Every word of a comment is an item: the settings lines fall to the
      // templates, and the layout's guess at them is left out.
      {.name = "LongCommentAfterTheRankCount",
       .make =
           [](CheckTest&, const std::string&, const parts& p) {
             return replaceOnce(joinLines(p.lines, 0, kKitItemLines, "\n"),
                                "10\n", "10 # the ten best of each\n");
           },
       .findings =
           {"check.cfg:1:4: warning: the rank count is followed on its line by "
            "\"# 0x20 the 0x20 ten 0x20 best 0x20 of 0x20 each\", which tavro "
            "reads as items ('#' the bar character), so every later item takes "
            "the text of an earlier one: a configuration has no comments; leave "
            "the rank count alone on its line",
            "check.cfg:1:14: error: the user database path \"best\" does not "
            "exist",
            "check.cfg:1:19: warning: the template directory \"of\" does not "
            "end in '/', so the templates are of 0xDB |09, of 0xB0 |08, "
            "ofusers.dat, oftemplates/, ofbulletins/ and ofcalls.tpl (right "
            "only if a prefix of their names is meant)",
            "check.cfg:1:22: warning: the report directory \"each\" does not "
            "end in '/', so the reports are eachposts.tpl, eachuploads.tpl, "
            "eachdownloads.tpl, eachulkb.tpl, eachdlkb.tpl and eachcalls.ans "
            "(right only if a prefix of their names is meant)",
            "check.cfg:2:1: error: the template for calls \"of 0xDB |09\" "
            "(directory line 1, name line 2) does not exist",
            "check.cfg:3:1: error: the template for posts \"of 0xB0 |08\" "
            "(directory line 1, name line 3) does not exist",
            "check.cfg:4:1: error: the template for uploads \"ofusers.dat\" "
            "(directory line 1, name line 4) does not exist",
            "check.cfg:5:1: error: the template for downloads "
            "\"oftemplates/\" (directory line 1, name line 5) does not exist",
            "check.cfg:6:1: error: the template for upload kilobytes "
            "\"ofbulletins/\" (directory line 1, name line 6) does not exist",
            "check.cfg:7:1: error: the template for download kilobytes "
            "\"ofcalls.tpl\" (directory line 1, name line 7) does not exist"}},
      // The bar settings after the rank count on its line, the rest as the
      // kit has it: a layout, not a comment.
      {.name = "BarSettingsOnTheRankCountsLine",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             return replaceOnce(kit, "10\n\xDB", "10 \xDB");
           }},
      {.name = "CtrlZInsideALine",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             // The word cut short, "down", still counts as item 12, so the first item missing is
             // 13. The error stands at column 5, on the Ctrl-Z itself. That templates/down does
             // not exist is not told, as the configuration is refused before its paths matter.
             return replaceOnce(kit, "downloads.tpl\n", "down\x1Aloads.tpl\n");
           },
       .findings = {"check.cfg:10:5: error: a Ctrl-Z (0x1A) stands here, which "
                    "ends the text for tavro: everything after it is ignored, "
                    "so the configuration ends before the template name for "
                    "upload kilobytes (item 13 of 20); tavro refuses it"}},
      {.name = "CtrlZAtTheStartOfALine",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             return replaceOnce(kit, "downloads.tpl\n", "\x1A" "downloads.tpl\n");
           },
       .findings = {"check.cfg:10:1: error: a Ctrl-Z (0x1A) stands here, which "
                    "ends the text for tavro: everything after it is ignored, "
                    "so the configuration ends before the template name for "
                    "downloads (item 12 of 20); tavro refuses it"}},
      {.name = "CtrlZCutsTheLastItem",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             // Six characters of the last name are left, so the Ctrl-Z is at 18:7. All twenty
             // items are there and tavro accepts the configuration, which makes this a warning:
             // the report is merely written under the shorter name "dlkb.a".
             return replaceOnce(kit, "dlkb.ans\n", "dlkb.a\x1Ans\n");
           },
       .findings = {"check.cfg:18:7: warning: a Ctrl-Z (0x1A) stands here, which "
                    "ends the text for tavro: everything after it is ignored, "
                    "so the report name for download kilobytes is \"dlkb.a\""}},
      // What a DOS editor writes at the end, and a Ctrl-Z that hides only
      // the note, which tavro does not read either.
      {.name = "CtrlZAtTheEnd",
       .make = [](CheckTest&, const std::string& kit,
                  const parts&) { return kit + "\x1A"; }},
      {.name = "CtrlZBeforeTheNote",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             return replaceOnce(kit, "dlkb.ans\n", "dlkb.ans\n\x1A");
           }},
      {.name = "ReportLineDeleted",
       .make = [](CheckTest&, const std::string& kit,
                  const parts&) { return replaceOnce(kit, "uploads.ans\n", ""); },
       .findings = {"check.cfg:15:1: warning: the report name for uploads "
                    "\"downloads.ans\" reads as the report name for downloads, "
                    "the item after it, and the next item as the report name "
                    "for upload kilobytes; is the line of the report name for "
                    "uploads missing?"}},
      {.name = "TemplateLineDeletedWithoutTheNote",
       .make =
           [](CheckTest&, const std::string&, const parts& p) {
             // Without the note no stray word can fill the gap, so the items run out at 19 and the
             // error stands at 17:9, behind the eight characters of "dlkb.ans". In
             // TemplateLineDeleted the first word of the note becomes item 20 instead, and the
             // configuration is accepted with other findings. The guess at the missing line is
             // made in both.
             return replaceOnce(joinLines(p.lines, 0, kKitItemLines, "\n") + "\n",
                                "posts.tpl\n", "");
           },
       .findings =
           {"check.cfg:8:1: warning: the template name for posts "
            "\"uploads.tpl\" reads as the template name for uploads, the item "
            "after it, and the next item as the template name for downloads; "
            "is the line of the template name for posts missing?",
            "check.cfg:17:9: error: the configuration ends before the report "
            "name for download kilobytes (item 20 of 20); tavro refuses it"}},
      // Two names swapped hold each other's statistic, not the next one's.
      {.name = "TemplateNamesSwapped",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             // The place for posts holds the name for uploads, which looks like the start of a
             // deleted line, but the next place holds posts.tpl and not downloads.tpl. The guess
             // needs both names to be one step ahead, so it stays silent. Both files exist, so no
             // error is due either.
             return replaceOnce(kit, "posts.tpl\nuploads.tpl\n",
                                "uploads.tpl\nposts.tpl\n");
           }},
      {.name = "BlankInTheTemplateDirectory",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             return replaceOnce(kit, "templates/\n", "My Templates/\n");
           },
       .findings =
           {"check.cfg:5:1: warning: the template directory \"My 0x20 "
            "Templates/\" holds a blank: tavro ends an item at a blank, so the "
            "template directory is \"My\" and the report directory "
            "\"Templates/\", and every later item is shifted by one; use a "
            "path without blanks",
            "check.cfg:5:1: warning: the template directory \"My\" does not end "
            "in '/', so the templates are Mybulletins/, Mycalls.tpl, "
            "Myposts.tpl, Myuploads.tpl, Mydownloads.tpl and Myulkb.tpl (right "
            "only if a prefix of their names is meant)",
            "check.cfg:6:1: error: the template for calls \"Mybulletins/\" "
            "(directory line 5, name line 6) does not exist",
            "check.cfg:7:1: error: the template for posts \"Mycalls.tpl\" "
            "(directory line 5, name line 7) does not exist",
            "check.cfg:8:1: error: the template for uploads \"Myposts.tpl\" "
            "(directory line 5, name line 8) does not exist",
            "check.cfg:9:1: error: the template for downloads \"Myuploads.tpl\" "
            "(directory line 5, name line 9) does not exist",
            "check.cfg:10:1: error: the template for upload kilobytes "
            "\"Mydownloads.tpl\" (directory line 5, name line 10) does not "
            "exist",
            "check.cfg:11:1: error: the template for download kilobytes "
            "\"Myulkb.tpl\" (directory line 5, name line 11) does not exist",
            "check.cfg:12:1: error: the report for calls \"Templates/dlkb.tpl\" "
            "(directory line 5, name line 12) cannot be written: its directory "
            "\"Templates\" does not exist",
            "check.cfg:12:1: warning: the report name for calls \"dlkb.tpl\" is "
            "named like a template (.tpl)"}},
      // Two names gathered on one line on purpose: no item moves on.
      {.name = "TwoTemplateNamesOnOneLine",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             // Both words are names that fit their own places, so the blank between them separates
             // two items as meant. Later items stand one line higher and keep their numbers.
             return replaceOnce(kit, "calls.tpl\nposts.tpl\n",
                                "calls.tpl posts.tpl\n");
           }},
      // Two blanks: three items, told with the one after it.
      {.name = "BlanksInATemplateName",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             return replaceOnce(kit, "calls.tpl\n", "my\tcalls .tpl\n");
           },
       .findings =
           {"check.cfg:7:1: warning: the template name for calls \"my 0x09 "
            "calls 0x20 .tpl\" holds a blank: tavro ends an item at a blank, so "
            "the template name for calls is \"my\", the template name for "
            "posts \"calls\" and the template name for uploads \".tpl\", and "
            "every later item is shifted by two; use a path without blanks",
            "check.cfg:7:1: error: the template for calls \"templates/my\" "
            "(directory line 5, name line 7) does not exist",
            "check.cfg:7:4: error: the template for posts \"templates/calls\" "
            "(directory line 5, name line 7) does not exist",
            "check.cfg:7:10: error: the template for uploads "
            "\"templates/.tpl\" (directory line 5, name line 7) does not exist",
            "check.cfg:11:1: warning: the report name for calls \"ulkb.tpl\" "
            "is named like a template (.tpl)",
            "check.cfg:12:1: warning: the report name for posts \"dlkb.tpl\" "
            "is named like a template (.tpl)"}},
  };
}

// The slips tavro warns of too, in the same words, beside the check's
// wider findings of their kind, which tavro leaves alone.
std::vector<checkcase> tavroWarnsToo() {
  return {
      {.name = "RankCountTypedWithALowerL",
       .make = [](CheckTest&, const std::string& kit,
                  const parts&) { return replaceOnce(kit, "10\n", "1l\n"); },
       .findings = {"check.cfg:1:1: warning: the rank count \"1l\" has letters "
                    "glued to it; the rank count is 1 and 'l' is the bar "
                    "character"}},
      {.name = "RankCountGluedToAnotherLetter",
       .make = [](CheckTest&, const std::string& kit,
                  const parts&) { return replaceOnce(kit, "10\n", "10X\n"); },
       .findings = {"check.cfg:1:1: warning: the rank count \"10X\" has "
                    "letters glued to it; the rank count is 10 and 'X' is the "
                    "bar character"}},
      {.name = "TemplateDirectoryWithoutItsSlash",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             // "templates" and "calls.tpl" join to "templatescalls.tpl", a file that does not
             // exist, and so on for each of the six names. Hence one warning at the directory's
             // line, which gives the cause, and six errors at the names' lines.
             return replaceOnce(kit, "templates/\n", "templates\n");
           },
       .findings =
           {
            "check.cfg:5:1: warning: the template directory \"templates\" "
            "does not end in '/', so the templates are templatescalls.tpl, "
            "templatesposts.tpl, templatesuploads.tpl, templatesdownloads.tpl, "
            "templatesulkb.tpl and templatesdlkb.tpl (right only if a prefix of "
            "their names is meant)",
            "check.cfg:7:1: error: the template for calls "
            "\"templatescalls.tpl\" (directory line 5, name line 7) "
            "does not exist",
            "check.cfg:8:1: error: the template for posts "
            "\"templatesposts.tpl\" (directory line 5, name line 8) "
            "does not exist",
            "check.cfg:9:1: error: the template for uploads "
            "\"templatesuploads.tpl\" (directory line 5, name line 9) "
            "does not exist",
            "check.cfg:10:1: error: the template for downloads "
            "\"templatesdownloads.tpl\" (directory line 5, name line 10) "
            "does not exist",
            "check.cfg:11:1: error: the template for upload kilobytes "
            "\"templatesulkb.tpl\" (directory line 5, name line 11) "
            "does not exist",
            "check.cfg:12:1: error: the template for download kilobytes "
            "\"templatesdlkb.tpl\" (directory line 5, name line 12) "
            "does not exist"}},
      {.name = "ReportDirectoryAPrefixOfNames",
       .make =
           [](CheckTest&, const std::string& kit, const parts&) {
             // The last slash leaves the reports in bulletins/, which exists, and "bull-" begins
             // their names. Nothing stands in tavro's way, so only the warning remains, and its
             // last words allow for a prefix that is meant.
             return replaceOnce(kit, "bulletins/\n", "bulletins/bull-\n");
           },
       .findings =
           {"check.cfg:6:1: warning: the report directory \"bulletins/bull-\" "
            "does not end in '/', so the reports are bulletins/bull-calls.ans, "
            "bulletins/bull-posts.ans, bulletins/bull-uploads.ans, "
            "bulletins/bull-downloads.ans, bulletins/bull-ulkb.ans and "
            "bulletins/bull-dlkb.ans (right only if a prefix of their names "
            "is meant)"}},
  };
}

}  // namespace

// Gathers the groups into the one list the tests run through. The cases are only described here:
// no file is made or changed until a case's make function is called with a fixture.
std::vector<checkcase> checkCases() {
  std::vector<checkcase> cases;
  // A new group has to be named here, or its cases are never run. The functions share one type,
  // which lets auto work out the list; strangersLink returns a single case and so cannot stand
  // among them.
  for (auto group : {cleanLayouts, sysopsMistakes, refusedOrSkipped,
                     refusedOrSkippedPaths, slipsAtTheirOwnPlace,
                     tavroWarnsToo}) {
    // Kept in a variable because begin and end must come from the same vector; two calls of
    // group() would give two different ones.
    const std::vector<checkcase> more = group();
    cases.insert(cases.end(), more.begin(), more.end());
  }
  // Only root can make a stranger's link here.
  if (geteuid() == 0) {
    // For other users these cases are absent from the list, not failed: their lchown to uid 1234
    // would be refused, and their findings speak of a tavro run by root.
    cases.push_back(strangersLink());
    for (checkcase& c : chosenByAnotherUser()) cases.push_back(c);
  }
  return cases;
}

}  // namespace tavro
