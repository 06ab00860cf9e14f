// Configurations end to end, as the built tavro binary reads them: the
// layouts a sysop's editor may leave (one line, CR LF, blanks and tabs
// around the words, Ctrl-Z), and each word's length at its limit and one
// over it.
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

// Every |from| in |s| as |to|. A |from| that is absent leaves the text as it was, without failing
// the test, and |from| must not be empty: an empty one is found again at every step, so the loop
// would not end.
std::string replaceAll(std::string s, const std::string& from,
                       const std::string& to) {
  // The search goes on behind the inserted text, so a |to| that contains |from| is replaced once:
  // "\n" to "\r\n" puts the found "\n" at |at| + 1 and resumes at |at| + 2. Resuming at |at| would
  // find that "\n" again without end.
  for (size_t at = s.find(from); at != std::string::npos;
       at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// One layout of a configuration and what the reports made from it must show.
struct quirkcase {
  const char* name;
  std::string text;  // the whole configuration file
  // Seven users bound this from above: a count of 10 still expects 7, 3 expects 3, and zero or
  // less expects 0.
  int ranks;         // ranks filled in every report
  // The bar characters and their texts expected in the reports.
  barsettings style;
};

// GoogleTest finds this by the argument's type and prints a failing case by its name; without it
// the struct would be shown as raw bytes.
void PrintTo(const quirkcase& c, std::ostream* os) { *os << c.name; }

class MainQuirks : public MainTest,
                   public ::testing::WithParamInterface<quirkcase> {};

// The standard files are put first and stay the same for every case, so the text of quirk.cfg is
// all that varies. The output is compared whole, so an extra message fails the case too.
TEST_P(MainQuirks, LoadsAndWritesTheReports) {
  const quirkcase& c = GetParam();
  putStandard();
  put("quirk.cfg", c.text);
  const runresult r = run({"quirk.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("quirk.cfg"));
  // The default items serve for every case because each text keeps the usual paths and file names
  // in their order; only layout, count and bar settings differ.
  expectSevenUserReports(cfgitems{}, c.ranks, c.style);
}

// Most texts are cut from the usual configuration, so they follow cfgText() when it changes. The
// cuts rely on its first line being the count and on "users.dat" being the first word after the
// bar settings.
std::vector<quirkcase> quirkCases() {
  const std::string usual = cfgText(cfgitems{});
  // The usual text from the user database on, and with another first line.
  const std::string words = usual.substr(usual.find("users.dat"));
  // A case built on |words| has to supply the count and both bar settings itself; one built on
  // |afterCount| supplies only the count's line.
  const std::string afterCount = usual.substr(usual.find('\n') + 1);
  const barsettings plain;
  // The saturating counts are chosen to show a wrap to 32 bits: 4294967297 is 2^32 + 1 and would
  // wrap to 1 rank instead of 7, and -4294967295 would also wrap to 1 instead of 0. In the last
  // two cases the first line has no number, and the text goes straight on to "- |08", so that one
  // line takes the place of both the count and the bar line.
  return {
      {.name = "OnePerLine", .text = usual, .ranks = 7, .style = plain},
      {.name = "AllOnOneLine",
       .text = replaceAll(usual.substr(0, usual.size() - 1), "\n", " "),
       .ranks = 7,
       .style = plain},
      {.name = "CrLf",
       .text = replaceAll(usual, "\n", "\r\n"),
       .ranks = 7,
       .style = plain},
      {.name = "CarriageReturnsInsideItems",
       .text = "1\r0\n*\r |09\n- |\r08\n" +
               replaceAll(words, "users.dat", "use\rrs.dat"),
       .ranks = 7,
       .style = plain},
      {.name = "CtrlZEndsTheFile",
       .text = usual.substr(0, usual.size() - 1) + std::string("\x1A") +
               "junk\nmore\n",
       .ranks = 7,
       .style = plain},
      {.name = "BarCharacterGluedToItsText",
       .text = replaceAll(replaceAll(usual, "* |09", "*|09"), "- |08", "-|08"),
       .ranks = 7,
       .style = plain},
      {.name = "CountGluedToBarSettings",
       .text = "10#AB\n=CD\n" + words,
       .ranks = 7,
       .style = barsettings{'#', "AB", '=', "CD"}},
      {.name = "BarCharacterAloneOnItsLine",
       .text = "10\n*\n|09\n-\n\n|08\n" + words,
       .ranks = 7,
       .style = plain},
      {.name = "BlankLinesAndAnyWhiteSpace",
       .text = "\n\n \t10\n\n\t*  |09 \v\n\f- |08\n\n" +
               replaceAll(words, "\n", "\n\t \n"),
       .ranks = 7,
       .style = plain},
      {.name = "TextAfterLastItemIgnored",
       .text = usual + "these words are not read\n",
       .ranks = 7,
       .style = plain},
      {.name = "TopNSeven",
       .text = "7\n" + afterCount,
       .ranks = 7,
       .style = plain},
      {.name = "TopNThree",
       .text = "3\n" + afterCount,
       .ranks = 3,
       .style = plain},
      {.name = "TopNLeadingZeros",
       .text = "0002\n" + afterCount,
       .ranks = 2,
       .style = plain},
      {.name = "TopNPlusSign",
       .text = "+1\n" + afterCount,
       .ranks = 1,
       .style = plain},
      {.name = "TopNZero",
       .text = "0\n" + afterCount,
       .ranks = 0,
       .style = plain},
      {.name = "TopNNegative",
       .text = "-1\n" + afterCount,
       .ranks = 0,
       .style = plain},
      {.name = "TopNLowest",
       .text = "-2147483648\n" + afterCount,
       .ranks = 0,
       .style = plain},
      {.name = "TopNSaturatesHigh",
       .text = "4294967297\n" + afterCount,
       .ranks = 7,
       .style = plain},
      {.name = "TopNSaturatesVeryHigh",
       .text = "99999999999999999999\n" + afterCount,
       .ranks = 7,
       .style = plain},
      {.name = "TopNSaturatesLow",
       .text = "-4294967295\n" + afterCount,
       .ranks = 0,
       .style = plain},
      {.name = "FirstLineAbc",
       .text = "abc\n- |08\n" + words,
       .ranks = 0,
       .style = plain},
      {.name = "FirstLineLoneMinus",
       .text = "-abc\n- |08\n" + words,
       .ranks = 0,
       .style = plain},
  };
}

// The names become part of the test names, so each must be unique within the suite and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MainQuirks, ::testing::ValuesIn(quirkCases()),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// The word of the configuration that a case stretches; the others keep their usual length. One
// template name and one report name stand for the rest of their kind.
enum class Word {
  kBarPrefix,
  kEmptyPrefix,
  kUserFile,
  kTemplateDir,
  kReportDir,
  kTemplateFile,
  kReportFile
};

struct limitcase {
  const char* name;
  Word word;
  // The whole word, with its ".dat", ".tpl", ".txt" or final "/". It must be at least as long as
  // that ending, since the subtractions below are unsigned and would wrap.
  size_t length;
  // Whether the configuration is accepted at this length.
  bool loads;
};

void PrintTo(const limitcase& c, std::ostream* os) { *os << c.name; }

class MainWordLimits : public MainTest,
                       public ::testing::WithParamInterface<limitcase> {};

// Every word of the given length is backed by the files it names, so a
// configuration that is refused is refused for the length alone.
TEST_P(MainWordLimits, LimitLoadsOneMoreRefuses) {
  const limitcase& c = GetParam();
  // |items| is what the configuration says and |st| what the reports must look like; a bar text
  // has to change in both.
  cfgitems items;
  barsettings st;
  put("users.dat", sevenUsers());
  putTemplates("tpl/");
  makeDir("out");
  switch (c.word) {
    case Word::kBarPrefix:
      // The length counts the text alone, without the "* " before it on the line.
      st.barPrefix = std::string(c.length, 'b');
      items.barLine = "* " + st.barPrefix;
      break;
    case Word::kEmptyPrefix:
      st.emptyPrefix = std::string(c.length, 'e');
      items.emptyLine = "- " + st.emptyPrefix;
      break;
    case Word::kUserFile:
      // For 50 this is 46 letters and ".dat".
      items.userFile = std::string(c.length - 4, 'u') + ".dat";
      put(items.userFile, sevenUsers());
      break;
    case Word::kTemplateDir:
      // The slash counts towards the limit: for 40 this is 39 letters and "/".
      items.templateDir = std::string(c.length - 1, 't') + "/";
      putTemplates(items.templateDir);
      break;
    case Word::kReportDir:
      items.reportDir = std::string(c.length - 1, 'r') + "/";
      makeDir(items.reportDir);
      break;
    case Word::kTemplateFile:
      // The limit is on the name alone, without "tpl/" before it: for 31 this is 27 letters and
      // ".tpl". The template is written again because putTemplates() ran before the name was
      // changed.
      items.templates[kCalls] = std::string(c.length - 4, 'c') + ".tpl";
      put("tpl/" + items.templates[kCalls], templateText(kCalls));
      break;
    case Word::kReportFile:
      // No file is put here, as the run itself creates the report.
      items.reports[kDLk] = std::string(c.length - 4, 'd') + ".txt";
      break;
  }
  put("tavro.cfg", cfgText(items));
  // Taken after the last file is put, so that any difference later comes from the run.
  const auto before = snapshot();
  const runresult r = run({"tavro.cfg"});
  // A refused configuration also ends with status 0, so only the output and the files tell the two
  // outcomes apart.
  EXPECT_EQ(r.status, 0);
  if (c.loads) {
    EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
    expectSevenUserReports(items, 7, st);
  } else {
    // The title without a processing line, and no file made or changed, shows that the refusal
    // came before any report was begun.
    EXPECT_EQ(r.output, kTitle);
    EXPECT_EQ(snapshot(), before);
  }
}

// Each word has a pair of cases, at its limit and one over, which hold the limit from both sides:
// a lower limit fails the first and a higher one the second. A changed limit means moving both
// lengths and both names.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWordLimits,
    ::testing::Values(limitcase{.name = "BarPrefix15",
                                .word = Word::kBarPrefix,
                                .length = 15,
                                .loads = true},
                      limitcase{.name = "BarPrefix16",
                                .word = Word::kBarPrefix,
                                .length = 16,
                                .loads = false},
                      limitcase{.name = "EmptyPrefix15",
                                .word = Word::kEmptyPrefix,
                                .length = 15,
                                .loads = true},
                      limitcase{.name = "EmptyPrefix16",
                                .word = Word::kEmptyPrefix,
                                .length = 16,
                                .loads = false},
                      limitcase{.name = "UserFile50",
                                .word = Word::kUserFile,
                                .length = 50,
                                .loads = true},
                      limitcase{.name = "UserFile51",
                                .word = Word::kUserFile,
                                .length = 51,
                                .loads = false},
                      limitcase{.name = "TemplateDir40",
                                .word = Word::kTemplateDir,
                                .length = 40,
                                .loads = true},
                      limitcase{.name = "TemplateDir41",
                                .word = Word::kTemplateDir,
                                .length = 41,
                                .loads = false},
                      limitcase{.name = "ReportDir40",
                                .word = Word::kReportDir,
                                .length = 40,
                                .loads = true},
                      limitcase{.name = "ReportDir41",
                                .word = Word::kReportDir,
                                .length = 41,
                                .loads = false},
                      limitcase{.name = "TemplateFile31",
                                .word = Word::kTemplateFile,
                                .length = 31,
                                .loads = true},
                      limitcase{.name = "TemplateFile32",
                                .word = Word::kTemplateFile,
                                .length = 32,
                                .loads = false},
                      limitcase{.name = "ReportFile31",
                                .word = Word::kReportFile,
                                .length = 31,
                                .loads = true},
                      limitcase{.name = "ReportFile32",
                                .word = Word::kReportFile,
                                .length = 32,
                                .loads = false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace tavro
