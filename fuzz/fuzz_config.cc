// The configuration reader on arbitrary bytes.
//
// For every input that loads:
// - each text field holds its terminator, so no text exceeds its limit, and
//   no text holds white space, a carriage return or a Ctrl-Z (white space
//   ends a word, carriage returns are dropped, Ctrl-Z ends the input);
// - the bar character is white space only when no rank count was read (it
//   is then the character that stopped the count); the empty character and
//   both characters are never a carriage return or a Ctrl-Z;
// - writing the record back out one item per line and reading that gives
//   the same record, texts compared as C strings;
// - the same bytes read through a file in pieces of 1 and 3 bytes, or
//   followed by a line break and more text, give the same record.
// An input that is refused is refused in pieces too.
//
// Two kinds of record cannot be written back literally, and are written in
// the one form that reads back the same:
// - a bar character that is white space: the count is then written as a
//   lone "+", which reads as no number and leaves that character next;
// - a text whose first byte is a zero byte is empty as a C string, but an
//   empty item cannot be written; it is written as a single zero byte,
//   which is not white space and so is a word, empty as a C string.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "check.h"
#include "config.h"
#include "bytestream.h"

namespace tavro {

namespace {

bool isSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// Calls |f| with every text field of |cfg| and its size.
template <typename F>
void forEachText(cfgfile& cfg, F f) {
  f(cfg.barPrefix, sizeof cfg.barPrefix);
  f(cfg.emptyPrefix, sizeof cfg.emptyPrefix);
  f(cfg.userFile, sizeof cfg.userFile);
  f(cfg.templateDir, sizeof cfg.templateDir);
  f(cfg.reportDir, sizeof cfg.reportDir);
  for (auto& t : cfg.templateFile) f(t, sizeof t);
  for (auto& r : cfg.reportFile) f(r, sizeof r);
}

// Reads |bytes| into a record that starts out as anything but zeros, so
// that a missing terminator shows.
int parse(std::string_view bytes, cfgfile& cfg) {
  std::memset(&cfg, 0xA5, sizeof cfg);
  bytesource src = memorySource(bytes);
  return parseCfg(&cfg, src);
}

// Likewise through a file source that reads |piece| bytes at a time.
int parseInPieces(std::string_view bytes, size_t piece, cfgfile& cfg) {
  std::memset(&cfg, 0xA5, sizeof cfg);
  std::string copy(bytes);
  std::FILE* fp = fmemopen(copy.data(), copy.size(), "rb");
  FUZZ_CHECK(fp != nullptr);
  bytesource src = fileSource(fp, piece);
  const int ok = parseCfg(&cfg, src);
  std::fclose(fp);
  return ok;
}

void checkWellFormed(cfgfile& cfg) {
  forEachText(cfg, [](char* text, size_t size) {
    const void* end = std::memchr(text, '\0', size);
    FUZZ_CHECK(end != nullptr);
    for (const char* p = text; *p != '\0'; ++p) {
      FUZZ_CHECK(!isSpace(static_cast<unsigned char>(*p)));
      FUZZ_CHECK(*p != '\x1A');
    }
  });
  FUZZ_CHECK(cfg.topN == 0 || !isSpace(static_cast<unsigned char>(cfg.barChar)));
  FUZZ_CHECK(!isSpace(static_cast<unsigned char>(cfg.emptyChar)));
  for (char c : {cfg.barChar, cfg.emptyChar}) {
    FUZZ_CHECK(c != '\r' && c != '\x1A');
  }
}

// A text as an item of a configuration file.
std::string item(const char* text) {
  return *text == '\0' ? std::string(1, '\0') : std::string(text);
}

std::string writeBack(const cfgfile& cfg) {
  std::string out;
  if (isSpace(static_cast<unsigned char>(cfg.barChar))) {
    out += '+';
  } else {
    out += std::to_string(cfg.topN) + "\n";
  }
  out += cfg.barChar + item(cfg.barPrefix) + "\n";
  out += cfg.emptyChar + item(cfg.emptyPrefix) + "\n";
  out += item(cfg.userFile) + "\n";
  out += item(cfg.templateDir) + "\n";
  out += item(cfg.reportDir) + "\n";
  for (const auto& t : cfg.templateFile) out += item(t) + "\n";
  for (const auto& r : cfg.reportFile) out += item(r) + "\n";
  return out;
}

void checkSame(cfgfile& a, cfgfile& b) {
  FUZZ_CHECK(a.topN == b.topN);
  FUZZ_CHECK(a.barChar == b.barChar);
  FUZZ_CHECK(a.emptyChar == b.emptyChar);
  const char* texts[64];
  size_t n = 0;
  forEachText(a, [&](char* t, size_t) { texts[n++] = t; });
  size_t i = 0;
  forEachText(b, [&](char* t, size_t) {
    FUZZ_CHECK(std::strcmp(texts[i++], t) == 0);
  });
}

// Where the reader says each item began: in order, at the place its bytes
// give (lines counted at line feeds, columns and offsets in bytes), at the
// item's first byte; and the end of the last item after them all.
void checkPlaces(std::string_view bytes, const cfgfile& cfg,
                 const cfgstatus& st) {
  const auto placeAt = [&](int64_t offset) {
    textpos at;
    for (int64_t i = 0; i < offset; ++i) {
      if (bytes[static_cast<size_t>(i)] == '\n') {
        ++at.line;
        at.column = 1;
      } else {
        ++at.column;
      }
    }
    at.offset = offset;
    return at;
  };
  int64_t last = -1;
  for (int i = 0; i < kItemCount; ++i) {
    const textpos& at = st.at[i];
    FUZZ_CHECK(at.offset >= 0 && static_cast<size_t>(at.offset) < bytes.size());
    // Only the bar character of a count that is no number shares its place.
    FUZZ_CHECK(at.offset > last || (i == 1 && !st.countIsNumber));
    last = at.offset;
    const textpos want = placeAt(at.offset);
    FUZZ_CHECK(at.line == want.line && at.column == want.column);
  }
  const auto byteAt = [&](int item) {
    return bytes[static_cast<size_t>(st.at[item - 1].offset)];
  };
  FUZZ_CHECK(byteAt(2) == cfg.barChar && byteAt(4) == cfg.emptyChar);
  if (cfg.userFile[0] != '\0') FUZZ_CHECK(byteAt(kUserFileItem) == cfg.userFile[0]);
  if (cfg.reportFile[5][0] != '\0') {
    FUZZ_CHECK(byteAt(kItemCount) == cfg.reportFile[5][0]);
  }
  FUZZ_CHECK(st.after.offset > last &&
             static_cast<size_t>(st.after.offset) <= bytes.size());
}

}  // namespace

}  // namespace tavro

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavro;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  cfgfile cfg;
  const int ok = parse(bytes, cfg);
  FUZZ_CHECK(ok == 0 || ok == 1);

  if (size > 0) {
    for (size_t piece : {size_t{1}, size_t{3}}) {
      cfgfile pieces;
      FUZZ_CHECK(parseInPieces(bytes, piece, pieces) == ok);
      if (ok) checkSame(cfg, pieces);
    }
  }
  if (!ok) return 0;

  checkWellFormed(cfg);
  {
    bytesource src = memorySource(bytes);
    cfgfile again;
    cfgstatus st;
    FUZZ_CHECK(parseCfg(&again, src, &st) == 1);
    checkPlaces(bytes, again, st);
  }

  const std::string again = writeBack(cfg);
  cfgfile reread;
  FUZZ_CHECK(parse(again, reread) == 1);
  checkSame(cfg, reread);

  cfgfile longer;
  FUZZ_CHECK(parse(std::string(bytes) + "\n" + std::string(bytes), longer) ==
             1);
  checkSame(cfg, longer);
  return 0;
}
