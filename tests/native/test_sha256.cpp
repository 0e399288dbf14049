// SHA-256 against FIPS 180-4 and padding boundaries.
//
// The expected digests of the FIPS 180-4 examples are the published ones; the
// digests of the boundary-length and fingerprint messages were computed once
// with Python's hashlib (hashlib.sha256(message).hexdigest()) and pasted here.
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/knot_data/sha256.hpp"

namespace {

// Passes the string's bytes with size(), so embedded NULs are hashed and no terminator is added;
// the cast only reinterprets char as unsigned char.
std::string digest_of(const std::string& text) {
    return zuv::sha256_hex(reinterpret_cast<unsigned char const*>(text.data()), text.size());
}

// Bytes 0, 1, 2, ... (mod 256) of the given length.
std::vector<unsigned char> counting_bytes(std::size_t length) {
    std::vector<unsigned char> bytes(length);
    for (std::size_t j = 0; j < length; ++j) {
        // Masking with 0xFF wraps the count, so byte 256 is 0 again; lengths up to 200 used here
        // never wrap.
        bytes[j] = static_cast<unsigned char>(j & 0xFFu);
    }
    return bytes;
}

// The fingerprint encoding written out byte by byte, independent of the host.
std::vector<unsigned char> point_bytes(const zuv::Polyline& points) {
    std::vector<unsigned char> bytes;
    for (const zuv::Vec3& point : points) {
        for (const double coordinate : point) {
            // bit_cast keeps the exact IEEE pattern, NaN payloads and the sign of zero included.
            // Shifting by 8*i emits the low byte first, so the bytes are little-endian on any
            // host: 1.0 is 0x3FF0000000000000 and comes out as 00 00 00 00 00 00 F0 3F. Each point
            // adds 3 × 8 = 24 bytes.
            const auto pattern = std::bit_cast<std::uint64_t>(coordinate);
            for (int i = 0; i < 8; ++i) {
                bytes.push_back(static_cast<unsigned char>(pattern >> (8 * i)));
            }
        }
    }
    return bytes;
}

// The digest of the zero-length message, expected alike from the empty string, the null pointer,
// the empty string_view and the empty polyline.
constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// message is a std::string rather than a literal so the million-'a' message can be built in place;
// name labels each failure through SCOPED_TRACE.
struct Vector {
    const char* name;
    std::string message;
    const char* digest;
};

TEST(Sha256, FipsExamples) {
    const Vector vectors[] = {
        {"empty", "", kEmptyDigest},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448-bit", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"million-a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(digest_of(v.message), v.digest);
    }
}

// Padding appends one 0x80 byte and an 8-byte length, so a final block holds at most 64 − 9 = 55
// message bytes: 55 + 9 = 64 fits one block, 56 + 9 = 65 spills into a second.
TEST(Sha256, PaddingBoundaries) {
    // 55 bytes end in one padding block, 56 and 63 in two, 64 is one data
    // block plus one padding block; 119/120 repeat the split one block later.
    const struct {
        std::size_t length;
        const char* digest;
    } cases[] = {
        {55, "463eb28e72f82e0a96c0a4cc53690c571281131f672aa229e0d45ae59b598b59"},
        {56, "da2ae4d6b36748f2a318f23e7ab1dfdf45acdc9d049bd80e59de82a60895f562"},
        {63, "29af2686fd53374a36b0846694cc342177e428d1647515f078784d69cdb9e488"},
        {64, "fdeab9acf3710362bd2658cdc9a29e8f9c757fcf9811603a8c447cd1d9151108"},
        {65, "4bfd2c8b6f1eec7a2afeb48b934ee4b2694182027e6d0fc075074f2fabb31781"},
        {119, "da18797ed7c3a777f0847f429724a2d8cd5138e6ed2895c3fa1a6d39d18f7ec6"},
        {120, "f52b23db1fbb6ded89ef42a23ce0c8922c45f25c50b568a93bf1c075420bbb7c"},
        {128, "471fb943aa23c511f6f72f8d1652d9c880cfa392ad80503120547703e56a2be5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::vector<unsigned char> bytes = counting_bytes(c.length);
        EXPECT_EQ(zuv::sha256_hex(bytes.data(), bytes.size()), c.digest);
    }
}

// Pins that a null pointer is accepted when the length is zero and yields the empty digest rather
// than failing.
TEST(Sha256, NullPointerWithZeroLengthIsTheEmptyMessage) {
    EXPECT_EQ(zuv::sha256_hex(nullptr, 0), kEmptyDigest);
}

TEST(Sha256, DigestDoesNotDependOnAlignment) {
    const std::vector<unsigned char> bytes = counting_bytes(200);
    const std::string aligned = zuv::sha256_hex(bytes.data(), bytes.size());
    // Eight spare bytes let the copy start at offsets 1 to 7. The vector's storage is aligned for
    // any fundamental type, so every offset puts the input off an 8-byte boundary. The bytes
    // before the offset are stale from earlier copies but lie outside the hashed range.
    std::vector<unsigned char> shifted(bytes.size() + 8);
    for (std::size_t offset = 1; offset < 8; ++offset) {
        std::memcpy(shifted.data() + offset, bytes.data(), bytes.size());
        EXPECT_EQ(zuv::sha256_hex(shifted.data() + offset, bytes.size()), aligned) << offset;
    }
}

// Each 32-bit state word must print as exactly 8 hex digits; a word below 2^28 printed without
// zero padding would drop its leading 0 and give 63 characters.
TEST(Sha256, WordsBelowTwoToThe28KeepTheirLeadingZero) {
    // The third state word of this digest is 0x0ba9e4d1.
    EXPECT_EQ(digest_of("fingerprint 10"), "6676f09c6c8071e40ba9e4d104f5c3254018f697d3f7392e7429de466a9146b4");
}

TEST(Sha256, TextOverloadHashesTheBytesWithoutTerminator) {
    // std::string_view() has size 0, so it must give the empty digest; with_nul is built with an
    // explicit length of 3 so the NUL stays part of the text.
    EXPECT_EQ(zuv::sha256_hex(std::string_view("abc")), digest_of("abc"));
    EXPECT_EQ(zuv::sha256_hex(std::string_view()), kEmptyDigest);
    const std::string with_nul("a\0b", 3);
    EXPECT_EQ(zuv::sha256_hex(std::string_view(with_nul)), digest_of(with_nul));
}

TEST(Sha256, PointFingerprint) {
    EXPECT_EQ(zuv::sha256_hex_of_points({}), kEmptyDigest);
    // (1, 0, 0): 00 00 00 00 00 00 F0 3F followed by 16 zero bytes.
    EXPECT_EQ(zuv::sha256_hex_of_points({{1.0, 0.0, 0.0}}),
              "725c4777db328932b197731b1c986c84913a069a2090deb3667b697624551c8b");
    // The encoding is the raw bit pattern, so −0.0 hashes differently from 0.0 and an infinite
    // coordinate is hashed like any other value.
    const zuv::Polyline points = {
        {1.0, 0.0, 0.0},
        {-2.5, 1e-300, std::numeric_limits<double>::infinity()},
        {-0.0, 3.141592653589793, -1e10},
    };
    // hashlib over struct.pack("<3d", ...) of each point.
    EXPECT_EQ(zuv::sha256_hex_of_points(points), "ecc23ef5d9ce8126ed3987a106eb29ed427e815fe80e1a6ed527a33ca375f8ce");
}

TEST(Sha256, PointFingerprintMatchesByteWiseEncoding) {
    zuv::Polyline points;
    for (int i = 0; i < 50; ++i) {
        // i * 1e-310 gives subnormals, and the trailing NaN and −0.0 check that such patterns pass
        // through unchanged.
        points.push_back({std::sin(0.1 * i), -std::cos(0.3 * i) * 1e5, i * 1e-310});
    }
    points.push_back({std::numeric_limits<double>::quiet_NaN(), -0.0, 0.0});
    const std::vector<unsigned char> bytes = point_bytes(points);
    ASSERT_EQ(bytes.size(), 24 * points.size());
    EXPECT_EQ(zuv::sha256_hex_of_points(points), zuv::sha256_hex(bytes.data(), bytes.size()));
}

TEST(Sha256, IsSha256Hex) {
    const std::string digest = digest_of("abc");
    std::string upper = digest;
    for (char& ch : upper) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    std::string mixed = digest;
    mixed[0] = 'B';
    mixed[5] = 'F';
    // Copies the digest with one character replaced, keeping the length at 64 so only the changed
    // character can make the text invalid.
    auto with = [&](std::size_t at, char ch) {
        std::string text = digest;
        text[at] = ch;
        return text;
    };
    // Only exactly 64 hex digits, in either case, count as valid. The "0x" and leading-blank texts
    // are also 64 characters long, so they fail on their content, not their length.
    const struct {
        const char* name;
        std::string text;
        bool expected;
    } cases[] = {
        {"digest", digest, true},
        {"upper-case", upper, true},
        {"mixed-case", mixed, true},
        {"all-digits", std::string(64, '9'), true},
        {"63-chars", digest.substr(0, 63), false},
        {"65-chars", digest + "0", false},
        {"empty", "", false},
        {"letter-g", with(10, 'g'), false},
        {"blank", with(63, ' '), false},
        {"nul", with(0, '\0'), false},
        {"0x-prefix", std::string("0x").append(digest, 0, 62), false},
        {"leading-blank", std::string(" ").append(digest, 0, 63), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zuv::is_sha256_hex(c.text), c.expected);
    }
}

}  // namespace
