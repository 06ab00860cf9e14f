// The template renderer on arbitrary templates, ranked lists and bar
// settings.
//
// The input is a header and a template:
//   byte 0, 1   the bar character and the empty character
//   byte 2      the lengths of the bar text (low 4 bits) and the empty text
//               (high 4 bits), followed by those texts
//   1 byte      the length of the ranked list, modulo 102 (0 to 101 ranks)
//   per rank    a name length modulo 32 and that many name bytes (31 fills
//               the whole field, with no terminator), then the value and
//               the share, each as a tag byte and its data (see takeDouble)
//   1 byte      the sizes of the pieces in which the template is read
//               again and of the output buffer (see below)
//   the rest    the template
// Missing header bytes read as zero.
//
// Checked for every input:
// - the output has the length that the codes of the template add up to,
//   worked out here from the code grammar, and holds exactly the bytes
//   that the template language gives;
// - a template without a bar comes out byte for byte;
// - nothing is read outside the ranked list, which lies in a heap block
//   of exactly its size (AddressSanitizer catches any read past it);
// - the template read through a file in small pieces, written through a
//   small buffer, gives the same output.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "check.h"
#include "ascii.h"
#include "fileio.h"
#include "render.h"

namespace tavro {

namespace {

struct fuzzinput {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  std::string bytes(size_t n) {
    std::string s;
    while (n-- > 0) s += static_cast<char>(byte());
    return s;
  }
};

// Values a ranked list can hold and values it never should: integers at
// the edges of 32 bits and of the fields, shares at the edges of the bar
// and of the percentage field, and the extremes of double.
const double kValues[] = {
    0.0, -0.0, 0.5, -0.5, 1, -1, 4.99, 5, 99.99, 100, 100.5, 999, 999.99,
    1000, -99, -99.99, -100, 995, 2147483647.0, -2147483648.0, 999999999,
    -999999999, -999999999.5, -1e9, 9999999999.0, 9999999999.9, 1e10,
    4294967295.0, 1e18, -1e18, 9.2233720368547758e18, -9.2233720368547758e18,
    1e19, -1e19, 1e300, -1e300, std::numeric_limits<double>::max(),
    std::numeric_limits<double>::lowest(),
    std::numeric_limits<double>::denorm_min(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::signaling_NaN()};

// A tag byte t, then: t % 4 == 0: 8 bytes of bit pattern; 1: a value of
// the table above; 2: a 32-bit signed integer in 4 bytes; 3: a share
// between -16 and 48 with a fraction of 1/256 steps from one more byte.
double takeDouble(fuzzinput& in) {
  const uint8_t tag = in.byte();
  switch (tag % 4) {
    case 0: {
      uint64_t bits = 0;
      for (int i = 0; i < 8; ++i) bits = (bits << 8) | in.byte();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
    case 1:
      return kValues[(tag / 4) % std::size(kValues)];
    case 2: {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v = (v << 8) | in.byte();
      return static_cast<int32_t>(v);
    }
    default:
      return (tag / 4) - 16 + in.byte() / 256.0;
  }
}

// The number |x| shows in an N or P field: truncated toward zero, with a
// share or value that is not a number shown as 0. Empty when it needs
// more than |width| characters (the field is then stars).
std::string shown(double x, int width) {
  if (std::isnan(x)) return "0";
  const double low = width == 10 ? -1e9 : -100;
  const double high = width == 10 ? 1e10 : 1000;
  if (!(x > low && x < high)) return "";
  return std::to_string(static_cast<long long>(std::trunc(x)));
}

// The bar characters of a share: one per 5 %, none for a share below 5 %
// or not a number, at most 199 (999 %).
size_t barCells(double percent) {
  if (std::isnan(percent) || percent < 5) return 0;
  if (percent >= 999) return 199;
  return static_cast<size_t>(std::trunc(percent)) / 5;
}


// The rendering of |tpl| by the template language, and its length added
// up from the field widths on its own.
struct expectation {
  std::string bytes;
  size_t length = 0;
};

expectation expect(std::string_view tpl, std::span<const userscore> scores,
                const barstyle& bar) {
  expectation e;
  auto plain = [&](std::string_view s) {
    e.bytes += s;
    e.length += s.size();
  };
  size_t i = 0;
  const size_t n = tpl.size();
  while (i < n) {
    if (tpl[i] != '|') {
      plain(tpl.substr(i, 1));
      ++i;
      continue;
    }
    if (n - i < 2) {
      plain("|");
      break;
    }
    const char letter = tpl[i + 1];
    if (std::string_view("UNPG").find(letter) == std::string_view::npos) {
      plain(tpl.substr(i, 2));
      i += 2;
      continue;
    }
    if (n - i < 4) {
      plain(tpl.substr(i));
      break;
    }
    const auto d1 = static_cast<unsigned char>(tpl[i + 2]);
    const auto d2 = static_cast<unsigned char>(tpl[i + 3]);
    if (!isDigit(d1) || !isDigit(d2)) {
      plain(tpl.substr(i, 4));
      i += 4;
      continue;
    }
    const size_t rank = (d1 - '0') * 10u + (d2 - '0');
    const bool inRange = rank >= 1 && rank <= scores.size();
    const userscore* s = inRange ? &scores[rank - 1] : nullptr;
    switch (letter) {
      case 'U': {
        e.length += 30;
        std::string name;
        if (s != nullptr) {
          for (size_t k = 0; k < 30 && s->name[k] != '\0'; ++k) {
            name += s->name[k];
          }
        }
        e.bytes += name + std::string(30 - name.size(), ' ');
        break;
      }
      case 'N':
      case 'P': {
        const int width = letter == 'N' ? 10 : 3;
        e.length += static_cast<size_t>(width);
        if (s == nullptr) {
          e.bytes += std::string(static_cast<size_t>(width), ' ');
          break;
        }
        const std::string digits =
            shown(letter == 'N' ? s->score : s->percent, width);
        if (digits.empty()) {
          e.bytes += std::string(static_cast<size_t>(width), '*');
        } else {
          e.bytes += std::string(static_cast<size_t>(width) - digits.size(), ' ') +
                     digits;
        }
        break;
      }
      default: {  // 'G'
        if (s == nullptr) {
          e.length += 20;
          e.bytes += std::string(20, ' ');
          break;
        }
        const size_t cells = barCells(s->percent);
        const size_t empty = cells < 20 ? 20 - cells : 0;
        e.length += bar.barPrefix.size() + cells + bar.emptyPrefix.size() + empty;
        e.bytes += std::string(bar.barPrefix) + std::string(cells, bar.barChar) +
                   std::string(bar.emptyPrefix) + std::string(empty, bar.emptyChar);
        break;
      }
    }
    i += 4;
  }
  return e;
}

}  // namespace

}  // namespace tavro

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavro;
  fuzzinput in{data, size};
  const char barChar = static_cast<char>(in.byte());
  const char emptyChar = static_cast<char>(in.byte());
  const uint8_t lengths = in.byte();
  const std::string barPrefix = in.bytes(lengths & 15);
  const std::string emptyPrefix = in.bytes(lengths >> 4);
  const size_t nranks = in.byte() % 102;

  // The ranked list in a heap block of exactly its size.
  std::unique_ptr<userscore[]> list(new userscore[nranks]);
  for (size_t r = 0; r < nranks; ++r) {
    userscore& s = list[r];
    std::memset(s.name, 0, sizeof s.name);
    const size_t len = in.byte() % 32;
    for (size_t k = 0; k < len; ++k) s.name[k] = static_cast<char>(in.byte());
    s.score = takeDouble(in);
    s.percent = takeDouble(in);
  }
  const std::span<const userscore> scores(list.get(), nranks);
  const uint8_t sizes = in.byte();
  const std::string_view tpl(reinterpret_cast<const char*>(data) + in.pos,
                             size - std::min(in.pos, size));
  const barstyle bar{barChar, barPrefix, emptyChar, emptyPrefix};

  std::string out;
  {
    bytesource src = memorySource(tpl);
    bytesink sink = memorySink(out);
    FUZZ_CHECK(renderTemplate(src, sink, scores, bar));
    FUZZ_CHECK(flushSink(sink));
  }
  const expectation want = expect(tpl, scores, bar);
  FUZZ_CHECK(out.size() == want.length);
  FUZZ_CHECK(out == want.bytes);
  if (tpl.find('|') == std::string_view::npos) FUZZ_CHECK(out == tpl);

  if (!tpl.empty()) {
    std::string copy(tpl);
    std::FILE* fp = fmemopen(copy.data(), copy.size(), "rb");
    FUZZ_CHECK(fp != nullptr);
    bytesource src = fileSource(fp, 1 + (sizes & 7));
    std::string again;
    bytesink sink;
    sink.text = &again;
    sink.buffer.resize(1 + (sizes >> 3));
    FUZZ_CHECK(renderTemplate(src, sink, scores, bar));
    FUZZ_CHECK(flushSink(sink));
    std::fclose(fp);
    FUZZ_CHECK(again == out);
  }
  return 0;
}
