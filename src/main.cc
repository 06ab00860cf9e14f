#include "main.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ranking.h"
#include "render.h"
#include "userdb.h"

namespace {

// No code can name a rank beyond 99, so no ranked list needs more entries.
constexpr int64_t kMaxRanks = 99;

// True when writing |report| would overwrite the user database or one of
// the configuration's templates.
bool wouldDestroyInput(const std::string& report, const cfgfile& cfg,
                       const std::string (&templates)[kStatisticCount]) {
  if (sameFile(report.c_str(), cfg.userFile)) return true;
  return std::any_of(std::begin(templates), std::end(templates),
                     [&](const std::string& t) {
                       return sameFile(report.c_str(), t.c_str());
                     });
}

}  // namespace

void showversion() {
  std::printf("%s %s\n",
              "tavro -- Zarvel BBS Top Ten Bulletin Generator -- version",
              "0.5");
}

void showusage() {
  std::fputs(
      "\nCreate reports:\n\ttavro file1.cfg [file2.cfg] [file3.cfg] ... "
      "[fileN.cfg]\n\n",
      stdout);
}

int dealwithconfig(const cfgfile& cfg) {
  std::string templates[kStatisticCount];
  std::string reports[kStatisticCount];
  for (int i = 0; i < kStatisticCount; ++i) {
    templates[i] = templatePath(cfg, i);
    reports[i] = reportPath(cfg, i);
  }

  std::printf("\nprocessing %s\n", cfg.name);
  std::fflush(stdout);

  const int64_t count = count_urecs(cfg.userFile);
  if (count < 0) return 0;
  if (static_cast<uint64_t>(count) > PTRDIFF_MAX / sizeof(urec)) return 0;
  const int64_t ranks = std::min<int64_t>({cfg.topN, count, kMaxRanks});
  const auto nranks = static_cast<size_t>(std::max<int64_t>(ranks, 0));

  // The table is filled record by record below, so it is not zeroed here.
  std::unique_ptr<urec[]> table(new (std::nothrow)
                                    urec[static_cast<size_t>(count)]);
  if (!table && count > 0) return 0;
  const std::span<urec> users(table.get(), static_cast<size_t>(count));

  userdb db;
  if (!open_userdb(db, cfg.userFile)) return 0;
  uint32_t totals[kStatisticCount] = {};  // sums modulo 2^32
  for (int64_t i = 0; i < count; ++i) {
    urec& u = users[static_cast<size_t>(i)];
    // A record that cannot be read in full keeps zeros where it was not.
    u = urec{};
    load_urec(db, u, i + 1);
    for (int s = 0; s < kStatisticCount; ++s) {
      totals[s] += static_cast<uint32_t>(kStatistics[s].getter(u));
    }
  }
  db = userdb{};  // closes the user database

  std::vector<userscore> scores(nranks);
  for (int s = 0; s < kStatisticCount; ++s) {
    const statistic& stat = kStatistics[s];
    generateTopNScores(users, scores, static_cast<int32_t>(totals[s]),
                       stat.getter, stat.compare);
    if (wouldDestroyInput(reports[s], cfg, templates)) continue;
    updateReport(templates[s].c_str(), reports[s].c_str(), scores,
                 cfg.barChar, cfg.barPrefix, cfg.emptyChar, cfg.emptyPrefix);
  }
  return 1;
}

int runTavro(int argc, char** argv) {
  showversion();
  if (argc < 2) {
    showusage();
    return 1;
  }
  cfgfile cfg{};
  for (int i = argc - 1; i >= 1; --i) {
    if (load_cfg(&cfg, argv[i])) dealwithconfig(cfg);
  }
  return 0;
}
