// The interrupt poll of long loops: results are the same bits with and without
// a poll, the poll really runs in each loop, and a poll that throws leaves a
// filament at a completed step.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bit_identity.hpp"
#include "core/common/interrupt.hpp"
#include "core/dynamics/evolution.hpp"
#include "core/invariants/knot_dynamics.hpp"
#include "core/knot_data/fourier_knot.hpp"
#include "core/tube/dense_solve.hpp"
#include "core/tube/rigidity_matrix.hpp"
#include "core/tube/tube_detail.hpp"
#include "fourier_blocks.hpp"

namespace {

using zuv::FilamentEvolution;
using zuv::FourierBlock;
using zuv::FourierKnot;
using zuv::InterruptGate;
using zuv::InterruptPoll;
using zuv::Polyline;
namespace td = zuv::tube::detail;

struct Stop {};

// Counts its calls; throws Stop on call `stop_at` (0: never).
struct CountingPoll {
    int calls = 0;
    int stop_at = 0;
    InterruptPoll poll() {
        return [this] {
            ++calls;
            if (calls == stop_at) throw Stop{};
        };
    }
};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_bits(const Polyline& a, const Polyline& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

bool same_bits(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::vector<double>& x, const std::vector<double>& y) { return same_bits(x, y); });
}

TEST(InterruptGate, PollsOncePerBudgetOfCountedWork) {
    CountingPoll counter;
    InterruptGate gate(counter.poll(), 10);
    for (int i = 0; i < 7; ++i) gate.spend(3);
    EXPECT_EQ(counter.calls, 1);  // at 12 units; the count restarts, 9 since
    gate.spend(1);
    EXPECT_EQ(counter.calls, 2);
    gate.poll_now();
    EXPECT_EQ(counter.calls, 3);
}

TEST(InterruptGate, WithoutAPollCountsAndNeverCalls) {
    InterruptGate gate(nullptr, 1);
    gate.spend(5);
    gate.poll_now();
    SUCCEED();
}

// 400 points cost 160,000 pair terms per step, so 130 steps pass the default
// budget twice: the poll runs and must not change one bit.
TEST(FilamentEvolutionPoll, SameBitsWithAndWithoutPoll) {
    FilamentEvolution plain = FilamentEvolution::make_trefoil(400, 1.0);
    FilamentEvolution polled = plain;
    CountingPoll counter;
    plain.evolve(0.01, 130);
    polled.evolve(0.01, 130, counter.poll());
    EXPECT_GE(counter.calls, 2);
    EXPECT_TRUE(same_bits(plain.positions, polled.positions));
    EXPECT_TRUE(same_bits(plain.tangents, polled.tangents));
}

TEST(FilamentEvolutionPoll, InterruptedEvolutionStopsAtACompletedStep) {
    FilamentEvolution interrupted = FilamentEvolution::make_trefoil(400, 1.0);
    CountingPoll counter;
    counter.stop_at = 2;
    EXPECT_THROW(interrupted.evolve(0.01, 1000, counter.poll()), Stop);
    // The second poll falls after about 125 steps; find the step count that
    // reproduces the interrupted state exactly.
    FilamentEvolution reference = FilamentEvolution::make_trefoil(400, 1.0);
    int steps = 0;
    while (steps < 1000 && !same_bits(reference.positions, interrupted.positions)) {
        reference.evolve(0.01, 1);
        ++steps;
    }
    EXPECT_GT(steps, 100);
    EXPECT_LT(steps, 1000);
    EXPECT_TRUE(same_bits(reference.tangents, interrupted.tangents));
}

TEST(FilamentEvolutionPoll, AnEmptyFilamentStillPolls) {
    FilamentEvolution empty(1.0);
    CountingPoll counter;
    counter.stop_at = 1;
    // 2^26 empty steps reach the budget about six times; unpolled they just finish.
    EXPECT_THROW(empty.evolve(0.01, std::size_t{1} << 26, counter.poll()), Stop);
}

// 8192 samples: the self-distance and writhe double sums pass the budget.
TEST(DescriptorPoll, SameBitsWithAndWithoutPoll) {
    const FourierBlock block = zuv::test_curves::standard_trefoil_block();
    CountingPoll counter;
    const auto plain = FourierKnot::describe_fourier_block(block, 8192, 4);
    const auto polled = FourierKnot::describe_fourier_block(block, 8192, 4, counter.poll());
    EXPECT_GE(counter.calls, 4);
    EXPECT_TRUE(same_bits(plain.L, polled.L));
    EXPECT_TRUE(same_bits(plain.bending_energy, polled.bending_energy));
    EXPECT_TRUE(same_bits(plain.min_self_distance, polled.min_self_distance));
    EXPECT_TRUE(same_bits(plain.writhe, polled.writhe));
}

// Each sampled measure on its own: a large count polls, and stops when told.
TEST(DescriptorPoll, EachSampledMeasurePollsAndStops) {
    const FourierBlock block = zuv::test_curves::standard_trefoil_block();
    std::vector<double> s(6000);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = 6.283185307179586 * static_cast<double>(i) / 6000.0;
    const Polyline samples = FourierKnot::evaluate(block, s);
    struct Case {
        const char* name;
        std::function<double(const InterruptPoll&)> run;
    };
    const std::vector<Case> cases = {
        {"length_exact", [&](const InterruptPoll& p) { return FourierKnot::length_exact(block, 1 << 20, p); }},
        {"bending_energy_exact",
         [&](const InterruptPoll& p) { return FourierKnot::bending_energy_exact(block, 1 << 20, 1e-12, p); }},
        {"min_self_distance_sampled",
         [&](const InterruptPoll& p) { return FourierKnot::min_self_distance_sampled(samples, 4, p); }},
        {"min_self_distance_exactish",
         [&](const InterruptPoll& p) { return FourierKnot::min_self_distance_exactish(block, 6000, 4, p); }},
        {"compute_writhe", [&](const InterruptPoll& p) { return zuv::KnotDynamics::compute_writhe(samples, p); }},
    };
    for (const Case& c : cases) {
        CountingPoll counter;
        const double polled = c.run(counter.poll());
        EXPECT_GE(counter.calls, 1) << c.name;
        EXPECT_TRUE(same_bits(polled, c.run(nullptr))) << c.name;
        CountingPoll stopper;
        stopper.stop_at = 1;
        EXPECT_THROW(c.run(stopper.poll()), Stop) << c.name;
    }
}

// The tube solves poll inside their long parts: the dense elimination (a Gram
// system of 8192 rows takes minutes to solve) and the Gram products.
TEST(TubeSolvePoll, TheDenseSolvePollsWithinItsEliminationAtEveryLevel) {
    // 320 rows: the elimination counts 320 x 321 entries a step, 3.3e7 in
    // all, past the gate's budget of 1e7 more than once; it goes to the
    // kernel in runs of 96 steps.
    const std::size_t n = 320;
    std::mt19937_64 rng(4);
    std::normal_distribution<double> normal;
    std::vector<std::vector<double>> M(n, std::vector<double>(n));
    std::vector<double> b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = normal(rng);
        for (double& entry : M[i]) entry = normal(rng);
    }
    zuv::testing_support::at_every_level([&] {
        std::vector<double> plain;
        ASSERT_TRUE(td::solve_dense_linear_system(M, b, plain, 1e-10));
        CountingPoll counter;
        std::vector<double> polled;
        ASSERT_TRUE(td::solve_dense_linear_system(M, b, polled, 1e-10, counter.poll()));
        EXPECT_GE(counter.calls, 2);
        EXPECT_TRUE(same_bits(polled, plain));
        CountingPoll stopper;
        stopper.stop_at = 1;
        std::vector<double> stopped;
        EXPECT_THROW(td::solve_dense_linear_system(M, b, stopped, 1e-10, stopper.poll()), Stop);
    });
}

// 40 columns with entries at three of 30 vertices; `ascending` false lists one
// column's rows backwards, which takes the Gram products by merging entry
// lists instead of vertex by vertex.
zuv::SparseRigidityMatrix sparse_columns(bool ascending) {
    std::mt19937_64 rng(9);
    std::uniform_int_distribution<std::size_t> vertex(0, 9);
    std::normal_distribution<double> normal;
    zuv::SparseRigidityMatrix a;
    a.row_count = 90;
    for (int c = 0; c < 40; ++c) {
        zuv::SparseRigidityColumn column;
        for (const std::size_t v : {vertex(rng), 10 + vertex(rng), 20 + vertex(rng)}) {
            for (std::size_t axis = 0; axis < 3; ++axis) column.entries.push_back({3 * v + axis, normal(rng)});
        }
        a.columns.push_back(column);
    }
    if (!ascending) std::reverse(a.columns[7].entries.begin(), a.columns[7].entries.end());
    return a;
}

TEST(TubeSolvePoll, TheGramProductsPollAndKeepTheirBits) {
    using Gram = std::vector<std::vector<double>>;
    const std::vector<double> t(90, 1.0);
    for (const bool ascending : {true, false}) {
        const zuv::SparseRigidityMatrix sparse = sparse_columns(ascending);
        const zuv::RigidityMatrix dense = zuv::sparse_to_dense(sparse);
        using Build = std::function<Gram(std::vector<double>&, InterruptGate*)>;
        const std::vector<std::pair<std::string, Build>> grams = {
            {"sparse",
             [&](std::vector<double>& b, InterruptGate* gate) { return td::sparse_gram(sparse, b, t, gate); }},
            {"dense", [&](std::vector<double>& b, InterruptGate* gate) { return td::dense_gram(dense, b, t, gate); }},
        };
        for (const auto& [name, gram] : grams) {
            SCOPED_TRACE(name + (ascending ? ", rows ascending" : ", one column's rows reversed"));
            std::vector<double> plain_b;
            const Gram plain = gram(plain_b, nullptr);
            CountingPoll counter;
            InterruptGate gate(counter.poll(), 1);  // every unit of counted work polls
            std::vector<double> polled_b;
            const Gram polled = gram(polled_b, &gate);
            EXPECT_GE(counter.calls, 40);  // at least once a column
            EXPECT_TRUE(same_bits(polled, plain));
            EXPECT_TRUE(same_bits(polled_b, plain_b));
            CountingPoll stopper;
            stopper.stop_at = 1;
            InterruptGate stopping(stopper.poll(), 1);
            std::vector<double> stopped_b;
            EXPECT_THROW(gram(stopped_b, &stopping), Stop);
        }
    }
}

// Half a gigabyte of zeros (the Gram matrix of 8192 contacts, and its copy
// in the dense solve) takes a noticeable part of a second to fault in: with
// no products to count, the zeroing alone must poll.
TEST(TubeSolvePoll, ZeroingLargeStoragePolls) {
    constexpr std::size_t m = 2048;
    constexpr std::uint64_t budget = std::uint64_t{1} << 18;
    const std::size_t expected = m * m / budget - 1;
    zuv::SparseRigidityMatrix sparse;
    sparse.row_count = 3;
    sparse.columns.resize(m);  // no entries: every product is the +0.0 the matrix starts with
    const std::vector<double> t(3, 1.0);
    std::vector<double> b;
    CountingPoll sparse_counter;
    InterruptGate sparse_gate(sparse_counter.poll(), budget);
    EXPECT_EQ(td::sparse_gram(sparse, b, t, &sparse_gate).size(), m);
    EXPECT_GE(static_cast<std::size_t>(sparse_counter.calls), expected);

    CountingPoll reset_counter;
    InterruptGate reset_gate(reset_counter.poll(), budget);
    td::DenseSystem system;
    system.reset(m, &reset_gate);
    EXPECT_GE(static_cast<std::size_t>(reset_counter.calls), m * m / (std::size_t{1} << 20));  // one per 8 MiB
    std::fill(system.row(m - 1), system.row(m - 1) + m + 1, 1.0);  // the last row is there to write
}

}  // namespace
