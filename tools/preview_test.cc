#include "preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

using tavro::charset;
using tavro::previewText;
using tavro::widestLine;

// Pipe codes become full colour settings; the PC colour order (blue before
// red) maps onto the ANSI one; backgrounds keep the foreground and the
// other way round; what is not a code passes as it is.
TEST(Preview, TurnsPipeCodesIntoAnsiColours) {
  const struct {
    const char* report;
    const char* preview;
  } cases[] = {
      {.report = "|00x", .preview = "\x1b[0;30;40mx\x1b[0m"},
      {.report = "|01blue|04red",
       .preview = "\x1b[0;34;40mblue\x1b[0;31;40mred\x1b[0m"},
      {.report = "|07|08|15",
       .preview = "\x1b[0;37;40m\x1b[0;1;30;40m\x1b[0;1;37;40m\x1b[0m"},
      {.report = "|09a|17b|14c",
       .preview = "\x1b[0;1;34;40ma\x1b[0;1;34;44mb\x1b[0;1;33;44mc\x1b[0m"},
      {.report = "|16|23", .preview = "\x1b[0;37;40m\x1b[0;37;47m\x1b[0m"},
      {.report = "|06|11|13",
       .preview = "\x1b[0;33;40m\x1b[0;1;36;40m\x1b[0;1;35;40m\x1b[0m"},
      // Not colour codes: past 23, one digit, a letter, the end of the file.
      {.report = "|24|99|1x|U01|", .preview = "|24|99|1x|U01|"},
      {.report = "||09", .preview = "|\x1b[0;1;34;40m\x1b[0m"},
      {.report = "plain\r\n", .preview = "plain\r\n"},
      {.report = "\x1b[1;37mown", .preview = "\x1b[1;37mown"},
      {.report = "", .preview = ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(previewText(c.report, charset::cp437), c.preview) << c.report;
  }
}

// Code page 437 bytes stay bytes for a renderer and become their
// characters for a UTF-8 terminal, which sees nothing from Ctrl-Z on.
TEST(Preview, WritesCodePage437OrUtf8) {
  const std::string report = "|09\xDB\xDB\xB0\x80\xFF\r\n\x1ASAUCE00";
  EXPECT_EQ(previewText(report, charset::cp437),
            "\x1b[0;1;34;40m\xDB\xDB\xB0\x80\xFF\r\n\x1ASAUCE00\x1b[0m");
  EXPECT_EQ(previewText(report, charset::utf8),
            "\x1b[0;1;34;40m\xE2\x96\x88\xE2\x96\x88\xE2\x96\x91\xC3\x87"
            "\xC2\xA0\r\n\x1b[0m");
}

TEST(Preview, WidestLineCountsWhatTheTerminalShows) {
  const struct {
    const char* text;
    size_t columns;
  } cases[] = {
      {.text = "", .columns = 0},
      {.text = "abc", .columns = 3},
      {.text = "abc\r\nabcde\r\n", .columns = 5},
      {.text = "\x1b[0;1;34;40mab\x1b[0m\n", .columns = 2},
      {.text = "a\rb\n",
       .columns = 3},  // a CR inside a line is a byte on its own
      {.text = "\xDB\xDB\xB0", .columns = 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(widestLine(c.text), c.columns) << c.text;
  }
  EXPECT_EQ(widestLine(std::string(81, 'x') + "\n" + std::string(80, 'y')), 81u);
}

// A page's heading is the file name alone: directories go at '/' on every
// host and at '\' only where it separates them, so that a name holding a
// backslash on Linux keeps it.
TEST(Preview, FileNameDropsTheDirectories) {
  const struct {
    const char* path;
    bool backslash;
    const char* name;
  } cases[] = {
      {.path = "calls.ans", .backslash = false, .name = "calls.ans"},
      {.path = "bulletins/calls.ans", .backslash = false, .name = "calls.ans"},
      {.path = "/srv/bbs//b/calls.ans", .backslash = false, .name = "calls.ans"},
      {.path = "bulletins\\calls.ans", .backslash = false,
       .name = "bulletins\\calls.ans"},
      {.path = "bulletins\\calls.ans", .backslash = true, .name = "calls.ans"},
      {.path = "C:\\BBS/b\\calls.ans", .backslash = true, .name = "calls.ans"},
      {.path = "a\\b/calls.ans", .backslash = true, .name = "calls.ans"},
      {.path = "bulletins/", .backslash = false, .name = ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fileNameOf(c.path, c.backslash), c.name)
        << c.path << (c.backslash ? " with" : " without") << " backslashes";
  }
}

}  // namespace

}  // namespace tavro
