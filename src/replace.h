// Report replacement: the one place that puts a report on the disk.
//
// A report is replaced whole or not at all: it is written to a temporary
// file beside it, put on the disk, and renamed over the old report. Where it
// goes is decided once: on POSIX hosts the report's path is walked one name
// at a time from the directory it starts in, every symbolic link on the way
// checked before it is followed, and every later step (looking at the old
// report, creating, renaming, removing leftovers) works from the directory
// the walk found, never looking a directory up by name again. A report never
// replaces a file that a configuration of the run reads.
//
// One configuration's reports are made as a batch: beginReports, then
// replaceReport once per report, then endReports, which puts the
// directories that received a report on the disk.
//
// A report that is a character device or a named pipe is written in place,
// and never holds up the night: it is rendered whole first, and its writing
// gives up when the reader takes nothing for kInPlaceIdleSeconds, or when
// the run has spent kInPlaceRunSeconds on such reports in all.
#ifndef TAVRO_REPLACE_H_
#define TAVRO_REPLACE_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "bytestream.h"
#include "fileio.h"
#include "statistic.h"

namespace tavro {

// What a file that no report may replace is to the run.
enum class inputkind { kUserDb, kTemplate, kConfiguration };

// The configuration of a guarded file that is the one whose reports are
// being made, with no index of its own: the template being rendered.
constexpr int kOwnConfig = -1;

// A file that the run reads, by identity, and the configuration (an index
// into the run's command line, or kOwnConfig) whose file it is.
struct guarded {
  fileid id;
  inputkind kind = inputkind::kTemplate;
  int config = kOwnConfig;
};

// The first of |inputs| that is the file |id|, or null when it is none of
// them; an |id| that names no known file is none.
const guarded* inputAt(std::span<const guarded> inputs, const fileid& id);

// Why a report was not written.
enum class reportfault {
  kNone,
  kTemplateOpen,        // the template cannot be opened (tpl, err)
  kTemplateNotRegular,  // the template is not a regular file
  kTemplateRead,        // reading the template failed (err)
  kInput,               // the report is a file the run reads (input)
  kLinkLoop,            // the report is a loop of symbolic links
  kLinkUntrusted,       // a link on its way may not be followed (link)
  kDirectory,           // the report is a directory
  kBlockDevice,         // the report is a block device
  kSocket,              // the report is a socket
  kNoReader,            // the report is a named pipe without a reader
  kInPlaceUntrusted,    // the report is a named pipe or character device
                        // that someone else owns or named (mark)
  kShut,                // its name is marked and a directory on its way
                        // (link) is shut to a user who may have chosen it,
                        // or its own directory is one those users may not
                        // write (link empty)
  kChanged,             // the report was replaced while it was looked at
  kWrite,               // creating, writing or closing it failed (err)
  kSync,                // putting its data on the disk failed (err)
  kReplace,             // moving it into place failed (err)
  kNoMemory,            // no memory to render it
  kReaderIdle,          // in place: its reader took nothing for the idle
                        // limit (written)
  kRunOutOfTime,        // in place: the run's time for reports written in
                        // place ran out (written)
};

// How long a report written in place may wait on its reader: a reader that
// takes nothing for the first figure is given up on, and all such reports
// of a run together get the second, their closes included.
constexpr int kInPlaceIdleSeconds = 30;
constexpr int kInPlaceRunSeconds = 60;

// The same limits in nanoseconds, as the writing counts them.
struct inplacelimits {
  int64_t idleNs = int64_t{kInPlaceIdleSeconds} * 1000000000;
  int64_t runNs = int64_t{kInPlaceRunSeconds} * 1000000000;
};

// The time a run has spent writing reports in place, which all of them
// share: one for the whole run, kept by the run driver.
struct inplacebudget {
  int64_t spentNs = 0;
};

struct reportstatus {
  reportfault fault = reportfault::kNone;
  int err = 0;              // the system's error number, where there is one
  bool existed = false;     // a previous report is there, and is kept
  bool inPlace = false;     // a device or pipe: what was written stays written
  bool pipe = false;        // in place: a named pipe, not a device
  int64_t written = 0;      // in place: the bytes that got through
  guarded input;            // kInput: the file the report would have replaced
  std::string link;         // kLinkUntrusted: the link refused, as the
                            // report's path and the links' texts spell it
  linkfault linkWhy = linkfault::kOwner;  // kLinkUntrusted: why
  namemark mark;            // kLinkUntrusted, kInPlaceUntrusted: what let
                            // another user choose its name
  int64_t owner = -1;       // kInPlaceUntrusted: the pipe's or device's owner
  openstatus tpl;           // kTemplateOpen: why the template was not opened
};

// The most reports a batch holds: one configuration's, one per statistic.
constexpr size_t kBatchReports = kStatisticCount;

// The host half's hold on a directory it is to sync, opaque to everything
// else: a handle that only the host half reads or writes (-1: none).
struct hostdir {
  int64_t handle = -1;
};

// A directory that received a report, to be put on the disk once the
// batch's reports are in place.
struct syncdir {
  fileid id;
  hostdir host;
  int err = 0;        // why it could not be opened or synced, if it could not
  std::string shown;  // the directory as the first report's path spelled it
};

// One configuration's reports: what none of them may replace, and the
// directories to sync at the end. The directories are held in room made
// with the batch, since nothing after a report's rename may need memory:
// each directory once, so no more of them than reports.
struct reportbatch {
  std::span<const guarded> inputs;
  syncdir dirs[kBatchReports];
  size_t ndirs = 0;
  inplacebudget* inPlace = nullptr;  // the run's, shared with its other
                                     // batches; null: |ownInPlace|
  inplacebudget ownInPlace;          // a batch that is a run of its own
  reportbatch() = default;
  reportbatch(const reportbatch&) = delete;
  reportbatch& operator=(const reportbatch&) = delete;
  ~reportbatch();  // closes what endReports did not
};

// Writes a report's bytes into |out| and flushes it: the renderer's part of
// the job. |out| is a file sink on the temporary file of a replaced report,
// a memory sink for one written in place. Returns false with |st| saying
// why when the report must not be put in place.
struct reportwriter {
  bool (*write)(void* context, bytesink& out, reportstatus& st) = nullptr;
  void* context = nullptr;
};

// Starts a batch whose reports never replace one of |inputs|, and whose
// reports written in place spend the run's time |inPlace| (null: the batch
// is a run of its own).
// REQUIRES: |inputs| and |inPlace| outlive the batch.
void beginReports(reportbatch& batch, std::span<const guarded> inputs,
                  inplacebudget* inPlace = nullptr);

// Puts the report at |reportPath| in place with the bytes |writer| writes,
// replacing what is there whole or not at all, never one of the batch's
// inputs nor |own| (the template being rendered, say). The new report keeps
// the old one's owner and group where the system allows it, its permission
// bits and its access list, all before its first byte, and is never
// readable by more users than the old one. A report that is a character
// device or a named pipe is written in place, within the limits above
// (kReaderIdle, kRunOutOfTime: cut short, |why->written| bytes in).
// Leftover temporary files of killed runs beside the report are removed
// first. Returns 1 when the report was written, 0 otherwise, with the
// reason in |why| when given.
// REQUIRES: at most kBatchReports calls for one batch; the directories of
// any later ones are not synced by endReports.
int replaceReport(reportbatch& batch, const std::filesystem::path& reportPath,
                  const fileid& own, const reportwriter& writer,
                  reportstatus* why = nullptr);

// Puts every directory that received a report of the batch on the disk, so
// that a power cut after the run keeps every report of it. Returns 1 when
// all of them were synced; otherwise 0, each failed one's |err| set.
int endReports(reportbatch& batch);

// What replacing the report at |reportPath| would meet, found as
// replaceReport finds it but without writing or changing anything: for a
// check of a configuration before the night.
struct reportlook {
  reportstatus st;    // the refusal replaceReport would give before it
                      // writes; kNone when it would write the report
  fileid id;          // what the path leads to, when something is there
  int dirErr = 0;     // why the report's directory would not take its
                      // temporary file (0: it would)
};

// Looks at the report's place as replaceReport would. Returns 1 when the
// report would be written, 0 otherwise, with what was found in |why| when
// given.
int lookAtReport(const std::filesystem::path& reportPath,
                 reportlook* why = nullptr);

// From now on a temporary file being written is removed when the program
// is ended by SIGTERM, SIGINT or SIGHUP, which then end it as they would
// have. A signal that was ignored when the program started stays ignored.
void removeTemporariesOnSignals();

// Temporary files are named "<stem>.tavro-<8 lower-case hex>.tmp", where
// the stem is the report's name, cut to leave room for the 19 bytes of the
// suffix when a name may have at most |nameMax| bytes.
constexpr size_t kTempSuffixLength = 19;
std::string tempStem(std::string_view name, size_t nameMax);
bool isTempName(std::string_view candidate, std::string_view stem);

#ifdef TAVRO_TEST_HOOKS
// Tests only: called between the steps of replacing a report, with the
// step's name, so that a test can change the file system at that moment.
extern void (*replaceStepHook)(const char* step);

// Tests only: when set, the limits of writing in place, in place of the
// shipped ones, so that a reader that never reads is given up on quickly.
extern const inplacelimits* inPlaceLimitsHook;
#endif

}  // namespace tavro

#endif  // TAVRO_REPLACE_H_
