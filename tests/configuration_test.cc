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

#include "program_test.h"
#include "test_bytes.h"
#include "userrec.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

std::string replaceAll(std::string s, const std::string& from,
                       const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos;
       at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

struct quirkcase {
  const char* name;
  std::string text;  // the whole configuration file
  int ranks;         // ranks filled in every report
  barsettings style;
};

void PrintTo(const quirkcase& c, std::ostream* os) { *os << c.name; }

class MainQuirks : public MainTest,
                   public ::testing::WithParamInterface<quirkcase> {};

TEST_P(MainQuirks, LoadsAndWritesTheReports) {
  const quirkcase& c = GetParam();
  putStandard();
  put("quirk.cfg", c.text);
  const runresult r = run({"quirk.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine("quirk.cfg"));
  expectSevenUserReports(cfgitems{}, c.ranks, c.style);
}

std::vector<quirkcase> quirkCases() {
  const std::string usual = cfgText(cfgitems{});
  // The usual text from the user database on, and with another first line.
  const std::string words = usual.substr(usual.find("users.dat"));
  const std::string afterCount = usual.substr(usual.find('\n') + 1);
  const barsettings plain;
  return {
      {"OnePerLine", usual, 7, plain},
      {"AllOnOneLine", replaceAll(usual.substr(0, usual.size() - 1), "\n", " "),
       7, plain},
      {"CrLf", replaceAll(usual, "\n", "\r\n"), 7, plain},
      {"CarriageReturnsInsideItems",
       "1\r0\n*\r |09\n- |\r08\n" +
           replaceAll(words, "users.dat", "use\rrs.dat"),
       7, plain},
      {"CtrlZEndsTheFile",
       usual.substr(0, usual.size() - 1) + std::string("\x1A") + "junk\nmore\n",
       7, plain},
      {"BarCharacterGluedToItsText",
       replaceAll(replaceAll(usual, "* |09", "*|09"), "- |08", "-|08"), 7,
       plain},
      {"CountGluedToBarSettings", "10#AB\n=CD\n" + words, 7,
       barsettings{'#', "AB", '=', "CD"}},
      {"BarCharacterAloneOnItsLine", "10\n*\n|09\n-\n\n|08\n" + words, 7,
       plain},
      {"BlankLinesAndAnyWhiteSpace",
       "\n\n \t10\n\n\t*  |09 \v\n\f- |08\n\n" +
           replaceAll(words, "\n", "\n\t \n"),
       7, plain},
      {"TextAfterLastItemIgnored", usual + "these words are not read\n", 7,
       plain},
      {"TopNSeven", "7\n" + afterCount, 7, plain},
      {"TopNThree", "3\n" + afterCount, 3, plain},
      {"TopNLeadingZeros", "0002\n" + afterCount, 2, plain},
      {"TopNPlusSign", "+1\n" + afterCount, 1, plain},
      {"TopNZero", "0\n" + afterCount, 0, plain},
      {"TopNNegative", "-1\n" + afterCount, 0, plain},
      {"TopNLowest", "-2147483648\n" + afterCount, 0, plain},
      {"TopNSaturatesHigh", "4294967297\n" + afterCount, 7, plain},
      {"TopNSaturatesVeryHigh", "99999999999999999999\n" + afterCount, 7,
       plain},
      {"TopNSaturatesLow", "-4294967295\n" + afterCount, 0, plain},
      {"FirstLineAbc", "abc\n- |08\n" + words, 0, plain},
      {"FirstLineLoneMinus", "-abc\n- |08\n" + words, 0, plain},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, MainQuirks, ::testing::ValuesIn(quirkCases()),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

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
  size_t length;
  bool loads;
};

void PrintTo(const limitcase& c, std::ostream* os) { *os << c.name; }

class MainWordLimits : public MainTest,
                       public ::testing::WithParamInterface<limitcase> {};

// Every word of the given length is backed by the files it names, so a
// configuration that is refused is refused for the length alone.
TEST_P(MainWordLimits, LimitLoadsOneMoreRefuses) {
  const limitcase& c = GetParam();
  cfgitems items;
  barsettings st;
  put("users.dat", sevenUsers());
  putTemplates("tpl/");
  makeDir("out");
  switch (c.word) {
    case Word::kBarPrefix:
      st.barPrefix = std::string(c.length, 'b');
      items.barLine = "* " + st.barPrefix;
      break;
    case Word::kEmptyPrefix:
      st.emptyPrefix = std::string(c.length, 'e');
      items.emptyLine = "- " + st.emptyPrefix;
      break;
    case Word::kUserFile:
      items.userFile = std::string(c.length - 4, 'u') + ".dat";
      put(items.userFile, sevenUsers());
      break;
    case Word::kTemplateDir:
      items.templateDir = std::string(c.length - 1, 't') + "/";
      putTemplates(items.templateDir);
      break;
    case Word::kReportDir:
      items.reportDir = std::string(c.length - 1, 'r') + "/";
      makeDir(items.reportDir);
      break;
    case Word::kTemplateFile:
      items.templates[kCalls] = std::string(c.length - 4, 'c') + ".tpl";
      put("tpl/" + items.templates[kCalls], templateText(kCalls));
      break;
    case Word::kReportFile:
      items.reports[kDLk] = std::string(c.length - 4, 'd') + ".txt";
      break;
  }
  put("tavro.cfg", cfgText(items));
  const auto before = snapshot();
  const runresult r = run({"tavro.cfg"});
  EXPECT_EQ(r.status, 0);
  if (c.loads) {
    EXPECT_EQ(r.output, kTitle + processingLine("tavro.cfg"));
    expectSevenUserReports(items, 7, st);
  } else {
    EXPECT_EQ(r.output, kTitle);
    EXPECT_EQ(snapshot(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainWordLimits,
    ::testing::Values(
        limitcase{"BarPrefix15", Word::kBarPrefix, 15, true},
        limitcase{"BarPrefix16", Word::kBarPrefix, 16, false},
        limitcase{"EmptyPrefix15", Word::kEmptyPrefix, 15, true},
        limitcase{"EmptyPrefix16", Word::kEmptyPrefix, 16, false},
        limitcase{"UserFile50", Word::kUserFile, 50, true},
        limitcase{"UserFile51", Word::kUserFile, 51, false},
        limitcase{"TemplateDir40", Word::kTemplateDir, 40, true},
        limitcase{"TemplateDir41", Word::kTemplateDir, 41, false},
        limitcase{"ReportDir40", Word::kReportDir, 40, true},
        limitcase{"ReportDir41", Word::kReportDir, 41, false},
        limitcase{"TemplateFile31", Word::kTemplateFile, 31, true},
        limitcase{"TemplateFile32", Word::kTemplateFile, 32, false},
        limitcase{"ReportFile31", Word::kReportFile, 31, true},
        limitcase{"ReportFile32", Word::kReportFile, 32, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace tavro
