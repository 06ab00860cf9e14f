/*
 * Turns lines of a text listing into field values, and field values into fixed-size binary
 * records. readListing passes lines that are neither blank nor comments to parseListingLine, which
 * takes the counters through takeNumber and leaves the rest as the name. userRecord is the
 * separate second step, laying out one such set of fields by offset.
 */
#include "userrec.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "userdb.h"

namespace tavro {

void encodeFixed32(char* p, int32_t v) {
  // Shifting the unsigned value gives the same low-byte-first order on any host: -2 becomes FE FF
  // FF FF.
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

void encodeFixed16(char* p, int16_t v) {
  const auto u = static_cast<uint16_t>(v);
  p[0] = static_cast<char>(u & 0xFF);
  p[1] = static_cast<char>(u >> 8);
}

std::string userRecord(const recordfields& f) {
  std::string rec(kRecordSize, f.filler);
  const size_t n = std::min<size_t>(f.name.size(), kNameLength);
  // A lengthByte of zero or more is stored as given, even where it disagrees with the name copied
  // below.
  rec[kNameLengthOffset] = static_cast<char>(
      f.lengthByte >= 0 ? f.lengthByte : static_cast<int>(n));
  // Clears the filler from the name field, so a short name is followed by zeros.
  std::memset(&rec[kNameLengthOffset + 1], 0, kNameLength);
  std::memcpy(&rec[kNameLengthOffset + 1], f.name.data(), n);
  encodeFixed32(&rec[kCallsOffset], f.calls);
  encodeFixed16(&rec[kDLsOffset], f.DLs);
  encodeFixed32(&rec[kDLkOffset], f.DLk);
  encodeFixed32(&rec[kULsOffset], f.ULs);
  encodeFixed32(&rec[kULkOffset], f.ULk);
  encodeFixed32(&rec[kPostsOffset], f.posts);
  return rec;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

template <typename T>
bool takeNumber(std::string_view& line, T& value) {
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  const char* end = line.data() + line.size();
  const auto [next, ec] = std::from_chars(line.data(), end, value);
  // The number must end at a blank or the line's end, so "12x" fails, as does 32768 for the 16-bit
  // DLs.
  if (ec != std::errc() || (next != end && !isBlank(*next))) return false;
  line.remove_prefix(static_cast<size_t>(next - line.data()));
  return true;
}

}  // namespace

bool parseListingLine(std::string_view line, recordfields& f) {
  if (!takeNumber(line, f.calls) || !takeNumber(line, f.posts) ||
      !takeNumber(line, f.ULs) || !takeNumber(line, f.DLs) ||
      !takeNumber(line, f.ULk) || !takeNumber(line, f.DLk)) {
    return false;
  }
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
  // An overlong name is refused here, whereas userRecord would cut it.
  if (line.empty() || line.size() > kNameLength) return false;
  f.name = std::string(line);
  f.lengthByte = -1;
  return true;
}

int readListing(std::istream& in, std::vector<recordfields>& users) {
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    ++lineno;
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    recordfields f;
    // Users read before the bad line stay in |users|.
    if (!parseListingLine(line, f)) return lineno;
    users.push_back(f);
  }
  return 0;
}

}  // namespace tavro
