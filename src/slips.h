// The slips of a configuration that a sysop almost never means and that
// both tavro and tavro-check tell of: one decision, made here, so that the
// night's warning and the check's finding never disagree. Nothing here
// words or prints anything: messages.cc words tavro's warnings, the check
// its findings, both from the record found here.
#ifndef TAVRO_SLIPS_H_
#define TAVRO_SLIPS_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "config.h"

namespace tavro {

enum class slipkind {
  kSharedReport,      // a report on the path of an earlier one of the six
  kShiftedName,       // a report name with the templates' extension
  kUtf8Char,          // a bar or empty character that begins the UTF-8
                      // form of a box-drawing or block character
  kGluedLetter,       // O, o, l or I right after the rank count's digits
  kDirectoryNoSeparator  // a directory item that names a directory but
                         // does not end in a separator
};

struct slip {
  slipkind kind = slipkind::kSharedReport;
  int item = 0;   // the item it stands at: the later report name, the
                  // report name, the bar or empty character, the rank
                  // count, or the directory
  int other = 0;  // kSharedReport: the earlier report name's item
  char bytes[3] = {};  // kUtf8Char: the character's three bytes
  char word[32] = {};  // kGluedLetter: the rank count's word as written,
                       // up to the first white space; kShiftedName: the
                       // templates' extension, in lower case
};

// At most one slip per item of the kinds above, and one more for the rank
// count's character.
constexpr size_t kMaxSlips = 12;

struct sliplist {
  slip found[kMaxSlips];
  size_t count = 0;  // in the order of their items
};

// The extension of the last part of |name| (after its last '/' or '\\'):
// from the part's last '.', when that is not its first byte, in lower
// case; empty otherwise.
std::string extensionOf(std::string_view name);

// The first three bytes of a UTF-8 box-drawing or block character
// (U+2500 to U+259F, 0xE2 0x94 0x80 to 0xE2 0x96 0x9F), as a UTF-8 editor
// writes the board's bar characters: true when |b| holds one.
bool isBoxOrBlock(unsigned char b0, unsigned char b1, unsigned char b2);

// The slips of the configuration |cfg| that loaded with |st|, looked for
// on the file system where they depend on it (two report paths naming one
// file, a directory item naming a directory), before any report is made.
sliplist findSlips(const cfgfile& cfg, const cfgstatus& st);

}  // namespace tavro

#endif  // TAVRO_SLIPS_H_
