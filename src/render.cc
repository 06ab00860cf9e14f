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
#include "fileio.h"
#include "replace.h"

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
  return in.err == 0;
}

namespace {

// What the report writer needs to render one template.
struct rendering {
  bytesource* src;
  std::span<const userscore> scores;
  const barstyle* bar;
};

// Renders the whole template into |sink| and flushes it; false with |st|
// set otherwise.
bool renderInto(void* context, bytesink& sink, reportstatus& st) {
  const rendering& r = *static_cast<const rendering*>(context);
  try {
    const bool readWhole = renderTemplate(*r.src, sink, r.scores, *r.bar);
    if (!flushSink(sink)) {
      st.fault = reportfault::kWrite;
      st.err = sink.err;
      return false;
    }
    if (!readWhole) {
      st.fault = reportfault::kTemplateRead;
      st.err = r.src->err;
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    st.fault = reportfault::kNoMemory;
    st.err = 0;
    return false;
  }
}

}  // namespace

int updateReport(const fs::path& templatePath, const fs::path& reportPath,
                 std::span<const userscore> scores, char barChar,
                 const char* barPrefix, char emptyChar,
                 const char* emptyPrefix, reportstatus* why,
                 reportbatch* batch) {
  reportstatus local;
  reportstatus& st = why != nullptr ? *why : local;
  st = reportstatus{};
  try {
    openstatus opened;
    fileptr tpl = openRegular(templatePath, &opened, inputuse::kTemplate);
    if (!tpl) {
      st.err = opened.err;
      st.fault = opened.fault == openfault::kNotRegular
                     ? reportfault::kTemplateNotRegular
                     : reportfault::kTemplateOpen;
      st.tpl = std::move(opened);
      return 0;
    }
    bytesource src = fileSource(tpl.get());
    // A template whose name another user may have chosen is read no
    // further than such a template may reach.
    if (opened.mark.why != markwhy::kNone) src.left = kMarkedTemplateBytes;
    const barstyle bar{barChar, barPrefix, emptyChar, emptyPrefix};
    rendering r{&src, scores, &bar};
    const reportwriter writer{renderInto, &r};
    // The template is known by the file opened, however the report's path
    // spells it.
    const fileid own = identityOfFile(tpl.get());
    if (batch != nullptr) return replaceReport(*batch, reportPath, own, writer, &st);
    reportbatch alone;
    beginReports(alone, {});
    const int written = replaceReport(alone, reportPath, own, writer, &st);
    endReports(alone);
    return written;
  } catch (const std::bad_alloc&) {
    st.fault = reportfault::kNoMemory;
    st.err = 0;
    st.existed = st.existed || fileExists(reportPath);
    return 0;
  }
}

}  // namespace tavro
