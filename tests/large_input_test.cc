// Fault tests of large inputs: a user database past 2 GiB, configuration
// words far over their limit, and templates of many megabytes, each read
// by the built tavro binary without reading more than it must.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "board.h"
#include "runner.h"
#include "test_bytes.h"
#include "userrec.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Large inputs

// A sparse file that is quick to read: in memory (/dev/shm) where there is
// one, else in the temporary directory. Reading the holes of a file on disk
// first fills the page cache with zeros, seconds for 2 GiB; a memory file
// system has nothing to fill. Removed when the object goes.
struct bigfile {
  // In a directory of the test's own: a name in the shared /dev/shm itself
  // is one that anybody may have chosen.
  bigfile() {
    std::random_device rd;
    const bool shm = access("/dev/shm", W_OK | X_OK) == 0;
    const fs::path where = shm ? fs::path("/dev/shm") : fs::temp_directory_path();
    dir = (where / ("tavro-big-" + std::to_string(rd()))).string();
    fs::create_directory(dir);
    path = (fs::path(dir) / "u.dat").string();
  }
  ~bigfile() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string dir;
  bigfile(const bigfile&) = delete;
  bigfile& operator=(const bigfile&) = delete;
  std::string path;
};

// A sparse user database of just over 2 GiB: the first record, the one
// across the 2 GiB mark and the last three hold users, every other record
// is zeros (an empty name, all counters 0). The last records come out on
// top with their names and values; a zero user fills the last rank.
TEST_F(FaultTest, UserDatabasePastTwoGiB) {
  constexpr int64_t kTwoGiB = int64_t{1} << 31;
  const int64_t across = kTwoGiB / 585 + 1;  // the record holding byte 2^31
  const int64_t last = across + 6;
  ASSERT_GT((last - 3) * 585, kTwoGiB);  // the top users lie past 2 GiB
  struct placed {
    int64_t recno;
    recordfields f;
  };
  auto fields = [](const char* name, int32_t base) {
    recordfields f;
    f.name = name;
    f.calls = base + 1;
    f.posts = base + 2;
    f.ULs = base + 3;
    f.DLs = static_cast<int16_t>(base + 4);
    f.ULk = base * 1000 + 5;
    f.DLk = base * 1000 + 6;
    f.filler = '\xC3';
    return f;
  };
  const std::vector<placed> users = {
      {.recno = 1, .f = fields("First", 100)},
      {.recno = across, .f = fields("Across The Mark", 200)},
      {.recno = last - 2, .f = fields("Third From The End", 3000)},
      {.recno = last - 1, .f = fields("Second From The End", 4000)},
      {.recno = last, .f = fields("ABCDEFGHIJKLMNOPQRSTUVWXYZabcd", 5000)},
  };
  const bigfile big;
  cfgitems items;
  items.topN = "6";
  items.userFile = big.path;
  ASSERT_LE(big.path.size(), 50u);
  putStandard(items);
  {
    std::ofstream db(big.path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(db);
  }
  fs::resize_file(big.path, static_cast<uintmax_t>(last * 585));
  {
    std::fstream db(big.path, std::ios::binary | std::ios::in | std::ios::out);
    for (const placed& p : users) {
      db.seekp((p.recno - 1) * 585);
      const std::string rec = userRecord(p.f);
      db.write(rec.data(), static_cast<std::streamsize>(rec.size()));
    }
    ASSERT_TRUE(db);
  }
  std::string tpl;
  for (const char* k : {"01", "02", "03", "04", "05", "06"}) {
    tpl += std::string("|U") + k + "|N" + k + "|P" + k + "|G" + k + "\n";
  }
  for (int s = 0; s < kStats; ++s) put("tpl/" + items.templates[s], tpl);

  const runresult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  for (int s = 0; s < kStats; ++s) {
    auto value = [s](const recordfields& f) -> int64_t {
      const int32_t v[kStats] = {f.calls, f.posts, f.ULs, f.DLs, f.ULk, f.DLk};
      return v[s];
    };
    int64_t total = 0;
    for (const placed& p : users) total += value(p.f);
    std::string want;
    for (size_t i = users.size(); i-- > 0;) {  // highest value last
      const int64_t v = value(users[i].f);
      want += row(users[i].f.name, v, 100 * v / total) + "\n";
    }
    want += row("", 0, 0) + "\n";
    EXPECT_EQ(readFile(at("out/" + items.reports[s])), want)
        << items.reports[s];
  }
}

// A configuration of several megabytes that is one word, or holds one: it
// is refused where the word must fit a field, read as the rank count when
// it is all digits, and ignored after the last item. tavro does not read
// such a word into memory whole.
struct hugewordcase {
  const char* name;
  std::string text;
  bool loads;
};

void PrintTo(const hugewordcase& c, std::ostream* os) { *os << c.name; }

class FaultHugeWord : public FaultTest,
                      public ::testing::WithParamInterface<hugewordcase> {};

TEST_P(FaultHugeWord, IsRefusedOrReadAsItsItem) {
  const hugewordcase& c = GetParam();
  putStandard();
  put("tavro.cfg", c.text);
  const auto before = snapshot();
  const runresult r = run();
  EXPECT_EQ(r.status, 0);
  if (c.loads) {
    EXPECT_EQ(r.output, kTitle + kProcessing);
    expectOtherReports(-1);
  } else {
    EXPECT_EQ(r.output, kTitle);
    EXPECT_EQ(snapshot(), before);
  }
}

std::vector<hugewordcase> hugeWordCases() {
  const std::string huge(6 << 20, 'w');
  const std::string usual = cfgText(cfgitems{});
  const std::string afterCount = usual.substr(usual.find('\n') + 1);
  const std::string words = usual.substr(usual.find("users.dat"));
  const std::string seventeen = usual.substr(0, usual.rfind("dlk.txt"));
  return {
      {.name = "WholeFile", .text = huge, .loads = false},
      {.name = "AsBarText",
       .text =
           "10\n*" + huge + "\n" + afterCount.substr(afterCount.find('\n') + 1),
       .loads = false},
      {.name = "AsUserDatabase",
       .text = usual.substr(0, usual.find("users.dat")) + huge + "\n" +
               words.substr(words.find('\n') + 1),
       .loads = false},
      {.name = "AsLastReport", .text = seventeen + huge + "\n", .loads = false},
      {.name = "AllDigitsAsRankCount",
       .text = std::string(6 << 20, '9') + "\n" + afterCount,
       .loads = true},
      {.name = "AfterTheLastItem", .text = usual + huge, .loads = true},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultHugeWord,
                         ::testing::ValuesIn(hugeWordCases()),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// Templates of many megabytes, one per statistic: plain bytes (every value
// but the bar, Ctrl-Z and zero bytes included), nothing but bars, codes
// that straddle every read and write buffer, codes of ranks out of range
// that grow the output sevenfold, and a template that ends inside a code.
// Each report has exactly the bytes and length its template gives.
TEST_F(FaultTest, TemplatesOfManyMegabytes) {
  constexpr size_t kMiB = 1 << 20;
  std::mt19937 gen(20261222);
  std::string plain(16 * kMiB, '\0');
  for (char& ch : plain) {
    ch = static_cast<char>(gen() % 255);
    if (ch == '|') ch = '\xFF';
  }
  std::pair<std::string, std::string> tpl[kStats];
  tpl[kCalls] = {plain, plain};
  tpl[kPosts] = {std::string(8 * kMiB, '|'), std::string(8 * kMiB, '|')};
  // 27 bytes, so codes fall across every 64 KiB boundary.
  const std::string block = "|U02|N02|P02|G02 |X01|u01\r\n";
  const std::string blockOut = row("Bob the Builder", 30, 30) + " |X01|u01\r\n";
  for (size_t i = 0; i < 8 * kMiB / block.size(); ++i) {
    tpl[kULs].first += block;
    tpl[kULs].second += blockOut;
  }
  for (size_t i = 0; i < 2 * kMiB / 4; ++i) {
    tpl[kDLs].first += "|U99";
    tpl[kDLs].second += std::string(30, ' ');
  }
  tpl[kULk] = {tpl[kULs].first + "|G0", tpl[kULs].second + "|G0"};
  tpl[kDLk] = {smallTemplate(kDLk), smallReport(kDLk)};
  putStandard();
  const cfgitems items;
  for (int s = 0; s < kStats; ++s) {
    put("tpl/" + items.templates[s], tpl[s].first);
  }
  const runresult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + kProcessing);
  for (int s = 0; s < kStats; ++s) {
    EXPECT_TRUE(sameBytes(readFile(at("out/" + items.reports[s])),
                          tpl[s].second))
        << items.reports[s];
  }
  EXPECT_EQ(listing("out"),
            std::set<std::string>(items.reports.begin(), items.reports.end()));
}

}  // namespace

}  // namespace tavro
