// The host's half of report replacement: what the steps in replace.cc ask
// of the system, once for POSIX systems (replace_posix.cc, with the walk,
// the attributes and the pending temporary in walk_posix, attrs_posix and
// pending_posix, and the host's capabilities in host_posix.h) and once in
// replace_win32.cc. Only replace.cc and those host files include this
// header; nothing here is part of replace.h's contract.
//
// Every primitive that can fail returns 0 or the system's error number,
// unless it says otherwise; those that decide a report's fault set it in
// the report's status and return false.
#ifndef TAVRO_REPLACE_HOST_H_
#define TAVRO_REPLACE_HOST_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fileio.h"
#include "replace.h"

namespace tavro {

using nativestring = std::filesystem::path::string_type;
using nativeview = std::basic_string_view<nativestring::value_type>;

// isTempName on the file system's own characters.
bool isNativeTempName(nativeview candidate, nativeview stem);

// What is at a report's place.
enum class placekind {
  kMissing,
  kRegular,
  kDirectory,
  kInPlace,  // a character device or a named pipe: written, not replaced
  kBlockDevice,
  kSocket,
};

// A report's place, found once: the directory it is in, as the host holds
// it, and its name there.
struct place {
  int dir = -1;                   // POSIX: the directory, to work from
  std::filesystem::path dirPath;  // Windows: the directory's path
  nativestring name;              // empty: the path ends at |dir| itself
  placekind kind = placekind::kMissing;
  fileid id;  // what is there, when something is
  place() = default;
  place(const place&) = delete;
  place& operator=(const place&) = delete;
  ~place();
};

// What a new report takes over from the old one.
struct fileattrs {
  uint32_t mode = 0;  // permission bits, 0777 at most
  int64_t owner = -1;
  int64_t group = -1;
  bool hasAcl = false;
  std::vector<char> acl;  // the access list, as the system stores it
};

// The temporary file of one report, removed when this goes unless it was
// renamed into place.
struct tempfile {
  int fd = -1;                 // POSIX: until the file is handed to |fp|
  std::filesystem::path path;  // Windows: where it is
  fileptr fp;
  tempfile() = default;
  tempfile(const tempfile&) = delete;
  tempfile& operator=(const tempfile&) = delete;
  ~tempfile();
};

// Finds where |reportPath| leads, once (POSIX: name by name, every link on
// the way checked). False with |st| saying why when it leads nowhere a
// report may go.
bool resolvePlace(const std::filesystem::path& reportPath, place& where,
                  reportstatus& st);

// How long writing in place may take: given up when the reader takes
// nothing for |idleNs|, and when |leftNs| (what the run's time has left)
// have gone by in all.
struct inplacewait {
  int64_t idleNs = 0;
  int64_t leftNs = 0;
  int64_t tookNs = 0;  // set: the time from the open to the close
};

// Writes |bytes| into the character device or pipe at |where|, in place:
// opened without waiting for a reader, and written, flushed and closed
// within |wait|'s limits (POSIX; Windows writes it plainly). Sets
// |st.inPlace| once it is open, |st.pipe| for a named pipe and
// |st.written| to the bytes that got through. False with |st| set when it
// cannot be opened, when what was opened is not what resolvePlace found,
// when writing fails, or when a limit cut it short.
bool writeInPlace(const place& where, std::string_view bytes,
                  inplacewait& wait, reportstatus& st);

// Checks that the regular file at |where| may be written and is still
// what resolvePlace found, and reads its attributes: true when it is to be
// replaced. False with |st| set when it may not be; false with
// |st.existed| cleared when it is gone since (a new report, then).
bool inspectOld(const place& where, fileattrs& old, reportstatus& st);

// The most characters a name may have in |where|'s directory.
size_t nameMaxOf(const place& where);

// Removes from |where|'s directory what killed runs left of its temporary
// files: regular files with the names of |stem|'s temporaries, unchanged
// for an hour or more. Errors are ignored.
void removeLeftovers(const place& where, const nativestring& stem);

// Whether a new file may be created in |where|'s directory by the running
// user, judged without creating one.
int canCreateAt(const place& where);

// Creates the new file |name| in |where|'s directory for writing, never
// opening one that exists (EEXIST then): readable by its owner alone when
// it is to replace a report, else as a plain create makes it.
int createExclusive(const place& where, const nativestring& name,
                    bool replacing, tempfile& tmp);

// Gives |tmp| the owner, group, access list and permission bits of |old|
// where the system allows it, never readable by more users than |old|.
int takeOver(tempfile& tmp, const fileattrs& old);

// Hands |tmp|'s descriptor to its FILE.
int openStream(tempfile& tmp);

// Puts the data of |fp| on the disk.
int syncData(std::FILE* fp);

// Renames |tmp| over the report at |where|.
int renameOver(const place& where, tempfile& tmp);

// How a message shows the directory of |reportPath| when it cannot be
// synced (POSIX: the report's path as given; Windows syncs every rename).
std::string shownDirectoryOf(const std::filesystem::path& reportPath);

// Notes |where|'s directory as one to put on the disk when the batch ends,
// shown as |shown| (moved in), in the batch's own room: nothing here needs
// memory, since it comes after the rename. A directory past that room
// (a batch of more than kBatchReports reports) is not noted.
void noteDirectory(reportbatch& batch, const place& where, std::string& shown);

// Puts |dir| on the disk (its |host| part, which noteDirectory set).
int syncDirectory(syncdir& dir);

// Lets go of |dir|'s |host| part, if it holds anything.
void closeDirectory(syncdir& dir);

// Calls the test build's step hook.
void step(const char* name);

}  // namespace tavro

#endif  // TAVRO_REPLACE_HOST_H_
