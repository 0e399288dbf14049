// A uniform grid of cells over the bounding boxes of segments, for searches
// that need only the pairs of segments lying near each other.
//
// Each box is entered into every cell it overlaps, and the cell of a
// coordinate is a monotone function of it, so boxes that overlap always share
// a cell: a search that queries the cells of a box widened by its reach visits
// every box within that reach.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/common/vec3.hpp"

namespace zuv::spatial {

struct Box {
    Vec3 lo;
    Vec3 hi;
};

// The axis-aligned box of the segment a-b.
Box segment_box(const Vec3& a, const Vec3& b);

// Inclusive cell index ranges along x, y and z.
struct CellRange {
    std::array<std::size_t, 3> first{};
    std::array<std::size_t, 3> last{};
};

class SegmentGrid {
public:
    // Cells of about `cell_size` over `boxes` (not empty), coarser while the
    // grid would hold more than about two cells per box or long boxes would be
    // entered into too many cells.
    SegmentGrid(const std::vector<Box>& boxes, double cell_size);

    // The cells overlapping the box [lo, hi]; coordinates beyond the grid
    // fall into its border cells.
    CellRange cells_of(const Vec3& lo, const Vec3& hi) const;

    // Visits the box indices above `after` of the cells in `range`, each
    // cell's indices ascending. A box in several cells is visited once per
    // cell.
    template <class Visit>
    void for_each_item_after(const CellRange& range, std::size_t after, Visit&& visit) const {
        for_each_cell(range, [&](std::size_t cell) {
            const auto first = items_.begin() + static_cast<std::ptrdiff_t>(start_[cell]);
            const auto last = items_.begin() + static_cast<std::ptrdiff_t>(start_[cell + 1]);
            for (auto at = std::upper_bound(first, last, after); at != last; ++at) {
                visit(static_cast<std::size_t>(*at));
            }
        });
    }

private:
    template <class Action>
    void for_each_cell(const CellRange& range, Action&& action) const {
        for (std::size_t z = range.first[2]; z <= range.last[2]; ++z) {
            for (std::size_t y = range.first[1]; y <= range.last[1]; ++y) {
                for (std::size_t x = range.first[0]; x <= range.last[0]; ++x) {
                    action((z * dims_[1] + y) * dims_[0] + x);
                }
            }
        }
    }

    std::size_t axis_cell(int axis, double x) const;
    static std::size_t cell_count(const CellRange& range);
    void choose_cells(const std::vector<Box>& boxes, const Vec3& top, double cell_size);
    void fill(const std::vector<Box>& boxes);

    Vec3 origin_{};
    double inverse_cell_ = 1.0;
    std::array<std::size_t, 3> dims_{1, 1, 1};
    std::vector<std::size_t> start_;
    std::vector<std::uint32_t> items_;
};

}  // namespace zuv::spatial
