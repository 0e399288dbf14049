// The choice of the kernels' instruction-set level: what TOLVANE_SIMD may ask
// for, and the per-thread override the level tests run under.
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "core/common/simd_dispatch.hpp"

namespace {

using zuv::simd::Level;

// supported is the processor's widest level, requested is the TOLVANE_SIMD text (nullptr when
// unset), and expected is the level chosen.
struct ChoiceCase {
    Level supported;
    const char* requested;
    Level expected;
};

class ChooseLevel : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseLevel, LowersNeverRaisesAndRestrictsOnUnknownText) {
    const ChoiceCase c = GetParam();
    EXPECT_EQ(zuv::simd::choose_level(c.supported, c.requested), c.expected);
}

// A null or empty request keeps the supported level. A known name lowers to that level but is
// capped at the supported one: "avx512" on avx2 gives avx2. Names match exactly, so case or a
// trailing blank makes the text unknown, and unknown text falls to sse2.
INSTANTIATE_TEST_SUITE_P(
    Requests, ChooseLevel,
    ::testing::Values(ChoiceCase{Level::avx512, nullptr, Level::avx512}, ChoiceCase{Level::avx2, "", Level::avx2},
                      ChoiceCase{Level::avx512, "sse2", Level::sse2}, ChoiceCase{Level::avx512, "avx2", Level::avx2},
                      ChoiceCase{Level::avx512, "avx512", Level::avx512},
                      ChoiceCase{Level::avx2, "avx512", Level::avx2}, ChoiceCase{Level::sse2, "avx2", Level::sse2},
                      ChoiceCase{Level::avx512, "AVX2", Level::sse2}, ChoiceCase{Level::avx512, "avx", Level::sse2},
                      ChoiceCase{Level::avx2, "avx2 ", Level::sse2}));

TEST(SimdLevels, NamesAreTheRequestsThatSelectThem) {
    for (const Level level : {Level::sse2, Level::avx2, Level::avx512}) {
        // avx512 as supported means no cap applies, so each name must select its own level.
        EXPECT_EQ(zuv::simd::choose_level(Level::avx512, zuv::simd::level_name(level)), level);
    }
}

TEST(SimdLevels, SupportedLevelsRunFromTheBaselineToTheWidest) {
    const std::vector<Level> levels = zuv::simd::supported_levels();
    ASSERT_FALSE(levels.empty());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // Index i must equal the enum value, so the list runs without gaps from sse2 at 0 up to
        // the processor's level.
        EXPECT_EQ(static_cast<int>(levels[i]), static_cast<int>(i));
    }
    EXPECT_EQ(levels.back(), zuv::simd::supported_level());
}

TEST(SimdLevels, ScopedLevelNestsRestoresAndNeverExceedsTheProcessor) {
    // Saved to check that leaving the outer scope restores the level in force before it. The inner
    // avx512 request is clamped to supported_level, and leaving each scope restores the enclosing
    // level.
    const Level outside = zuv::simd::active_level();
    {
        const zuv::simd::ScopedLevel baseline(Level::sse2);
        EXPECT_EQ(zuv::simd::active_level(), Level::sse2);
        {
            const zuv::simd::ScopedLevel widest(Level::avx512);
            EXPECT_EQ(zuv::simd::active_level(), zuv::simd::supported_level());
        }
        EXPECT_EQ(zuv::simd::active_level(), Level::sse2);
    }
    EXPECT_EQ(zuv::simd::active_level(), outside);
}

}  // namespace
