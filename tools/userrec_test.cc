// The user record writer and the example kit built with it: records written
// byte for byte as they are written out by hand, the listing format, the
// example database against its listing, and a run of tavro on the example.
#include "userrec.h"
#include "ascii.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "test_bytes.h"
#include "test_util.h"
#include "userdb.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

const fs::path kExamples = fs::path(TAVRO_SOURCE_DIR) / "examples";

const std::string kThirty = "Cordelia Applewhite-Tressburne";  // 30 bytes

// The writer against records written out byte by byte (the reader is held
// to the same bytes in userdb_test.cc).
TEST(UserRec, WritesTheRecordsWrittenByHand) {
  for (const pinnedrecord& rec : pinnedRecords()) {
    EXPECT_EQ(userRecord(rec.fields), rec.bytes) << rec.what;
  }
}

TEST(UserRec, ListingLines) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const struct {
    std::string line;
    bool ok;
    std::array<int32_t, 6> counters;  // calls posts ULs DLs ULk DLk
    std::string name;
  } cases[] = {
      {"1 2 3 4 5 6 Silt", true, {1, 2, 3, 4, 5, 6}, "Silt"},
      // Runs of blanks and tabs separate; the name keeps its inner blanks
      // and loses the blanks and carriage return around it.
      {"  2906\t1631  56 476\t4911 63758   Wendeline  Marsh \t\r", true,
       {2906, 1631, 56, 476, 4911, 63758}, "Wendeline  Marsh"},
      {"-5 0 0 -32768 0 -2147483648 Nora", true, {-5, 0, 0, -32768, 0, kMin},
       "Nora"},
      // A seventh number is the start of the name.
      {"0 0 0 32767 2147483647 0 7 Seas", true, {0, 0, 0, 32767, kMax, 0},
       "7 Seas"},
      {"9 8 7 6 5 4 " + kThirty, true, {9, 8, 7, 6, 5, 4}, kThirty},
      {"9 8 7 6 5 4 " + kThirty + "e", false, {}, ""},
      {"1 2 3 4 5 Silt", false, {}, ""},
      {"1 2 3 4 5 6", false, {}, ""},
      {"1 2 3 4 5 6 \t \r", false, {}, ""},
      {"1 2 3 32768 5 6 Silt", false, {}, ""},  // downloads is 16-bit
      {"2147483648 2 3 4 5 6 Silt", false, {}, ""},
      {"1 2 3 4 5 6x Silt", false, {}, ""},
      {"1,2 3 4 5 6 7 Silt", false, {}, ""},
      {"", false, {}, ""},
  };
  for (const auto& c : cases) {
    recordfields f;
    f.name = "stale";
    f.lengthByte = 3;
    ASSERT_EQ(parseListingLine(c.line, f), c.ok) << c.line;
    if (!c.ok) continue;
    const std::array<int32_t, 6> got = {f.calls, f.posts, f.ULs,
                                        f.DLs,   f.ULk,   f.DLk};
    EXPECT_EQ(got, c.counters) << c.line;
    EXPECT_EQ(f.name, c.name) << c.line;
    EXPECT_EQ(f.lengthByte, -1) << c.line;
  }
}

// The users of a listing, read as mkuserdb reads it.
std::vector<recordfields> readListingFile(const fs::path& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<recordfields> users;
  EXPECT_EQ(readListing(in, users), 0) << path << ": a line is not a user";
  return users;
}

TEST(ExampleKit, DatabaseIsMadeFromItsListing) {
  const std::vector<recordfields> users =
      readListingFile(kExamples / "users.txt");
  EXPECT_GE(users.size(), 20u);
  EXPECT_LE(users.size(), 50u);
  std::string expected;
  for (const auto& f : users) expected += userRecord(f);
  const std::string committed = readFile((kExamples / "users.dat").string());
  ASSERT_EQ(committed.size(), expected.size())
      << "examples/users.dat is not made from examples/users.txt; run "
         "build/mkuserdb examples/users.txt examples/users.dat";
  const auto diff =
      std::mismatch(committed.begin(), committed.end(), expected.begin());
  EXPECT_TRUE(diff.first == committed.end())
      << "examples/users.dat differs from its listing in record "
      << (diff.first - committed.begin()) / kRecordSize + 1 << "; run "
      << "build/mkuserdb examples/users.txt examples/users.dat";
}

// The six statistics, in the order of the configuration's file names.
const std::array<std::function<int32_t(const recordfields&)>, 6> kStats = {
    [](const recordfields& f) { return f.calls; },
    [](const recordfields& f) { return f.posts; },
    [](const recordfields& f) { return f.ULs; },
    [](const recordfields& f) { return int32_t{f.DLs}; },
    [](const recordfields& f) { return f.ULk; },
    [](const recordfields& f) { return f.DLk; },
};

// The users in descending order of statistic |s|.
std::vector<recordfields> rankedBy(std::vector<recordfields> users, int s) {
  std::stable_sort(users.begin(), users.end(),
                   [s](const recordfields& a, const recordfields& b) {
                     return kStats[s](a) > kStats[s](b);
                   });
  return users;
}

// Users of equal value may be ranked in any order, so the example keeps the
// top ten, and the one below them, apart in every statistic.
TEST(ExampleKit, ListingHasNoTiesAtTheTop) {
  const std::vector<recordfields> users =
      readListingFile(kExamples / "users.txt");
  for (int s = 0; s < 6; ++s) {
    const std::vector<recordfields> ranked = rankedBy(users, s);
    for (size_t r = 1; r < std::min<size_t>(11, ranked.size()); ++r) {
      EXPECT_NE(kStats[s](ranked[r - 1]), kStats[s](ranked[r]))
          << "statistic " << s << ": " << ranked[r - 1].name << " and "
          << ranked[r].name << " tie at rank " << r;
    }
  }
}

size_t countOf(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string_view::npos;
       p = text.find(what, p + what.size())) {
    ++n;
  }
  return n;
}


// The report that template |tpl| should give when rank k holds |names[k-1]|
// with |values[k-1]|, the statistic totals |total|, and bars are drawn with
// the settings of |cfg|.
std::string expectedReport(std::string_view tpl,
                           const std::vector<int32_t>& values,
                           const std::vector<std::string>& names,
                           int64_t total, const cfgfile& cfg) {
  std::string out;
  size_t i = 0;
  while (i < tpl.size()) {
    if (tpl[i] != '|' || i + 1 == tpl.size()) {
      out += tpl[i++];
      continue;
    }
    const char letter = tpl[i + 1];
    if (std::string_view("UNPG").find(letter) == std::string_view::npos) {
      out += tpl.substr(i, 2);
      i += 2;
      continue;
    }
    if (i + 4 > tpl.size() || !isDigit(tpl[i + 2]) || !isDigit(tpl[i + 3])) {
      out += tpl.substr(i, 4);
      i += 4;
      continue;
    }
    const size_t k = size_t(tpl[i + 2] - '0') * 10 + size_t(tpl[i + 3] - '0');
    i += 4;
    const size_t width = letter == 'U' ? 30 : letter == 'N' ? 10
                         : letter == 'P' ? 3 : 20;
    if (k == 0 || k > values.size()) {
      out += std::string(width, ' ');
      continue;
    }
    const int64_t value = values[k - 1];
    const int64_t percent = total == 0 ? 0 : 100 * value / total;
    char field[32];
    switch (letter) {
      case 'U':
        out += names[k - 1] + std::string(30 - names[k - 1].size(), ' ');
        break;
      case 'N':
        std::snprintf(field, sizeof field, "%10lld",
                      static_cast<long long>(value));
        out += field;
        break;
      case 'P':
        std::snprintf(field, sizeof field, "%3lld",
                      static_cast<long long>(percent));
        out += field;
        break;
      default: {
        const size_t cells = size_t(std::max<int64_t>(percent / 5, 0));
        out += cfg.barPrefix + std::string(cells, cfg.barChar);
        out += cfg.emptyPrefix +
               std::string(cells < 20 ? 20 - cells : 0, cfg.emptyChar);
      }
    }
  }
  return out;
}

TEST(ExampleKit, RendersSixBulletins) {
  tempdir dir;
  const fs::path ex = dir.path / "examples";
  fs::copy(kExamples, ex, fs::copy_options::recursive);
  // Reports left by an earlier run in the source tree must not count.
  for (const auto& entry : fs::directory_iterator(ex / "bulletins")) {
    if (entry.path().filename() != ".gitignore") fs::remove_all(entry.path());
  }

  const runresult r = runBinary(ex, {"example.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "tavro -- Zarvel BBS Top Ten Bulletin Generator -- version 0.5\n"
            "\nprocessing example.cfg\n");

  cfgfile cfg{};
  ASSERT_EQ(load_cfg(&cfg, (ex / "example.cfg").string().c_str()), 1);
  EXPECT_EQ(cfg.topN, 10);
  EXPECT_STREQ(cfg.userFile, "users.dat");
  // Each template is titled for its statistic, and the README shows
  // bulletins/calls.ans.
  const char* const kStems[6] = {"calls",     "posts", "uploads",
                                 "downloads", "ulkb",  "dlkb"};
  for (int s = 0; s < 6; ++s) {
    EXPECT_EQ(cfg.templateFile[s], std::string(kStems[s]) + ".tpl");
    EXPECT_EQ(cfg.reportFile[s], std::string(kStems[s]) + ".ans");
  }

  const std::vector<recordfields> users = readListingFile(ex / "users.txt");
  const std::array<std::string_view, 3> markers = {"|09", "|15", "\x1b"};
  std::array<size_t, 3> inTemplates = {0, 0, 0};
  for (int s = 0; s < 6; ++s) {
    const std::string tplPath = (ex / templatePath(cfg, s)).string();
    const std::string repPath = (ex / reportPath(cfg, s)).string();
    const std::string tpl = readFile(tplPath);
    const std::string rep = readFile(repPath);
    ASSERT_NE(tpl, "<missing>") << tplPath;
    ASSERT_NE(rep, "<missing>") << repPath;
    EXPECT_FALSE(rep.empty()) << repPath;
    // A bulletin's lines end in CR LF, in the template and in the report.
    EXPECT_EQ(countOf(tpl, "\n"), countOf(tpl, "\r\n")) << tplPath;
    EXPECT_EQ(countOf(rep, "\r\n"), countOf(tpl, "\r\n")) << repPath;
    for (size_t m = 0; m < markers.size(); ++m) {
      inTemplates[m] += countOf(tpl, markers[m]);
      EXPECT_GE(countOf(rep, markers[m]), countOf(tpl, markers[m]))
          << repPath << " lost some of " << testing::PrintToString(
                 std::string(markers[m]));
    }

    std::vector<int32_t> values;
    std::vector<std::string> names;
    int64_t total = 0;
    for (const auto& f : users) total += kStats[s](f);
    for (const auto& f : rankedBy(users, s)) {
      if (values.size() == size_t(cfg.topN)) break;
      values.push_back(kStats[s](f));
      names.push_back(f.name);
    }
    EXPECT_EQ(rep, expectedReport(tpl, values, names, total, cfg)) << repPath;
  }
  for (size_t m = 0; m < markers.size(); ++m) {
    EXPECT_GT(inTemplates[m], 0u)
        << "no template uses " << testing::PrintToString(
               std::string(markers[m]));
  }
}

}  // namespace

}  // namespace tavro
