#include "config.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kEnd = -1;        // the input has ended
constexpr int kCtrlZ = 0x1A;    // ends a text file

// The configuration as text: carriage returns vanish, Ctrl-Z ends it, and
// one byte can be looked at before it is taken.
struct TextInput {
  ByteSource* src;
  int ahead = -2;     // the byte looked at, -2 when none
  bool ended = false; // Ctrl-Z or the end of the bytes was reached
};

int peekChar(TextInput& in) {
  if (in.ahead != -2) return in.ahead;
  int c = kEnd;
  while (!in.ended) {
    c = nextByte(*in.src);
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

int takeChar(TextInput& in) {
  const int c = peekChar(in);
  if (c != kEnd) in.ahead = -2;
  return c;
}

bool isSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// A blank or line break in a format: skips any amount of white space.
void skipSpace(TextInput& in) {
  while (isSpace(peekChar(in))) takeChar(in);
}

// What one conversion found.
enum class Scan { kEnd, kNoMatch, kTooLong, kOk };

// "%d": an optionally signed decimal integer, saturated to 32 bits. A sign
// without digits is consumed and the offending character left in place;
// |value| is then 0.
Scan scanInt(TextInput& in, int32_t& value) {
  skipSpace(in);
  int c = peekChar(in);
  if (c == kEnd) return Scan::kEnd;
  value = 0;
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = (c == '-');
    takeChar(in);
    c = peekChar(in);
  }
  if (!isDigit(c)) return Scan::kNoMatch;
  // Magnitudes beyond 2^31 all saturate, so stop growing there.
  constexpr int64_t kCap = int64_t{1} << 31;
  int64_t magnitude = 0;
  while (isDigit(c)) {
    magnitude = std::min<int64_t>(magnitude * 10 + (c - '0'), kCap);
    takeChar(in);
    c = peekChar(in);
  }
  if (negative) {
    value = static_cast<int32_t>(-magnitude);
  } else {
    value = static_cast<int32_t>(std::min<int64_t>(magnitude, kCap - 1));
  }
  return Scan::kOk;
}

// "%c": exactly the next character, white space included.
Scan scanChar(TextInput& in, char& c) {
  const int x = takeChar(in);
  if (x == kEnd) return Scan::kEnd;
  c = static_cast<char>(x);
  return Scan::kOk;
}

// "%s": a run of non-white-space characters into a field of N bytes, which
// holds at most N - 1 characters and a terminator.
template <size_t N>
Scan scanWord(TextInput& in, char (&field)[N]) {
  skipSpace(in);
  if (peekChar(in) == kEnd) return Scan::kEnd;
  size_t n = 0;
  for (int c = peekChar(in); c != kEnd && !isSpace(c); c = peekChar(in)) {
    if (n == N - 1) return Scan::kTooLong;
    field[n++] = static_cast<char>(takeChar(in));
  }
  field[n] = '\0';
  return Scan::kOk;
}

// A word conversion that must succeed for the configuration to load.
template <size_t N>
bool wordItem(TextInput& in, char (&field)[N]) {
  return scanWord(in, field) == Scan::kOk;
}

// "%c %s\n": a settings line, a character and its prefix word.
template <size_t N>
bool settingsItem(TextInput& in, char& c, char (&word)[N]) {
  if (scanChar(in, c) != Scan::kOk) return false;
  return wordItem(in, word);
}

}  // namespace

int parse_cfg(cfgfile* cfg, ByteSource& src) {
  TextInput in{&src};

  // "%d\n": on a matching failure the rest of the format is not performed,
  // so the offending character becomes the bar character.
  const Scan count = scanInt(in, cfg->topN);
  if (count == Scan::kEnd) return 0;
  if (count == Scan::kOk) skipSpace(in);

  // A missing word means the input has ended, and with it every later
  // conversion, so any missing item refuses the configuration.
  if (!settingsItem(in, cfg->barChar, cfg->barPrefix)) return 0;
  skipSpace(in);
  if (!settingsItem(in, cfg->emptyChar, cfg->emptyPrefix)) return 0;
  if (!wordItem(in, cfg->userFile)) return 0;
  if (!wordItem(in, cfg->templateDir)) return 0;
  if (!wordItem(in, cfg->reportDir)) return 0;
  for (auto& file : cfg->templateFile) {
    if (!wordItem(in, file)) return 0;
  }
  for (auto& file : cfg->reportFile) {
    if (!wordItem(in, file)) return 0;
  }
  return 1;
}

int load_cfg(cfgfile* cfg, const char* filename) {
  FilePtr fp = openFile(filename, "rb");
  if (!fp) return 0;
  ByteSource src = fileSource(fp.get(), 4096);
  // A read error (a directory, a failing disk) may have cut a word short.
  if (!parse_cfg(cfg, src) || src.failed) return 0;
  const size_t n = std::min(std::strlen(filename), sizeof cfg->name - 1);
  std::memcpy(cfg->name, filename, n);
  cfg->name[n] = '\0';
  return 1;
}

std::string templatePath(const cfgfile& cfg, int i) {
  return std::string(cfg.templateDir) + cfg.templateFile[i];
}

std::string reportPath(const cfgfile& cfg, int i) {
  return std::string(cfg.reportDir) + cfg.reportFile[i];
}
