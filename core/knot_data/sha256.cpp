#include "core/knot_data/sha256.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zuv {

namespace {

constexpr std::array<std::uint32_t, 8> kInitialHash = {
    0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au, 0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u,
};

constexpr std::size_t kBlockBytes = 64;
// The message length in bits takes the last 8 bytes of the final block.
constexpr std::size_t kLengthOffset = kBlockBytes - 8;

std::uint32_t load_be32(unsigned char const* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// One round on the working variables a..h. Instead of moving every variable
// down one place (h <- g, ..., b <- a), the round writes only the two that
// change, d (becoming e) and h (becoming a); the caller renames the rest.
// T1 = h + S1(e) + Ch(e, f, g) + K_t + W_t, T2 = S0(a) + Maj(a, b, c).
inline void sha256_round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d, std::uint32_t e,
                         std::uint32_t f, std::uint32_t g, std::uint32_t& h, std::uint32_t k_plus_w) {
    const std::uint32_t big_s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
    const std::uint32_t choose = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + big_s1 + choose + k_plus_w;
    const std::uint32_t big_s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    d += t1;
    h = t1 + big_s0 + majority;
}

// The SHA-256 compression function: folds one 64-byte block into the state.
// Byte-wise loads keep it independent of host byte order and of alignment, so
// whole blocks are read straight from the caller's buffer.
void sha256_transform(std::uint32_t* state, unsigned char const* block) {
    static constexpr std::array<std::uint32_t, 64> K = {
        0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
        0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
        0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
        0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
        0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
        0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
        0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
        0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
    };

    std::array<std::uint32_t, 64> w;
    for (std::size_t t = 0; t < 16; ++t) {
        w[t] = load_be32(block + 4 * t);
    }
    for (std::size_t t = 16; t < 64; ++t) {
        const std::uint32_t s0 = std::rotr(w[t - 15], 7) ^ std::rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 = std::rotr(w[t - 2], 17) ^ std::rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = s1 + w[t - 7] + s0 + w[t - 16];
    }

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Eight rounds per pass with the roles of the working variables rotated
    // in the arguments instead of shifting eight values each round.
    for (std::size_t t = 0; t < 64; t += 8) {
        sha256_round(a, b, c, d, e, f, g, h, K[t] + w[t]);
        sha256_round(h, a, b, c, d, e, f, g, K[t + 1] + w[t + 1]);
        sha256_round(g, h, a, b, c, d, e, f, K[t + 2] + w[t + 2]);
        sha256_round(f, g, h, a, b, c, d, e, K[t + 3] + w[t + 3]);
        sha256_round(e, f, g, h, a, b, c, d, K[t + 4] + w[t + 4]);
        sha256_round(d, e, f, g, h, a, b, c, K[t + 5] + w[t + 5]);
        sha256_round(c, d, e, f, g, h, a, b, K[t + 6] + w[t + 6]);
        sha256_round(b, c, d, e, f, g, h, a, K[t + 7] + w[t + 7]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

std::string to_hex(const std::array<std::uint32_t, 8>& state) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(64, '0');
    for (std::size_t word = 0; word < 8; ++word) {
        // Eight digits per word, most significant first, leading zeros kept.
        for (std::size_t digit = 0; digit < 8; ++digit) {
            text[8 * word + digit] = kDigits[(state[word] >> (28 - 4 * digit)) & 0xFu];
        }
    }
    return text;
}

bool is_hex_digit(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

}  // namespace

std::string sha256_hex(unsigned char const* data, std::size_t length) {
    std::array<std::uint32_t, 8> state = kInitialHash;

    std::size_t offset = 0;
    for (; length - offset >= kBlockBytes; offset += kBlockBytes) {
        sha256_transform(state.data(), data + offset);
    }

    // Padding: 0x80, zeros, then the bit length big-endian in the last 8
    // bytes; a tail of 56 bytes or more leaves no room for the length and
    // spills into a second block.
    std::array<unsigned char, kBlockBytes> tail{};
    const std::size_t rest = length - offset;
    if (rest > 0) {
        std::memcpy(tail.data(), data + offset, rest);
    }
    tail[rest] = 0x80;
    if (rest >= kLengthOffset) {
        sha256_transform(state.data(), tail.data());
        tail.fill(0);
    }
    // Modulo 2^64 as the standard defines it; the shift by 3 cannot lose the
    // top bits for any buffer that fits in memory.
    const std::uint64_t bit_length = static_cast<std::uint64_t>(length) << 3;
    for (std::size_t i = 0; i < 8; ++i) {
        tail[kLengthOffset + i] = static_cast<unsigned char>(bit_length >> (56 - 8 * i));
    }
    sha256_transform(state.data(), tail.data());

    return to_hex(state);
}

std::string sha256_hex(std::string_view text) {
    return sha256_hex(reinterpret_cast<unsigned char const*>(text.data()), text.size());
}

std::string sha256_hex_of_points(const Polyline& points) {
    // A Vec3 is three packed doubles (checked in vec3.cpp), so on a
    // little-endian host the points already lie in memory as the bytes to hash.
    if constexpr (std::endian::native == std::endian::little) {
        return sha256_hex(reinterpret_cast<unsigned char const*>(points.data()), points.size() * sizeof(Vec3));
    } else {
        std::vector<unsigned char> bytes;
        bytes.reserve(points.size() * sizeof(Vec3));
        for (const Vec3& point : points) {
            for (const double coordinate : point) {
                const auto pattern = std::bit_cast<std::uint64_t>(coordinate);
                for (std::size_t i = 0; i < 8; ++i) {
                    bytes.push_back(static_cast<unsigned char>(pattern >> (8 * i)));
                }
            }
        }
        return sha256_hex(bytes.data(), bytes.size());
    }
}

bool is_sha256_hex(const std::string& text) {
    if (text.size() != 64) {
        return false;
    }
    for (const char ch : text) {
        if (!is_hex_digit(ch)) {
            return false;
        }
    }
    return true;
}

}  // namespace zuv
