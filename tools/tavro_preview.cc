// tavro-preview: shows reports as callers' terminals show them, their pipe
// colour codes turned into ANSI colours.
//
//   tavro-preview [--utf8 | --cp437] REPORT...
//   tavro-preview --version
//
// Characters are written as UTF-8 when standard output is a terminal and
// as the report's own code page 437 bytes otherwise (for ansilove, say);
// --utf8 and --cp437 choose. Either way the bytes reach standard output as
// they are (console.h: a Windows console is set up for them, and put back
// at the end). Exits 1 when a report cannot be read, 2 on a wrong command
// line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "console.h"
#include "preview.h"
#include "title.h"

namespace tavro {

namespace {

// The bytes of the file at |path| into |bytes|; false with errno set when it
// cannot be opened or read to its end.
bool readWhole(const char* path, std::string& bytes) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  const bool ok = !std::ferror(f);
  const int err = errno;
  std::fclose(f);
  errno = err;
  return ok;
}

int usage() {
  std::fputs(
      "usage: tavro-preview [--utf8 | --cp437] REPORT...\n"
      "       tavro-preview --version\n",
      stderr);
  return 2;
}

// The title line, tavro's with this program's name.
int showVersion() {
  std::printf("tavro-preview %s %s\n", kTitleWords, TAVRO_VERSION);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// Each report of |reports| previewed in |out| onto standard output; 1 when
// one could not be read or the output could not be written, else 0.
int previewEach(const std::vector<const char*>& reports, charset out) {
  int status = 0;
  for (const char* path : reports) {
    std::string report;
    if (!readWhole(path, report)) {
      std::fprintf(stderr, "tavro-preview: %s: cannot read: %s\n", path,
                   std::strerror(errno));
      status = 1;
      continue;
    }
    const std::string text = previewText(report, out);
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  if (std::fflush(stdout) != 0) status = 1;
  return status;
}

}  // namespace

}  // namespace tavro

int main(int argc, char** argv) {
  using namespace tavro;
  charset out = outputIsTerminal() ? charset::utf8 : charset::cp437;
  std::vector<const char*> reports;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--utf8") == 0) {
      out = charset::utf8;
    } else if (std::strcmp(argv[i], "--cp437") == 0) {
      out = charset::cp437;
    } else if (std::strcmp(argv[i], "--version") == 0) {
      return showVersion();
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return usage();
    } else {
      reports.push_back(argv[i]);
    }
  }
  if (reports.empty()) return usage();
  const consolestate console = prepareOutput(out);
  int status;
  try {
    status = previewEach(reports, out);
  } catch (const std::bad_alloc&) {
    // The console is put back all the same.
    std::fflush(stdout);
    std::fputs("tavro-preview: out of memory\n", stderr);
    status = 1;
  }
  restoreOutput(console);
  return status;
}
