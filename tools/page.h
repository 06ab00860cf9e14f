// A web page of reports, each as a caller's ANSI terminal shows it: an
// 80-column grid of code page 437 characters in the 16 PC colours, with the
// pipe colour codes and the ANSI colour, cursor and erase sequences of the
// report applied, every byte of it shown as text and never as markup.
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
// fetches nothing: a Content-Security-Policy says so to the browser.
std::string previewPage(std::span<const pagereport> reports,
                        const pageoptions& options);

}  // namespace tavro

#endif  // TAVRO_PAGE_H_
