// The passive-set solves of the active-set method, which take over the steps
// the previous system's elimination shares with the next, against the plain
// row-swapping elimination of each system gathered afresh: the same success
// and the same bits, at every instruction-set level, through sequences of
// passive sets changing as the active-set method changes them.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <malloc.h>

#include "bit_identity.hpp"
#include "dense_solve_reference.hpp"
#include "core/tube/dense_solve.hpp"
#include "core/tube/passive_elimination.hpp"

namespace {

namespace td = zuv::tube::detail;
using Rows = std::vector<std::vector<double>>;
using zuv::testing_support::at_every_level;
using zuv::testing_support::same_bits;

// The passive system G_PP z = b_P gathered afresh and solved by the plain
// elimination.
bool reference_passive_solve(const Rows& gram, const std::vector<double>& rhs, const std::vector<std::size_t>& passive,
                             double ridge, std::vector<double>& x) {
    const std::size_t n = passive.size();
    Rows M(n, std::vector<double>(n));
    std::vector<double> b(n);
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
            M[r][c] = gram[passive[r]][passive[c]];
        }
        b[r] = rhs[passive[r]];
    }
    return zuv::testing_support::reference_solve(M, b, x, ridge);
}

// A symmetric m x m Gram matrix G = A^T A of random columns: `kind` 0 small
// integer columns (exact products, so pivots tie and entries cancel to
// signed zeros), 1 sparse normal columns meeting few others (many zero
// factors and pivots on the diagonal, as the contact columns of a tube), 2
// dense normal columns, 3 sparse small-integer columns (both); a right-hand
// side alike.
Rows random_gram(std::mt19937_64& rng, std::size_t m, int kind, std::vector<double>& rhs) {
    std::normal_distribution<double> normal;
    std::uniform_int_distribution<int> small(-2, 2);
    std::bernoulli_distribution present(kind % 2 == 1 ? 0.08 : 0.7);
    const std::size_t rows = m + 3;
    Rows a(m, std::vector<double>(rows, 0.0));
    for (auto& column : a) {
        for (double& v : column) {
            if (present(rng)) {
                v = kind % 3 == 0 ? small(rng) : normal(rng);
            }
        }
    }
    Rows gram(m, std::vector<double>(m, 0.0));
    rhs.assign(m, 0.0);
    std::vector<double> t(rows);
    for (double& v : t) {
        v = kind % 3 == 0 ? small(rng) : normal(rng);
    }
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t k = 0; k < rows; ++k) {
            rhs[i] += a[i][k] * t[k];
        }
        for (std::size_t j = i; j < m; ++j) {
            double sum = 0.0;
            for (std::size_t k = 0; k < rows; ++k) {
                sum += a[i][k] * a[j][k];
            }
            gram[i][j] = sum;
            gram[j][i] = sum;
        }
    }
    return gram;
}

// The next passive set, changed as the active-set method changes it: mostly
// one index put in, sometimes one to three taken out, now and then the same
// set or an unrelated one (which starts the elimination afresh).
std::vector<std::size_t> next_passive(std::mt19937_64& rng, std::vector<std::size_t> passive, std::size_t m) {
    std::uniform_int_distribution<int> choice(0, 19);
    std::uniform_int_distribution<std::size_t> index(0, m - 1);
    const int what = choice(rng);
    if (passive.size() < 2 || (what < 13 && passive.size() < m)) {
        std::size_t added = index(rng);
        while (std::find(passive.begin(), passive.end(), added) != passive.end()) {
            added = index(rng);
        }
        passive.insert(std::upper_bound(passive.begin(), passive.end(), added), added);
    } else if (what < 18) {
        const std::size_t count = std::min<std::size_t>(passive.size() - 1, 1 + static_cast<std::size_t>(what % 3));
        for (std::size_t i = 0; i < count; ++i) {
            std::uniform_int_distribution<std::size_t> place(0, passive.size() - 1);
            passive.erase(passive.begin() + static_cast<std::ptrdiff_t>(place(rng)));
        }
    } else if (what == 18) {
        std::set<std::size_t> fresh;
        const std::size_t size = std::max<std::size_t>(1, passive.size() / 2);
        while (fresh.size() < size) {
            fresh.insert(index(rng));
        }
        passive.assign(fresh.begin(), fresh.end());
    }
    return passive;
}

// A Gram matrix with the diagonal 4 and small entries elsewhere, so each step
// pivots on the diagonal, except that column 0 holds 5 (or `value`) in the
// rows `tied` and 6 in the rows `larger`: the largest of them wins step 0.
Rows diagonal_gram(std::mt19937_64& rng, std::size_t m, const std::vector<std::size_t>& tied,
                   const std::vector<std::size_t>& larger, std::vector<double>& rhs) {
    std::normal_distribution<double> normal;
    rhs.resize(m);
    Rows gram(m, std::vector<double>(m, 0.0));
    for (std::size_t i = 0; i < m; ++i) {
        rhs[i] = normal(rng);
        for (std::size_t j = i; j < m; ++j) {
            gram[i][j] = gram[j][i] = i == j ? 4.0 : 0.1 * normal(rng);
        }
    }
    for (const std::size_t row : tied) {
        gram[row][0] = gram[0][row] = 5.0;
    }
    for (const std::size_t row : larger) {
        gram[row][0] = gram[0][row] = 6.0;
    }
    return gram;
}

std::vector<std::size_t> with(std::vector<std::size_t> set, std::size_t added) {
    set.insert(std::upper_bound(set.begin(), set.end(), added), added);
    return set;
}

struct Coverage {
    std::size_t solves = 0;
    std::size_t reused = 0;
    std::size_t failed = 0;
};

void expect_sequence_matches_reference(const Rows& gram, const std::vector<double>& rhs, double ridge,
                                       std::mt19937_64& rng, std::size_t length, Coverage& coverage) {
    const std::size_t m = rhs.size();
    td::PassiveElimination elimination(gram, rhs, ridge);
    std::vector<std::size_t> passive;
    for (std::size_t i = 0; i < length; ++i) {
        passive = next_passive(rng, passive, m);
        std::vector<double> got;
        std::vector<double> expected;
        const bool expected_ok = reference_passive_solve(gram, rhs, passive, ridge, expected);
        ASSERT_EQ(elimination.solve(passive, got), expected_ok) << "solve " << i << ", size " << passive.size();
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t r = 0; r < got.size(); ++r) {
            ASSERT_TRUE(same_bits(got[r], expected[r]))
                << "solve " << i << ", size " << passive.size() << ", reused " << elimination.reused_steps()
                << ", entry " << r << ": " << got[r] << " vs " << expected[r];
        }
        ++coverage.solves;
        coverage.reused += elimination.reused_steps() > 0 ? 1 : 0;
        coverage.failed += expected_ok ? 0 : 1;
    }
}

TEST(PassiveElimination, SequencesOfPassiveSetsMatchTheEliminationOfEachToTheBit) {
    at_every_level([] {
        std::mt19937_64 rng(17);
        Coverage coverage;
        for (int trial = 0; trial < 32; ++trial) {
            const int kind = trial % 4;
            const std::size_t m = 24 + static_cast<std::size_t>(trial % 18) * 7;
            std::vector<double> rhs;
            const Rows gram = random_gram(rng, m, kind, rhs);
            for (const double ridge : {1e-12, 0.0}) {
                expect_sequence_matches_reference(gram, rhs, ridge, rng, 3 * m, coverage);
            }
        }
        // The sequences exercise the reuse, not only fresh eliminations.
        EXPECT_GT(coverage.reused, coverage.solves / 20);
    });
}

TEST(PassiveElimination, SingularSetsFailAsTheEliminationFailsAndTheNextSolvesStillAgree) {
    // Repeated columns make every set holding two copies singular without a
    // ridge: a pivot fails part way, and the kept steps stop there.
    at_every_level([] {
        std::mt19937_64 rng(29);
        Coverage coverage;
        for (int trial = 0; trial < 8; ++trial) {
            const std::size_t m = 40;
            std::vector<double> rhs;
            Rows gram = random_gram(rng, m, trial % 4, rhs);
            for (std::size_t copy = 30; copy < m; ++copy) {
                const std::size_t of = copy - 30;
                for (std::size_t j = 0; j < m; ++j) {
                    gram[copy][j] = gram[of][j];
                    gram[j][copy] = gram[j][of];
                }
                gram[copy][copy] = gram[of][of];
                rhs[copy] = rhs[of];
            }
            expect_sequence_matches_reference(gram, rhs, 0.0, rng, 120, coverage);
        }
        EXPECT_GT(coverage.failed, 0u);
        EXPECT_GT(coverage.reused, 0u);
    });
}

TEST(PassiveElimination, NonFiniteAndSignedZeroEntriesMatchTheElimination) {
    // An infinite or NaN Gram entry spreads exactly as far as the scalar
    // updates take it, through the kept steps and the rows worked through
    // them; a NaN pivot wins by standing first and a NaN candidate never.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    at_every_level([&] {
        std::mt19937_64 rng(41);
        Coverage coverage;
        for (int trial = 0; trial < 16; ++trial) {
            const std::size_t m = 36;
            std::vector<double> rhs;
            Rows gram = random_gram(rng, m, trial % 4, rhs);
            std::uniform_int_distribution<std::size_t> index(0, m - 1);
            const double special[] = {inf, -inf, nan, -0.0, 1e-300, 1e300};
            for (int k = 0; k < 1 + trial % 3; ++k) {
                const std::size_t i = index(rng);
                const std::size_t j = index(rng);
                gram[i][j] = gram[j][i] = special[(trial + k) % 6];
            }
            rhs[index(rng)] = trial % 2 == 0 ? -0.0 : nan;
            expect_sequence_matches_reference(gram, rhs, trial % 2 == 0 ? 0.0 : 1e-12, rng, 100, coverage);
        }
    });
}

TEST(PassiveElimination, ARowPutInWinsAPivotByMagnitudeOrByStandingFirstInATie) {
    // Column 0 is largest in row 30: step 0's pivot. A row put in at place 20
    // with the same magnitude there stands before it and wins the tie, so
    // nothing carries over; one put in after it (row 35) loses the tie, and
    // the steps carry over; one larger wins wherever it stands.
    std::mt19937_64 rng(3);
    const std::size_t m = 48;
    std::vector<double> rhs;
    Rows gram = diagonal_gram(rng, m, {30, 35}, {40}, rhs);
    gram[20][0] = gram[0][20] = -5.0;
    std::vector<std::size_t> base;
    for (std::size_t i = 0; i < m; ++i) {
        if (i != 20 && i != 35 && i != 40) {
            base.push_back(i);
        }
    }
    at_every_level([&] {
        for (const auto& [added, carries] : {std::pair{35u, true}, std::pair{20u, false}, std::pair{40u, false}}) {
            td::PassiveElimination elimination(gram, rhs, 0.0);
            std::vector<double> got;
            std::vector<double> expected;
            ASSERT_TRUE(elimination.solve(base, got));
            const std::vector<std::size_t> next = with(base, added);
            ASSERT_TRUE(elimination.solve(next, got));
            EXPECT_EQ(elimination.reused_steps() > 0, carries) << added;
            ASSERT_TRUE(reference_passive_solve(gram, rhs, next, 0.0, expected));
            for (std::size_t r = 0; r < got.size(); ++r) {
                EXPECT_TRUE(same_bits(got[r], expected[r])) << added << " entry " << r;
            }
        }
    });
}

TEST(PassiveElimination, PlacesOfEarlierPivotsFollowTheRowsPutInAndTakenOut) {
    // Row 30 wins step 0 at place 28 of the first set. Row 20 put in moves it
    // to 29, rows 14 and 15 taken out to 27. Then row 29, tied with it, is put
    // in at place 27, its own place: standing first, it wins, and nothing
    // carries over; row 31, tied too, is put in at place 28, after it, and
    // loses.
    std::mt19937_64 rng(5);
    const std::size_t m = 48;
    std::vector<double> rhs;
    const Rows gram = diagonal_gram(rng, m, {29, 30, 31}, {}, rhs);
    std::vector<std::size_t> first;
    for (std::size_t i = 0; i < m; ++i) {
        if (i != 20 && i != 29 && i != 31) {
            first.push_back(i);
        }
    }
    std::vector<std::size_t> third = with(first, 20);
    third.erase(std::remove_if(third.begin(), third.end(), [](std::size_t i) { return i == 14 || i == 15; }),
                third.end());
    const std::vector<std::size_t> sets[] = {first, with(first, 20), third};
    at_every_level([&] {
        for (const auto& [added, carries] : {std::pair{29u, false}, std::pair{31u, true}}) {
            td::PassiveElimination elimination(gram, rhs, 0.0);
            std::vector<double> got;
            std::vector<double> expected;
            for (const std::vector<std::size_t>& set : sets) {
                ASSERT_TRUE(elimination.solve(set, got));
            }
            EXPECT_GT(elimination.reused_steps(), 0u);
            const std::vector<std::size_t> last = with(third, added);
            ASSERT_TRUE(elimination.solve(last, got));
            EXPECT_EQ(elimination.reused_steps() > 0, carries) << added;
            ASSERT_TRUE(reference_passive_solve(gram, rhs, last, 0.0, expected));
            for (std::size_t r = 0; r < got.size(); ++r) {
                EXPECT_TRUE(same_bits(got[r], expected[r])) << added << " entry " << r;
            }
        }
    });
}

// Solves `sets` in turn by one elimination object and each afresh by the
// reference; the number of solves that carried steps over.
std::size_t expect_each_matches_reference(const Rows& gram, const std::vector<double>& rhs, double ridge,
                                          const std::vector<std::vector<std::size_t>>& sets) {
    td::PassiveElimination elimination(gram, rhs, ridge);
    std::size_t carried = 0;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        std::vector<double> got;
        std::vector<double> expected;
        const bool expected_ok = reference_passive_solve(gram, rhs, sets[i], ridge, expected);
        EXPECT_EQ(elimination.solve(sets[i], got), expected_ok) << "solve " << i;
        EXPECT_EQ(got.size(), expected.size()) << "solve " << i;
        for (std::size_t r = 0; r < std::min(got.size(), expected.size()); ++r) {
            EXPECT_TRUE(same_bits(got[r], expected[r])) << "solve " << i << " entry " << r << ": " << got[r]
                                                        << " vs " << expected[r];
        }
        carried += elimination.reused_steps() > 0 ? 1 : 0;
    }
    return carried;
}

TEST(PassiveElimination, KeptStatesThatTakeInManyRowsAreCopiedAfreshToTheSameBits) {
    // Rows put in one at a time after the kept states' steps (a Gram matrix
    // with a heavy diagonal pivots each step on its own row, so no row put
    // in wins an earlier pivot and every solve carries steps over): a kept
    // state takes in two dozen rows, far more than it keeps beside its copy,
    // and is copied afresh with them again and again, while rows put in are
    // taken out and put in again. Put in at the end, every kept state takes
    // them; put in among the rows, only the first.
    struct Case {
        const char* name;
        std::size_t stride;  // the first set: every stride-th index below 40 * stride
        double ridge;
    };
    const Case cases[] = {{"at the end", 1, 0.0}, {"at the end, with a ridge", 1, 1e-12},
                          {"among the rows", 2, 0.0}, {"among the rows, with a ridge", 2, 1e-12}};
    std::mt19937_64 rng(31);
    std::normal_distribution<double> normal;
    const std::size_t m = 96;
    std::vector<double> rhs(m);
    Rows gram(m, std::vector<double>(m));
    for (std::size_t i = 0; i < m; ++i) {
        rhs[i] = normal(rng);
        for (std::size_t j = i; j < m; ++j) {
            gram[i][j] = gram[j][i] = i == j ? 100.0 + normal(rng) : normal(rng);
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> set;
        for (std::size_t i = 0; i < 40; ++i) {
            set.push_back(i * c.stride);
        }
        std::vector<std::vector<std::size_t>> sets{set};
        std::size_t insertions = 0;
        for (std::size_t added = 41; added < m && insertions < 24; added += c.stride) {
            set = with(set, added);
            sets.push_back(set);
            ++insertions;
            if (insertions % 5 == 0) {
                const std::size_t again = added - 2 * c.stride;
                set.erase(std::find(set.begin(), set.end(), again));
                sets.push_back(set);
                set = with(set, again);
                sets.push_back(set);
            }
        }
        at_every_level([&] {
            // Every solve but the first carries steps over.
            EXPECT_EQ(expect_each_matches_reference(gram, rhs, c.ridge, sets), sets.size() - 1);
        });
    }
}

TEST(PassiveElimination, SetsThatAreNotTheLastWithRowsPutInOrTakenOutMatchTheElimination) {
    // A set that is neither the last with one row put in nor the last with
    // rows taken out, though one row larger or smaller (rows swapped for
    // others): it shares the last set's first rows, not its elimination.
    // Each follows the even indices below 96, solved first.
    std::mt19937_64 rng(37);
    const std::size_t m = 112;
    std::vector<double> rhs;
    const Rows gram = random_gram(rng, m, 2, rhs);
    std::vector<std::size_t> evens;
    for (std::size_t i = 0; i < 96; i += 2) {
        evens.push_back(i);
    }
    const auto swapped = [&](std::vector<std::size_t> out, std::vector<std::size_t> in) {
        std::vector<std::size_t> set;
        for (const std::size_t i : evens) {
            if (std::find(out.begin(), out.end(), i) == out.end()) {
                set.push_back(i);
            }
        }
        for (const std::size_t i : in) {
            set = with(set, i);
        }
        return set;
    };
    struct Case {
        const char* name;
        std::vector<std::size_t> out;
        std::vector<std::size_t> in;
    };
    const Case cases[] = {
        {"one out late, two in after it", {80}, {97, 99}},
        {"one out late, two in before it", {80}, {61, 63}},
        {"the last row out, two in", {94}, {95, 97}},
        {"one out early, two in late", {10}, {81, 83}},
        {"two out, one in", {70, 72}, {101}},
        {"one swapped for another", {60}, {61}},
    };
    at_every_level([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            for (const double ridge : {0.0, 1e-12}) {
                expect_each_matches_reference(gram, rhs, ridge, {evens, swapped(c.out, c.in)});
            }
        }
    });
}

// Passive sets as the active-set method makes them while it fills: from a
// quarter of the m indices, one index put in at a random place, now and then
// one taken out, `length` sets in all.
std::vector<std::vector<std::size_t>> filling_sets(std::mt19937_64& rng, std::size_t m, std::size_t length) {
    std::uniform_int_distribution<std::size_t> index(0, m - 1);
    std::bernoulli_distribution put_in(0.85);
    std::set<std::size_t> set;
    while (set.size() < m / 4) {
        set.insert(index(rng));
    }
    std::vector<std::vector<std::size_t>> sets;
    while (sets.size() < length) {
        if (put_in(rng) && set.size() < m) {
            while (!set.insert(index(rng)).second) {
            }
        } else if (set.size() > 1) {
            std::uniform_int_distribution<std::size_t> place(0, set.size() - 1);
            set.erase(std::next(set.begin(), static_cast<std::ptrdiff_t>(place(rng))));
        }
        sets.emplace_back(set.begin(), set.end());
    }
    return sets;
}

// Bytes the C library's allocator has handed out and not taken back, where it
// says so (glibc, not under the address sanitizer, whose heap it does not
// see); 0 elsewhere.
std::size_t heap_in_use() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return 0;
#endif
}

struct CappedRun {
    std::size_t carried = 0;         // solves that carried steps over
    std::size_t peak = 0;            // words held at most beyond the bookkeeping
    std::vector<double> counted;     // after each solve: bytes held beyond the bookkeeping, as counted
    std::vector<double> allocated;   // and the bytes the allocator holds for the object (0: it does not say)
};

// The sets solved in turn by one elimination object under the cap fixed +
// room (fixed: its bookkeeping alone), each against the elimination afresh
// when `check_bits`, the words held (from the capacities of what is held) and
// the most held at once (the allocation being made included) within the cap
// after every solve.
CappedRun run_capped(const Rows& gram, const std::vector<double>& rhs,
                     const std::vector<std::vector<std::size_t>>& sets, std::size_t fixed, std::size_t room,
                     bool check_bits) {
    const std::size_t cap = fixed + room;
    std::vector<double> got;
    std::vector<double> expected;
    got.reserve(rhs.size());
    const std::size_t before = heap_in_use();
    td::PassiveElimination elimination(gram, rhs, 1e-12, cap);
    CappedRun run;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const bool solved = elimination.solve(sets[i], got);
        if (check_bits) {
            EXPECT_EQ(solved, reference_passive_solve(gram, rhs, sets[i], 1e-12, expected)) << "solve " << i;
            for (std::size_t r = 0; r < std::min(got.size(), expected.size()); ++r) {
                EXPECT_TRUE(same_bits(got[r], expected[r])) << "solve " << i << ", entry " << r;
            }
        }
        EXPECT_LE(elimination.held_entries(), cap) << "solve " << i;
        EXPECT_LE(elimination.peak_entries(), cap) << "solve " << i;
        run.carried += elimination.reused_steps() > 0 ? 1 : 0;
        run.counted.push_back(8.0 * static_cast<double>(elimination.held_entries() - fixed));
        run.allocated.push_back(static_cast<double>(heap_in_use()) - static_cast<double>(before));
    }
    run.peak = elimination.peak_entries() - fixed;
    return run;
}

// A Gram matrix with a heavy diagonal, each step pivoting on its own row.
Rows heavy_diagonal_gram(std::mt19937_64& rng, std::size_t m, std::vector<double>& rhs) {
    std::normal_distribution<double> normal;
    rhs.resize(m);
    Rows gram(m, std::vector<double>(m));
    for (std::size_t i = 0; i < m; ++i) {
        rhs[i] = normal(rng);
        for (std::size_t j = i; j < m; ++j) {
            gram[i][j] = gram[j][i] = i == j ? 100.0 + normal(rng) : normal(rng);
        }
    }
    return gram;
}

TEST(PassiveElimination, WhatItKeepsStaysWithinItsCapToTheSameBits) {
    // Two sequences, each under caps from the bookkeeping alone through
    // fractions of what it holds at most without a cap: every solve gives the
    // bits of the elimination afresh, and what is held stays within the cap
    // after every solve and at every allocation. The sets 0..k-1 for growing
    // k (with a heavy diagonal) carry steps over in every solve, the kept
    // states taking in row after row and copied afresh, growing, without a
    // new plan: only the test at each allocation holds them to the cap.
    std::mt19937_64 rng(43);
    struct Sequence {
        const char* name;
        Rows gram;
        std::vector<double> rhs;
        std::vector<std::vector<std::size_t>> sets;
    };
    std::vector<Sequence> sequences(2);
    sequences[0].name = "filling at random places";
    sequences[0].gram = random_gram(rng, 96, 1, sequences[0].rhs);
    sequences[0].sets = filling_sets(rng, 96, 192);
    sequences[1].name = "appending";
    sequences[1].gram = heavy_diagonal_gram(rng, 120, sequences[1].rhs);
    for (std::size_t k = 20; k <= 120; ++k) {
        std::vector<std::size_t> set(k);
        for (std::size_t i = 0; i < k; ++i) {
            set[i] = i;
        }
        sequences[1].sets.push_back(set);
    }
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        const std::size_t fixed = td::PassiveElimination(sequence.gram, sequence.rhs, 0.0).held_entries();
        const CappedRun none = run_capped(sequence.gram, sequence.rhs, sequence.sets, fixed, 0, true);
        EXPECT_EQ(none.carried, 0u);
        EXPECT_EQ(none.peak, 0u);
        const CappedRun ample = run_capped(sequence.gram, sequence.rhs, sequence.sets, fixed,
                                           td::PassiveElimination::kMaxKeptEntries, true);
        for (const double fraction : {0.1, 0.3, 0.5, 0.7, 0.9}) {
            SCOPED_TRACE(fraction);
            const std::size_t room = static_cast<std::size_t>(fraction * static_cast<double>(ample.peak));
            const CappedRun tight = run_capped(sequence.gram, sequence.rhs, sequence.sets, fixed, room, true);
            if (fraction > 0.2) {
                EXPECT_GT(tight.carried, ample.carried / 4);
            }
            EXPECT_LE(tight.carried, ample.carried);
        }
    }
}

TEST(PassiveElimination, TheWordsCountedAreTheMemoryHeld) {
    // After every solve, what the allocator holds for an object beyond what
    // it holds for one that keeps nothing but its bookkeeping (the work of
    // the solves alike) is what the object counts, within the allocator's few
    // words a block and the work that differs; under a cap that binds (600 m
    // words against about 930 m) and none.
    if (heap_in_use() == 0) {
        GTEST_SKIP() << "the allocator does not say what it holds";
    }
    std::mt19937_64 rng(53);
    const std::size_t m = 480;
    std::vector<double> rhs;
    const Rows gram = random_gram(rng, m, 1, rhs);
    const std::vector<std::vector<std::size_t>> sets = filling_sets(rng, m, m / 2);
    const std::size_t fixed = td::PassiveElimination(gram, rhs, 0.0).held_entries();
    const CappedRun none = run_capped(gram, rhs, sets, fixed, 0, false);
    for (const std::size_t room : {600 * m, td::PassiveElimination::kMaxKeptEntries}) {
        const CappedRun run = run_capped(gram, rhs, sets, fixed, room, false);
        SCOPED_TRACE(room);
        const double most = *std::max_element(run.counted.begin(), run.counted.end());
        EXPECT_GT(most, 8.0 * 400 * m);
        // Seen: within 11 KB of 3.6 MB.
        for (std::size_t i = 0; i < sets.size(); ++i) {
            EXPECT_NEAR(run.allocated[i] - none.allocated[i], run.counted[i], 0.01 * most) << "solve " << i;
        }
    }
}

TEST(PassiveElimination, DenseSolveInPiecesWithARecordMatchesOneSolve) {
    // The elimination stopped and taken up again at any step, recording its
    // steps on the way, leaves the bits of one uninterrupted solve.
    at_every_level([] {
        std::mt19937_64 rng(7);
        for (const std::size_t n : {1u, 2u, 5u, 9u, 17u, 33u, 64u}) {
            std::vector<double> rhs;
            const Rows gram = random_gram(rng, n, 2, rhs);
            std::vector<std::size_t> all(n);
            for (std::size_t i = 0; i < n; ++i) {
                all[i] = i;
            }
            std::vector<double> expected;
            ASSERT_TRUE(reference_passive_solve(gram, rhs, all, 1e-12, expected));
            for (std::size_t cut = 0; cut <= n; cut += 1 + n / 5) {
                td::DenseSystem system;
                system.reset(n);
                std::vector<std::size_t> tag(n);
                for (std::size_t i = 0; i < n; ++i) {
                    std::copy(gram[i].begin(), gram[i].end(), system.row(i));
                    system.row(i)[i] += 1e-12;
                    system.rhs(i) = rhs[i];
                    tag[i] = i;
                }
                std::vector<double> factors(n * n), pivot_rows(n * n), pivot_rhs(n), pivot_value(n);
                std::vector<double*> factor_rows(n), pivot_row_rows(n);
                for (std::size_t k = 0; k < n; ++k) {
                    factor_rows[k] = factors.data() + k * n;
                    pivot_row_rows[k] = pivot_rows.data() + k * n;
                }
                std::vector<std::size_t> pivot_tag(n), pivot_position(n);
                const td::EliminationRecord record{n,
                                                   all.data(),
                                                   factor_rows.data(),
                                                   pivot_row_rows.data(),
                                                   pivot_rhs.data(),
                                                   pivot_value.data(),
                                                   pivot_tag.data(),
                                                   pivot_position.data()};
                ASSERT_TRUE(system.eliminate(tag.data(), 0, cut, &record));
                ASSERT_TRUE(system.eliminate(tag.data(), cut, n, &record));
                for (std::size_t i = 0; i < n; ++i) {
                    EXPECT_TRUE(same_bits(system.rows()[i][n], expected[i])) << n << " cut " << cut << " entry " << i;
                    EXPECT_EQ(tag[i], pivot_tag[i]);
                }
            }
        }
    });
}

TEST(PassiveElimination, RowAndColumnKernelsMatchThePlainLoopsAtEveryLevel) {
    const double inf = std::numeric_limits<double>::infinity();
    at_every_level([&] {
        std::mt19937_64 rng(23);
        std::normal_distribution<double> normal;
        for (std::size_t count = 0; count < 40; ++count) {
            std::vector<double> in(count);
            std::vector<double> out(count);
            for (std::size_t i = 0; i < count; ++i) {
                in[i] = i % 7 == 3 ? inf : i % 5 == 2 ? 0.0 : i % 6 == 4 ? -0.0 : normal(rng);
                out[i] = i % 5 == 1 ? -0.0 : normal(rng);
            }
            for (const double scale : {normal(rng), 0.0, -0.0, inf}) {
                std::vector<double> expected = out;
                for (std::size_t i = 0; i < count; ++i) {
                    expected[i] = expected[i] - scale * in[i];
                }
                std::vector<double> got = out;
                td::subtract_scaled(got.data(), in.data(), scale, count);
                for (std::size_t i = 0; i < count; ++i) {
                    EXPECT_TRUE(same_bits(got[i], expected[i])) << count << " " << scale << " " << i;
                }
                expected = out;
                for (std::size_t i = 0; i < count; ++i) {
                    if (in[i] != 0.0) {
                        expected[i] = expected[i] - in[i] * scale;
                    }
                }
                got = out;
                td::subtract_where_factor(got.data(), in.data(), scale, count);
                for (std::size_t i = 0; i < count; ++i) {
                    EXPECT_TRUE(same_bits(got[i], expected[i])) << count << " " << scale << " " << i;
                }
            }
        }
    });
}

}  // namespace
