// The words of every message tavro prints on standard error, one line each:
// "tavro: NAME: what happened". Each function words one kind of failure
// from the reason a module gave; the run driver calls them, and no other
// part of the program words a reason. A line is built in a buffer of its
// own, so that running out of memory can be told too; only the part that
// says which item a path came from takes memory.
#ifndef TAVRO_MESSAGES_H_
#define TAVRO_MESSAGES_H_

#include <cstdint>
#include <span>
#include <string>

#include "config.h"
#include "replace.h"
#include "slips.h"
#include "userdb.h"

namespace tavro {

// What a message about one configuration of a run names beside its reason.
// The run driver makes one for each configuration it processes.
struct cfgnames {
  const char* path = "";               // the configuration as the command
                                       // line spelled it
  std::span<const textpos> items;      // where each of its 20 items began;
                                       // none: not said
  int index = 0;                       // its place in |paths|
  std::span<const char* const> paths;  // every configuration of the run, as
                                       // the command line spelled it
};

// A configuration that was refused, and why.
void tellRefused(const char* path, const cfgstatus& st);

// A configuration for which no memory was left.
void tellOutOfMemory(const char* path);

// The rank count of configuration |c| is no number, so |barChar|, the byte
// that began it, is the bar character.
void tellRankCountNotANumber(const cfgnames& c, char barChar);

// The slips |found| in configuration |c|, loaded as |cfg|: one warning
// each, in the words of tavro-check's findings.
void tellSlips(const cfgnames& c, const cfgfile& cfg, const sliplist& found);

// The user database |userFile| of |c| cannot be used: no reports are made.
void tellUnusableDb(const cfgnames& c, const char* userFile,
                    const dbstatus& st);

// The user database |userFile| of |c|, of |size| bytes, ends in part of a
// record.
void tellPartialRecord(const cfgnames& c, const char* userFile, int64_t size);

// Reading the user database |userFile| of |c| failed with |readErr|, or gave
// only |whole| of its |count| records in full (nothing is told when neither).
void tellCutShort(const cfgnames& c, const char* userFile, int readErr,
                  int64_t whole, int64_t count);

// Report |s| of configuration |c|, rendered from |tpl| into |report|, was
// not made as |st| says (nothing is told when it was).
// REQUIRES: 0 <= s < kStatisticCount; |c.paths| holds the configuration
// that st.input.config indexes.
void tellReport(const cfgnames& c, int s, const std::string& tpl,
                const std::string& report, const reportstatus& st);

// The file |name| that a report's replacement was to put in place (a
// report; tavro-preview's page, say, named |what| at the end) was not made
// as |st| says, |at| (where its path came from, or empty) after what
// happened. The template's faults and kInput are for the caller to word:
// they name what the run reads. Nothing is told for them, nor for kNone.
void tellPlace(const std::string& name, const reportstatus& st,
               const std::string& at, const char* what);

// Why an input (a configuration, the user database, a template) could not
// be opened, in the words that follow its name in a message: "cannot open:
// No such file or directory". tavro-check's findings use them too, so that
// both tell one refusal alike.
std::string inputWords(const openstatus& o);

// Who may have chosen a marked name, in words: "names in tpl/ may be
// chosen by its owner, eve".
std::string markWords(const namemark& m);

// The directory |d| could not be put on the disk.
void tellDirectorySync(const syncdir& d);

}  // namespace tavro

#endif  // TAVRO_MESSAGES_H_
