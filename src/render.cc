#include "render.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "ascii.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

bool isCodeLetter(int c) { return c == 'U' || c == 'N' || c == 'P' || c == 'G'; }

// A ranked value truncated toward zero. Values that no field can show are
// clamped first, so the conversion is always defined.
int64_t truncated(double x) {
  constexpr double kLimit = 1e18;
  if (!(x == x)) return 0;  // not a number
  return static_cast<int64_t>(std::clamp(x, -kLimit, kLimit));
}

// |v| right-aligned in |width| columns, or |width| stars when it needs more.
void putNumber(bytesink& out, int64_t v, int width) {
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

void putBar(bytesink& out, double percent, const barstyle& bar) {
  const int64_t share = std::min<int64_t>(truncated(percent), kMaxBarShare);
  const int64_t filled = std::max<int64_t>(share / 5, 0);
  putText(out, bar.barPrefix);
  putRepeated(out, bar.barChar, static_cast<size_t>(filled));
  putText(out, bar.emptyPrefix);
  putRepeated(out, bar.emptyChar,
              static_cast<size_t>(std::max<int64_t>(kBarCells - filled, 0)));
}

// The width of code letter |letter|'s field for a rank out of range.
size_t blankWidth(int letter) {
  switch (letter) {
    case 'U':
      return kNameWidth;
    case 'N':
      return kValueWidth;
    case 'P':
      return kPercentWidth;
    default:  // 'G'
      return kBarCells;
  }
}

// The field of code letter |letter| for |s|, or blanks of its width when
// the rank is out of range (|s| null).
void putField(bytesink& out, int letter, const userscore* s,
              const barstyle& bar) {
  if (s == nullptr) {
    putRepeated(out, ' ', blankWidth(letter));
    return;
  }
  switch (letter) {
    case 'U': {
      const size_t n = strnlen(s->name, kNameWidth);
      putBytes(out, s->name, n);
      putRepeated(out, ' ', kNameWidth - n);
      break;
    }
    case 'N':
      putNumber(out, truncated(s->score), kValueWidth);
      break;
    case 'P':
      putNumber(out, truncated(s->percent), kPercentWidth);
      break;
    default:  // 'G'
      putBar(out, s->percent, bar);
      break;
  }
}

}  // namespace

bool renderTemplate(bytesource& in, bytesink& out,
                    std::span<const userscore> scores, const barstyle& bar) {
  for (;;) {
    // Plain bytes up to the next bar go through in one piece.
    const std::string_view run = buffered(in);
    if (run.empty()) break;
    const size_t barAt = run.find('|');
    if (barAt == std::string_view::npos) {
      putText(out, run);
      consume(in, run.size());
      continue;
    }
    putText(out, run.substr(0, barAt));
    consume(in, barAt + 1);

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

namespace {

// The work of updateReport. Every file it opens is closed, and a temporary
// report removed, on every way out, an exception included.
reportstatus writeReport(const fs::path& templatePath,
                         const fs::path& reportPath,
                         std::span<const userscore> scores,
                         const barstyle& bar) {
  reportstatus st;
  if (sameFile(templatePath, reportPath)) {
    st.fault = reportfault::kOwnTemplate;
    return st;
  }
  openfault opened;
  fileptr tpl = openRegular(templatePath, opened, st.err);
  if (!tpl) {
    st.fault = opened == openfault::kNotRegular
                   ? reportfault::kTemplateNotRegular
                   : reportfault::kTemplateOpen;
    return st;
  }

  fs::path target;
  switch (followLinks(reportPath, target, st.err)) {
    case linkfault::kNone:
      break;
    case linkfault::kLoop:
      st.fault = reportfault::kLinkLoop;
      return st;
    case linkfault::kUntrusted:
      st.fault = reportfault::kLinkUntrusted;
      return st;
    case linkfault::kError:
      st.fault = reportfault::kWrite;
      return st;
  }

  bytesource src = fileSource(tpl.get());
  // Renders the whole template into |fp|; false with |st| set otherwise.
  auto renderInto = [&](std::FILE* fp) {
    bytesink sink = fileSink(fp);
    const bool readWhole = renderTemplate(src, sink, scores, bar);
    if (!flushSink(sink)) {
      st.fault = reportfault::kWrite;
      st.err = sink.err;
      return false;
    }
    if (!readWhole) {
      st.fault = reportfault::kTemplateRead;
      st.err = src.err;
      return false;
    }
    return true;
  };

  placekind kind;
  fileattrs old;
  st.err = inspectPlace(target, kind, old);
  st.existed = kind != placekind::kMissing;
  if (st.err != 0) {
    st.fault = reportfault::kWrite;
    return st;
  }
  if (kind == placekind::kDirectory) {
    st.fault = reportfault::kDirectory;
    return st;
  }
  if (kind == placekind::kOther) {
    // A device or a pipe (/dev/null, say) cannot be replaced, only written.
    fileptr out = openInPlace(target, st.err);
    if (!out) {
      st.fault = st.err == ENXIO ? reportfault::kNoReader : reportfault::kWrite;
      return st;
    }
    st.inPlace = true;
    if (!renderInto(out.get())) return st;
    if (std::fclose(out.release()) != 0) {
      st.fault = reportfault::kWrite;
      st.err = errno;
    }
    return st;
  }

  removeLeftovers(target);
  tempfile tmp;
  st.err = createTemp(target, kind == placekind::kRegular ? &old : nullptr,
                      tmp);
  if (st.err != 0) {
    st.fault = reportfault::kWrite;
    return st;
  }
  if (!renderInto(tmp.fp.get())) return st;
  st.err = syncFile(tmp.fp.get());
  if (st.err != 0) {
    st.fault = reportfault::kSync;
    return st;
  }
  st.err = moveIntoPlace(tmp, target);
  if (st.err != 0) st.fault = reportfault::kReplace;
  return st;
}

}  // namespace

int updateReport(const fs::path& templatePath, const fs::path& reportPath,
                 std::span<const userscore> scores, char barChar,
                 const char* barPrefix, char emptyChar,
                 const char* emptyPrefix, reportstatus* why) {
  reportstatus st;
  try {
    st = writeReport(templatePath, reportPath, scores,
                     barstyle{barChar, barPrefix, emptyChar, emptyPrefix});
  } catch (const std::bad_alloc&) {
    st.fault = reportfault::kNoMemory;
    st.err = 0;
  }
  if (why != nullptr) *why = st;
  return st.fault == reportfault::kNone ? 1 : 0;
}

}  // namespace tavro
