// A regular expression (ECMAScript, as std::regex reads it) compiled once,
// for the tests that pick lines out of a program's output or a trace. Its
// matching is compiled in tests/pattern.cc alone, away from GoogleTest:
// std::regex costs the compiler more memory than a small board has to
// spare beside the rest of a test.
#ifndef TAVRO_TESTS_PATTERN_H_
#define TAVRO_TESTS_PATTERN_H_

#include <memory>
#include <string>
#include <vector>

namespace tavro {

class pattern {
 public:
  explicit pattern(const std::string& expression);
  ~pattern();
  pattern(const pattern&) = delete;
  pattern& operator=(const pattern&) = delete;

  // Whether the whole of |text| matches (std::regex_match).
  bool matches(const std::string& text) const;

  // Whether some part of |text| matches (std::regex_search); when one does
  // and |groups| is given, the match whole and each group, in order.
  bool foundIn(const std::string& text,
               std::vector<std::string>* groups = nullptr) const;

 private:
  struct compiled;
  std::unique_ptr<compiled> re_;
};

}  // namespace tavro

#endif  // TAVRO_TESTS_PATTERN_H_
