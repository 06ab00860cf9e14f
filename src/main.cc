#include "main.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "ranking.h"
#include "render.h"
#include "userdb.h"

namespace {

// Users loaded and ranked at a time: a block of about 110 KiB.
constexpr int64_t kUsersPerBlock = 2048;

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

// The work of dealwithconfig, which turns running out of memory into a
// failed configuration.
int pipeline(const cfgfile& cfg) {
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
  const auto nranks = static_cast<size_t>(
      std::clamp<int64_t>(std::min<int64_t>(cfg.topN, count), 0, kMaxRank));

  // The users are loaded a block at a time, and each statistic keeps only
  // its best |nranks| users of all blocks so far: memory does not grow with
  // the number of users, and each block is ranked while it is in the cache.
  const auto blockSize =
      static_cast<size_t>(std::min<int64_t>(count, kUsersPerBlock));
  std::unique_ptr<urec[]> block(new (std::nothrow) urec[blockSize]);
  if (!block && blockSize > 0) return 0;
  topusers tops[kStatisticCount];
  for (topusers& top : tops) top.limit = nranks;

  userdb db;
  if (!open_userdb(db, cfg.userFile)) return 0;
  uint32_t totals[kStatisticCount] = {};  // sums modulo 2^32
  for (int64_t next = 0; next < count;) {
    const auto n = static_cast<size_t>(std::min<int64_t>(
        count - next, static_cast<int64_t>(blockSize)));
    const std::span<urec> users(block.get(), n);
    // A record that cannot be read in full keeps zeros where it was not.
    load_urecs(db, users, next + 1);
    next += static_cast<int64_t>(n);
    addTotals(totals, users);
    offerUsers(tops, users);
  }
  db = userdb{};  // closes the user database

  userscore scores[kMaxRank];
  for (int s = 0; s < kStatisticCount; ++s) {
    const statistic& stat = kStatistics[s];
    const std::span<userscore> ranked(scores, nranks);
    generateTopNScores(std::span<urec>(tops[s].best.data(), tops[s].size),
                       ranked, static_cast<int32_t>(totals[s]), stat.getter,
                       stat.compare);
    if (wouldDestroyInput(reports[s], cfg, templates)) continue;
    updateReport(templates[s].c_str(), reports[s].c_str(), ranked,
                 cfg.barChar, cfg.barPrefix, cfg.emptyChar, cfg.emptyPrefix);
  }
  return 1;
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
  try {
    return pipeline(cfg);
  } catch (const std::bad_alloc&) {
    // Out of memory for a path or a name: this configuration fails, the
    // run goes on with the next one.
    return 0;
  }
}

int runTavro(int argc, char** argv) {
#ifdef SIGXFSZ
  // Past a file-size limit a write must fail like any other write error,
  // so that the report is left whole and the run goes on, rather than end
  // the program with a temporary file behind.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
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
