// The slips tavro warns of and tavro-check finds, at the edges of each
// rule: what is told, and the near misses a sysop may mean, which are not.
#include "slips.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "test_util.h"

namespace tavro {

namespace {

// What one expected slip must match; other stays 0 except for a shared report, where it is the
// item of the earlier report name.
struct told {
  slipkind kind;
  int item;
  int other = 0;
};

// One edit of the default configuration and the slips it must lead to. A case that leaves out
// slips expects none at all. The edit is a plain function pointer, so its lambda cannot capture
// anything.
struct slipcase {
  const char* name;
  void (*edit)(cfgitems&);
  std::vector<told> slips = {};
};

// googletest finds this through the argument's namespace, so it must stay beside slipcase; without
// it a failing case would be shown as raw bytes.
void PrintTo(const slipcase& c, std::ostream* os) { *os << c.name; }

class Slips : public ::testing::TestWithParam<slipcase> {};

TEST_P(Slips, FindsOnlyTheSlipsAlmostNeverMeant) {
  const slipcase& c = GetParam();
  cfgitems items;
  c.edit(items);
  const parsed p = parse(cfgText(items));
  // The slips are looked for only in a configuration that loads, so every edit has to leave a
  // loadable one.
  ASSERT_EQ(p.ok, 1);
  const sliplist found = findSlips(p.cfg, p.why);
  // This must stop the test, since the loop below indexes the expected slips by the found count.
  // They are compared by position, so a case lists its slips in the order findSlips adds them.
  ASSERT_EQ(found.count, c.slips.size());
  for (size_t i = 0; i < found.count; ++i) {
    EXPECT_EQ(found.found[i].kind, c.slips[i].kind) << i;
    EXPECT_EQ(found.found[i].item, c.slips[i].item) << i;
    EXPECT_EQ(found.found[i].other, c.slips[i].other) << i;
  }
}

constexpr slipkind kUtf8 = slipkind::kUtf8Char;
constexpr slipkind kLetter = slipkind::kGluedLetter;
constexpr slipkind kDir = slipkind::kDirectoryNoSeparator;
constexpr slipkind kShared = slipkind::kSharedReport;
constexpr slipkind kShifted = slipkind::kShiftedName;

// The line's first byte is the bar or empty character and the next two begin its text:
// "\xE2\x94\x80|09" is tested as E2, 94, 80. The near misses lie one step outside the range, or
// put a blank after the first byte so that the text no longer starts at the very next offset. The
// clean case shows that a slip found elsewhere comes from the edit, not from the defaults.
std::vector<slipcase> charCases() {
  return {
      {.name = "Clean", .edit = [](cfgitems&) {}},
      {.name = "FirstBoxDrawingCharacter",
       .edit = [](cfgitems& c) { c.barLine = "\xE2\x94\x80|09"; },
       .slips = {{kUtf8, 2}}},
      {.name = "LastBlockCharacter",
       .edit = [](cfgitems& c) { c.barLine = "\xE2\x96\x9F|09"; },
       .slips = {{kUtf8, 2}}},
      {.name = "JustBelowTheBoxDrawingCharacters",
       .edit = [](cfgitems& c) { c.barLine = "\xE2\x94\x7F|09"; }},
      {.name = "JustPastTheBlockCharacters",
       .edit = [](cfgitems& c) { c.barLine = "\xE2\x96\xA0|09"; }},
      {.name = "AnotherCharacterOfThreeBytes",
       .edit = [](cfgitems& c) { c.barLine = "\xE2\x93\xBF|09"; }},
      // A block and a shade of code page 437, valid UTF-8 too.
      {.name = "Cp437BytesThatReadAsUtf8",
       .edit = [](cfgitems& c) { c.barLine = "\xDB\xB0|09"; }},
      {.name = "TextNotGluedToTheCharacter",
       .edit = [](cfgitems& c) { c.barLine = "\xE2 \x96\x88|09"; }},
      {.name = "EmptyCharacterAShade",
       .edit = [](cfgitems& c) { c.emptyLine = "\xE2\x96\x91|08"; },
       .slips = {{kUtf8, 4}}},
      {.name = "BothAsUtf8",
       .edit =
           [](cfgitems& c) {
             c.barLine = "\xE2\x96\x88|09";
             c.emptyLine = "\xE2\x96\x91|08";
           },
       .slips = {{kUtf8, 2}, {kUtf8, 4}}},
  };
}

// The rank count's line holds the bar settings too.
void glued(cfgitems& c, const char* head) {
  c.topN = head;
  // Emptied because head already holds the bar character and its text: "1O|09" is the count 1, the
  // bar character O and the text "|09".
  c.barLine = "";
}

std::vector<slipcase> countCases() {
  return {
      {.name = "LetterOForAZero",
       .edit = [](cfgitems& c) { glued(c, "1O|09"); },
       .slips = {{kLetter, 1}}},
      {.name = "LowerO",
       .edit = [](cfgitems& c) { glued(c, "1o|09"); },
       .slips = {{kLetter, 1}}},
      {.name = "LowerLForAOne",
       .edit = [](cfgitems& c) { glued(c, "1l|09"); },
       .slips = {{kLetter, 1}}},
      {.name = "CapitalI",
       .edit = [](cfgitems& c) { glued(c, "1I|09"); },
       .slips = {{kLetter, 1}}},
      {.name = "HashGluedToTheCount",
       .edit = [](cfgitems& c) { glued(c, "10#|09"); }},
      {.name = "OtherLetterGluedToTheCount",
       .edit = [](cfgitems& c) { glued(c, "10X|09"); }},
      {.name = "LetterOAfterABlank",
       .edit = [](cfgitems& c) { glued(c, "10 O|09"); }},
      {.name = "CountOfMoreDigitsThanItsWordKeeps",
       .edit = [](cfgitems& c) { glued(c, "0000000000000001O|09"); }},
      {.name = "CountOfAsManyDigitsAsItsWordKeeps",
       .edit = [](cfgitems& c) { glued(c, "000000000000001O|09"); },
       .slips = {{kLetter, 1}}},
      {.name = "NoNumberAtAll",
       .edit = [](cfgitems& c) { glued(c, "O|09"); }},
  };
}

// Directories are looked up from the test's working directory, where "." and ".." always exist and
// "no-such-prefix-" must not. Report names are items 15 to 20, so reports[4] is told as item 19.
std::vector<slipcase> pathCases() {
  return {
      {.name = "ReportDirectoryNamesADirectory",
       .edit = [](cfgitems& c) { c.reportDir = "."; },
       .slips = {{kDir, 8}}},
      {.name = "TemplateDirectoryNamesADirectory",
       .edit = [](cfgitems& c) { c.templateDir = ".."; },
       .slips = {{kDir, 7}}},
      {.name = "PrefixThatIsNoDirectory",
       .edit = [](cfgitems& c) { c.reportDir = "no-such-prefix-"; }},
      {.name = "TwoReportsOnOnePath",
       .edit = [](cfgitems& c) { c.reports[4] = c.reports[2]; },
       .slips = {{kShared, 19, 17}}},
      {.name = "ThreeReportsOnOnePath",
       .edit =
           [](cfgitems& c) {
             // The search for an earlier report ends at the first match, so the third report on
             // the path is paired with item 15 again, not with 17.
             c.reports[2] = c.reports[0];
             c.reports[4] = c.reports[0];
           },
       .slips = {{kShared, 17, 15}, {kShared, 19, 15}}},
      {.name = "TemplateNameAmongTheReports",
       .edit = [](cfgitems& c) { c.reports[0] = "dlk.tpl"; },
       .slips = {{kShifted, 15}}},
      {.name = "TemplateNameAmongTheReportsInCapitals",
       .edit = [](cfgitems& c) { c.reports[5] = "DLK.TPL"; },
       .slips = {{kShifted, 20}}},
      {.name = "TwoReportsNamedLikeTemplates",
       .edit =
           [](cfgitems& c) {
             // A second report with the templates' extension ends the search, as neither can be
             // called the odd one.
             c.reports[0] = "a.tpl";
             c.reports[1] = "b.tpl";
           }},
      {.name = "TemplatesOfTwoExtensions",
       .edit =
           [](cfgitems& c) {
             // One template of another extension leaves the six without a shared one, so no report
             // can be matched to it.
             c.templates[3] = "dl.ans";
             c.reports[0] = "calls.tpl";
           }},
      {.name = "ReportsOfNoExtension",
       .edit =
           [](cfgitems& c) {
             // The other five agree only in having no extension, which does not count as a shared
             // one, so nothing is told.
             c.reports = {"calls.tpl", "POSTS", "UL", "DL", "ULK", "DLK"};
           }},
  };
}

std::vector<slipcase> allCases() {
  std::vector<slipcase> all;
  for (auto group : {charCases, countCases, pathCases}) {
    // Kept in a variable because both iterators must come from one vector; each call of group()
    // makes a new one.
    const std::vector<slipcase> more = group();
    all.insert(all.end(), more.begin(), more.end());
  }
  return all;
}

// The case name becomes part of the test's name, so it must be unique over all groups and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Slips, ::testing::ValuesIn(allCases()),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// The rank count's word as written, for the words of the warning: up to the
// first white space, the bar text when it follows the letter directly.
TEST(Slips, KeepTheRankCountAsWritten) {
  const struct {
    const char* text;
    const char* word;
  } cases[] = {
      {"1O|09\n", "1O|09"},
      {"01O\n*|09\n", "01O"},
      {"+1l |09\n", "+1l"},
  };
  for (const auto& c : cases) {
    cfgitems items;
    items.topN = c.text;
    // Only the last line end goes. The one inside "01O\n*|09" stays and parts the letter from the
    // bar text, so the word ends at "01O".
    items.topN.pop_back();
    items.barLine = "";
    const parsed p = parse(cfgText(items));
    ASSERT_EQ(p.ok, 1) << c.text;
    const sliplist found = findSlips(p.cfg, p.why);
    ASSERT_EQ(found.count, 1u) << c.text;
    EXPECT_STREQ(found.found[0].word, c.word) << c.text;
  }
}

// Only a second byte of 0x96 narrows the third to at most 0x9F; after 0x94 and 0x95 it may go up
// to 0xBF.
TEST(Slips, BoxAndBlockCharactersAtTheirEdges) {
  EXPECT_TRUE(isBoxOrBlock(0xE2, 0x94, 0x80));
  EXPECT_TRUE(isBoxOrBlock(0xE2, 0x95, 0xBF));
  EXPECT_TRUE(isBoxOrBlock(0xE2, 0x96, 0x9F));
  EXPECT_FALSE(isBoxOrBlock(0xE2, 0x94, 0x7F));
  EXPECT_FALSE(isBoxOrBlock(0xE2, 0x96, 0xA0));
  EXPECT_FALSE(isBoxOrBlock(0xE2, 0x93, 0xBF));
  EXPECT_FALSE(isBoxOrBlock(0xE3, 0x94, 0x80));
}

}  // namespace

}  // namespace tavro
