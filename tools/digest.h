// Digests and encodings the web page (page.h) writes: the SHA-256 of its
// style sheet, which its Content-Security-Policy names, and base64 for the
// face it embeds and that digest.
#ifndef TAVRO_DIGEST_H_
#define TAVRO_DIGEST_H_

#include <array>
#include <string>
#include <string_view>

namespace tavro {

// The SHA-256 digest of |bytes| (FIPS 180-4).
std::array<unsigned char, 32> sha256(std::string_view bytes);

// |bytes| in base64 (RFC 4648, with padding, no line breaks).
std::string base64(std::string_view bytes);

}  // namespace tavro

#endif  // TAVRO_DIGEST_H_
