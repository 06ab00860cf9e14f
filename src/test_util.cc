#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

std::set<std::string> dirNames(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

std::map<std::string, std::string> treeSnapshot(const fs::path& dir) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    if (e.is_symlink()) {
      all[rel] = "<link " + fs::read_symlink(e.path()).string() + ">";
    } else if (e.is_directory()) {
      all[rel] = "<dir>";
    } else if (e.is_regular_file()) {
      all[rel] = readFile(e.path().string());
    } else {
      all[rel] = "<special>";
    }
  }
  return all;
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

// |text| with each "\r\n" as "\n". A "\n" without its "\r" is a fault of
// the program's text output and is reported.
std::string fromCrLf(const std::string& text) {
  std::string lf;
  bool reported = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r') && !reported) {
      ADD_FAILURE() << "standard output has a line break without \\r at byte "
                    << i << ": " << ::testing::PrintToString(text);
      reported = true;
    }
    lf += text[i];
  }
  return lf;
}

}  // namespace

bool programIsWindows() { return TAVRO_TARGET_WINDOWS != 0; }

std::vector<std::string> programCommand() {
  // TAVRO_RUNNER is a string literal and a comma for each word, or nothing.
  const char* const words[] = {TAVRO_RUNNER TAVRO_BINARY};
  return std::vector<std::string>(std::begin(words), std::end(words));
}

runResult runBinary(const fs::path& dir, const std::vector<std::string>& args) {
  const fs::path out = dir / ".stdout";
  std::string cmd = "cd " + quoted(dir.string()) + " && exec";
  for (const auto& w : programCommand()) cmd += " " + quoted(w);
  for (const auto& a : args) cmd += " " + quoted(a);
  cmd += " >" + quoted(out.string());
  runResult r;
  const int raw = std::system(cmd.c_str());
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.output = readFile(out.string());
  if (programIsWindows()) r.output = fromCrLf(r.output);
  std::error_code ec;
  fs::remove(out, ec);
  return r;
}
