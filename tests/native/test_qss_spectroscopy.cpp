#include <stdexcept>

#include <gtest/gtest.h>

#include "core/gates/qss_spectroscopy.hpp"

namespace {

struct Interrupted {};

// The largest accepted grid: the cap counts samples, not rows. The poll stops
// the loop early, so the test only touches the first pages of the reserve.
TEST(QssPseudospectrum, GridOfExactlyTheCapIsAcceptedAndPolled) {
    int polls = 0;
    const zuv::InterruptPoll poll = [&polls] {
        ++polls;
        throw Interrupted{};
    };
    EXPECT_THROW(zuv::QSSSpectroscopyAPI::pseudospectrum_diag_2x2(0.0, 1.0, 0.0, 1.0, 4096, 0.0, 1.0, 4096, poll),
                 Interrupted);
    EXPECT_EQ(polls, 1);
    EXPECT_THROW(zuv::QSSSpectroscopyAPI::pseudospectrum_diag_2x2(0.0, 1.0, 0.0, 1.0, 4097, 0.0, 1.0, 4096, poll),
                 std::invalid_argument);
}

}  // namespace
