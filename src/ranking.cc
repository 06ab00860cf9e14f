#include "ranking.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tavro {

static int threeWay(int32_t a, int32_t b) { return (a > b) - (a < b); }

int cmpCalls(const urec& a, const urec& b) { return threeWay(a.calls, b.calls); }
int cmpPosts(const urec& a, const urec& b) { return threeWay(a.posts, b.posts); }
int cmpULs(const urec& a, const urec& b) { return threeWay(a.ULs, b.ULs); }
int cmpDLs(const urec& a, const urec& b) { return threeWay(a.DLs, b.DLs); }
int cmpULk(const urec& a, const urec& b) { return threeWay(a.ULk, b.ULk); }
int cmpDLk(const urec& a, const urec& b) { return threeWay(a.DLk, b.DLk); }

double percentOf(double score, int32_t total) {
  if (total == 0) return 0.0;
  // 100 * score fits in 64 bits, so the whole part and the remainder of the
  // share are exact integers. The whole part (below 2^38) is exact in a
  // double, and adding the fraction cannot round it up to the next whole
  // number: that one lies at least 1/|total| away, far more than the two
  // roundings of the sum can move it. So the result truncates to the exact
  // quotient whatever the width of the floating-point types.
  const int64_t scaled = int64_t{100} * static_cast<int64_t>(score);
  const int64_t whole = scaled / total;
  const int64_t remainder = scaled % total;
  return static_cast<double>(whole) +
         static_cast<double>(remainder) / static_cast<double>(total);
}

namespace {

// What a user's value of statistic S must exceed for a place in |top|:
// less than any value while there is room, more than any when the list
// has no places, else the least value held.
template <size_t S>
int64_t entryBar(const topusers& top) {
  if (top.size < top.nranks) return INT64_MIN;
  if (top.size == 0) return INT64_MAX;
  return kStatistics[S].getter(top.best[0]);
}

// Offers |u| to the top list of statistic S, whose entry bar is |bar|. The
// list is a heap whose front is the least user held; a user who beats it
// takes its place. The test against the bar, an integer, is all that most
// users cost: bench/run's million users take 23 ns a record of tavro's own
// time so, against 36 with the comparison called for every user in each
// statistic's own pass (whether through the table or as a constant).
template <size_t S>
void offerTo(topusers& top, int64_t& bar, const urec& u) {
  if (kStatistics[S].getter(u) <= bar) return;
  auto greater = [](const urec& a, const urec& b) {
    return kStatistics[S].compare(a, b) > 0;
  };
  urec* const first = top.best.data();
  if (top.size < top.nranks) {
    first[top.size++] = u;
    std::push_heap(first, first + top.size, greater);
  } else {
    std::pop_heap(first, first + top.size, greater);
    first[top.size - 1] = u;
    std::push_heap(first, first + top.size, greater);
  }
  bar = entryBar<S>(top);
}

template <size_t... S>
void offerEach(topusers (&tops)[kStatisticCount], std::span<const urec> users,
               std::index_sequence<S...>) {
  int64_t bar[kStatisticCount] = {entryBar<S>(tops[S])...};
  for (const urec& u : users) (offerTo<S>(tops[S], bar[S], u), ...);
}

// addTotals for one user. The getters are constants here and inlined:
// calling each through the table costs bench/run's million users a tenth
// of their time (0.133 s against 0.114 s).
template <size_t... S>
void addEach(uint32_t (&totals)[kStatisticCount], const urec& u,
             std::index_sequence<S...>) {
  ((totals[S] += static_cast<uint32_t>(kStatistics[S].getter(u))), ...);
}

// rankRecords with the statistics as constants. The totals and bars are
// kept in locals, so that a record that no list takes costs six additions
// and six comparisons; its name stays undecoded. Ranked so, straight from
// the window, bench/run's million users take 9 ns a record of tavro's own
// time, against 23 with each record decoded whole into a block of users
// first, and the wall time is 1.3 times one read of the file, against 1.6.
template <size_t... S>
void rankEach(topusers (&tops)[kStatisticCount],
              uint32_t (&totals)[kStatisticCount], const char* parts,
              size_t count, std::index_sequence<S...>) {
  int64_t bar[kStatisticCount] = {entryBar<S>(tops[S])...};
  uint32_t sum[kStatisticCount] = {totals[S]...};
  for (size_t i = 0; i < count; ++i, parts += kRecordSize) {
    urec u;
    decodeCounters(parts, u);
    ((sum[S] += static_cast<uint32_t>(kStatistics[S].getter(u))), ...);
    // One branch for the six tests, most often not taken.
    if ((static_cast<int>(kStatistics[S].getter(u) > bar[S]) | ...) == 0) {
      continue;
    }
    decodeName(parts, kReadLength, u);
    (offerTo<S>(tops[S], bar[S], u), ...);
  }
  ((totals[S] = sum[S]), ...);
}

}  // namespace

void offerUsers(topusers (&tops)[kStatisticCount],
                std::span<const urec> users) {
  offerEach(tops, users, std::make_index_sequence<kStatisticCount>{});
}

void addTotals(uint32_t (&totals)[kStatisticCount],
               std::span<const urec> users) {
  for (const urec& u : users) {
    addEach(totals, u, std::make_index_sequence<kStatisticCount>{});
  }
}

void rankRecords(topusers (&tops)[kStatisticCount],
                 uint32_t (&totals)[kStatisticCount], const char* parts,
                 size_t count) {
  rankEach(tops, totals, parts, count,
           std::make_index_sequence<kStatisticCount>{});
}

void generateTopNScores(std::span<urec> users, std::span<userscore> scores,
                        int32_t total, getterfn getter, comparefn compare) {
  const size_t top = scores.size();
  if (top == 0) return;
  auto less = [compare](const urec& a, const urec& b) {
    return compare(a, b) < 0;
  };
  // A statistic's top list holds at most kMaxRank users, so sorting all of
  // them is cheap.
  std::sort(users.begin(), users.end(), less);
  for (size_t j = 0; j < top; ++j) {
    const urec& u = users[users.size() - 1 - j];
    userscore& s = scores[j];
    std::memcpy(s.name, u.name, sizeof s.name);
    s.score = getter(u);
    s.percent = percentOf(s.score, total);
  }
}

}  // namespace tavro
