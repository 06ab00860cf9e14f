// The words of the title line that tavro, tavro-check and tavro-preview
// print: the program's name, these words, then the version.
#ifndef TAVRO_TITLE_H_
#define TAVRO_TITLE_H_

namespace tavro {

inline constexpr const char* kTitleWords =
    "-- Zarvel BBS Top Ten Bulletin Generator -- version";

}  // namespace tavro

#endif  // TAVRO_TITLE_H_
