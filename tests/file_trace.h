// What a run under strace did to its temporary files and directories, read
// call by call from its log (file_trace.cc).
#ifndef TAVRO_TESTS_FILE_TRACE_H_
#define TAVRO_TESTS_FILE_TRACE_H_

#include <map>
#include <string>
#include <vector>

namespace tavro {

// Whether strace can be run, for the tests that watch or fail the
// program's system calls.
bool haveStrace();

// What the system was asked to do to one temporary file, in order.
struct fileevents {
  std::string created;             // the temporary name, as opened
  std::string flags;               // the flags it was opened with
  std::string mode;                // the mode it was created with
  std::vector<std::string> calls;  // fchown, fchmod, write, fdatasync, close
  std::string renamedTo;           // out/ and the report's name
};

// What a run under strace did to its temporary files and directories, read
// from the log of "strace -e trace=openat,open,fchown,fchmod,fsetxattr,
// fremovexattr,write,fdatasync,fsync,close,rename,renameat,renameat2".
struct filetrace {
  std::map<std::string, fileevents> byName;  // by temporary name
  std::vector<int> dirSyncs;                 // the lines that sync a directory
  int lastRename = -1;                       // the line of the last rename
};
filetrace readFileTrace(const std::string& log);

}  // namespace tavro

#endif  // TAVRO_TESTS_FILE_TRACE_H_
