#include "render.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool isDigit(int c) { return c >= '0' && c <= '9'; }

bool isCodeLetter(int c) { return c == 'U' || c == 'N' || c == 'P' || c == 'G'; }

// A ranked value truncated toward zero. Values that no field can show are
// clamped first, so the conversion is always defined.
int64_t truncated(double x) {
  constexpr double kLimit = 1e18;
  if (!(x == x)) return 0;  // not a number
  return static_cast<int64_t>(std::clamp(x, -kLimit, kLimit));
}

// |v| right-aligned in |width| columns, or |width| stars when it needs more.
void putNumber(ByteSink& out, int64_t v, int width) {
  char digits[24];
  const int n = std::snprintf(digits, sizeof digits, "%lld",
                              static_cast<long long>(v));
  if (n > width) {
    putRepeated(out, '*', static_cast<size_t>(width));
    return;
  }
  putRepeated(out, ' ', static_cast<size_t>(width - n));
  putBytes(out, digits, static_cast<size_t>(n));
}

void putBar(ByteSink& out, double percent, const barstyle& bar) {
  const int64_t share = std::min<int64_t>(truncated(percent), kMaxBarShare);
  const int64_t filled = std::max<int64_t>(share / 5, 0);
  putText(out, bar.barPrefix);
  putRepeated(out, bar.barChar, static_cast<size_t>(filled));
  putText(out, bar.emptyPrefix);
  putRepeated(out, bar.emptyChar,
              static_cast<size_t>(std::max<int64_t>(kBarCells - filled, 0)));
}

// The field of code letter |letter| for |s|, or blanks of its width when
// the rank is out of range (|s| null).
void putField(ByteSink& out, int letter, const userscore* s,
              const barstyle& bar) {
  switch (letter) {
    case 'U':
      if (s == nullptr) {
        putRepeated(out, ' ', kNameWidth);
      } else {
        const size_t n = strnlen(s->name, kNameWidth);
        putBytes(out, s->name, n);
        putRepeated(out, ' ', kNameWidth - n);
      }
      break;
    case 'N':
      if (s == nullptr) {
        putRepeated(out, ' ', kValueWidth);
      } else {
        putNumber(out, truncated(s->score), kValueWidth);
      }
      break;
    case 'P':
      if (s == nullptr) {
        putRepeated(out, ' ', kPercentWidth);
      } else {
        putNumber(out, truncated(s->percent), kPercentWidth);
      }
      break;
    default:  // 'G'
      if (s == nullptr) {
        putRepeated(out, ' ', kBarCells);
      } else {
        putBar(out, s->percent, bar);
      }
      break;
  }
}

// The file that writing |reportPath| replaces: the report itself, or the
// final target when it is a symbolic link. Empty for a loop of links.
fs::path reportTarget(const char* reportPath) {
  fs::path p = toPath(reportPath);
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    fs::path next = fs::read_symlink(p, ec);
    if (ec) return {};
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return {};
}

// Creates a new, empty file beside |target| for the report to be written
// into. Never opens a file that already exists.
FilePtr createTemporary(const fs::path& target, fs::path& tmp) {
  static std::minstd_rand names = [] {
    std::minstd_rand gen;
    try {
      gen.seed(std::random_device{}());
    } catch (...) {
      // Collisions are retried below; a fixed seed only costs retries.
    }
    return gen;
  }();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08lx.tmp",
                  static_cast<unsigned long>(names()));
    tmp = target;
    tmp += suffix;
    errno = 0;
    FilePtr fp = createNewFile(tmp);
    if (fp || errno != EEXIST) return fp;
  }
  return nullptr;
}

}  // namespace

bool renderTemplate(ByteSource& in, ByteSink& out,
                    std::span<const userscore> scores, const barstyle& bar) {
  for (;;) {
    // Plain bytes up to the next bar go through in one piece.
    if (in.pos == in.len && !refill(in)) break;
    const unsigned char* run = in.data + in.pos;
    const size_t avail = in.len - in.pos;
    const auto* barAt =
        static_cast<const unsigned char*>(std::memchr(run, '|', avail));
    if (barAt == nullptr) {
      putBytes(out, reinterpret_cast<const char*>(run), avail);
      in.pos = in.len;
      continue;
    }
    const auto plain = static_cast<size_t>(barAt - run);
    putBytes(out, reinterpret_cast<const char*>(run), plain);
    in.pos += plain + 1;

    const int letter = nextByte(in);
    if (letter < 0) {
      putByte(out, '|');
      break;
    }
    if (!isCodeLetter(letter)) {
      // Not a code: a bar here is plain text and does not begin one.
      putByte(out, '|');
      putByte(out, static_cast<char>(letter));
      continue;
    }
    const int d1 = nextByte(in);
    if (d1 < 0) {
      putByte(out, '|');
      putByte(out, static_cast<char>(letter));
      break;
    }
    const int d2 = nextByte(in);
    if (d2 < 0) {
      putByte(out, '|');
      putByte(out, static_cast<char>(letter));
      putByte(out, static_cast<char>(d1));
      break;
    }
    if (isDigit(d1) && isDigit(d2)) {
      const auto rank = static_cast<size_t>((d1 - '0') * 10 + (d2 - '0'));
      const userscore* s =
          (rank >= 1 && rank <= scores.size()) ? &scores[rank - 1] : nullptr;
      putField(out, letter, s, bar);
    } else {
      // All four bytes go through unchanged and are not looked at again.
      const char unit[4] = {'|', static_cast<char>(letter),
                            static_cast<char>(d1), static_cast<char>(d2)};
      putBytes(out, unit, sizeof unit);
    }
  }
  return !in.failed;
}

int updateReport(const char* templatePath, const char* reportPath,
                 std::span<const userscore> scores, char barChar,
                 const char* barPrefix, char emptyChar,
                 const char* emptyPrefix) {
  if (!isRegularFile(templatePath) || sameFile(templatePath, reportPath)) {
    return 0;
  }
  FilePtr tpl = openFile(templatePath, "rb");
  if (!tpl) return 0;

  const fs::path target = reportTarget(reportPath);
  if (target.empty()) return 0;
  const barstyle bar{barChar, barPrefix, emptyChar, emptyPrefix};
  ByteSource src = fileSource(tpl.get());
  // True when the whole template went into |fp| without an error.
  auto renderInto = [&](std::FILE* fp) {
    ByteSink sink = fileSink(fp);
    const bool readWhole = renderTemplate(src, sink, scores, bar);
    return flushSink(sink) && readWhole;
  };

  std::error_code ec;
  const fs::file_status old = fs::status(target, ec);
  const bool exists = fs::exists(old);
  if (exists && fs::is_directory(old)) return 0;
  if (exists && !fs::is_regular_file(old)) {
    // A device or a pipe (/dev/null, say) cannot be replaced, only written.
    FilePtr out = openPath(target, "wb");
    return (out && renderInto(out.get())) ? 1 : 0;
  }
  // A report that exists but may not be written stays as it is. Opening
  // it to append asks for write permission alone and changes nothing.
  if (exists && !openPath(target, "ab")) return 0;

  fs::path tmp;
  FilePtr out = createTemporary(target, tmp);
  if (!out) return 0;
  // The new report has the old one's permission bits from the start, so
  // no more users can read it than could read the old one.
  std::error_code modeError;
  if (exists) fs::permissions(tmp, old.permissions(), modeError);
  const bool rendered = !modeError && renderInto(out.get());
  const bool closed = std::fclose(out.release()) == 0;
  if (rendered && closed && replaceFile(tmp, target)) return 1;
  fs::remove(tmp, ec);
  return 0;
}

bool sameFile(const char* a, const char* b) {
  std::error_code ec;
  return fs::equivalent(toPath(a), toPath(b), ec);
}
