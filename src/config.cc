#include "config.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "ascii.h"
#include "fileio.h"

namespace tavro {

namespace {

constexpr int kEnd = -1;        // the input has ended
constexpr int kCtrlZ = 0x1A;    // ends a text file

// The configuration as text: carriage returns vanish, Ctrl-Z ends it, and
// one byte can be looked at before it is taken, with the place it stands.
struct textinput {
  bytesource* src = nullptr;
  int ahead = -2;     // the byte looked at, -2 when none
  bool ended = false; // Ctrl-Z or the end of the bytes was reached
  textpos next;       // the place of the next byte of |src|
  textpos aheadAt;    // the place of |ahead|, or of the end once ended
};

int peekChar(textinput& in) {
  if (in.ahead != -2) return in.ahead;
  int c = kEnd;
  while (!in.ended) {
    in.aheadAt = in.next;
    c = nextByte(*in.src);
    if (c != kEnd) {
      ++in.next.offset;
      if (c == '\n') {
        ++in.next.line;
        in.next.column = 1;
      } else {
        ++in.next.column;
      }
    }
    if (c == '\r') continue;
    if (c == kEnd || c == kCtrlZ) {
      in.ended = true;
      c = kEnd;
    }
    break;
  }
  in.ahead = in.ended ? kEnd : c;
  return in.ahead;
}

// The place of the byte that is taken next, or of the end of the input.
textpos placeAhead(textinput& in) {
  peekChar(in);
  return in.aheadAt;
}

int takeChar(textinput& in) {
  const int c = peekChar(in);
  if (c != kEnd) in.ahead = -2;
  return c;
}

// A blank or line break in a format: skips any amount of white space.
void skipSpace(textinput& in) {
  while (isSpace(peekChar(in))) takeChar(in);
}

// What one conversion found.
enum class scan { kEnd, kNoMatch, kTooLong, kOk };

// The rank count: white space skipped, then an optional sign and the
// decimal digits that follow it, up to the first byte that is not a digit,
// saturated to 32 bits. A sign without digits is consumed and the byte
// after it left in place (no number: |value| is then 0).
// The bytes taken go to |text| as far as it holds them and a terminator,
// |cut| set when more were taken.
template <size_t N>
scan scanInt(textinput& in, int32_t& value, char (&text)[N], bool& cut) {
  skipSpace(in);
  int c = peekChar(in);
  if (c == kEnd) return scan::kEnd;
  value = 0;
  size_t n = 0;
  const auto keep = [&](int byte) {
    if (n < N - 1) {
      text[n++] = static_cast<char>(byte);
    } else {
      cut = true;
    }
  };
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = (c == '-');
    keep(takeChar(in));
    c = peekChar(in);
  }
  text[n] = '\0';
  if (!isDigit(c)) {
    text[0] = '\0';
    cut = false;
    return scan::kNoMatch;
  }
  // Magnitudes beyond 2^31 all saturate, so stop growing there.
  constexpr int64_t kCap = int64_t{1} << 31;
  int64_t magnitude = 0;
  while (isDigit(c)) {
    magnitude = std::min<int64_t>(magnitude * 10 + (c - '0'), kCap);
    keep(takeChar(in));
    c = peekChar(in);
  }
  text[n] = '\0';
  if (negative) {
    value = static_cast<int32_t>(-magnitude);
  } else {
    value = static_cast<int32_t>(std::min<int64_t>(magnitude, kCap - 1));
  }
  return scan::kOk;
}

// A bar or empty character: exactly the next byte, whatever it is, white
// space included; nothing is skipped before it.
scan scanChar(textinput& in, char& c) {
  const int x = takeChar(in);
  if (x == kEnd) return scan::kEnd;
  c = static_cast<char>(x);
  return scan::kOk;
}

// A word (a text, a path or a name): white space skipped, then every byte
// up to the next white space or the end of the input, into a field of N
// bytes, which holds at most N - 1 characters and a terminator. A word too
// long for it is counted on, up to kCountedWordLength + 1 characters, into
// |length|.
template <size_t N>
scan scanWord(textinput& in, char (&field)[N], size_t& length) {
  skipSpace(in);
  if (peekChar(in) == kEnd) return scan::kEnd;
  size_t n = 0;
  for (int c = peekChar(in); c != kEnd && !isSpace(c); c = peekChar(in)) {
    if (n == N - 1) {
      while (n <= kCountedWordLength && c != kEnd && !isSpace(c)) {
        takeChar(in);
        ++n;
        c = peekChar(in);
      }
      length = n;
      return scan::kTooLong;
    }
    field[n++] = static_cast<char>(takeChar(in));
  }
  field[n] = '\0';
  length = n;
  return scan::kOk;
}

// Reads items in turn, numbering them, until one fails; the first failure
// is kept in |status|, with where each item began and where the last one
// read ended.
struct itemreader {
  textinput in;
  cfgstatus status;
  int item = 0;  // the item last read
};

// Begins the next item where the input stands now.
void beginItem(itemreader& r) {
  ++r.item;
  r.status.at[r.item - 1] = placeAhead(r.in);
}

// The item begun last was read in full.
bool endItem(itemreader& r) {
  r.status.after = placeAhead(r.in);
  return true;
}

bool fail(itemreader& r, cfgfault fault) {
  r.status.fault = fault;
  r.status.item = r.item;
  return false;
}

// A word conversion that must succeed for the configuration to load: a
// missing word means the input has ended, and with it every later
// conversion.
template <size_t N>
bool wordItem(itemreader& r, char (&field)[N]) {
  skipSpace(r.in);
  beginItem(r);
  switch (scanWord(r.in, field, r.status.length)) {
    case scan::kOk:
      return endItem(r);
    case scan::kTooLong:
      r.status.limit = N - 1;
      return fail(r, cfgfault::kTooLong);
    default:
      return fail(r, cfgfault::kEnded);
  }
}

// A settings line: the character (the byte right after the white space
// the item before it ends with), then its text, the next word, which may
// follow the character directly (#|09) or after white space (# |09).
template <size_t N>
bool settingsItem(itemreader& r, char& c, char (&word)[N]) {
  beginItem(r);
  if (scanChar(r.in, c) != scan::kOk) return fail(r, cfgfault::kEnded);
  endItem(r);
  return wordItem(r, word);
}

bool readItems(cfgfile* cfg, itemreader& r) {
  // The rank count, and the white space after it. When no number stands
  // there, that white space is not skipped either: the byte that is not a
  // number becomes the bar character.
  skipSpace(r.in);
  beginItem(r);
  const scan count = scanInt(r.in, cfg->topN, r.status.countText,
                             r.status.countCut);
  if (count == scan::kEnd) return fail(r, cfgfault::kEnded);
  r.status.countIsNumber = count == scan::kOk;
  r.status.countGlued = count == scan::kOk && !isSpace(peekChar(r.in));
  endItem(r);
  if (count == scan::kOk) skipSpace(r.in);

  if (!settingsItem(r, cfg->barChar, cfg->barPrefix)) return false;
  skipSpace(r.in);
  if (!settingsItem(r, cfg->emptyChar, cfg->emptyPrefix)) return false;
  if (!wordItem(r, cfg->userFile)) return false;
  if (!wordItem(r, cfg->templateDir)) return false;
  if (!wordItem(r, cfg->reportDir)) return false;
  for (auto& file : cfg->templateFile) {
    if (!wordItem(r, file)) return false;
  }
  for (auto& file : cfg->reportFile) {
    if (!wordItem(r, file)) return false;
  }
  return true;
}

}  // namespace

int parseCfg(cfgfile* cfg, bytesource& src, cfgstatus* why) {
  itemreader r;
  r.in.src = &src;
  const bool ok = readItems(cfg, r);
  if (why != nullptr) *why = r.status;
  return ok ? 1 : 0;
}

int readCfg(cfgfile* cfg, bytesource& in, cfgstatus* why) {
  cfgstatus st;
  const int parsed = parseCfg(cfg, in, &st);
  // A read error (a directory, a failing disk) may have cut a word short,
  // or hidden words after the last one read.
  if (in.err != 0) {
    st = cfgstatus{};
    st.fault = cfgfault::kRead;
    st.err = in.err;
  }
  if (why != nullptr) *why = st;
  return parsed && in.err == 0 ? 1 : 0;
}

fileptr openCfg(const char* filename, cfgstatus* why) {
  openstatus opened;
  fileptr fp = openRegular(toPath(filename), &opened, inputuse::kConfiguration);
  if (!fp && why != nullptr) {
    *why = cfgstatus{};
    why->fault = opened.fault == openfault::kNotRegular ? cfgfault::kNotRegular
                                                        : cfgfault::kOpen;
    why->err = opened.err;
    why->opened = std::move(opened);
  }
  return fp;
}

int load_cfg(cfgfile* cfg, const char* filename, cfgstatus* why) {
  try {
    fileptr fp = openCfg(filename, why);
    if (!fp) return 0;
    bytesource src = fileSource(fp.get(), kCfgBlockBytes);
    if (!readCfg(cfg, src, why)) return 0;
  } catch (const std::bad_alloc&) {
    if (why != nullptr) {
      *why = cfgstatus{};
      why->fault = cfgfault::kNoMemory;
    }
    return 0;
  }
  const size_t n = std::min(std::strlen(filename), sizeof cfg->name - 1);
  std::memcpy(cfg->name, filename, n);
  cfg->name[n] = '\0';
  return 1;
}

std::string itemName(int item) {
  static const char* const kHead[kFirstTemplateItem - 1] = {
      "the rank count",         "the bar character",
      "the bar text",           "the empty character",
      "the empty text",         "the user database path",
      "the template directory", "the report directory"};
  std::string name;
  if (item >= 1 && item < kFirstTemplateItem) {
    name = kHead[item - 1];
  } else if (item >= kFirstTemplateItem && item < kFirstReportItem) {
    name = "the template name for ";
    name += kStatisticNames[item - kFirstTemplateItem];
  } else if (item >= kFirstReportItem && item <= kItemCount) {
    name = "the report name for ";
    name += kStatisticNames[item - kFirstReportItem];
  } else {
    name = "item " + std::to_string(item);
  }
  return name;
}

std::string templatePath(const cfgfile& cfg, int i) {
  return std::string(cfg.templateDir) + cfg.templateFile[i];
}

std::string reportPath(const cfgfile& cfg, int i) {
  return std::string(cfg.reportDir) + cfg.reportFile[i];
}

}  // namespace tavro
