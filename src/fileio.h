// The portable file helpers shared by the readers and the report writer: a
// FILE* that closes itself, 64-bit positioning, paths read as the C library
// reads them, opening an input only when it is a regular file, and a
// file's identity, the same on every host.
#ifndef TAVRO_FILEIO_H_
#define TAVRO_FILEIO_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace tavro {

struct fileclose {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using fileptr = std::unique_ptr<std::FILE, fileclose>;

// Opens |path| with std::fopen; null on failure.
fileptr openFile(const char* path, const char* mode);

// Positions |fp| at |position| bytes from the start. Returns false when the
// position is negative or the host refuses it.
bool seekTo(std::FILE* fp, int64_t position);

// Positions |fp| at its end and puts that position in |end|. Returns 0, or
// the system's error number.
int seekToEnd(std::FILE* fp, int64_t* end);

// The file |path| names, its bytes read as std::fopen reads them.
std::filesystem::path toPath(const char* path);

// Opens |path| with the mode of std::fopen; null on failure.
fileptr openPath(const std::filesystem::path& path, const char* mode);

// Why users other than root and tavro's own may have chosen a name: the
// directory it is in lets them create, remove or rename names there.
enum class markwhy {
  kNone,        // only root and tavro's user may have chosen it
  kOwner,       // the directory belongs to another user
  kGroupWrite,  // the directory's group may write it, and has other members
  kOthersWrite, // everybody may write the directory
  kFileSystem,  // a file system whose owners and rights tavro cannot judge
  kUnseen,      // a directory above the working one that cannot be looked at
};

// The mark of a name that someone other than root and tavro's user may
// have chosen. Once a walk is marked, every later name on it is.
struct namemark {
  markwhy why = markwhy::kNone;  // of the first directory that marked it
  int64_t owner = -1;            // that directory's owner
  std::string dir;               // that directory, as the path spells it
  bool several = false;          // more than one such user may have
  int64_t chooser = -1;          // otherwise the one user who may have
};

// Why a symbolic link on an input's or a report's way is not followed.
enum class linkfault {
  kOwner,       // owned by neither root, tavro's user nor its target's owner
  kSecondName,  // it has more than one name
  kChosen,      // its name may have been chosen by another user
};

// Why an input file could not be opened.
enum class openfault {
  kNone,
  kOpen,        // the system refused (err)
  kNotRegular,  // a directory, pipe or socket: never opened
  kDevice,      // a device: never opened
  kLink,        // a symbolic link on its way is not followed (link, why)
  kChanged,     // what was opened is not what was looked at
  kSecondName,  // its name is marked and it has another name
  kUnreadable,  // its name is marked and a user who may have chosen it
                // may not read it
  kTooLarge,    // its name is marked and it is larger than such an input
                // may be (limit)
  kShut,        // its name is marked and a directory on its way (link) is
                // shut to a user who may have chosen it
  kConfigChosen,   // a configuration whose name is marked: it says what
                   // tavro reads and writes
  kConfigWritable, // a configuration that others may write (writers)
};

// What an input is to the run, which bounds what a marked name may make
// tavro read.
enum class inputuse { kConfiguration, kUserDb, kTemplate };

// The most bytes a template whose name is marked may hold.
constexpr int64_t kMarkedTemplateBytes = int64_t{1} << 20;

struct openstatus {
  openfault fault = openfault::kNone;
  int err = 0;               // the system's error number of kOpen
  std::string link;          // kLink: the link, as the path and the link
                             // texts spell it
  linkfault linkWhy = linkfault::kOwner;  // kLink
  namemark mark;             // the input's name, when it is marked
  int64_t limit = -1;        // kTooLarge: the most bytes it may hold
  markwhy writers = markwhy::kNone;  // kConfigWritable: who else may write
  int64_t owner = -1;                // kConfigWritable: its owner
};

// Opens |path| for binary reading when it is a regular file (after
// following symbolic links). A pipe or device is refused without being
// opened. On POSIX hosts the path is walked one name at a time, every link
// on the way checked, and a file whose name someone else may have chosen is
// read only when those users could have read it themselves. Returns null
// on failure, with the reason in |why| when given; on success |why| holds
// the name's mark, which bounds what may be read.
fileptr openRegular(const std::filesystem::path& path,
                    openstatus* why = nullptr,
                    inputuse use = inputuse::kTemplate);

// The bytes |fp| has on the disk, or -1 where the host does not say. A file
// without holes counts as whole, however few blocks a compressing file
// system stores it in.
int64_t allocatedBytes(std::FILE* fp);

// Which file a path names: device and file number. |known| is false when
// the path names no file that can be looked at.
struct fileid {
  bool known = false;
  uint64_t device = 0;
  uint64_t number = 0;
};

// The identity of the file that |path| leads to, following links.
fileid identityOf(const std::filesystem::path& path);

// True when both name one existing file.
inline bool sameIdentity(const fileid& a, const fileid& b) {
  return a.known && b.known && a.device == b.device && a.number == b.number;
}

// True when both paths name one existing file, however they are spelled.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// True when |path| leads to a file. Needs no memory, so that a message
// about running out of it can still say what is there.
bool fileExists(const std::filesystem::path& path);

// The name of the user this program runs as (its effective user), or
// "uid N" when it has none.
std::string runningUser();

// The name of the user |uid|, or "uid N" when it has none.
std::string userName(int64_t uid);

// Whether the running user may create files in the directory |dir| (the
// current directory when empty), judged as the system would judge a create
// there, without creating anything. Returns 0, or the system's error
// number: ENOENT when it does not exist, ENOTDIR when it is no directory.
int canCreateIn(const std::filesystem::path& dir);

// From now on a write to a pipe or console whose reader has gone, or past
// a limit on a file's size, fails like any other write error instead of
// ending the program: the report is left whole and the run goes on.
void keepWritingAfterSignals();

// The identity of the open file |fp|.
fileid identityOfFile(std::FILE* fp);

}  // namespace tavro

#endif  // TAVRO_FILEIO_H_
