// Fourier-series knot curves: the block record and `FourierKnot`, whose static
// members parse, evaluate and load Fourier curves and whose instance form holds
// the blocks of one file, an active block and its samples.
//
// The class is declared once here and defined across the units that share it:
// fourier_parser (.fseries text), fourier_eval (evaluation, descriptors,
// loading, the instance form) and ideal_parser (ideal-database blocks).
#pragma once

#include <string>
#include <vector>

#include "core/common/vec3.hpp"

namespace zuv {

// One closed curve as a truncated Fourier series. Element j of each sequence
// belongs to harmonic j + 1; there is no constant term. The parser always
// produces six equally long sequences, but a record assigned from Python need
// not: every reader treats an element beyond its sequence's end as 0.
struct FourierBlock {
    std::string header;
    std::vector<double> a_x;
    std::vector<double> b_x;
    std::vector<double> a_y;
    std::vector<double> b_y;
    std::vector<double> a_z;
    std::vector<double> b_z;
};

class FourierKnot {
public:
    // --- .fseries text (fourier_parser) ---------------------------------------

    // Blocks of the file at `path`, in the order they end; an unopenable file
    // yields none.
    static std::vector<FourierBlock> parse_fseries_multi(const std::string& path);
    // The same reader over text already in memory.
    static std::vector<FourierBlock> parse_fseries_from_string(const std::string& content);
    // Index of the first block with the longest `a_x`; -1 when `blocks` is empty.
    static int index_of_largest_block(const std::vector<FourierBlock>& blocks);
};

}  // namespace zuv
