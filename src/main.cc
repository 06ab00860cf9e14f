#include "main.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "messages.h"
#include "ranking.h"
#include "render.h"
#include "title.h"
#include "replace.h"
#include "userdb.h"

namespace tavro {

namespace {

// ---------------------------------------------------------------------------
// The pipeline

// The work of dealwithconfig; running out of memory before the reports
// fails the configuration.
int pipeline(const cfgfile& cfg, const cfgrun& run) {
  // Each path as the configuration spells it, for messages, and as the
  // file system takes it, converted once.
  std::string templates[kStatisticCount];
  std::string reports[kStatisticCount];
  std::filesystem::path templateFiles[kStatisticCount];
  std::filesystem::path reportFiles[kStatisticCount];
  for (int i = 0; i < kStatisticCount; ++i) {
    templates[i] = templatePath(cfg, i);
    reports[i] = reportPath(cfg, i);
    templateFiles[i] = toPath(templates[i].c_str());
    reportFiles[i] = toPath(reports[i].c_str());
  }

  std::printf("\nprocessing %s\n", cfg.name);
  std::fflush(stdout);
  if (!run.countIsNumber) {
    tellRankCountNotANumber(run.names, cfg.barChar);
  }
  tellSlips(run.names, cfg, run.slips);

  // One open file gives both the size and the records, so a database
  // renamed into place meanwhile cannot mix with the one counted.
  const std::filesystem::path userFile = toPath(cfg.userFile);
  userdb db;
  dbstatus dbst;
  if (!openUserdb(db, userFile, 1 << 18, &dbst)) {
    tellUnusableDb(run.names, cfg.userFile, dbst);
    return 0;
  }
  const int64_t count = countUrecs(db, &dbst);
  if (count < 0) {
    tellUnusableDb(run.names, cfg.userFile, dbst);
    return 0;
  }
  if (db.size % kRecordSize != 0) {
    tellPartialRecord(run.names, cfg.userFile, db.size);
  }
  const auto nranks = static_cast<size_t>(
      std::clamp<int64_t>(std::min<int64_t>(cfg.topN, count), 0, kMaxRank));

  // The records are ranked straight from the window they are read into,
  // and each statistic keeps only its best |nranks| users so far: memory
  // does not grow with the number of users. A record cut short is decoded
  // as far as the file holds it, zeros where it does not.
  topusers tops[kStatisticCount];
  for (topusers& top : tops) top.nranks = nranks;

  uint32_t totals[kStatisticCount] = {};  // sums modulo 2^32
  int64_t whole = 0;
  for (int64_t next = 0; next < count;) {
    const urecrun taken = takeUrecs(db, next + 1, count - next);
    if (taken.whole > 0) {
      rankRecords(tops, totals, taken.parts, taken.whole);
      next += static_cast<int64_t>(taken.whole);
      whole += static_cast<int64_t>(taken.whole);
    } else {
      const std::span<const urec> cut(&taken.cut, 1);
      addTotals(totals, cut);
      offerUsers(tops, cut);
      ++next;
    }
  }
  tellCutShort(run.names, cfg.userFile, db.readErr, whole, count);
  db = userdb{};  // closes the user database

  userscore scores[kMaxRank];
  reportbatch batch;
  beginReports(batch, run.inputs, run.inPlace);
  for (int s = 0; s < kStatisticCount; ++s) {
    const statistic& stat = kStatistics[s];
    const std::span<userscore> ranked(scores, nranks);
    generateTopNScores(std::span<urec>(tops[s].best.data(), tops[s].size),
                       ranked, static_cast<int32_t>(totals[s]), stat.getter,
                       stat.compare);
    reportstatus st;
    updateReport(templateFiles[s], reportFiles[s], ranked, cfg.barChar,
                 cfg.barPrefix, cfg.emptyChar, cfg.emptyPrefix, &st, &batch);
    tellReport(run.names, s, templates[s], reports[s], st);
  }
  if (!endReports(batch)) {
    for (size_t i = 0; i < batch.ndirs; ++i) tellDirectorySync(batch.dirs[i]);
  }
  return 1;
}

}  // namespace

void showversion() {
  std::printf("tavro %s %s\n", kTitleWords, TAVRO_VERSION);
}

void showusage() {
  std::fputs(
      "\nCreate reports:\n\ttavro file1.cfg [file2.cfg] [file3.cfg] ... "
      "[fileN.cfg]\n\n",
      stdout);
}

int dealwithconfig(const cfgfile& cfg, const cfgrun& run) {
  try {
    return pipeline(cfg, run);
  } catch (const std::bad_alloc&) {
    // Out of memory for a path or a name: this configuration fails, the
    // run goes on with the next one.
    tellOutOfMemory(run.names.path);
    return 0;
  }
}

namespace {

// Memory held back, and given back the moment an allocation fails, so that
// the failure can still be thrown, caught and told: throwing takes memory
// too. Larger than the C library maps on its own, so that freeing it gives
// the address space back.
constexpr size_t kReserveBytes = 256 * 1024;
void* gReserve = nullptr;

void releaseReserve() {
  std::free(gReserve);
  gReserve = nullptr;
  std::set_new_handler(nullptr);  // the next failure throws
}

}  // namespace

bool holdReserve() {
  if (gReserve == nullptr) gReserve = std::malloc(kReserveBytes);
  if (gReserve == nullptr) return false;
  std::set_new_handler(releaseReserve);
  return true;
}

namespace {

// A configuration of the run, read before the first is processed.
struct cfgread {
  cfgfile cfg;
  cfgstatus st;
  int loaded = 0;
};

// Reads every configuration named by |paths| (in the order they are
// processed) into |reads|, and notes in |inputs| every file a report of the
// run must not replace: each configuration, and each loaded one's user
// database and templates.
void readConfigurations(std::span<const char* const> paths,
                        std::vector<cfgread>& reads,
                        std::vector<guarded>& inputs) {
  reads.resize(paths.size());
  inputs.reserve(paths.size() * (1 + 1 + kStatisticCount));
  guardConfigurations(paths, inputs);
  for (size_t i = paths.size(); i-- > 0;) {
    cfgread& r = reads[i];
    r.loaded = load_cfg(&r.cfg, paths[i], &r.st);
    if (r.loaded) guardInputsOf(r.cfg, static_cast<int>(i), inputs);
  }
}

}  // namespace

void guardConfigurations(std::span<const char* const> paths,
                         std::vector<guarded>& inputs) {
  for (size_t i = 0; i < paths.size(); ++i) {
    inputs.push_back(guarded{identityOf(toPath(paths[i])),
                             inputkind::kConfiguration, static_cast<int>(i)});
  }
}

void guardInputsOf(const cfgfile& cfg, int config,
                   std::vector<guarded>& inputs) {
  inputs.push_back(
      guarded{identityOf(toPath(cfg.userFile)), inputkind::kUserDb, config});
  for (int s = 0; s < kStatisticCount; ++s) {
    inputs.push_back(guarded{identityOf(toPath(templatePath(cfg, s).c_str())),
                             inputkind::kTemplate, config});
  }
}

void runConfigurations(std::span<const char* const> paths) {
  // Every configuration is read before the first is processed, so that no
  // report of the run replaces what any of them reads.
  std::vector<cfgread> reads;
  std::vector<guarded> inputs;
  bool read = false;
  // Without the reserve not even a failure could be thrown: nothing is
  // tried.
  if (holdReserve()) {
    try {
      readConfigurations(paths, reads, inputs);
      read = true;
    } catch (const std::bad_alloc&) {
    }
  }
  if (!read) {
    for (size_t i = paths.size(); i-- > 0;) tellOutOfMemory(paths[i]);
    return;
  }
  // Reports written in place share one time limit over the whole run, so
  // that readers that never read hold up the night by at most that much.
  inplacebudget inPlace;
  for (size_t i = paths.size(); i-- > 0;) {
    const cfgread& r = reads[i];
    if (!holdReserve()) {
      tellOutOfMemory(paths[i]);
      continue;
    }
    try {
      if (!r.loaded) {
        tellRefused(paths[i], r.st);
        continue;
      }
      const cfgnames names{paths[i], r.st.at, static_cast<int>(i), paths};
      dealwithconfig(r.cfg, cfgrun{names, r.st.countIsNumber,
                                   findSlips(r.cfg, r.st), inputs, &inPlace});
    } catch (const std::bad_alloc&) {
      // No memory for the words of a refusal.
      tellOutOfMemory(paths[i]);
    }
  }
}

}  // namespace tavro
