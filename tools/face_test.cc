/*
 * Builds small font files byte by byte and checks what faceInfo reads from them, what it refuses,
 * and how previewPage embeds and credits a face. The bytes are put together from the inside out:
 * records go into nameTable, its result becomes the last table that trueType hands to sfnt, and
 * sfnt writes the directory in front. Refusal cases overwrite a field in place, swap the version
 * tag or leave a table out, so the byte positions they use depend on the layout nameTable and sfnt
 * write. One test reads an installed font instead.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "digest.h"
#include "page.h"

namespace tavro {

namespace {

using namespace std::string_literals;

// High byte first, as font files store numbers. Bits above the low 16 are dropped silently, so a
// count, length or offset passed here must stay below 65536.
std::string be16(uint32_t v) {
  return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

// For example 0x4F54544F becomes be16(0x4F54) and be16(0x544F), the letters OTTO.
std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// |s|, ASCII, as UTF-16BE.
std::string utf16(std::string_view s) {
  std::string out;
  // Without the cast, a char of 0x80 or more would be sign-extended where char is signed: 0xE9
  // would give FF E9 instead of 00 E9.
  for (const char c : s) out += be16(static_cast<unsigned char>(c));
  return out;
}

// The text is kept already encoded, so that a test can store Mac Roman bytes or broken UTF-16 as
// they are.
struct namerec {
  uint32_t platform, encoding, language, id;
  std::string text;  // as stored
};

constexpr uint32_t kWindows = 3, kUnicodeBmp = 1, kUsEnglish = 0x409;
// Languages are numbered per platform: English is 0 here but 0x409 in a Windows record.
constexpr uint32_t kMac = 1, kRoman = 0, kEnglish = 0;

namerec windows(uint32_t id, std::string_view text) {
  return {kWindows, kUnicodeBmp, kUsEnglish, id, utf16(text)};
}

// A naming table (format 0) of |records|, their strings in order.
std::string nameTable(const std::vector<namerec>& records) {
  // The third number is where the strings start, after a header of 6 bytes and 12 bytes a record:
  // 54 for four records.
  std::string head = be16(0) + be16(static_cast<uint32_t>(records.size())) +
                     be16(static_cast<uint32_t>(6 + 12 * records.size()));
  std::string strings;
  for (const namerec& r : records) {
    // A string's offset counts from the start of the strings, so it is their size before this one
    // is appended. Lengths are in bytes: "Mac" followed by utf16("De") gives length 3 at offset 0,
    // then length 4 at offset 3.
    head += be16(r.platform) + be16(r.encoding) + be16(r.language) + be16(r.id) +
            be16(static_cast<uint32_t>(r.text.size())) +
            be16(static_cast<uint32_t>(strings.size()));
    strings += r.text;
  }
  return head + strings;
}

// The tag must be exactly four bytes, since sfnt counts on 16 bytes per directory entry; a shorter
// one would shift all that follows.
struct table {
  std::string tag;
  std::string bytes;
};

// A font file: the directory, then |tables| in order.
std::string sfnt(uint32_t version, const std::vector<table>& tables) {
  // The three zeros stand in the directory's search fields and fill the header up to 12 bytes.
  std::string out = be32(version) + be16(static_cast<uint32_t>(tables.size())) +
                    be16(0) + be16(0) + be16(0);
  // Offsets count from the start of the file. With eight tables the first lies at 12 + 16 * 8 =
  // 140, and a four-byte table there puts the second at 144.
  size_t at = 12 + 16 * tables.size();
  for (const table& t : tables) {
    // The checksum after the tag is left 0; the tests expect such a face to be accepted.
    out += t.tag + be32(0) + be32(static_cast<uint32_t>(at)) +
           be32(static_cast<uint32_t>(t.bytes.size()));
    at += t.bytes.size();
  }
  for (const table& t : tables) out += t.bytes;
  return out;
}

// A TrueType face whose tables hold nothing a test reads but its names.
std::string trueType(const std::string& names,
                     std::vector<std::string> tags = {"cmap", "glyf", "head", "hhea",
                                                      "hmtx", "loca", "maxp"}) {
  std::vector<table> tables;
  // The s suffix keeps the four NULs; as a plain C string the literal would end at the first one
  // and give an empty table.
  for (const std::string& tag : tags) tables.push_back({tag, "\0\0\0\0"s});
  // The naming table goes last, so its end is the end of the file and losing even one byte cuts
  // into it.
  tables.push_back({"name", names});
  return sfnt(0x00010000, tables);
}

const std::vector<namerec> kNames = {
    windows(0, "(c) 2015 Someone"),
    windows(1, "Test <Face>"),
    windows(13, "A licence & its terms"),
    windows(14, "https://example.org/licence"),
};

TEST(Face, ReadsTheNamingTable) {
  faceinfo info;
  ASSERT_TRUE(faceInfo(trueType(nameTable(kNames)), info));
  EXPECT_EQ(info.family, "Test <Face>");
  EXPECT_EQ(info.copyright, "(c) 2015 Someone");
  EXPECT_EQ(info.licence, "A licence & its terms");
  EXPECT_EQ(info.licenceUrl, "https://example.org/licence");
  EXPECT_FALSE(info.opentype);

  // Mac Roman alone; Windows wins over it wherever it stands, US English
  // over another language; UTF-16 pairs and a lone surrogate.
  ASSERT_TRUE(faceInfo(trueType(nameTable({{kMac, kRoman, kEnglish, 1, "Mac\xA9\xD5"}})), info));
  EXPECT_EQ(info.family, "Mac\u00A9\u2019");
  EXPECT_EQ(info.copyright, "");
  ASSERT_TRUE(faceInfo(trueType(nameTable({{kMac, kRoman, kEnglish, 1, "Mac"},
                                           {kWindows, kUnicodeBmp, 0x407, 1, utf16("De")},
                                           windows(1, "Win"),
                                           {kMac, kRoman, kEnglish, 1, "Mac2"}})),
                       info));
  EXPECT_EQ(info.family, "Win");
  // D83D DE00 is a surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes in UTF-8.
  // The second D83D is followed by an A, so it becomes U+FFFD and the A is kept.
  ASSERT_TRUE(faceInfo(trueType(nameTable({{kWindows, 10, kUsEnglish, 1,
                                            "\xD8\x3D\xDE\x00\xD8\x3D\x00\x41"s}})),
                       info));
  EXPECT_EQ(info.family, "\xF0\x9F\x98\x80\uFFFD" "A");

  ASSERT_TRUE(faceInfo(sfnt(0x4F54544F, {{"CFF ", "x"}, {"cmap", "x"}, {"head", "x"},
                                         {"hhea", "x"}, {"hmtx", "x"}, {"maxp", "x"},
                                         {"name", nameTable(kNames)}}),
                       info));
  EXPECT_TRUE(info.opentype);
}

// What is no face, however it fails, is refused and fills in nothing.
TEST(Face, RefusesWhatIsNoFace) {
  const std::string names = nameTable(kNames);
  std::string farTable = trueType(names);
  // An entry holds tag, checksum, offset and length, four bytes each, so the first offset is 8
  // bytes into the entry that follows the 12-byte header.
  farTable.replace(12 + 8, 4, be32(0x7FFFFFF0));  // the first table's offset
  std::string manyTables = trueType(names);
  // 500 entries would need 12 + 16 * 500 = 8012 bytes, far more than the file has.
  manyTables.replace(4, 2, be16(500));
  std::string manyNames = names;
  // 60 records would take 6 + 12 * 60 = 726 bytes of a naming table that has 204.
  manyNames.replace(2, 2, be16(60));
  std::string farString = names;
  farString.replace(6 + 10, 2, be16(0xFFF0));  // the first record's offset
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {.what = "nothing", .bytes = ""},
      {.what = "a WOFF file", .bytes = "wOFF" + trueType(names).substr(4)},
      {.what = "a collection", .bytes = "ttcf" + trueType(names).substr(4)},
      {.what = "a table past the end", .bytes = farTable},
      {.what = "a directory past the end", .bytes = manyTables},
      {.what = "no cmap",
       .bytes = trueType(names, {"glyf", "head", "hhea", "hmtx", "loca", "maxp"})},
      {.what = "TrueType without glyf",
       .bytes = trueType(names, {"cmap", "head", "hhea", "hmtx", "loca", "maxp"})},
      {.what = "OpenType without CFF",
       .bytes = sfnt(0x4F54544F, {{"cmap", "x"}, {"head", "x"}, {"hhea", "x"},
                                  {"hmtx", "x"}, {"maxp", "x"}, {"name", names}})},
      {.what = "no naming table",
       .bytes = sfnt(0x00010000, {{"cmap", "x"}, {"glyf", "x"}, {"head", "x"},
                                  {"hhea", "x"}, {"hmtx", "x"}, {"loca", "x"},
                                  {"maxp", "x"}})},
      {.what = "records past the table", .bytes = trueType(manyNames)},
      {.what = "a string past the table", .bytes = trueType(farString)},
      {.what = "no family", .bytes = trueType(nameTable({windows(0, "(c)")}))},
      {.what = "an empty family", .bytes = trueType(nameTable({windows(1, "")}))},
      {.what = "a family in a kind not read",
       .bytes = trueType(nameTable({{2, 1, 0, 1, utf16("ISO")}}))},
  };
  for (const auto& c : cases) {
    faceinfo info;
    // Set beforehand, so that a refusal which merely left the output alone would fail the check
    // below.
    info.family = "stale";
    EXPECT_FALSE(faceInfo(c.bytes, info)) << c.what;
    EXPECT_EQ(info.family, "") << c.what;
  }
  // Cut short anywhere, the face is no face.
  const std::string face = trueType(names);
  // The loop stops one short of the full size, because the whole face is valid.
  for (size_t n = 0; n < face.size(); ++n) {
    faceinfo info;
    EXPECT_FALSE(faceInfo(face.substr(0, n), info)) << n << " bytes";
  }
}

// The face the Debian package fonts-pc installs, when it is there.
TEST(Face, ReadsTheInstalledPcFace) {
  std::ifstream in("/usr/share/fonts/pc/Px_IBM_VGA8.ttf", std::ios::binary);
  if (!in) GTEST_SKIP() << "fonts-pc is not installed";
  const std::string face{std::istreambuf_iterator<char>(in), {}};
  faceinfo info;
  ASSERT_TRUE(faceInfo(face, info));
  EXPECT_EQ(info.family, "Px IBM VGA8");
  EXPECT_EQ(info.licence, "Creative Commons Attribution-ShareAlike 4.0 International");
  EXPECT_EQ(info.licenceUrl, "http://creativecommons.org/licenses/by-sa/4.0/");
}

std::string page(std::string_view face) {
  const pagereport reports[] = {{.name = "calls.ans", .bytes = "|09x"}};
  pageoptions options;
  options.face = face;
  return previewPage(reports, options);
}

// A face is embedded whole under the page's own family, which falls back to
// the installed one, fonts may then come from data: URLs only, and the face
// is credited as text; a face that is none is left out.
TEST(Face, EmbedsAndCreditsTheFace) {
  const std::string face = trueType(nameTable(kNames));
  const std::string p = page(face);
  EXPECT_NE(p.find("@font-face { font-family: \"tavro face\"; src: url(data:font/ttf;base64," +
                   base64(face) + ") format(\"truetype\"); }"),
            std::string::npos);
  EXPECT_NE(p.find("font: 16px/16px \"tavro face\", \"Px IBM VGA8\", monospace;"),
            std::string::npos);
  EXPECT_NE(p.find("'; font-src data:; base-uri 'none'; form-action 'none'\">"),
            std::string::npos);
  EXPECT_NE(p.find("</pre>\n<p>The characters are drawn in Test &lt;Face&gt;, (c) 2015 "
                   "Someone, licensed under A licence &amp; its terms "
                   "(https://example.org/licence).</p>\n</body>"),
            std::string::npos);

  const std::string none = page("");
  // One byte less makes the face invalid, and the page must then equal the faceless one
  // throughout, style digest and policy included.
  EXPECT_EQ(page(face.substr(0, face.size() - 1)), none);
  EXPECT_EQ(page("not a face at all"), none);
}

}  // namespace

}  // namespace tavro
