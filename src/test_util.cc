#include "test_util.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    path = fs::temp_directory_path() /
           ("tavro-test-" + std::to_string(rd()) + std::to_string(rd()));
    if (fs::create_directory(path)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave directories without write permission behind.
  for (const auto& entry : fs::recursive_directory_iterator(path, ec)) {
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add,
                    ec);
  }
  fs::remove_all(path, ec);
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string cfgText(const cfgItems& items) {
  std::string text = items.topN + "\n" + items.barLine + "\n" +
                     items.emptyLine + "\n" + items.userFile + "\n" +
                     items.templateDir + "\n" + items.reportDir + "\n";
  for (const auto& t : items.templates) text += t + "\n";
  for (const auto& r : items.reports) text += r + "\n";
  return text;
}

namespace {

// |s| quoted for the shell.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

}  // namespace

runResult runBinary(const fs::path& dir, const std::vector<std::string>& args) {
  const fs::path out = dir / ".stdout";
  std::string cmd = "cd " + quoted(dir.string()) + " && exec " +
                    quoted(TAVRO_BINARY);
  for (const auto& a : args) cmd += " " + quoted(a);
  cmd += " >" + quoted(out.string());
  runResult r;
  const int raw = std::system(cmd.c_str());
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.output = readFile(out.string());
  std::error_code ec;
  fs::remove(out, ec);
  return r;
}
