// Bytes the tests expect, written out by hand and never taken from the
// program's code, so that a wrong constant there still fails a test: the
// title line, the statistics in report order, and whole user records in
// hex with each field at the offset the BBS stores it.
#ifndef TAVRO_TEST_BYTES_H_
#define TAVRO_TEST_BYTES_H_

#include <string>
#include <vector>

#include "userrec.h"

namespace tavro {

// The first line of every run.
inline const std::string kTitle =
    "tavro -- Zarvel BBS Top Ten Bulletin Generator -- version " TAVRO_VERSION
    "\n";

// The line a run prints before it makes the reports of a configuration.
inline std::string processingLine(const std::string& cfg) {
  return "\nprocessing " + cfg + "\n";
}

// The statistics in report order: calls, posts, uploads, downloads, upload
// kilobytes, download kilobytes.
enum { kCalls, kPosts, kULs, kDLs, kULk, kDLk, kStats };

// A user record of 585 bytes written byte by byte, with what it holds.
struct pinnedrecord {
  const char* what;
  std::string bytes;    // the record, each field at its offset
  std::string name;     // the name a reader takes from it
  recordfields fields;  // what the record writer is given to write |bytes|
};

// Three records: a name length of 31 and two of 255, one cut by a zero
// byte; negative 16-bit download counts; every bit pattern distinct per
// field, and the bytes no field covers set (0xA5, 0x00, 0xFF).
const std::vector<pinnedrecord>& pinnedRecords();

// Where each field of a record ends: the byte after its last one, in the
// order the fields lie. A record cut at kFieldEnds[i] holds fields 0..i.
// The fields: name (length byte at 1, 30 positions from 2), calls at 385
// (4 bytes), downloads at 391 (2), download kilobytes at 395 (4), uploads
// at 403 (4), upload kilobytes at 407 (4), posts at 411 (4).
inline constexpr int kFieldEnds[7] = {32, 389, 393, 399, 407, 411, 415};

}  // namespace tavro

#endif  // TAVRO_TEST_BYTES_H_
