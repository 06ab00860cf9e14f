// The template language worked out on its own, as the tests hold the
// renderer to it: what a template becomes for a ranked list and bar
// settings. Shared by the render fuzzer and the example kit's test; it
// follows the code grammar step by step rather than the renderer's own
// scanning and field writing, so that the two can be compared.
#ifndef TAVRO_FUZZ_RENDER_MODEL_H_
#define TAVRO_FUZZ_RENDER_MODEL_H_

#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "ascii.h"
#include "ranking.h"
#include "render.h"

namespace tavro {

namespace model {

// The number |x| shows in an N or P field: truncated toward zero, with a
// share or value that is not a number shown as 0. Empty when it needs
// more than |width| characters (the field is then stars).
inline std::string shown(double x, int width) {
  if (std::isnan(x)) return "0";
  const double low = width == 10 ? -1e9 : -100;
  const double high = width == 10 ? 1e10 : 1000;
  if (!(x > low && x < high)) return "";
  return std::to_string(static_cast<long long>(std::trunc(x)));
}

// The bar characters of a share: one per 5 %, none for a share below 5 %
// or not a number, at most 199 (999 %).
inline size_t barCells(double percent) {
  if (std::isnan(percent) || percent < 5) return 0;
  if (percent >= 999) return 199;
  return static_cast<size_t>(std::trunc(percent)) / 5;
}

// The rendering of |tpl| by the template language, and its length added
// up from the field widths on its own.
struct rendering {
  std::string bytes;
  size_t length = 0;
};

// What |tpl| becomes with the ranked list |scores| (entry 0 is rank 01) and
// bars drawn as |bar| says.
inline rendering referenceRender(std::string_view tpl,
                                 std::span<const userscore> scores,
                                 const barstyle& bar) {
  rendering e;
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

}  // namespace model

using model::referenceRender;
using model::rendering;

}  // namespace tavro

#endif  // TAVRO_FUZZ_RENDER_MODEL_H_
