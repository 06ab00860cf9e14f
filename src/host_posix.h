// What the POSIX halves (the walk, report replacement, the file helpers)
// take from the host they are built for, one named capability each,
// decided here for every host the build knows. A host it does not know
// stops the build with an #error naming what must be decided for it,
// rather than building a tavro that quietly keeps fewer of its promises.
// A capability that some known hosts lack is a macro too, 0 or 1, for the
// code that calls what only some hosts have.
#ifndef TAVRO_HOST_POSIX_H_
#define TAVRO_HOST_POSIX_H_

namespace tavro {

// Access lists: whether a file's or a directory's list beyond its
// permission bits can be told and copied, as Linux keeps it (the extended
// attribute system.posix_acl_access). The walk counts a directory with one
// as letting its list's users choose names, and a new report takes over the
// old one's.
#if defined(__linux__)
constexpr bool kHostHasAccessLists = true;
#else
#error "access lists: say how this host's are told (walk_posix.cc) and copied to a new report (attrs_posix.cc)"
#endif

// File system kinds: whether the walk can tell a file system whose owners
// and permission bits it cannot judge (NFS, FUSE...), from statfs's f_type
// as Linux numbers them.
#if defined(__linux__)
constexpr bool kHostHasFileSystemKinds = true;
#else
#error "file system kinds: say how this host tells a network or FUSE file system (judgeableFileSystem in walk_posix.cc)"
#endif

// Full sync: whether putting a file's data or a directory on the disk takes
// F_FULLFSYNC, since fsync there leaves them in the drive's cache, or
// fdatasync and fsync reach the disk.
#if defined(__APPLE__)
#define TAVRO_HOST_FULL_SYNC 1
#elif defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || \
    defined(__OpenBSD__)
#define TAVRO_HOST_FULL_SYNC 0
#else
#error "full sync: say whether fsync puts data on this host's disk or what does (syncData, syncDirectory in replace_posix.cc)"
#endif

// O_PATH: whether a name on the way can be opened only to look at it and
// walk on from it, without permission to read it and without opening a
// device or pipe. Without it the walk opens every directory on the way for
// reading (a search-only directory stops it), looks at any other name by
// name, and opens an input by its name once it has been looked at. A build
// made with TAVRO_WITHOUT_O_PATH takes that branch on Linux too, so that it
// can be tested.
#if defined(__linux__) && !defined(TAVRO_WITHOUT_O_PATH)
#define TAVRO_HOST_O_PATH 1
#else
#define TAVRO_HOST_O_PATH 0
#endif

constexpr bool kHostFullSync = TAVRO_HOST_FULL_SYNC != 0;
constexpr bool kHostHasOPath = TAVRO_HOST_O_PATH != 0;

}  // namespace tavro

#endif  // TAVRO_HOST_POSIX_H_
