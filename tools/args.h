// The command line's arguments as the text the user typed, for what
// tavro-preview shows of them (the page's title and the reports' names),
// which the page holds as UTF-8. The calls of the system are in
// args_posix.cc and args_win32.cc. Files are still opened by the argument
// as it is (toPath), so that they open as tavro's do.
#ifndef TAVRO_ARGS_H_
#define TAVRO_ARGS_H_

#include <string>

namespace tavro {

// Sets |text| to argument |i| of the command line |argv| (|argc| of them)
// as UTF-8: on POSIX its bytes as they are (a terminal's text is UTF-8, and
// a name's bytes are the name); on Windows the text the user typed, from
// the wide command line, where argv holds it in the ANSI code page and may
// have lost what the code page lacks. When the wide command line cannot be
// had or does not match argv, argv's text read in the ANSI code page; when
// even that fails, argv's bytes as they are. 1 when done, 0 when out of
// memory (|text| then empty). REQUIRES: 0 <= |i| < |argc|.
int argumentText(std::string& text, int argc, char** argv, int i);

}  // namespace tavro

#endif  // TAVRO_ARGS_H_
