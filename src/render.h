// The template renderer: copies a template byte for byte into a report,
// replacing the rank codes |Ukk, |Nkk, |Pkk and |Gkk (kk from 00 to 99) by
// the name, value, percentage and bar graph of rank kk of a ranked list.
#ifndef TAVRO_RENDER_H_
#define TAVRO_RENDER_H_

#include <filesystem>
#include <span>
#include <string_view>

#include "fileio.h"
#include "ranking.h"

namespace tavro {

// Field widths of the four codes. A bar graph has 20 cells, more when its
// share passes 100 %; the share it draws is capped at kMaxBarShare %.
constexpr int kNameWidth = 30;
constexpr int kValueWidth = 10;
constexpr int kPercentWidth = 3;
constexpr int kBarCells = 20;
constexpr int kMaxBarShare = 999;

// How bar graphs are drawn, from the configuration.
struct barstyle {
  char barChar;
  std::string_view barPrefix;
  char emptyChar;
  std::string_view emptyPrefix;
};

// Renders the template read from |in| into |out| with the ranked list
// |scores| (entry 0 is rank 01). Returns false when reading the template
// failed, in which case |out| holds what came before the failure.
bool renderTemplate(bytesource& in, bytesink& out,
                    std::span<const userscore> scores, const barstyle& bar);

// Why a report was not written.
enum class reportfault {
  kNone,
  kTemplateOpen,        // the template cannot be opened (err)
  kTemplateNotRegular,  // the template is not a regular file
  kTemplateRead,        // reading the template failed (err)
  kOwnTemplate,         // the report is its template
  kLinkLoop,            // the report is a loop of symbolic links
  kLinkUntrusted,       // a link on its way may not be followed
  kDirectory,           // the report is a directory
  kNoReader,            // the report is a named pipe without a reader
  kWrite,               // creating, writing or closing it failed (err)
  kSync,                // putting its data on the disk failed (err)
  kReplace,             // moving it into place failed (err)
  kNoMemory,            // no memory to render it
};

struct reportstatus {
  reportfault fault = reportfault::kNone;
  int err = 0;           // the system's error number, where there is one
  bool existed = false;  // a previous report is there, and is kept
  bool inPlace = false;  // a device or pipe: what was written stays written
};

// Renders the template at |templatePath| into the report at |reportPath|.
// The report is replaced whole or not at all: it is written to a temporary
// file beside it, put on the disk, and renamed over the old report only
// once the template was read to its end and every byte was written and
// synced; the temporary file is removed on every other way out. The new
// report has the old one's owner and group where the system allows it and
// its permission bits, before its first byte. A report that is a symbolic
// link keeps the link and its target is replaced, when the link is the
// running user's or its target's owner's. A report that is a device or a
// pipe is written in place; a pipe without a reader is skipped. Leftover
// temporary files of killed runs beside the report are removed first.
// Returns 1 when the report was written, 0 when it was left as it was, with
// the reason in |why| when given.
int updateReport(const std::filesystem::path& templatePath,
                 const std::filesystem::path& reportPath,
                 std::span<const userscore> scores, char barChar,
                 const char* barPrefix, char emptyChar,
                 const char* emptyPrefix, reportstatus* why = nullptr);

}  // namespace tavro

#endif  // TAVRO_RENDER_H_
