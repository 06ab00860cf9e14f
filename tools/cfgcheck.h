// The configuration check of tavro-check: how tavro reads a configuration,
// item by item, and what in it tavro would refuse or skip (errors) or
// accept although a sysop hardly meant it (warnings). It reads with
// tavro's own configuration reader and judges the paths with tavro's own
// checks; it writes nothing and changes nothing.
#ifndef TAVRO_CFGCHECK_H_
#define TAVRO_CFGCHECK_H_

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "config.h"
#include "fileio.h"
#include "replace.h"

namespace tavro {

// One finding: an error (tavro would refuse the configuration or skip a
// report) or a warning, at a place of the configuration or about all of it.
struct finding {
  bool error = false;
  bool placed = false;  // false: about the whole file, |at| unused
  textpos at;
  std::string text;
};

// What the check of one configuration found.
struct cfgcheck {
  std::string listing;  // how tavro reads it, for the sysop to read
  std::vector<finding> findings;  // in the order of the file
  bool noMemory = false;  // the check ran out of memory: nothing else is set
};

// What no report of a run may replace: every configuration on its command
// line, and the user database and templates of each that loads, as the run
// driver protects them (|config| indexes |paths|).
struct runinputs {
  std::vector<guarded> inputs;
  std::span<const char* const> paths;
  bool noMemory = false;  // no memory to gather them: none can be checked
};

// The inputs of a run of the configurations |paths|.
runinputs inputsOfRun(std::span<const char* const> paths);

// Checks the configuration |path| as tavro run with the configurations of
// |run| would read and use it. Judges what depends on who runs tavro for
// the user running the check. Reads the configuration as tavro does, and
// no further than tavro but for 4096 bytes after its last item, which the
// listing shows; keeps at most 1 MiB of its text. Running out of memory
// gives a result with |noMemory| set.
cfgcheck checkConfig(const char* path, const runinputs& run);

// |f| in the form compilers use: "main.cfg:4:1: error: ...", or
// "main.cfg: warning: ..." for a finding about the whole file.
std::string findingLine(const char* path, const finding& f);

// What tavro finds at the path of a user database, a template or a report,
// by the checks tavro itself makes before it reads or replaces it.
enum class pathuse { kUserDb, kTemplate, kReport };

struct pathlook {
  fileid id;                         // the file the path leads to, if any
  // For an input: whether and why it cannot be opened, and its size.
  openstatus opened;
  bool directory = false;            // kNotRegular: it is a directory
  int64_t size = -1;
  int64_t allocated = -1;  // a user database that tavro refuses as sparse
                           // (userdb.h, countUrecs): what it has on the
                           // disk; -1 otherwise
  // For a report: what replacing it would meet (replace.h).
  reportlook report;
};

// The one place where the check calls tavro's own checks of a path, so
// that it judges a path as tavro does while those checks change.
pathlook lookAtPath(const std::filesystem::path& path, pathuse use);

// The bytes of a configuration item as the listing and the findings show
// them: printable ASCII as it is, every other byte as 0xNN, set off by
// blanks from its neighbours.
std::string showBytes(std::string_view bytes);

}  // namespace tavro

#endif  // TAVRO_CFGCHECK_H_
