// What a TrueType or OpenType face says of itself (page.h's faceInfo): its
// table directory checked and its naming table read, byte by byte and
// every offset bounds-checked, whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "page.h"
#include "utf8.h"

namespace tavro {

namespace {

// Mac OS Roman bytes 0x80-0xFF as Unicode code points (the naming table's
// platform 1, encoding 0).
constexpr char32_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Big-endian numbers at |at| of |bytes|; the caller has checked the bounds.
uint32_t u16(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 8 |
         static_cast<unsigned char>(bytes[at + 1]);
}

uint32_t u32(std::string_view bytes, size_t at) {
  return u16(bytes, at) << 16 | u16(bytes, at + 2);
}

// True when |size| bytes from |at| lie within |bytes|.
bool within(std::string_view bytes, uint64_t at, uint64_t size) {
  return at <= bytes.size() && size <= bytes.size() - at;
}

// UTF-16BE as UTF-8; a surrogate without its other half becomes U+FFFD, an
// odd last byte is dropped.
std::string fromUtf16(std::string_view s) {
  std::string out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    char32_t c = u16(s, i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < s.size() &&
        u16(s, i + 2) >= 0xDC00 && u16(s, i + 2) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (u16(s, i + 2) - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

std::string fromMacRoman(std::string_view s) {
  std::string out;
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    appendUtf8(out, b < 0x80 ? char32_t{b} : kMacRomanHigh[b - 0x80]);
  }
  return out;
}

// How much a naming record's platform, encoding and language are worth:
// Windows Unicode in US English best, then Windows or Unicode in any
// language, then Mac Roman in English; 0 for a kind not read.
int rank(uint32_t platform, uint32_t encoding, uint32_t language) {
  if (platform == 3 && (encoding == 1 || encoding == 10)) {
    return language == 0x409 ? 4 : 3;
  }
  if (platform == 0) return 2;
  if (platform == 1 && encoding == 0 && language == 0) return 1;
  return 0;
}

// The naming table |name| read into |out|; false when it is malformed or
// names no family.
bool readNames(std::string_view name, faceinfo& out) {
  if (!within(name, 0, 6)) return false;
  const uint32_t count = u16(name, 2);
  const uint32_t storage = u16(name, 4);
  if (!within(name, 6, uint64_t{count} * 12)) return false;
  constexpr uint32_t kIds[4] = {1, 0, 13, 14};
  std::string* const fields[4] = {&out.family, &out.copyright, &out.licence,
                                  &out.licenceUrl};
  int best[4] = {0, 0, 0, 0};
  for (uint32_t r = 0; r < count; ++r) {
    const size_t at = 6 + size_t{r} * 12;
    const uint32_t platform = u16(name, at);
    const int worth = rank(platform, u16(name, at + 2), u16(name, at + 4));
    const uint32_t id = u16(name, at + 6);
    const uint64_t offset = uint64_t{storage} + u16(name, at + 10);
    const uint32_t length = u16(name, at + 8);
    if (worth == 0) continue;
    if (!within(name, offset, length)) return false;
    const std::string_view text = name.substr(offset, length);
    for (int f = 0; f < 4; ++f) {
      if (id != kIds[f] || worth <= best[f]) continue;
      *fields[f] = platform == 1 ? fromMacRoman(text) : fromUtf16(text);
      best[f] = worth;
    }
  }
  return !out.family.empty();
}

}  // namespace

bool faceInfo(std::string_view face, faceinfo& out) {
  out = faceinfo{};
  if (!within(face, 0, 12)) return false;
  const uint32_t version = u32(face, 0);
  if (version != 0x00010000 && version != 0x74727565 /* true */ &&
      version != 0x4F54544F /* OTTO */) {
    return false;
  }
  const uint32_t tables = u16(face, 4);
  if (!within(face, 12, uint64_t{tables} * 16)) return false;
  // The tables every face has, those of TrueType outlines, of CFF ones.
  constexpr std::string_view kNeeded[] = {"cmap", "head", "hhea",
                                          "hmtx", "maxp", "name"};
  unsigned needed = 0;
  bool glyf = false, loca = false, cff = false;
  std::string_view name;
  for (uint32_t t = 0; t < tables; ++t) {
    const size_t at = 12 + size_t{t} * 16;
    const std::string_view tag = face.substr(at, 4);
    const uint32_t offset = u32(face, at + 8);
    const uint32_t length = u32(face, at + 12);
    if (!within(face, offset, length)) return false;
    for (unsigned n = 0; n < 6; ++n) {
      if (tag == kNeeded[n]) needed |= 1u << n;
    }
    glyf = glyf || tag == "glyf";
    loca = loca || tag == "loca";
    cff = cff || tag == "CFF " || tag == "CFF2";
    if (tag == "name") name = face.substr(offset, length);
  }
  const bool outlines = version == 0x4F54544F ? cff : glyf && loca;
  if (needed != 0x3F || !outlines || !readNames(name, out)) {
    out = faceinfo{};
    return false;
  }
  out.opentype = version == 0x4F54544F;
  return true;
}

}  // namespace tavro
