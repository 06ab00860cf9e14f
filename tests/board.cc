// The boards the program tests run on: the usual board of the end-to-end
// tests with the reports and messages it gives, and the small board of the
// fault tests (board.h).
#include "board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "runner.h"
#include "test_bytes.h"
#include "userrec.h"

namespace tavro {

namespace fs = std::filesystem;

std::vector<std::string> defaultTemplates() { return cfgitems{}.templates; }
std::vector<std::string> defaultReports() { return cfgitems{}.reports; }

std::string num(long long v) { return padLeft(std::to_string(v), 10); }
std::string pct(int p) { return padLeft(std::to_string(p), 3); }

// The graph is 20 cells wide, not counting the prefixes: 5 cells give 5 bar characters and 15
// empty ones. From 20 cells up no empty characters follow, but the empty prefix is still written;
// without the check the subtraction would go negative and become a huge size.
std::string bar(int cells, const barsettings& st) {
  return st.barPrefix + std::string(static_cast<size_t>(cells), st.barChar) +
         st.emptyPrefix +
         std::string(cells < 20 ? static_cast<size_t>(20 - cells) : 0,
                     st.emptyChar);
}

namespace {

// Shared by templateText and reportText, so a test passes only if this line, lookalike codes such
// as |u01 and ||U01 included, comes out byte for byte as it went in.
std::string header(int stat) {
  return std::string(kStatTitle[stat]) +
         " \x1b[1;33m|15Top |09ten\x1b[0m |u01|X01||U01\r\n";
}

// The sixth name is exactly 30 characters long and so fills the name column with no padding.
const char* const kNames[7] = {"Alice", "Bob the Builder",
                               "Carol", "Dave Smith-Jones",
                               "Eve",   "Frank Nakamura-Oyelaran Wolfes",
                               "Gus"};
// By rank, not by user. The shares add up to 100, so multiplying them by a factor leaves each
// percentage a whole number.
const int kShare[7] = {29, 20, 15, 13, 10, 8, 5};
// One cell for each full 5 percent of the share at the same rank: 29 gives 5, 13 gives 2, 8 gives
// 1.
const int kCells[7] = {5, 4, 3, 2, 2, 1, 1};
const int32_t kFactor[kStats] = {1, 2, 3, 7, 1000, 1234567};
// The users (A is kNames[0]) from rank 1 to rank 7, per statistic.
const char* const kOrder[kStats] = {"ABCDEFG", "GFEDCBA", "DAGBECF",
                                    "CEGABDF", "BDFACEG", "FCAEGBD"};

}  // namespace

std::string templateText(int stat) {
  std::string t = header(stat);
  for (int k = 1; k <= 10; ++k) {
    const std::string kk = (k < 10 ? "0" : "") + std::to_string(k);
    t += "|U" + kk + " |N" + kk + " |P" + kk + "% |G" + kk + "\r\n";
  }
  // Rank 00 belongs to nobody; reportText expects its four fields as blanks and the lone bar at
  // the very end kept.
  return t + "|U00|N00|P00|G00 end|";
}

std::string reportText(int stat, const std::vector<rankrow>& rows,
                       const barsettings& st) {
  std::string r = header(stat);
  // Always ten ranks, as in templateText. A rank without a row keeps the template's own spaces and
  // percent sign around its blank fields.
  for (size_t k = 0; k < 10; ++k) {
    if (k < rows.size()) {
      r += padRight(rows[k].name, 30) + " " + rows[k].n + " " + rows[k].p +
           "% " + bar(rows[k].cells, st) + "\r\n";
    } else {
      r += blanks(30) + " " + blanks(10) + " " + blanks(3) + "% " + blanks(20) +
           "\r\n";
    }
  }
  return r + blanks(30 + 10 + 3 + 20) + " end|";
}

recordfields fieldsOf(const std::string& name, const int32_t (&v)[kStats]) {
  recordfields f;
  f.name = name;
  f.calls = v[kCalls];
  f.posts = v[kPosts];
  f.ULs = v[kULs];
  // This field is narrower than the others, so a test value for it must stay within 16 bits or it
  // would be cut silently.
  f.DLs = static_cast<int16_t>(v[kDLs]);
  f.ULk = v[kULk];
  f.DLk = v[kDLk];
  f.filler = '\xA5';
  return f;
}

// Goes from user to rank, the reverse of sevenUserRows, so both must read the same tables. For
// Carol in statistic 2, C is at index 5 of DAGBECF, so her value is 8 * 3 = 24.
std::string sevenUsers() {
  std::string db;
  for (int u = 0; u < 7; ++u) {
    int32_t v[kStats];
    for (int s = 0; s < kStats; ++s) {
      // Every order string must contain all the letters A to G: a missing one would make strchr
      // return null and the subtraction meaningless.
      const auto rank =
          static_cast<size_t>(std::strchr(kOrder[s], 'A' + u) - kOrder[s]);
      v[s] = kShare[rank] * kFactor[s];
    }
    db += userRecord(fieldsOf(kNames[u], v));
  }
  return db;
}

// |ranks| may be at most 7, the length of the tables.
std::vector<rankrow> sevenUserRows(int stat, int ranks) {
  std::vector<rankrow> rows;
  for (int r = 0; r < ranks; ++r) {
    rows.push_back({kNames[kOrder[stat][r] - 'A'],
                    num(static_cast<long long>(kShare[r]) * kFactor[stat]),
                    pct(kShare[r]), kCells[r]});
  }
  return rows;
}

std::string hugeUser() {
  // The fourth value is smaller because fieldsOf narrows the downloads to 16 bits, where 100000
  // would not fit.
  const int32_t v[kStats] = {100000, 100000, 100000, 30000, 100000, 100000};
  return userRecord(fieldsOf("Huge", v));
}

void MainTest::putTemplates(const std::string& tplDir) {
  const auto names = defaultTemplates();
  // The directory and name are simply joined, so |tplDir| must end with its separator.
  for (int s = 0; s < kStats; ++s) put(tplDir + names[s], templateText(s));
}

void MainTest::putStandard(const cfgitems& items) {
  // The templates get the default names even when |items| names others, unlike in
  // FaultTest::putStandard.
  putInputs(sevenUsers(), templateText, defaultTemplates(), items);
}

void MainTest::expectSevenUserReports(const cfgitems& items, int ranks,
                                      const barsettings& st) const {
  for (int s = 0; s < kStats; ++s) {
    EXPECT_EQ(readFile(at(items.reportDir + items.reports[s])),
              reportText(s, sevenUserRows(s, ranks), st))
        << items.reports[s];
  }
  // Comparing the whole listing also catches leftover files, which the reads above would not
  // notice.
  EXPECT_EQ(listing(items.reportDir),
            std::set<std::string>(items.reports.begin(), items.reports.end()));
}

::testing::AssertionResult errorsMatch(const std::string& got,
                                       const std::vector<errline>& want) {
  const std::vector<std::string> lines = linesOf(got);
  if (!got.empty() && got.back() != '\n') {
    return ::testing::AssertionFailure()
           << "no line break at the end of " << ::testing::PrintToString(got);
  }
  // Checked before the loop, which uses one index for both lists.
  if (lines.size() != want.size()) {
    return ::testing::AssertionFailure()
           << lines.size() << " lines, want " << want.size() << ": "
           << ::testing::PrintToString(got);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const errline& w = want[i];
    const std::string& line = lines[i];
    bool ok;
    if (w.err == 0) {
      ok = line == w.before + w.after;
    } else if (programIsWindows()) {
      // The line must be longer than both ends together, so some reason text stands between them;
      // this also keeps the subtraction below from wrapping.
      ok = line.size() > w.before.size() + w.after.size() &&
           line.compare(0, w.before.size(), w.before) == 0 &&
           line.compare(line.size() - w.after.size(), w.after.size(),
                        w.after) == 0;
    } else {
      ok = line == w.before + std::strerror(w.err) + w.after;
    }
    if (!ok) {
      return ::testing::AssertionFailure()
             << "line " << i + 1 << " is " << ::testing::PrintToString(line)
             << ", want " << ::testing::PrintToString(w.before) << " + "
             << (w.err != 0 ? std::strerror(w.err) : "") << " + "
             << ::testing::PrintToString(w.after);
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameTree(
    const std::map<std::string, std::string>& got,
    const std::map<std::string, std::string>& want) {
  // Collects every difference in two passes: the first finds paths gone or changed, the second
  // those only in |got|. Staying empty means the trees match.
  std::string differ;
  for (const auto& [path, bytes] : want) {
    const auto it = got.find(path);
    if (it == got.end()) {
      differ += " " + path + " (gone)";
    } else if (it->second != bytes) {
      differ += " " + path + " (changed)";
    }
  }
  for (const auto& entry : got) {
    if (want.count(entry.first) == 0) differ += " " + entry.first + " (new)";
  }
  if (differ.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the tree differs:" << differ;
}

// ---------------------------------------------------------------------------
// The small board of the fault tests.

namespace {

// Three users whose shares are 60, 30 and 10 % in every statistic.
struct boarduser {
  const char* name;
  int32_t value;
  int share;
};
// Listed from the highest value down, because smallReport takes this order as the ranking. The
// values add up to 100, so each equals its share.
const boarduser kUsers[] = {
    {.name = "Ann", .value = 60, .share = 60},
    {.name = "Bob the Builder", .value = 30, .share = 30},
    {.name = "Cy", .value = 10, .share = 10}};

}  // namespace

std::string threeUsers() {
  std::string db;
  for (const boarduser& u : kUsers) {
    recordfields f;
    f.name = u.name;
    f.calls = f.posts = f.ULs = f.ULk = f.DLk = u.value;
    f.DLs = static_cast<int16_t>(u.value);
    f.filler = '\x5A';
    db += userRecord(f);
  }
  return db;
}

std::string row(const std::string& name, int64_t value, int64_t share) {
  // One cell for each full 5 percent, held between 0 and 199: a share of 60 gives 12 stars and 8
  // dashes, 100 gives 20 stars and no dashes, and 995 or more gives 199 stars.
  const auto cells =
      static_cast<size_t>(std::clamp<int64_t>(share / 5, 0, 199));
  return padRight(name, 30) + padLeft(std::to_string(value), 10) +
         padLeft(std::to_string(share), 3) + "|09" + std::string(cells, '*') +
         "|08" + std::string(cells < 20 ? 20 - cells : 0, '-');
}
std::string blankRow() { return std::string(30 + 10 + 3 + 20, ' '); }

std::string smallTemplate(int stat) {
  std::string t = "stat " + std::to_string(stat) + "\r\n";
  // One rank more than there are users, so smallReport ends with a blank row.
  for (const char* k : {"01", "02", "03", "04"}) {
    t += std::string("|U") + k + "|N" + k + "|P" + k + "|G" + k + "\r\n";
  }
  return t;
}

std::string smallReport(int stat) {
  std::string r = "stat " + std::to_string(stat) + "\r\n";
  for (const boarduser& u : kUsers) r += row(u.name, u.value, u.share) + "\r\n";
  return r + blankRow() + "\r\n";
}

::testing::AssertionResult sameBytes(const std::string& got,
                                     const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  // Stops at the end of the shorter text, so when one is a prefix of the other the reported byte,
  // counted from 0, is the shorter length: abc against abcd differs at byte 3.
  const auto diff =
      std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  return ::testing::AssertionFailure()
         << "got " << got.size() << " bytes, want " << want.size()
         << "; first difference at byte " << (diff.first - got.begin());
}

void FaultTest::putStandard(const cfgitems& items) {
  putInputs(threeUsers(), smallTemplate, items.templates, items);
}

void FaultTest::expectOtherReports(int skip) const {
  // Default settings, so this fits only runs that write to out/ under the default report names.
  const cfgitems items;
  for (int s = 0; s < kStats; ++s) {
    // The skipped report is not read at all, so a test must check it separately. A |skip| outside
    // the statistics, such as -1, checks them all.
    if (s == skip) continue;
    EXPECT_EQ(readFile(at("out/" + items.reports[s])), smallReport(s))
        << items.reports[s];
  }
}

}  // namespace tavro
