// The template renderer: copies a template byte for byte into a report,
// replacing the rank codes |Ukk, |Nkk, |Pkk and |Gkk (kk from 00 to 99) by
// the name, value, percentage and bar graph of rank kk of a ranked list.
#ifndef TAVRO_RENDER_H_
#define TAVRO_RENDER_H_

#include <filesystem>
#include <span>
#include <string_view>

#include "bytestream.h"
#include "ranking.h"

namespace tavro {

// Report replacement's records (replace.h), which the renderer's callers
// hand through.
struct reportstatus;
struct reportbatch;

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

// Renders the template at |templatePath| into the report at |reportPath|
// through the report replacement of replace.h, as one of |batch|'s reports:
// the report is replaced whole or not at all, and never when it is its
// template or one of the batch's inputs. Without a batch the report is a
// batch of its own. Returns 1 when the report was written, 0 when it was
// left as it was, with the reason in |why| when given.
int updateReport(const std::filesystem::path& templatePath,
                 const std::filesystem::path& reportPath,
                 std::span<const userscore> scores, char barChar,
                 const char* barPrefix, char emptyChar,
                 const char* emptyPrefix, reportstatus* why = nullptr,
                 reportbatch* batch = nullptr);

}  // namespace tavro

#endif  // TAVRO_RENDER_H_
