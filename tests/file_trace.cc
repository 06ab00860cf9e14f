// Reading what strace says a run did to its temporary files
// (file_trace.h). Each line of the log is one call, "name(args) = result";
// the few that matter are picked apart by hand.
#include "file_trace.h"

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runner.h"

namespace tavro {

namespace {

// One call of the log: its name, its arguments as written, and what it
// returned.
struct tracecall {
  std::string_view name;
  std::vector<std::string_view> args;
  std::string_view result;
};

// Splits |line| into its call; false when it is no call (a signal, say).
// A quoted argument is kept with its quotes; strace escapes a quote in one.
bool parseCall(std::string_view line, tracecall& c) {
  const size_t open = line.find('(');
  if (open == std::string_view::npos) return false;
  c.name = line.substr(0, open);
  size_t at = open + 1;
  size_t start = at;
  bool quoted = false;
  int depth = 0;
  for (; at < line.size(); ++at) {
    const char ch = line[at];
    if (quoted) {
      if (ch == '\\') {
        ++at;
      } else if (ch == '"') {
        quoted = false;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == '[' || ch == '{' || ch == '(') {
      ++depth;
    } else if (ch == ']' || ch == '}' || (ch == ')' && depth > 0)) {
      --depth;
    } else if (ch == ')' || (ch == ',' && depth == 0)) {
      c.args.push_back(line.substr(start, at - start));
      start = at + 2;  // past ", "
      if (ch == ')') break;
    }
  }
  if (at >= line.size()) return false;
  const size_t eq = line.find(" = ", at);
  if (eq == std::string_view::npos) return false;
  c.result = line.substr(eq + 3);
  c.result = c.result.substr(0, c.result.find(' '));
  return true;
}

// The text of a quoted argument, or empty when it is not one.
std::string_view unquoted(std::string_view arg) {
  if (arg.size() < 2 || arg.front() != '"' || arg.back() != '"') return {};
  return arg.substr(1, arg.size() - 2);
}

// Whether |name| is one of tavro's temporary names, REPORT.tavro-XXXXXXXX.tmp
// with eight lower-case hexadecimal digits.
bool isTemporaryName(std::string_view name) {
  constexpr std::string_view kStem = ".tavro-";
  constexpr std::string_view kEnd = ".tmp";
  if (name.find('/') != std::string_view::npos) return false;
  const size_t tail = kStem.size() + 8 + kEnd.size();
  if (name.size() <= tail) return false;
  const std::string_view end = name.substr(name.size() - tail);
  if (end.substr(0, kStem.size()) != kStem) return false;
  if (end.substr(kStem.size() + 8) != kEnd) return false;
  for (const char ch : end.substr(kStem.size(), 8)) {
    if (!std::isxdigit(static_cast<unsigned char>(ch)) ||
        std::isupper(static_cast<unsigned char>(ch))) {
      return false;
    }
  }
  return true;
}

bool isOctalMode(std::string_view mode) {
  if (mode.size() < 2 || mode[0] != '0') return false;
  for (const char ch : mode) {
    if (ch < '0' || ch > '7') return false;
  }
  return true;
}

bool isNumber(std::string_view text) {
  if (text.empty()) return false;
  for (const char ch : text) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
  }
  return true;
}

const std::set<std::string_view> kOnDescriptor = {
    "fchown", "fchmod",    "fsetxattr", "fremovexattr",
    "write",  "fdatasync", "fsync",     "close"};

}  // namespace

bool haveStrace() { return runCommand(".", {"strace", "-V"}).status == 0; }

filetrace readFileTrace(const std::string& log) {
  filetrace t;
  std::map<std::string, std::string> openFd;  // fd to temporary name
  std::set<std::string> dirFds;               // directories opened
  int lineNo = 0;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string_view line(log.data() + start, end - start);
    start = end + 1;
    ++lineNo;
    tracecall c;
    if (!parseCall(line, c)) continue;
    if (c.name == "openat" && c.args.size() >= 3 && isNumber(c.result)) {
      const std::string_view name = unquoted(c.args[1]);
      if (c.args.size() == 4 && isTemporaryName(name) &&
          c.args[2].find("O_CREAT") != std::string_view::npos &&
          isOctalMode(c.args[3])) {
        fileevents& e = t.byName[std::string(name)];
        e.created = name;
        e.flags = c.args[2];
        e.mode = c.args[3];
        openFd[std::string(c.result)] = name;
      } else if (name == ".") {
        dirFds.insert(std::string(c.result));
      }
    } else if (kOnDescriptor.count(c.name) != 0 && !c.args.empty() &&
               isNumber(c.args[0])) {
      const std::string fd(c.args[0]);
      if (const auto it = openFd.find(fd); it != openFd.end()) {
        t.byName[it->second].calls.emplace_back(c.name);
        if (c.name == "close") openFd.erase(it);
      } else if (dirFds.count(fd) != 0) {
        if (c.name == "fsync") t.dirSyncs.push_back(lineNo);
        if (c.name == "close") dirFds.erase(fd);
      }
    } else if ((c.name == "renameat" || c.name == "renameat2") &&
               c.args.size() >= 4) {
      const std::string_view from = unquoted(c.args[1]);
      const std::string_view to = unquoted(c.args[3]);
      if (from.size() > 4 && from.substr(from.size() - 4) == ".tmp" &&
          from.find('/') == std::string_view::npos && !to.empty() &&
          to.find('/') == std::string_view::npos) {
        t.byName[std::string(from)].renamedTo = "out/" + std::string(to);
        t.lastRename = lineNo;
      }
    }
  }
  return t;
}

}  // namespace tavro
