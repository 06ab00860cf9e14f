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

// Why an input file could not be opened.
enum class openfault { kNone, kOpen, kNotRegular };

struct openstatus {
  openfault fault = openfault::kNone;
  int err = 0;  // the system's error number of kOpen
};

// Opens |path| for binary reading when it is a regular file (after
// following symbolic links). A pipe or device is refused without being
// waited on. Returns null on failure, with the reason in |why| when given.
fileptr openRegular(const std::filesystem::path& path,
                    openstatus* why = nullptr);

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
