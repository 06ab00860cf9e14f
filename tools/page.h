// A web page of reports, each as a caller's ANSI terminal shows it: an
// 80-column grid of code page 437 characters in the 16 PC colours, with the
// pipe colour codes and the ANSI colour, cursor and erase sequences of the
// report applied, every byte of it shown as text and never as markup.
//
// Where the grids are: every line of the page is 16 pixels high and every
// cell 8 wide (with the embedded face, in a window 640 pixels wide). From
// the top, the page's title takes 32 pixels; then each report in turn its
// name, 32, its grid, 16 per row, and a gap of 16. Report k's grid (from
// 1) is the element <pre id="grid-k">, whose attributes data-top and
// data-rows give its top edge in pixels and its number of rows, so that a
// screenshot's cell (row, column) of that report is the 8 x 16 pixels at
// (8 * column, data-top + 16 * row).
#ifndef TAVRO_PAGE_H_
#define TAVRO_PAGE_H_

#include <span>
#include <string>
#include <string_view>

namespace tavro {

// One report of a page.
struct pagereport {
  std::string_view name;   // its file name, without directories: its heading
  std::string_view bytes;  // the report as tavro wrote it
};

// How the page is made.
struct pageoptions {
  std::string_view title;  // the page's title; empty: from the reports' names
  std::string_view face;   // a TrueType face's bytes to embed; empty: none
};

// The page, UTF-8 HTML5 holding |reports| in order. It runs no script and
// fetches nothing: a Content-Security-Policy says so to the browser. The
// title and names are shown as text, their bytes that are not UTF-8 as
// U+FFFD. A face that faceInfo refuses is not embedded. The same arguments
// give the same bytes on every host.
std::string previewPage(std::span<const pagereport> reports,
                        const pageoptions& options);

// What a face's naming table says of it, in UTF-8: the page credits it.
struct faceinfo {
  std::string family;      // name 1, never empty
  std::string copyright;   // name 0; empty when the face has none
  std::string licence;     // name 13
  std::string licenceUrl;  // name 14
  bool opentype = false;   // CFF outlines ("OTTO"); else TrueType ones
};

// True, with |out| filled, when |face| is a TrueType or OpenType face the
// page can embed: its table directory within the bytes, the tables every
// face needs, its outlines' tables and a naming table that names its
// family. False, with |out| empty, for anything else, however malformed.
bool faceInfo(std::string_view face, faceinfo& out);

}  // namespace tavro

#endif  // TAVRO_PAGE_H_
