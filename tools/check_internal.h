// What the jobs of the configuration check share: the state of one check,
// how a finding is added and built, and how items and paths are shown in
// findings. cfgcheck.cc drives the jobs: the listing (check_listing.cc),
// the findings on the text (check_text.cc), on the paths (check_paths.cc)
// and on the layout (check_layout.cc).
#ifndef TAVRO_CHECK_INTERNAL_H_
#define TAVRO_CHECK_INTERNAL_H_

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cfgcheck.h"
#include "config.h"
#include "slips.h"

namespace tavro {

constexpr int kBarCharItem = 2;
constexpr int kBarTextItem = 3;
constexpr int kEmptyCharItem = 4;
constexpr int kEmptyTextItem = 5;

// How much of a configuration's text the check keeps: tavro reads on
// through any amount of white space between items, and the check must not
// hold what tavro only passes over. A configuration is a few hundred bytes.
constexpr size_t kKeptBytes = 1 << 20;

// How much of the text after the last item, which tavro never reads, the
// check reads on to list (load_cfg's block may hold part of it already).
constexpr size_t kRestBytes = 4096;

// What the check works on: the record, where its items stand, the file's
// text, and the findings so far.
struct checkstate {
  const char* path;
  cfgfile cfg{};
  cfgstatus st;
  // The bytes the reader was given, up to the first Ctrl-Z: at most
  // kKeptBytes of them, and when it loaded, up to kRestBytes after the last
  // item.
  std::string text;
  bool restCut = false;  // more text follows the kRestBytes after the items
  int64_t ctrlZ = -1;     // the offset of the Ctrl-Z that ends the text, if any
  std::string afterCtrlZ;  // the kRestBytes after it, which tavro never reads
  std::string user;  // who runs the check, for what depends on it
  std::vector<finding> findings;
  sliplist slips;  // of a configuration that loaded: what tavro warns of
};

// The slip of |kind| that |c.slips| holds at item |item|; null when none.
const slip* slipAt(const checkstate& c, slipkind kind, int item);

// Findings are built by appending their parts, never by "literal" +
// std::string, for which GCC 12 gives false -Wrestrict reports.
inline void appendOne(std::string& out, std::string_view part) {
  out.append(part.data(), part.size());
}
inline void appendOne(std::string& out, char part) { out.push_back(part); }
template <std::integral T>
  requires(!std::same_as<T, char> && !std::same_as<T, bool>)
void appendOne(std::string& out, T number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, static_cast<size_t>(end - digits));
}

// Appends |parts| to |out| in order: text as it is, a char as its byte, an
// integer in decimal. Returns |out|.
template <typename... T>
std::string& append(std::string& out, const T&... parts) {
  (appendOne(out, parts), ...);
  return out;
}

// |parts| appended to an empty string.
template <typename... T>
std::string joined(const T&... parts) {
  std::string out;
  append(out, parts...);
  return out;
}

// Adds a finding at item |item| (1 to kItemCount), or about the whole file
// when |item| is 0.
void addFinding(checkstate& c, bool error, int item, std::string text);

// Adds a finding at |at|.
void addFindingAt(checkstate& c, bool error, const textpos& at,
                  std::string text);

// The place of byte |offset| of |text| (its end when |offset| is past it).
textpos placeOf(std::string_view text, int64_t offset);

// The line item |item| stands on.
int64_t lineOf(const checkstate& c, int item);

// The bytes of word item |item| (3, 5 to 20) as tavro keeps them; empty
// for any other item.
std::string_view wordOf(const cfgfile& cfg, int item);

// A character item as the findings show it: 'c', or 0xNN.
std::string showChar(char c);

// |bytes| shown by showBytes, in double quotes.
std::string inQuotes(std::string_view bytes);

// "(directory line 5, name line 8)" for a path joined from two items.
std::string joinedLines(const checkstate& c, int dirItem, int nameItem);

// "the template for posts" / "the report for posts".
std::string pathRole(bool report, int s);

// The jobs, each adding its findings to |c| of a configuration that
// loaded, but for checkByteOrderMark, which looks at any text read.

// How tavro reads the first |items| items, one row each.
std::string listingOf(const checkstate& c, int items);

// The text after the last item, line by line with the lines' numbers.
std::string restOf(const checkstate& c);

// A UTF-8 byte-order mark at the start of the text.
void checkByteOrderMark(checkstate& c);

// The findings on the text: the rank count, the file's encoding, the
// directories. Returns true when a finding on the rank count said which
// byte is the bar character.
bool checkText(checkstate& c);

// The findings on the paths: the inputs and reports as tavro run with the
// configurations of |run| would meet them, and names of one kind used for
// the other.
void checkPaths(checkstate& c, const runinputs& run);

// The slips told at their own place, each true when it told one:
//
// A Ctrl-Z followed by text, which ends the text there: for a configuration
// that ended early at it (|loaded| false), in place of the refusal; for one
// that loaded, when it cut the last item short.
bool checkCtrlZ(checkstate& c, bool loaded);

// A path or name item that holds blanks, read as several items, where
// every other path and name stands on a line of its own and a later item
// holds what an earlier one holds, moved on by the items the blanks made.
bool checkBlanks(checkstate& c);

// Text after the rank count on its line (a comment, as a sysop may write
// one), when the configuration reads in the usual layout without it and
// with it shows a slip (|slipShown|: checkLayout told one).
bool checkCountFollowed(checkstate& c, bool slipShown);

// The first item that stands where a missing or doubled line puts it;
// none when the layout is one the format allows on purpose. |countTold|:
// checkText told what the bar character is already.
void checkLayout(checkstate& c, bool countTold);

// Whether path or name item |i| (6 to 20) holds what item |other| holds
// and cannot be what it holds itself: by a trailing separator for a
// directory, the templates' and the reports' extensions, and the statistic
// a name's words name.
bool readsAsOther(const checkstate& c, int i, int other);

// For a configuration that ended early, whose first |items| items were
// read: the first of them that holds what the item after it holds, as a
// missing line leaves it (checkLayout's guess for one that loaded).
bool checkLineMissing(checkstate& c, int items);

// The extension (extensionOf) that at least four of the six |names|
// share; empty when none does.
std::string commonExtension(const char (&names)[kStatisticCount][32]);

}  // namespace tavro

#endif  // TAVRO_CHECK_INTERNAL_H_
