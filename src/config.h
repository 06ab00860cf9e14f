// The report configuration: the cfgfile record and its reader.
//
// A configuration file is a sequence of white-space separated items: the
// rank count, the bar settings (a character glued to or followed by its
// prefix word), the empty-part settings (likewise), the user database path,
// the template and report directories, six template names and six report
// names, in the order of the statistic table.
#ifndef TAVRO_CONFIG_H_
#define TAVRO_CONFIG_H_

#include <cstdint>
#include <string>

#include "bytestream.h"
#include "fileio.h"
#include "statistic.h"

namespace tavro {

struct cfgfile {
  char name[32];         // configuration path as given, first 31 characters
  int32_t topN;          // ranks to fill in each report
  char barChar;          // repeated for the filled part of a bar graph
  char barPrefix[16];    // written before the filled part
  char emptyChar;        // repeated for the empty rest of a bar graph
  char emptyPrefix[16];  // written before the empty rest
  char userFile[51];     // path of the user database
  char templateDir[41];  // prefix of the six template paths
  char reportDir[41];    // prefix of the six report paths
  char templateFile[kStatisticCount][32];
  char reportFile[kStatisticCount][32];
};

// The items of a configuration, counted from 1 in the order of the file:
// the rank count, the bar character and text, the empty character and
// text, the user database path, the template and report directories, then
// six template names and six report names.
constexpr int kItemCount = 20;
constexpr int kUserFileItem = 6;
constexpr int kTemplateDirItem = 7;
constexpr int kReportDirItem = 8;
constexpr int kFirstTemplateItem = 9;
constexpr int kFirstReportItem = 15;

// Words are counted up to this length when one is too long for its field.
constexpr size_t kCountedWordLength = 4096;

// Why a configuration was refused; kNone when it loaded. What may be amiss
// in one that loads (a rank count that is no number) is not a fault: see
// cfgstatus::countIsNumber.
enum class cfgfault {
  kNone,
  kOpen,
  kNotRegular,  // a directory, pipe or device: refused without reading it
  kRead,
  kEnded,
  kTooLong,
  kNoMemory
};

// A place in a configuration file: its line and column, counted from 1,
// and the byte offset from the start of the file. Lines end at line feeds;
// columns and offsets count every byte, carriage returns included.
struct textpos {
  int64_t line = 1;
  int64_t column = 1;
  int64_t offset = 0;
};

struct cfgstatus {
  cfgfault fault = cfgfault::kNone;
  int err = 0;        // the system's error number of kOpen and kRead
  openstatus opened;  // kOpen, kNotRegular: why the file was not opened
  int item = 0;       // the item missing (kEnded) or too long (kTooLong)
  size_t length = 0;  // characters of that word, at most kCountedWordLength
                      // + 1 (which stands for more than the counted length)
  size_t limit = 0;   // the most characters its field holds
  bool countIsNumber = true;  // false: the first item is not a number, so
                              // topN is 0 and it begins the bar character
  char countText[16] = {};    // the rank count's bytes as written, the first
                              // 15 of them; empty when it is no number
  bool countCut = false;      // the rank count has more than 15 bytes
  bool countGlued = false;    // the bar character follows the rank count's
                              // last digit with no white space between
  textpos at[kItemCount];     // where each item began: all 20 when it
                              // loaded; when it was refused for ending
                              // early or a word too long, those before
                              // |item|, and |item| itself when too long
  textpos after;              // just past the last byte of the last item
                              // read in full: where the text after the
                              // items begins, or where it ended early
};

// Reads the 20 items of a configuration from |in|, which must yield the
// file's bytes as stored (carriage returns are dropped and the first Ctrl-Z
// ends the input). Returns 1 when every item was found and every word fits
// its field, |cfg| then holding them all; 0 otherwise, |cfg| then partly
// filled and not to be used. Never touches |cfg->name|, and does not look
// at |in|'s read error (readCfg does). |why|, when given, receives the
// fault (kNone, kEnded or kTooLong), where the items read began and whether
// the rank count is a number (when not, topN is 0).
int parseCfg(cfgfile* cfg, bytesource& in, cfgstatus* why = nullptr);

// parseCfg on a configuration read from a file: a read error refuses it
// wherever it happens, since it may have cut a word short or hidden words
// after the last one read.
int readCfg(cfgfile* cfg, bytesource& in, cfgstatus* why = nullptr);

// Loads the configuration file |filename| into |cfg|. Returns 1 on success,
// with |cfg->name| holding the first 31 characters of |filename|; 0 when the
// file cannot be opened, is no regular file (a pipe is refused without
// waiting for a writer), cannot be read, or parseCfg refuses it, with the
// reason in |why| when given. A read error refuses it wherever it happens.
int load_cfg(cfgfile* cfg, const char* filename, cfgstatus* why = nullptr);

// Opens the configuration |filename| as load_cfg does: only a regular file,
// never waited on. Null when it cannot be, with the reason in |why|.
fileptr openCfg(const char* filename, cfgstatus* why);

// The blocks load_cfg reads a configuration in.
constexpr size_t kCfgBlockBytes = 4096;

// What item |item| (1 to 20) of a configuration is, as messages name it:
// "the rank count", "the user database path", "the template name for
// posts", ...
std::string itemName(int item);

// The path of template or report |i| (0 <= i < 6): the directory prefix
// followed directly by the file name.
std::string templatePath(const cfgfile& cfg, int i);
std::string reportPath(const cfgfile& cfg, int i);

}  // namespace tavro

#endif  // TAVRO_CONFIG_H_
