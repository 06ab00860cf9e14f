// mkuserdb: turns a user listing into a user database.
//
//   mkuserdb LISTING DATABASE
//
// A listing holds one user a line: calls, posts, uploads, downloads, upload
// kilobytes and download kilobytes, then the name (up to 30 characters,
// blanks allowed). Blank lines and lines starting with '#' are skipped.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "userrec.h"

int main(int argc, char** argv) {
  using namespace tavro;
  if (argc != 3) {
    std::cerr << "usage: mkuserdb LISTING DATABASE\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "mkuserdb: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<recordfields> users;
  if (const int bad = readListing(in, users); bad != 0) {
    std::cerr << argv[1] << ":" << bad << ": not a user line\n";
    return 1;
  }
  std::string db;
  for (const auto& f : users) db += userRecord(f);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(db.data(), static_cast<std::streamsize>(db.size()));
  out.close();
  if (!out) {
    std::cerr << "mkuserdb: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
