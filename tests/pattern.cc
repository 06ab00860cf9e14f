/*
 * Compiles a regular expression once at construction and keeps it behind a pointer, so that both
 * kinds of match reuse it.
 */
#include "pattern.h"

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace tavro {

struct pattern::compiled {
  std::regex re;
};

pattern::pattern(const std::string& expression)
    : re_(std::make_unique<compiled>(compiled{std::regex(expression)})) {}

pattern::~pattern() = default;

bool pattern::matches(const std::string& text) const {
  return std::regex_match(text, re_->re);
}

bool pattern::foundIn(const std::string& text,
                      std::vector<std::string>* groups) const {
  std::smatch m;
  if (!std::regex_search(text, m, re_->re)) return false;
  if (groups != nullptr) {
    groups->clear();
    // A group that took no part is stored as an empty string, keeping positions fixed: (a)|(b) on
    // "b" gives "b", "", "b".
    for (const auto& g : m) groups->push_back(g.str());
  }
  return true;
}

}  // namespace tavro
