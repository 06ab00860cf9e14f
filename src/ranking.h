// The six statistics and the top-N ranking of users by one of them.
//
// Each statistic has a getter and a three-way comparator over urec; its
// place in the statistic table is the index of its template and report.
#ifndef TAVRO_RANKING_H_
#define TAVRO_RANKING_H_

#include <array>
#include <cstdint>
#include <span>

#include "statistic.h"
#include "userdb.h"

namespace tavro {

// One entry of a ranked list; entry 0 is rank 1, the highest value.
struct userscore {
  char name[kNameLength + 1];  // terminated, at most 30 characters
  double score;                // the statistic's value, an integer
  double percent;              // score as a share of the total, in percent
};

inline int32_t getCalls(const urec& u) { return u.calls; }
inline int32_t getPosts(const urec& u) { return u.posts; }
inline int32_t getULs(const urec& u) { return u.ULs; }
inline int32_t getDLs(const urec& u) { return u.DLs; }  // widened with its sign
inline int32_t getULk(const urec& u) { return u.ULk; }
inline int32_t getDLk(const urec& u) { return u.DLk; }

// Negative, zero or positive as a's field is less than, equal to or greater
// than b's.
int cmpCalls(const urec& a, const urec& b);
int cmpPosts(const urec& a, const urec& b);
int cmpULs(const urec& a, const urec& b);
int cmpDLs(const urec& a, const urec& b);
int cmpULk(const urec& a, const urec& b);
int cmpDLk(const urec& a, const urec& b);

using getterfn = int32_t (*)(const urec&);
using comparefn = int (*)(const urec&, const urec&);

struct statistic {
  getterfn getter;
  comparefn compare;
};

// Calls, posts, uploads, downloads, upload kilobytes, download kilobytes:
// the order of the template and report names and of the reports written.
inline constexpr std::array<statistic, kStatisticCount> kStatistics = {{
    {getCalls, cmpCalls},
    {getPosts, cmpPosts},
    {getULs, cmpULs},
    {getDLs, cmpDLs},
    {getULk, cmpULk},
    {getDLk, cmpDLk},
}};

// The highest rank that a template code can name; no ranked list needs
// more entries.
constexpr size_t kMaxRank = 99;

// The users of the highest values of one statistic among all those offered
// so far: at most |nranks| of them (nranks <= kMaxRank), held as a heap with
// the least of them at the front.
struct topusers {
  std::array<urec, kMaxRank> best;
  size_t size = 0;
  size_t nranks = 0;  // the rank count: how many it keeps
};

// Offers every user of |users| to tops[s] for each statistic s: a user
// takes a place while there is room, or else when it beats the least user
// held, who then leaves. A user only equal to the least held takes no
// place, so among equal values the first offered stay; when a higher value
// comes, which of several equal least users leaves follows the heap's order
// (from a list filled by users of one value, the first offered of them).
void offerUsers(topusers (&tops)[kStatisticCount], std::span<const urec> users);

// Adds the values of |users| to the six totals, modulo 2^32.
void addTotals(uint32_t (&totals)[kStatisticCount], std::span<const urec> users);

// addTotals and offerUsers on the users of |count| whole records, whose
// read parts lie kRecordSize bytes apart from |parts| on: the same totals
// and the same top lists, in the same order, as decoding the records and
// offering them would give. A name is decoded only for a user who takes a
// place.
void rankRecords(topusers (&tops)[kStatisticCount],
                 uint32_t (&totals)[kStatisticCount], const char* parts,
                 size_t count);

// |score| (an integer in the 32-bit range) as a share of |total| in
// percent: the exact quotient 100 * score / total in integers plus the
// rounded fraction of its remainder. Truncated toward zero it equals
// 100 * score / total in exact arithmetic, with any floating-point types.
// A total of 0 gives 0.
double percentOf(double score, int32_t total);

// Fills scores[j] with the user of rank j + 1 among |users| by |compare|:
// its name, its value by |getter| and that value's share of |total|
// (percentOf). The order among users of equal values is not defined, and
// |users| may be left reordered.
// REQUIRES: scores.size() <= users.size().
void generateTopNScores(std::span<urec> users, std::span<userscore> scores,
                        int32_t total, getterfn getter, comparefn compare);

}  // namespace tavro

#endif  // TAVRO_RANKING_H_
