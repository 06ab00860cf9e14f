#include "slips.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "fileio.h"

namespace tavro {

namespace {

void add(sliplist& list, const slip& s) {
  if (list.count < kMaxSlips) list.found[list.count++] = s;
}

// The extension all six names share; empty when they share none.
std::string sharedExtension(const char (&names)[kStatisticCount][32]) {
  const std::string ext = extensionOf(names[0]);
  for (const auto& name : names) {
    if (extensionOf(name) != ext) return "";
  }
  return ext;
}

// The one report whose name has the extension that all six templates
// share, where the other five share another one: a doubled or missing
// line moved a template name among the reports. -1 when there is none.
int shiftedReport(const cfgfile& cfg) {
  const std::string tplExt = sharedExtension(cfg.templateFile);
  if (tplExt.empty()) return -1;
  int odd = -1;
  std::string rest;  // the extension of the other reports, once one is seen
  bool restSeen = false;
  for (int s = 0; s < kStatisticCount; ++s) {
    const std::string ext = extensionOf(cfg.reportFile[s]);
    if (ext == tplExt) {
      if (odd >= 0) return -1;
      odd = s;
    } else if (!restSeen) {
      rest = ext;
      restSeen = true;
    } else if (ext != rest) {
      return -1;
    }
  }
  return rest.empty() ? -1 : odd;
}

// The character of item |item| glued to its text, which is item + 1.
bool gluedToText(const cfgstatus& st, int item) {
  return st.at[item].offset == st.at[item - 1].offset + 1;
}

// A bar or empty character and the first two bytes of its text that form
// a box-drawing or block character.
void findUtf8Char(sliplist& list, const cfgstatus& st, int item, char ch,
                  const char* text) {
  if (!gluedToText(st, item) || text[0] == '\0' || text[1] == '\0') return;
  const auto u = [](char c) { return static_cast<unsigned char>(c); };
  if (!isBoxOrBlock(u(ch), u(text[0]), u(text[1]))) return;
  slip s;
  s.kind = slipkind::kUtf8Char;
  s.item = item;
  s.bytes[0] = ch;
  s.bytes[1] = text[0];
  s.bytes[2] = text[1];
  add(list, s);
}

// A directory item without a separator at its end that is itself the
// name of a directory: the names are joined to it, not put in it.
void findDirectory(sliplist& list, const char* dir, int item) {
  const std::filesystem::path path = toPath(dir);
  if (!path.has_filename()) return;
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return;
  slip s;
  s.kind = slipkind::kDirectoryNoSeparator;
  s.item = item;
  add(list, s);
}

}  // namespace

std::string extensionOf(std::string_view name) {
  const size_t sep = name.find_last_of("/\\");
  if (sep != std::string_view::npos) name.remove_prefix(sep + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  std::string ext(name.substr(dot));
  for (char& ch : ext) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return ext;
}

bool isBoxOrBlock(unsigned char b0, unsigned char b1, unsigned char b2) {
  if (b0 != 0xE2 || b2 < 0x80 || b2 > 0xBF) return false;
  return b1 == 0x94 || b1 == 0x95 || (b1 == 0x96 && b2 <= 0x9F);
}

sliplist findSlips(const cfgfile& cfg, const cfgstatus& st) {
  sliplist list;
  const char b = cfg.barChar;
  // A rank count of more digits than its word keeps is no slip of one
  // letter for one digit.
  if (st.countIsNumber && st.countGlued && !st.countCut &&
      (b == 'O' || b == 'o' || b == 'l' || b == 'I')) {
    slip s;
    s.kind = slipkind::kGluedLetter;
    s.item = 1;
    // The digits, the letter, and the bar text when it follows the letter
    // directly: each field ends in a terminator, so the word fits.
    std::string word = st.countText;
    word += b;
    if (gluedToText(st, 2)) word += cfg.barPrefix;
    word.copy(s.word, sizeof s.word - 1);
    add(list, s);
  }
  findUtf8Char(list, st, 2, cfg.barChar, cfg.barPrefix);
  findUtf8Char(list, st, 4, cfg.emptyChar, cfg.emptyPrefix);
  findDirectory(list, cfg.templateDir, kTemplateDirItem);
  findDirectory(list, cfg.reportDir, kReportDirItem);

  const int shifted = shiftedReport(cfg);
  std::string paths[kStatisticCount];
  fileid ids[kStatisticCount];
  for (int s = 0; s < kStatisticCount; ++s) {
    paths[s] = reportPath(cfg, s);
    ids[s] = identityOf(toPath(paths[s].c_str()));
    for (int t = 0; t < s; ++t) {
      if (paths[t] == paths[s] || sameIdentity(ids[t], ids[s])) {
        slip one;
        one.kind = slipkind::kSharedReport;
        one.item = kFirstReportItem + s;
        one.other = kFirstReportItem + t;
        add(list, one);
        break;
      }
    }
    if (s == shifted) {
      slip one;
      one.kind = slipkind::kShiftedName;
      one.item = kFirstReportItem + s;
      extensionOf(cfg.reportFile[s]).copy(one.word, sizeof one.word - 1);
      add(list, one);
    }
  }
  return list;
}

}  // namespace tavro
