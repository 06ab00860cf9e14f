// The process runner of the program tests.
#include "runner.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/capability.h>
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_util.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// |text| with each "\r\n" as "\n". A "\n" without its "\r" is a fault of
// the program's text output and is reported.
std::string fromCrLf(const std::string& text, const char* stream) {
  std::string lf;
  bool reported = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r') && !reported) {
      ADD_FAILURE() << stream << " has a line break without \\r at byte " << i
                    << ": " << ::testing::PrintToString(text);
      reported = true;
    }
    lf += text[i];
  }
  return lf;
}

// The child's side of runBinary; never returns.
[[noreturn]] void becomeProgram(const std::string& cwd, char** argv, int out,
                                int err, const runoptions& opt) {
  if (dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 ||
      chdir(cwd.c_str()) != 0) {
    _exit(kCannotRun);
  }
  close(out);
  if (err != out) close(err);
  if (!opt.stdoutFile.empty()) {
    const int file =
        open(opt.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (file < 0 || dup2(file, STDOUT_FILENO) < 0) _exit(kCannotRun);
    close(file);
  }
  signal(SIGPIPE, SIG_DFL);
#ifdef SIGXFSZ
  signal(SIGXFSZ, SIG_DFL);
#endif
  if (opt.fileSize >= 0) {
    const rlimit r{static_cast<rlim_t>(opt.fileSize),
                   static_cast<rlim_t>(opt.fileSize)};
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(kCannotRun);
  }
  if (opt.noOverride && geteuid() == 0) {
#if defined(__linux__)
    // Out of the bounding set, the powers are gone once the program starts.
    if (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
        prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0) {
      _exit(kCannotDrop);
    }
#else
    _exit(kCannotDrop);
#endif
  }
  if (opt.uid >= 0) {
    const auto gid = static_cast<gid_t>(opt.gid >= 0 ? opt.gid : opt.uid);
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 ||
        setuid(static_cast<uid_t>(opt.uid)) != 0) {
      _exit(kCannotDrop);
    }
  }
  execvp(argv[0], argv);
  _exit(kCannotRun);
}

// A copy of the program |path| in |place|, which every user may enter, for
// a run as another user: the build directory may lie where only the test's
// own user may go (a checkout under /root, say).
std::string reachableCopy(const std::string& path, const tempdir& place) {
  fs::permissions(place.path, fs::perms(0755));
  const fs::path copy = place.path / fs::path(path).filename();
  fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms(0755));
  return copy.string();
}

runresult runWords(const fs::path& dir, std::vector<std::string> words,
                   const runoptions& opt);

}  // namespace

bool programIsWindows() { return TAVRO_TARGET_WINDOWS != 0; }

std::vector<std::string> programCommand() {
  // TAVRO_RUNNER is a string literal and a comma for each word, or nothing.
  const char* const words[] = {TAVRO_RUNNER TAVRO_BINARY};
  return std::vector<std::string>(std::begin(words), std::end(words));
}

runresult runBinary(const fs::path& dir, const std::vector<std::string>& args,
                    const runoptions& opt) {
  std::vector<std::string> program = programCommand();
  std::unique_ptr<tempdir> reachable;
  if (opt.uid >= 0) {
    reachable = std::make_unique<tempdir>();
    program.back() = reachableCopy(program.back(), *reachable);
  }
  std::vector<std::string> words = opt.prefix;
  for (const auto& w : program) words.push_back(w);
  words.insert(words.end(), args.begin(), args.end());
  runresult r = runWords(dir, words, opt);
  // tavro prints its title before anything else, so a run without it never
  // started: wine, loaded by a busy machine, sometimes fails to bring a
  // program up at all. Such a run changed nothing and is made again.
  for (int attempt = 1; programIsWindows() && attempt < 3 && !opt.stdoutGone &&
                        !opt.jointLog && r.output.empty();
       ++attempt) {
    std::fprintf(stderr, "note: the program did not start (%d: %s); again\n",
                 r.status, r.errors.c_str());
    r = runWords(dir, words, opt);
  }
  if (programIsWindows()) {
    r.output = fromCrLf(r.output, "standard output");
    r.errors = fromCrLf(r.errors, "standard error");
  }
  return r;
}

runresult runCommand(const fs::path& dir, std::vector<std::string> words,
                     const runoptions& opt) {
  std::unique_ptr<tempdir> reachable;
  if (opt.uid >= 0 && !words.empty() &&
      words[0].find('/') != std::string::npos) {
    reachable = std::make_unique<tempdir>();
    words[0] = reachableCopy(words[0], *reachable);
  }
  return runWords(dir, std::move(words), opt);
}

namespace {

runresult runWords(const fs::path& dir, std::vector<std::string> words,
                   const runoptions& opt) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  runresult r;
  int out[2], err[2];
  if (pipe(out) != 0) return r;
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    return r;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    close(err[0]);
    if (opt.jointLog) close(err[1]);
    becomeProgram(dir.string(), argv.data(), out[1],
                  opt.jointLog ? out[1] : err[1], opt);
  }
  close(out[1]);
  close(err[1]);
  if (opt.stdoutGone) {
    close(out[0]);
    out[0] = -1;
  }
  // Both pipes are read as they fill, so that neither blocks the child.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(opt.timeoutSeconds);
  bool killed = false;
  while (out[0] >= 0 || err[0] >= 0) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 && !killed && pid > 0) {
      ADD_FAILURE() << "the program ran longer than " << opt.timeoutSeconds
                    << " s and was killed";
      kill(pid, SIGKILL);
      killed = true;
    }
    const int wait =
        killed ? 1000 : static_cast<int>(std::min<int64_t>(left.count(), 1000));
    const int n = poll(fds, 2, wait);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        (i == 0 ? r.output : r.errors).append(buf, static_cast<size_t>(got));
        if (i == 0 && opt.onOutput) opt.onOutput(r.output);
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
      }
    }
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return r;
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

}  // namespace

}  // namespace tavro
