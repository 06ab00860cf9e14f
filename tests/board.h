// The boards the program tests run on (board.cc): the usual board of the
// end-to-end tests with the reports and messages it gives, and the small
// board of the fault tests; and where the messages of a configuration that
// cfgText wrote say an input came from.
#ifndef TAVRO_TESTS_BOARD_H_
#define TAVRO_TESTS_BOARD_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config.h"
#include "fixture.h"
#include "runner.h"
#include "test_bytes.h"
#include "test_util.h"
#include "userrec.h"

namespace tavro {

// The statistics as messages name them, in report order.
inline const char* const kStatWords[kStats] = {"calls",
                                               "posts",
                                               "uploads",
                                               "downloads",
                                               "upload kilobytes",
                                               "download kilobytes"};

// Where a message says the template or the report of statistic |s| came
// from, for a configuration that cfgText wrote one item a line: the
// directory on line 5 (templates) or 6 (reports), the names from line 7
// (templates) or 13 (reports) on.
inline std::string templateFrom(int s, const std::string& cfg = "tavro.cfg") {
  return std::string(" (the template directory and name for ") + kStatWords[s] +
         ", " + cfg + " lines 5 and " + std::to_string(7 + s) + ")";
}
inline std::string reportFrom(int s, const std::string& cfg = "tavro.cfg") {
  return std::string(" (the report directory and name for ") + kStatWords[s] +
         ", " + cfg + " lines 6 and " + std::to_string(13 + s) + ")";
}
// The user database path stands on line 4.
inline std::string userFileFrom(const std::string& cfg = "tavro.cfg") {
  return " (the user database path, " + cfg + " line 4)";
}

// ---------------------------------------------------------------------------
// The usual board of the end-to-end tests: seven users whose shares are the
// same in every statistic (they add up to 100) but who take the ranks in a
// different order in each, with values of growing size; the six templates;
// and the reports they make, written out here.

inline const char* const kStatTitle[kStats] = {
    "Callers", "Posters", "Uploaders", "Leeches", "UL kbytes", "DL kbytes"};

// The template and report names that cfgitems uses.
std::vector<std::string> defaultTemplates();
std::vector<std::string> defaultReports();

// A value as the N field shows it, and a share as the P field shows it.
std::string num(long long v);
std::string pct(int p);

struct barsettings {
  char barChar = '*';
  std::string barPrefix = "|09";
  char emptyChar = '-';
  std::string emptyPrefix = "|08";
};

// A bar graph with |cells| bar characters.
std::string bar(int cells, const barsettings& st);

// One rank of a report as it is expected.
struct rankrow {
  std::string name;
  std::string n;  // the N field, 10 columns
  std::string p;  // the P field, 3 columns
  int cells;      // bar characters in the G field
};

// Every template: a header whose colour codes pass through untouched, the
// ranks 01 to 10, and a footer with rank 00 and a trailing bar.
std::string templateText(int stat);

// The report that templateText(stat) makes with |rows| in its ranks.
std::string reportText(int stat, const std::vector<rankrow>& rows,
                       const barsettings& st = {});

// The record fields of user |name| with the values |v| of each statistic.
recordfields fieldsOf(const std::string& name, const int32_t (&v)[kStats]);

// The seven users' records, and the first |ranks| of them in the report
// of statistic |stat|.
std::string sevenUsers();
std::vector<rankrow> sevenUserRows(int stat, int ranks);

// A user with large values in every statistic, for bytes that must not be
// taken as a record.
std::string hugeUser();

class MainTest : public ProgramTest {
 public:
  // The six templates in |tplDir|.
  void putTemplates(const std::string& tplDir);

  // Seven users in users.dat, the six templates in tpl/, an empty out/ and
  // tavro.cfg holding |items|.
  void putStandard(const cfgitems& items = {});

  // The six reports that |items| names hold the seven users' top |ranks|,
  // and the report directory holds nothing else.
  void expectSevenUserReports(const cfgitems& items, int ranks,
                              const barsettings& st = {}) const;
};

// One expected line of standard error: |before|, the system's text for
// |err| (none when 0), then |after|. A Windows C library words some
// reasons differently, so there any reason text is taken.
struct errline {
  std::string before = {};
  int err = 0;
  std::string after = {};
};

// Whether standard error |got| is the lines |want|, each ended.
::testing::AssertionResult errorsMatch(const std::string& got,
                                       const std::vector<errline>& want);

// Whether two snapshots of a tree are the same, naming the paths that
// differ rather than printing both.
::testing::AssertionResult sameTree(
    const std::map<std::string, std::string>& got,
    const std::map<std::string, std::string>& want);

// ---------------------------------------------------------------------------
// The small board of the fault tests: three users whose shares are 60, 30
// and 10 % in every statistic, and small templates of ranks 01 to 04.

inline const std::string kProcessing = processingLine("tavro.cfg");

// The three users' records.
std::string threeUsers();

// The rendering of "|Ukk|Nkk|Pkk|Gkk" for a user with the bar settings of
// cfgitems ("* |09", "- |08"), and of a rank nobody holds.
std::string row(const std::string& name, int64_t value, int64_t share);
std::string blankRow();

// A small template of one statistic: its ranks 01 to 04, one per line;
// and the report it makes of the three users.
std::string smallTemplate(int stat);
std::string smallReport(int stat);

// Compares two large texts without printing them whole.
::testing::AssertionResult sameBytes(const std::string& got,
                                     const std::string& want);

class FaultTest : public ProgramTest {
 protected:
  // Three users in users.dat, the small templates in tpl/, an empty out/
  // and tavro.cfg holding |items|.
  void putStandard(const cfgitems& items = {});

  // A run on tavro.cfg.
  runresult run(const runoptions& options = {}) {
    return ProgramTest::run({"tavro.cfg"}, options);
  }

  // The reports of every statistic but |skip| are the small reports.
  void expectOtherReports(int skip) const;
};

}  // namespace tavro

#endif  // TAVRO_TESTS_BOARD_H_
