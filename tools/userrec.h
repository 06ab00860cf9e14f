// Writes user records the way the BBS stores them: 585 bytes, a length-
// prefixed name and little-endian counters. Used to make the example user
// database and the fixtures of the tests and benches; tavro itself only
// reads such records.
#ifndef TAVRO_TOOLS_USERREC_H_
#define TAVRO_TOOLS_USERREC_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <istream>
#include <vector>

namespace tavro {

struct recordfields {
  std::string name;       // the bytes of the name field, at most 30
  int lengthByte = -1;    // the stored name length; -1 for name.size()
  int32_t calls = 0;
  int32_t posts = 0;
  int32_t ULs = 0;
  int16_t DLs = 0;
  int32_t ULk = 0;
  int32_t DLk = 0;
  char filler = '\0';     // every byte the reader does not look at
};

void encodeFixed32(char* p, int32_t v);
void encodeFixed16(char* p, int16_t v);

// One 585-byte record holding |f|.
std::string userRecord(const recordfields& f);

// Parses one line of a user listing: six counters (calls, posts, uploads,
// downloads, upload kilobytes, download kilobytes) separated by white
// space, then the name, which runs to the end of the line. Returns false
// for a line that does not hold them.
bool parseListingLine(std::string_view line, recordfields& f);

// Reads a whole user listing: one user a line as parseListingLine takes it;
// blank lines and lines starting with '#' are skipped. Returns 0 when every
// other line holds a user, else the number of the first line that does not.
int readListing(std::istream& in, std::vector<recordfields>& users);

}  // namespace tavro

#endif  // TAVRO_TOOLS_USERREC_H_
