// The words of every message tavro prints on standard error, one line each:
// "tavro: NAME: what happened". Each function words one kind of failure
// from the reason a module gave; the run driver calls them, and no other
// part of the program words a reason. A line is built in a buffer of its
// own, so that running out of memory can be told too; only the part that
// says which item a path came from takes memory.
#ifndef TAVRO_MESSAGES_H_
#define TAVRO_MESSAGES_H_

#include <cstdint>
#include <string>

#include "config.h"
#include "main.h"
#include "replace.h"
#include "userdb.h"

namespace tavro {

// A configuration that was refused, and why.
void tellRefused(const char* path, const cfgstatus& st);

// A configuration for which no memory was left.
void tellOutOfMemory(const char* path);

// The rank count of |run|'s configuration is no number, so |barChar|, the
// byte that began it, is the bar character.
void tellRankCountNotANumber(const cfgrun& run, char barChar);

// The user database of |cfg| cannot be used: no reports are made.
void tellUnusableDb(const cfgfile& cfg, const cfgrun& run, const dbstatus& st);

// The user database of |cfg|, of |size| bytes, ends in part of a record.
void tellPartialRecord(const cfgfile& cfg, const cfgrun& run, int64_t size);

// Reading the user database of |cfg| failed with |readErr|, or gave only
// |whole| of its |count| records in full (nothing is told when neither).
void tellCutShort(const cfgfile& cfg, const cfgrun& run, int readErr,
                  int64_t whole, int64_t count);

// Report |s| of |run|'s configuration, rendered from |tpl| into |report|,
// was not made as |st| says (nothing is told when it was).
void tellReport(const cfgrun& run, int s, const std::string& tpl,
                const std::string& report, const reportstatus& st);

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
