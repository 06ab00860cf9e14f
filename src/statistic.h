// The six statistics every user is ranked by, in the order of their
// template and report names in a configuration and of the reports written:
// calls, posts, uploads, downloads, upload kilobytes, download kilobytes.
// How each is read from a user and compared is in ranking.h.
#ifndef TAVRO_STATISTIC_H_
#define TAVRO_STATISTIC_H_

namespace tavro {

constexpr int kStatisticCount = 6;

// What each statistic counts, for messages.
inline constexpr const char* kStatisticNames[kStatisticCount] = {
    "calls",     "posts",            "uploads",
    "downloads", "upload kilobytes", "download kilobytes"};

}  // namespace tavro

#endif  // TAVRO_STATISTIC_H_
