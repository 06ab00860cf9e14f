/*
 * Checks the digest helpers against published values, then the page that previewPage makes from
 * reports: its grids, iCE colours, security policy, grid positions and escaped text. The tests
 * build a page with the local page helper and compare pieces cut out of it by between or looked up
 * with find, so they depend on the exact markup, down to attribute order and line breaks. The
 * policy test uses sha256 and base64 to work out the expected style digest, so it relies on the
 * results the digest tests establish.
 */
#include "page.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "digest.h"

namespace tavro {

namespace {

using namespace std::string_literals;

std::string hex(const std::array<unsigned char, 32>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : digest) {
    // The bytes are unsigned, so the shift gives an index from 0 to 15; 0xE3 becomes "e3", and 32
    // bytes give 64 digits.
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// FIPS 180-4's examples, and the messages whose padding just fits in their
// last block, just does not, and fills a block of its own.
TEST(Digest, Sha256OfTheStandardVectors) {
  // Padding adds one byte and an eight-byte length. 55 + 1 + 8 fills a 64-byte block exactly, 56
  // needs a second block, and 64 leaves the padding a block to itself. A million is 15625 full
  // blocks, so there too the padding stands alone.
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {.message = "",
       .digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {.message = "abc",
       .digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {.message = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       .digest = "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {.message = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
                  "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       .digest = "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {.message = std::string(55, 'a'),
       .digest = "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {.message = std::string(56, 'a'),
       .digest = "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {.message = std::string(64, 'a'),
       .digest = "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {.message = std::string(1000000, 'a'),
       .digest = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // The size identifies the case; printing the message could put a million characters in the
    // log.
    EXPECT_EQ(hex(sha256(c.message)), c.digest) << c.message.size() << " bytes";
  }
}

TEST(Digest, Base64OfRfc4648) {
  // The lengths cover both kinds of padding and none. In the last case FB FF BF splits into the
  // six-bit values 62, 63, 62, 63, which are the two signs of the alphabet, and the NUL after it
  // checks that zero bytes are encoded too.
  const struct {
    std::string bytes;
    const char* text;
  } cases[] = {
      {.bytes = "", .text = ""},
      {.bytes = "f", .text = "Zg=="},
      {.bytes = "fo", .text = "Zm8="},
      {.bytes = "foo", .text = "Zm9v"},
      {.bytes = "foob", .text = "Zm9vYg=="},
      {.bytes = "fooba", .text = "Zm9vYmE="},
      {.bytes = "foobar", .text = "Zm9vYmFy"},
      {.bytes = "\xFB\xFF\xBF"s + '\0', .text = "+/+/AA=="},
  };
  for (const auto& c : cases) EXPECT_EQ(base64(c.bytes), c.text) << c.text;
}

// The reports, title and face are views, so the strings behind them must live until this returns;
// the result owns its bytes.
std::string page(std::vector<pagereport> reports, std::string_view title = "",
                 std::string_view face = "") {
  pageoptions options;
  options.title = title;
  options.face = face;
  return previewPage(reports, options);
}

// The text between |open| and the next |close| after it in |s|.
std::string between(const std::string& s, std::string_view open,
                    std::string_view close) {
  const size_t from = s.find(open);
  // A missing opening gives a text that names it, so that the comparison in the caller fails with
  // a readable message.
  if (from == std::string::npos) return "(no " + std::string(open) + ")";
  const size_t begin = from + open.size();
  // The search for the close starts after the opening, so an earlier match does not count. If
  // there is no close, the count is so large that substr returns the rest of the page.
  return s.substr(begin, s.find(close, begin) - begin);
}

// The grid of the only report |bytes|: the <pre>'s text.
std::string grid(std::string_view bytes) {
  // Opening at the row count rather than at the tag lets one comparison cover the number of rows
  // and the text, which is why the expected grids begin with a number and the end of the start
  // tag.
  return between(page({{.name = "r.ans", .bytes = bytes}}), "data-rows=\"", "</pre>");
}

// Rows of colour runs, blanks where they show nothing, text never markup.
TEST(Page, DrawsTheGridAsRowsOfColourRuns) {
  // In the ANSI case 33 is colour 6, and bold adds 8, giving 14 on 1. Reverse swaps the base
  // colours and leaves bold with the foreground: 1 + 8 = 9 on 6. In the SAUCE case the record is 7
  // + 5 + 92 + 1 + 23 = 128 bytes, and its byte 104, set to 1, announces the one 64-byte comment
  // line before it.
  const struct {
    const char* what;
    std::string report;
    std::string grid;  // from the row count on
  } cases[] = {
      {.what = "pipe codes, a row the colour runs on",
       .report = "|15ab|09cd\r\n\r\nx",
       .grid = "3\">\n<span class=\"f15 b0\">ab</span><span class=\"f9 b0\">cd</span>\n\n"
               "<span class=\"f9 b0\">x</span>"},
      {.what = "the default colours need no span",
       .report = "plain\r\n|07grey",
       .grid = "2\">\nplain\ngrey"},
      {.what = "blanks join the run before, or the one after at a row's start",
       .report = "|15a |09b|12 |14c\r\n|12 |14d",
       .grid = "2\">\n<span class=\"f15 b0\">a </span><span class=\"f9 b0\">b </span>"
               "<span class=\"f14 b0\">c</span>\n<span class=\"f14 b0\"> d</span>"},
      {.what = "blanks on black end nowhere, on a colour they show",
       .report = "a   \r\n|17b  \r\n|16    ",
       .grid = "3\">\na\n<span class=\"f7 b1\">b  </span>\n"},
      {.what = "ANSI colours, reverse and blink",
       .report = "\x1b[1;33;44mA\x1b[7mB\x1b[0;5;41mC",
       .grid = "1\">\n<span class=\"f14 b1\">A</span><span class=\"f9 b6\">B</span>"
               "<span class=\"f7 b4\">C</span>"},
      {.what = "markup is text",
       .report = "<b>&amp;\"'</b>",
       .grid = "1\">\n&lt;b&gt;&amp;amp;&quot;&#39;&lt;/b&gt;"},
      {.what = "code page 437 glyphs, NUL blank",
       .report = "\x01\x1f\x7f"s + '\0' + "\xDB\xB0\xFF|",
       .grid = "1\">\n\u263A\u25BC\u2302 \u2588\u2591\u00A0|"},
      {.what = "nothing from Ctrl-Z on",
       .report = "ab\x1A\r\nSAUCE00",
       .grid = "1\">\nab"},
      {.what = "no SAUCE record, nor its comments, without a Ctrl-Z",
       .report = "ab\r\nCOMNT" + std::string(64, 'c') + "SAUCE00Title" +
                 std::string(92, ' ') + "\x01" + std::string(23, ' '),
       .grid = "1\">\nab"},
      {.what = "no rows", .report = "", .grid = "0\">\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(grid(c.report), c.grid) << c.what;
}

TEST(Page, IceColoursWhenTheSauceAsks) {
  // A Ctrl-Z and a 128-byte record: 7 bytes of identifier and version, then 121 zeros, so the
  // flags start out clear.
  std::string sauce = "\x1A" "SAUCE00" + std::string(121, '\0');
  const std::string art = "\x1b[5;44mX";
  EXPECT_EQ(grid(art + sauce), "1\">\n<span class=\"f7 b1\">X</span>");
  // The 1 skips the Ctrl-Z and 105 is the flags byte within the record; its lowest bit asks for
  // iCE colours. Blink then adds 8 to the background, turning 1 into 9.
  sauce[1 + 105] = 1;
  EXPECT_EQ(grid(art + sauce), "1\">\n<span class=\"f7 b9\">X</span>");
}

// The page's head: its policy first, the style it allows by its digest,
// nothing it could fetch or run.
TEST(Page, AllowsItsOwnStyleAndNothingElse) {
  const std::string p = page({{.name = "calls.ans", .bytes = "|09x"}});
  // With position 0, rfind can match at the very start alone, so this is a test for a prefix.
  EXPECT_EQ(p.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                    "style-src 'sha256-",
                    0),
            0u);
  // A browser hashes the exact text of the style element, so the digest has to be taken over all
  // of it; one added line break would make the browser reject the style.
  const std::string css = between(p, "<style>", "</style>");
  const std::array<unsigned char, 32> digest = sha256(css);
  const std::string digestBytes(digest.begin(), digest.end());
  EXPECT_EQ(between(p, "style-src 'sha256-", "'"), base64(digestBytes));
  // Reading on to the end of the attribute shows that nothing else, such as a font source, stands
  // in the policy when no face is given.
  EXPECT_EQ(between(p, "style-src 'sha256-", "\">"),
            base64(digestBytes) + "'; base-uri 'none'; form-action 'none'");
  // A policy in a meta element governs what comes after it, so it has to precede the style.
  EXPECT_LT(p.find("Content-Security-Policy"), p.find("<style>"));
  for (const char* never : {"<script", "style=\"", "src=", "href=", "url(", "@font-face",
                            "font-src"}) {
    EXPECT_EQ(p.find(never), std::string::npos) << never;
  }
  EXPECT_NE(css.find("font: 16px/16px \"Px IBM VGA8\", monospace;"), std::string::npos);
}

// Each grid's place: below the title, each name and the grids before it.
TEST(Page, PlacesEachGridWhereItSays) {
  // 34 line feeds put the x in row 35, which also shows that a grid can grow past the 25 rows of a
  // DOS screen. Its top is the title's 32 plus the name's 32, hence 64.
  const std::string p = page({{.name = "a", .bytes = std::string(17 * 2, '\n') + "x"},
                              {.name = "b", .bytes = "x\r\ny"},
                              {.name = "c", .bytes = ""}});
  EXPECT_NE(p.find("<h2 id=\"report-1\">a</h2>\n<pre id=\"grid-1\" data-top=\"64\" "
                   "data-rows=\"35\">"),
            std::string::npos);
  // 64 + 35 rows of 16 + a gap of 16 + a name of 32.
  EXPECT_NE(p.find("<pre id=\"grid-2\" data-top=\"672\" data-rows=\"2\">"), std::string::npos);
  // 672 + 2 rows of 16 + a gap of 16 + a name of 32. An empty report still gets its heading and a
  // grid of height 0.
  EXPECT_NE(p.find("<pre id=\"grid-3\" data-top=\"752\" data-rows=\"0\">"), std::string::npos);
  const std::string css = between(p, "<style>", "</style>");
  EXPECT_NE(css.find("#grid-1 { height: 560px; }\n#grid-2 { height: 32px; }\n"
                     "#grid-3 { height: 0px; }\n"),
            std::string::npos);
}

// The title given, or the names; either as text, what is not UTF-8 or is a
// control character as U+FFFD, one for each maximal ill-formed part.
TEST(Page, TitleAndNamesAreText) {
  // A sequence cut short counts as one part, so E2 82 gives one U+FFFD. Bytes that can begin no
  // valid sequence count singly: C0 AF E0 80 AF gives five, the surrogate ED A0 80 three. C2 85 is
  // valid UTF-8, but for the control character U+0085, so it is replaced as well. Literals are
  // split before a b because it would be read as another hex digit.
  const struct {
    const char* what;
    std::string title;
    std::string shown;
  } cases[] = {
      {.what = "plain", .title = "Nightly bulletins", .shown = "Nightly bulletins"},
      {.what = "markup", .title = "<i>&\"'", .shown = "&lt;i&gt;&amp;&quot;&#39;"},
      {.what = "UTF-8", .title = "caf\xC3\xA9 \xE2\x96\x88 \xF0\x9F\x98\x80",
       .shown = "caf\xC3\xA9 \xE2\x96\x88 \xF0\x9F\x98\x80"},
      {.what = "a stray byte", .title = "a\xFF" "b", .shown = "a\uFFFDb"},
      {.what = "a cut sequence", .title = "a\xE2\x82" "b", .shown = "a\uFFFDb"},
      {.what = "cut at the end", .title = "a\xF0\x9F\x98", .shown = "a\uFFFD"},
      {.what = "overlong", .title = "\xC0\xAF\xE0\x80\xAF", .shown = "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {.what = "a surrogate", .title = "\xED\xA0\x80", .shown = "\uFFFD\uFFFD\uFFFD"},
      {.what = "past U+10FFFF", .title = "\xF4\x90\x80\x80", .shown = "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {.what = "controls", .title = "a\x1b[31m\tb\xC2\x85", .shown = "a\uFFFD[31m\uFFFDb\uFFFD"},
  };
  for (const auto& c : cases) {
    // The same string serves as name and title, so all three places that show text are checked
    // with each case.
    const std::string p = page({{.name = c.title, .bytes = "x"}}, c.title);
    EXPECT_EQ(between(p, "<title>", "</title>"), c.shown) << c.what;
    EXPECT_EQ(between(p, "<h1>", "</h1>"), c.shown) << c.what;
    EXPECT_EQ(between(p, "<h2 id=\"report-1\">", "</h2>"), c.shown) << c.what;
  }
  // With no title given, the names are joined with a comma and a blank, and escaped once.
  const std::string p = page({{.name = "calls.ans", .bytes = ""},
                              {.name = "<posts>", .bytes = ""}});
  EXPECT_EQ(between(p, "<title>", "</title>"), "calls.ans, &lt;posts&gt;");
}

}  // namespace

}  // namespace tavro
