// The template renderer: copies a template byte for byte into a report,
// replacing the rank codes |Ukk, |Nkk, |Pkk and |Gkk (kk from 00 to 99) by
// the name, value, percentage and bar graph of rank kk of a ranked list.
#ifndef TAVRO_RENDER_H_
#define TAVRO_RENDER_H_

#include <span>
#include <string_view>

#include "fileio.h"
#include "ranking.h"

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
bool renderTemplate(ByteSource& in, ByteSink& out,
                    std::span<const userscore> scores, const barstyle& bar);

// Renders the template at |templatePath| into the report at |reportPath|.
// The report is replaced whole or not at all: it is written to a temporary
// file beside it, which is renamed over it only once the template was read
// to its end and every byte was written. A report that is a symbolic link
// keeps the link and its target is replaced; a replaced report keeps its
// permission bits. A report that is a device or a pipe is written in place.
// Returns 1 when the report was written, 0 when it was left as it was: the
// template is not a regular file or cannot be opened, the report is the
// template itself, or the report cannot be written.
int updateReport(const char* templatePath, const char* reportPath,
                 std::span<const userscore> scores, char barChar,
                 const char* barPrefix, char emptyChar,
                 const char* emptyPrefix);

// True when both paths name one existing file, however they are spelled.
bool sameFile(const char* a, const char* b);

#endif  // TAVRO_RENDER_H_
