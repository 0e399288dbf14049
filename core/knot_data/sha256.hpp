// SHA-256 (FIPS 180-4) fingerprints, exchanged as 64 lowercase hex characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/common/vec3.hpp"

namespace zuv {

// Digest of the `length` bytes at `data` as 64 lowercase hexadecimal
// characters. `data` may be null when `length` is 0. The bytes are hashed as
// given: the result depends neither on the host's byte order nor on alignment.
std::string sha256_hex(unsigned char const* data, std::size_t length);

// Digest of the bytes of `text` (no terminator).
std::string sha256_hex(std::string_view text);

// Fingerprint of a point list: the 8-byte IEEE-754 pattern of each coordinate,
// least significant byte first, x, y, z of each point in order (24 bytes a
// point). No points give the digest of the empty message.
std::string sha256_hex_of_points(const Polyline& points);

// True exactly when `text` is 64 hexadecimal digits of either case; no
// trimming and no 0x prefix.
bool is_sha256_hex(const std::string& text);

}  // namespace zuv
