/*
 * Pairs raw 585-byte user records with the field values that must be read from them. The bytes and
 * the values are written out separately, not computed from each other, so an error in byte order,
 * sign or offset shows as a difference. Each entry lays its bytes over a filler with record() and
 * states the same content through fields(); a change to one side needs the matching change to the
 * other.
 */
#include "test_bytes.h"

#include <string_view>
#include <utility>

namespace tavro {

namespace {

// 585 bytes of |filler| with |bytes| written at each offset.
std::string record(char filler,
                   std::initializer_list<std::pair<size_t, std::string_view>> at) {
  std::string rec(585, filler);
  // Replaces as many bytes as it writes, so the length stays 585 as long as the bytes end within
  // the record.
  for (const auto& [offset, bytes] : at) rec.replace(offset, bytes.size(), bytes);
  return rec;
}

// The numbers come in the order of their offsets in the record, 385 to 411. Several neighbours
// share a type, so swapped arguments would still compile.
recordfields fields(std::string name, int lengthByte, int32_t calls,
                    int16_t DLs, int32_t DLk, int32_t ULs, int32_t ULk,
                    int32_t posts, char filler) {
  recordfields f;
  f.name = std::move(name);
  f.lengthByte = lengthByte;
  f.calls = calls;
  f.DLs = DLs;
  f.DLk = DLk;
  f.ULs = ULs;
  f.ULk = ULk;
  f.posts = posts;
  f.filler = filler;
  return f;
}

using namespace std::string_view_literals;

}  // namespace

const std::vector<pinnedrecord>& pinnedRecords() {
  // Numbers are stored low byte first: 11 22 33 44 is 0x44332211, or 1144201745, and FE FE as a
  // signed 16-bit number is -258. The sv suffix keeps zero bytes that a plain literal would end
  // at, and the explicit 9 does the same for the name with a zero inside.
  static const std::vector<pinnedrecord> records = {
      {"NameLength31",
       record('\xA5', {{1, "\x1F"sv},
                       {2, "Cordelia Applewhite-Tressburne"sv},
                       {385, "\x11\x22\x33\x44"sv},
                       {391, "\xFE\xFE"sv},
                       {395, "\x55\x66\x77\x08"sv},
                       {403, "\x99\xAA\xBB\x0C"sv},
                       {407, "\x01\x00\x00\x80"sv},
                       {411, "\xFF\xFF\xFF\x7F"sv}}),
       "Cordelia Applewhite-Tressburne",
       fields("Cordelia Applewhite-Tressburne", 31, 1144201745, -258,
              142042709, 213625497, -2147483647, 2147483647, '\xA5')},
      {"NameLength255CutByAZeroByte",
       record('\x00', {{1, "\xFF"sv},
                       {2, "Ivo\0Vidal"sv},
                       {385, "\x21\x43\x65\x87"sv},
                       {391, "\x00\x80"sv},
                       {395, "\xA1\xB2\xC3\xD4"sv},
                       {403, "\x0B\xAD\xF0\x0D"sv},
                       {407, "\x13\x57\x9B\x5D"sv},
                       {411, "\x24\x68\xAC\xE0"sv}}),
       "Ivo",
       fields(std::string("Ivo\0Vidal", 9), 255, -2023406815, -32768,
              -725372255, 233876747, 1570461459, -525572060, '\x00')},
      {"NameLength255",
       record('\xFF', {{1, "\xFF"sv},
                       {2, "Bartholomew Quince-Fairweather"sv},
                       {385, "\xEF\xBE\xAD\xDE"sv},
                       {391, "\xFF\xFF"sv},
                       {395, "\xFE\xFF\xFF\x7F"sv},
                       {403, "\x00\x00\x00\x80"sv},
                       {407, "\x01\x01\x01\x01"sv},
                       {411, "\x00\x00\x00\x00"sv}}),
       "Bartholomew Quince-Fairweather",
       fields("Bartholomew Quince-Fairweather", 255, -559038737, -1,
              2147483646, -2147483647 - 1, 16843009, 0, '\xFF')},
  };
  return records;
}

}  // namespace tavro
