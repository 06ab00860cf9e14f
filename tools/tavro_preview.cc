// tavro-preview: shows reports as callers' terminals show them, their pipe
// colour codes turned into ANSI colours, or as one web page.
//
//   tavro-preview [--utf8 | --cp437] REPORT...
//   tavro-preview --html [--title TEXT] [--face FILE] [--output PAGE] [--]
//                 REPORT...
//   tavro-preview --version
//
// Characters are written as UTF-8 when standard output is a terminal and
// as the report's own code page 437 bytes otherwise (for ansilove, say);
// --utf8 and --cp437 choose. Either way the bytes reach standard output as
// they are (console.h: a Windows console is set up for them, and put back
// at the end). --html writes the page of page.h instead, to standard output
// or, with --output, in place of PAGE as tavro puts a report in place.
//
// Every report and the face are opened as tavro opens its templates and
// read no further than kReportBytes and kFaceBytes. Exits 1 when a report
// or the face cannot be read or the output cannot be written (no page is
// then written), 2 on a wrong command line.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "args.h"
#include "bytestream.h"
#include "console.h"
#include "fileio.h"
#include "messages.h"
#include "msgline.h"
#include "page.h"
#include "preview.h"
#include "replace.h"
#include "title.h"

namespace tavro {

namespace {

// The most bytes a report may have: tavro's reports of a few kilobytes,
// with room for any art a sysop draws around them. A larger file is
// refused after reading one byte past the bound, never read whole.
constexpr int64_t kReportBytes = int64_t{1} << 20;

// The most bytes a face may have: an 80-column PC face has some 70 KB, and
// the page carries the face once more in base64.
constexpr int64_t kFaceBytes = int64_t{1} << 20;

// What the command line asks for.
enum class argfault {
  kNone,
  kNoSuchOption,  // an option that is none of ours (arg)
  kNoValue,       // an option's value is missing (arg)
  kTwice,         // an option given twice (arg)
  kNeedsHtml,     // a page's option without --html (arg)
  kNotWithHtml,   // a terminal's option with --html (arg)
  kNoReport,      // no report named
};

struct cmdline {
  argfault fault = argfault::kNone;
  const char* arg = "";          // the option at fault
  bool version = false;          // --version
  bool html = false;             // --html
  const char* charsetArg = "";   // the last of --utf8 and --cp437 seen
  charset out = charset::cp437;  // meaningful when charsetArg is set
  const char* title = nullptr;   // --title TEXT
  const char* face = nullptr;    // --face FILE
  const char* output = nullptr;  // --output PAGE
  const char* pageArg = "";      // the first page option seen
  std::vector<const char*> reports;
};

// The command line |argv|; --version wins where it stands as an option.
cmdline readCommandLine(int argc, char** argv) {
  cmdline c;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!options || a[0] != '-' || a[1] == '\0') {
      c.reports.push_back(a);
      continue;
    }
    const char** value = nullptr;
    if (std::strcmp(a, "--") == 0) {
      options = false;
    } else if (std::strcmp(a, "--version") == 0) {
      c.version = true;
      return c;
    } else if (std::strcmp(a, "--utf8") == 0) {
      c.charsetArg = a;
      c.out = charset::utf8;
    } else if (std::strcmp(a, "--cp437") == 0) {
      c.charsetArg = a;
      c.out = charset::cp437;
    } else if (std::strcmp(a, "--html") == 0) {
      c.html = true;
    } else if (std::strcmp(a, "--title") == 0) {
      value = &c.title;
    } else if (std::strcmp(a, "--face") == 0) {
      value = &c.face;
    } else if (std::strcmp(a, "--output") == 0) {
      value = &c.output;
    } else {
      c.fault = argfault::kNoSuchOption;
      c.arg = a;
      return c;
    }
    if (value == nullptr) continue;
    if (*value != nullptr) {
      c.fault = argfault::kTwice;
      c.arg = a;
      return c;
    }
    if (i + 1 >= argc) {
      c.fault = argfault::kNoValue;
      c.arg = a;
      return c;
    }
    *value = argv[++i];
    if (*c.pageArg == '\0') c.pageArg = a;
  }
  if (!c.html && *c.pageArg != '\0') {
    c.fault = argfault::kNeedsHtml;
    c.arg = c.pageArg;
  } else if (c.html && *c.charsetArg != '\0') {
    c.fault = argfault::kNotWithHtml;
    c.arg = c.charsetArg;
  } else if (c.reports.empty()) {
    c.fault = argfault::kNoReport;
  }
  return c;
}

// Why a report or the face was not read.
enum class readfault {
  kNone,
  kOpen,      // not opened (opened)
  kRead,      // reading it failed (err)
  kTooLarge,  // it has more than |limit| bytes
  kNotFace,   // the face is none that the page can embed (faceInfo)
};

struct readstatus {
  readfault fault = readfault::kNone;
  openstatus opened;
  int err = 0;
  int64_t limit = -1;
  fileid id;  // the file read, which the page must not replace
};

// The bytes of the file at |path|, opened as tavro opens a template, into
// |bytes|; false with |st| saying why when it cannot be opened, read to
// its end, or has more than |limit| bytes, of which at most one more is
// read.
bool readInput(const char* path, int64_t limit, std::string& bytes,
               readstatus& st) {
  st = readstatus{};
  bytes.clear();
  fileptr f = openRegular(toPath(path), &st.opened, inputuse::kTemplate);
  if (!f) {
    st.fault = readfault::kOpen;
    return false;
  }
  st.id = identityOfFile(f.get());
  bytesource src = fileSource(f.get());
  src.left = limit;
  for (std::string_view b = buffered(src); !b.empty(); b = buffered(src)) {
    bytes.append(b);
    consume(src, b.size());
  }
  if (src.err == EFBIG) {
    bytes.clear();
    st.fault = readfault::kTooLarge;
    st.limit = limit;
    return false;
  }
  if (src.err != 0) {
    st.fault = readfault::kRead;
    st.err = src.err;
    return false;
  }
  return true;
}

// Tells why |path|, a report or the face (|what|), was not read.
void tellNotRead(const char* path, const readstatus& st, const char* what) {
  switch (st.fault) {
    case readfault::kNone:
      return;
    case readfault::kOpen:
      tell(path, inputWords(st.opened));
      return;
    case readfault::kRead:
      tell(path, "read error: ", reason(st.err));
      return;
    case readfault::kTooLarge:
      tell(path, "not read: it has more than ", st.limit,
           " bytes, the most tavro-preview reads of a ", what);
      return;
    case readfault::kNotFace:
      tell(path, "not used: it is no TrueType or OpenType face");
      return;
  }
}

int usage() {
  std::fputs(
      "usage: tavro-preview [--utf8 | --cp437] REPORT...\n"
      "       tavro-preview --html [--title TEXT] [--face FILE] "
      "[--output PAGE] [--] REPORT...\n"
      "       tavro-preview --version\n",
      stderr);
  return 2;
}

// Tells what is wrong with the command line |c|, then the usage.
int tellUsage(const cmdline& c) {
  switch (c.fault) {
    case argfault::kNone:
    case argfault::kNoReport:
      break;
    case argfault::kNoSuchOption:
      tell(c.arg, "no such option");
      break;
    case argfault::kNoValue:
      tell(c.arg, "its value is missing");
      break;
    case argfault::kTwice:
      tell(c.arg, "given twice");
      break;
    case argfault::kNeedsHtml:
      tell(c.arg, "only with --html");
      break;
    case argfault::kNotWithHtml:
      tell(c.arg, "not with --html: a page is UTF-8");
      break;
  }
  return usage();
}

// Puts |bytes| onto standard output unless a write has failed, keeping the
// first failure's reason in |err|. An unbuffered stream (a Windows console
// or device) refuses in fwrite, and the flush after it has nothing to fail.
void putOutput(std::string_view bytes, int& err) {
  if (err == 0 &&
      std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
    err = errno != 0 ? errno : EIO;
  }
}

// Flushes standard output; true when everything put onto it was written.
bool flushOutput(int& err) {
  if (std::fflush(stdout) != 0 && err == 0) err = errno != 0 ? errno : EIO;
  if (std::ferror(stdout) && err == 0) err = EIO;
  return err == 0;
}

// The title line, tavro's with this program's name.
int showVersion() {
  std::printf("tavro-preview %s %s\n", kTitleWords, TAVRO_VERSION);
  int err = 0;
  return flushOutput(err) ? 0 : 1;
}

// Tells that memory ran out, after what standard output holds; returns 1.
int tellOutOfMemory() {
  std::fflush(stdout);
  std::fputs("tavro-preview: out of memory\n", stderr);
  return 1;
}

// Tells that standard output could not be written; returns 1.
int tellOutputFailed(int err) {
  tell("standard output", "cannot write: ", reason(err));
  return 1;
}

// Each report of |reports| previewed in |out| onto standard output; 1 when
// one could not be read or the output could not be written, else 0.
int previewEach(const std::vector<const char*>& reports, charset out) {
  int status = 0;
  int err = 0;
  std::string report;
  for (const char* path : reports) {
    readstatus st;
    if (!readInput(path, kReportBytes, report, st)) {
      tellNotRead(path, st, "report");
      status = 1;
      continue;
    }
    putOutput(previewText(report, out), err);
  }
  if (!flushOutput(err)) status = tellOutputFailed(err);
  return status;
}

// Hands the page to report replacement as its writer.
bool writePage(void* context, bytesink& out, reportstatus& st) {
  putText(out, *static_cast<const std::string*>(context));
  if (flushSink(out)) return true;
  st.fault = reportfault::kWrite;
  st.err = out.err;
  return false;
}

// Puts |page| in place of the file at |output| as tavro puts a report,
// never replacing one of |inputs| (the reports and the face, the command
// line's |args|, by their index there; |face| is the face's, or null);
// 1 when it could not, else 0.
int replacePage(const char* output, const char* face, std::string& page,
                std::span<const guarded> inputs, char** args) {
  removeTemporariesOnSignals();
  keepWritingAfterSignals();
  reportbatch batch;
  beginReports(batch, inputs);
  reportstatus st;
  const reportwriter writer{writePage, &page};
  const int written = replaceReport(batch, toPath(output), fileid{}, writer, &st);
  if (!written && st.fault == reportfault::kInput) {
    const char* input = args[st.input.config];
    if (input == face) {
      tell(output, "not written: it is the page's face, ", input);
    } else {
      tell(output, "not written: it is a report the page shows, ", input);
    }
  } else if (!written) {
    tellPlace(output, st, "", "page");
  }
  const int synced = endReports(batch);
  for (size_t d = 0; d < batch.ndirs; ++d) tellDirectorySync(batch.dirs[d]);
  return written && synced ? 0 : 1;
}

// The page of the reports and face that |c| names, from the command line
// |argv|, onto standard output or in place of --output; 1 when a report or
// the face could not be read (no page is written then) or the page could
// not be written, else 0.
int previewPageOf(const cmdline& c, char** argv, int argc) {
  // Where each input stands on the command line, so that a refusal of the
  // page can say which one it would have replaced: a guarded input's
  // |config| is that index here, its kind that of an input read as a
  // template is.
  const auto indexOf = [&](const char* arg) {
    int i = 1;
    while (i < argc && argv[i] != arg) ++i;
    return i;
  };
  // The title and the reports' names as the page holds them, UTF-8 on
  // every host; the files are opened by their arguments as they are.
  const auto textOf = [&](const char* arg) {
    std::string text;
    if (!argumentText(text, argc, argv, indexOf(arg))) throw std::bad_alloc();
    return text;
  };
  const bool backslash = std::filesystem::path::preferred_separator == '\\';
  std::vector<std::string> names(c.reports.size());
  std::vector<std::string> bytes(c.reports.size());
  std::vector<pagereport> reports(c.reports.size());
  std::vector<guarded> inputs;
  bool whole = true;
  for (size_t r = 0; r < c.reports.size(); ++r) {
    readstatus st;
    if (!readInput(c.reports[r], kReportBytes, bytes[r], st)) {
      tellNotRead(c.reports[r], st, "report");
      whole = false;
      continue;
    }
    names[r] = textOf(c.reports[r]);
    reports[r] = pagereport{fileNameOf(names[r], backslash), bytes[r]};
    inputs.push_back(guarded{st.id, inputkind::kTemplate, indexOf(c.reports[r])});
  }
  std::string face;
  if (c.face != nullptr) {
    readstatus st;
    faceinfo info;
    if (readInput(c.face, kFaceBytes, face, st) && !faceInfo(face, info)) {
      st.fault = readfault::kNotFace;
    }
    if (st.fault != readfault::kNone) {
      tellNotRead(c.face, st, "face");
      whole = false;
    } else {
      inputs.push_back(guarded{st.id, inputkind::kTemplate, indexOf(c.face)});
    }
  }
  if (!whole) {
    if (c.output != nullptr) {
      tell(c.output, "not written: not every file it is made from was read; ",
           fileExists(toPath(c.output)) ? "the previous page is kept"
                                        : "no page made");
    }
    return 1;
  }
  const std::string title = c.title != nullptr ? textOf(c.title) : "";
  pageoptions options;
  options.title = title;
  options.face = face;
  std::string page = previewPage(reports, options);
  if (c.output != nullptr) return replacePage(c.output, c.face, page, inputs, argv);
  const consolestate console = prepareOutput(charset::utf8);
  int err = 0;
  putOutput(page, err);
  int status = 0;
  if (!flushOutput(err)) status = tellOutputFailed(err);
  restoreOutput(console);
  return status;
}

}  // namespace

}  // namespace tavro

int main(int argc, char** argv) {
  using namespace tavro;
  nameProgram("tavro-preview");
  cmdline c;
  try {
    c = readCommandLine(argc, argv);
  } catch (const std::bad_alloc&) {
    return tellOutOfMemory();
  }
  if (c.version) return showVersion();
  if (c.fault != argfault::kNone) return tellUsage(c);
  if (c.html) {
    try {
      return previewPageOf(c, argv, argc);
    } catch (const std::bad_alloc&) {
      return tellOutOfMemory();
    }
  }
  const charset out = *c.charsetArg != '\0' ? c.out
                      : outputIsTerminal() ? charset::utf8
                                           : charset::cp437;
  const consolestate console = prepareOutput(out);
  int status;
  try {
    status = previewEach(c.reports, out);
  } catch (const std::bad_alloc&) {
    // The console is put back all the same.
    status = tellOutOfMemory();
  }
  restoreOutput(console);
  return status;
}
