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
//   worked out from the code grammar on its own, and holds exactly the bytes
//   that the template language gives (render_model.h);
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
#include "bytestream.h"
#include "render.h"
#include "render_model.h"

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
  const rendering want = referenceRender(tpl, scores, bar);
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
