// Report replacement, the same on every host: the steps of replacing a
// report in their order, and the names of temporary files. What each step
// asks of the system is in the host's half (replace_host.h).
#include "replace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <random>
#include <string>

#include "replace_host.h"

namespace tavro {

#ifdef TAVRO_TEST_HOOKS
void (*replaceStepHook)(const char* step) = nullptr;
const inplacelimits* inPlaceLimitsHook = nullptr;
#endif

void step(const char* name) {
#ifdef TAVRO_TEST_HOOKS
  if (replaceStepHook != nullptr) replaceStepHook(name);
#else
  (void)name;
#endif
}

namespace {

template <typename C>
bool isLowerHex(C c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The marker that sets tavro's temporary files apart from any name a sysop
// would give a copy of a report (calls.ans.20240101.tmp, say).
constexpr std::string_view kMarker = ".tavro-";
constexpr std::string_view kTail = ".tmp";

// tempStem and isTempName for the file system's own characters (wide ones
// on Windows), so that a name is never converted on its way.
template <typename C>
std::basic_string<C> stemOf(std::basic_string_view<C> name, size_t nameMax) {
  const size_t room =
      nameMax > kTempSuffixLength ? nameMax - kTempSuffixLength : 0;
  return std::basic_string<C>(name.substr(0, room));
}

template <typename C>
bool matchesText(std::basic_string_view<C> s, std::string_view text) {
  return s.size() == text.size() &&
         std::equal(s.begin(), s.end(), text.begin(),
                    [](C a, char b) { return a == static_cast<C>(b); });
}

template <typename C>
bool matchesTemp(std::basic_string_view<C> candidate,
                 std::basic_string_view<C> stem) {
  if (candidate.size() != stem.size() + kTempSuffixLength) return false;
  if (candidate.substr(0, stem.size()) != stem) return false;
  const std::basic_string_view<C> rest = candidate.substr(stem.size());
  if (!matchesText(rest.substr(0, kMarker.size()), kMarker)) return false;
  if (!matchesText(rest.substr(kMarker.size() + 8), kTail)) return false;
  const std::basic_string_view<C> hex = rest.substr(kMarker.size(), 8);
  return std::all_of(hex.begin(), hex.end(), isLowerHex<C>);
}

// 32 random bits for a temporary name. Collisions are retried, so a
// generator that could not be seeded only costs retries.
uint32_t tempNameBits() {
  static std::minstd_rand names = [] {
    std::minstd_rand gen;
    try {
      gen.seed(std::random_device{}());
    } catch (...) {
    }
    return gen;
  }();
  return static_cast<uint32_t>(names());
}

// A fresh temporary name of |stem|: "<stem>.tavro-<8 hex>.tmp".
nativestring tempNameOf(const nativestring& stem) {
  char suffix[kTempSuffixLength + 1];
  std::snprintf(suffix, sizeof suffix, ".tavro-%08lx.tmp",
                static_cast<unsigned long>(tempNameBits()));
  nativestring name = stem;
  name.append(suffix, suffix + kTempSuffixLength);
  return name;
}

// Creates the temporary file of the report at |where|, under a fresh name
// of |stem|.
int createTemp(const place& where, const nativestring& stem, bool replacing,
               tempfile& tmp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int e = createExclusive(where, tempNameOf(stem), replacing, tmp);
    if (e != EEXIST) return e;
  }
  return EEXIST;
}

bool failed(reportstatus& st, reportfault fault, int err) {
  if (err == 0) return false;
  st.fault = fault;
  st.err = err;
  return true;
}

// Sets the fault of a place that no report is written to (a directory, a
// block device, a socket) and returns true; false for any other place.
bool refused(const place& where, reportstatus& st) {
  switch (where.kind) {
    case placekind::kDirectory:
      st.fault = reportfault::kDirectory;
      return true;
    case placekind::kBlockDevice:
      st.fault = reportfault::kBlockDevice;
      return true;
    case placekind::kSocket:
      st.fault = reportfault::kSocket;
      return true;
    case placekind::kInPlace:
    case placekind::kMissing:
    case placekind::kRegular:
      break;
  }
  return false;
}

// The limits of writing in place: the shipped ones, or a test's.
inplacelimits inPlaceLimits() {
#ifdef TAVRO_TEST_HOOKS
  if (inPlaceLimitsHook != nullptr) return *inPlaceLimitsHook;
#endif
  return inplacelimits{};
}

// Writes the report in place: a character device or a pipe. It is rendered
// whole into memory first, so that a template that cannot be read leaves
// the device untouched and the writing waits on nothing but the reader,
// within what is left of the run's time.
void renderInPlace(reportbatch& batch, const place& where,
                   const reportwriter& writer, reportstatus& st) {
  std::string bytes;
  {
    bytesink sink = memorySink(bytes);
    if (!writer.write(writer.context, sink, st)) return;
  }
  inplacebudget& budget =
      batch.inPlace != nullptr ? *batch.inPlace : batch.ownInPlace;
  const inplacelimits limits = inPlaceLimits();
  inplacewait wait;
  wait.idleNs = limits.idleNs;
  wait.leftNs = std::max<int64_t>(limits.runNs - budget.spentNs, 0);
  writeInPlace(where, bytes, wait, st);
  budget.spentNs += wait.tookNs;
}

void replaceInto(reportbatch& batch, const std::filesystem::path& reportPath,
                 const fileid& own, const reportwriter& writer,
                 reportstatus& st) {
  place where;
  if (!resolvePlace(reportPath, where, st)) return;
  step("walked");
  st.existed = where.kind != placekind::kMissing;
  if (st.existed) {
    if (sameIdentity(where.id, own)) {
      st.fault = reportfault::kInput;
      st.input = guarded{own, inputkind::kTemplate, kOwnConfig};
      return;
    }
    if (const guarded* g = inputAt(batch.inputs, where.id)) {
      st.fault = reportfault::kInput;
      st.input = *g;
      return;
    }
  }
  if (refused(where, st)) return;
  if (where.kind == placekind::kInPlace) {
    renderInPlace(batch, where, writer, st);
    return;
  }

  fileattrs old;
  const bool replacing =
      where.kind == placekind::kRegular && inspectOld(where, old, st);
  if (st.fault != reportfault::kNone) return;
  step("inspected");
  const nativestring stem = stemOf(nativeview(where.name), nameMaxOf(where));
  removeLeftovers(where, stem);
  tempfile tmp;
  if (failed(st, reportfault::kWrite,
             createTemp(where, stem, replacing, tmp))) {
    return;
  }
  if (replacing && failed(st, reportfault::kWrite, takeOver(tmp, old))) return;
  step("created");
  if (failed(st, reportfault::kWrite, openStream(tmp))) return;
  {
    bytesink sink = fileSink(tmp.fp.get());
    if (!writer.write(writer.context, sink, st)) return;
  }
  if (std::fflush(tmp.fp.get()) != 0 &&
      failed(st, reportfault::kWrite, errno)) {
    return;
  }
  if (failed(st, reportfault::kSync, syncData(tmp.fp.get()))) return;
  if (std::fclose(tmp.fp.release()) != 0 &&
      failed(st, reportfault::kWrite, errno)) {
    return;
  }
  // Made before the rename: nothing after it may fail for want of memory.
  std::string shown = shownDirectoryOf(reportPath);
  step("renaming");
  if (failed(st, reportfault::kReplace, renameOver(where, tmp))) return;
  noteDirectory(batch, where, shown);
}

}  // namespace

const guarded* inputAt(std::span<const guarded> inputs, const fileid& id) {
  for (const guarded& g : inputs) {
    if (sameIdentity(id, g.id)) return &g;
  }
  return nullptr;
}

std::string tempStem(std::string_view name, size_t nameMax) {
  return stemOf(name, nameMax);
}

bool isTempName(std::string_view candidate, std::string_view stem) {
  return matchesTemp(candidate, stem);
}

bool isNativeTempName(nativeview candidate, nativeview stem) {
  return matchesTemp(candidate, stem);
}

reportbatch::~reportbatch() {
  for (size_t i = 0; i < ndirs; ++i) closeDirectory(dirs[i]);
}

void beginReports(reportbatch& batch, std::span<const guarded> inputs,
                  inplacebudget* inPlace) {
  batch.inputs = inputs;
  batch.inPlace = inPlace;
}

int replaceReport(reportbatch& batch, const std::filesystem::path& reportPath,
                  const fileid& own, const reportwriter& writer,
                  reportstatus* why) {
  reportstatus local;
  reportstatus& st = why != nullptr ? *why : local;
  st = reportstatus{};
  try {
    replaceInto(batch, reportPath, own, writer, st);
  } catch (const std::bad_alloc&) {
    // What was found so far (a previous report, say) stays said.
    st.fault = reportfault::kNoMemory;
    st.err = 0;
    st.existed = st.existed || fileExists(reportPath);
  }
  return st.fault == reportfault::kNone ? 1 : 0;
}

int lookAtReport(const std::filesystem::path& reportPath, reportlook* why) {
  reportlook local;
  reportlook& look = why != nullptr ? *why : local;
  look = reportlook{};
  reportstatus& st = look.st;
  try {
    place where;
    if (!resolvePlace(reportPath, where, st)) return 0;
    st.existed = where.kind != placekind::kMissing;
    look.id = where.id;
    if (refused(where, st)) return 0;
    if (where.kind == placekind::kInPlace) return 1;
    if (where.kind == placekind::kRegular) {
      fileattrs old;
      inspectOld(where, old, st);
      if (st.fault != reportfault::kNone) return 0;
    }
    look.dirErr = canCreateAt(where);
    return look.dirErr == 0 ? 1 : 0;
  } catch (const std::bad_alloc&) {
    st.fault = reportfault::kNoMemory;
    return 0;
  }
}

int endReports(reportbatch& batch) {
  int all = 1;
  for (size_t i = 0; i < batch.ndirs; ++i) {
    syncdir& d = batch.dirs[i];
    if (d.err == 0) d.err = syncDirectory(d);
    closeDirectory(d);
    if (d.err != 0) all = 0;
  }
  return all;
}

}  // namespace tavro
