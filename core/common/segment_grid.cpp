/*
 * Builds a uniform grid over segment boxes as per-cell lists of box indices. The constructor finds
 * the boxes' overall extent, choose_cells settles the cell size and the counts per axis, and fill
 * enters each box into every cell it overlaps. cells_of and axis_cell need inverse_cell_ and dims_
 * set before they run.
 */
#include "core/common/segment_grid.hpp"

#include <cmath>

namespace zuv::spatial {

Box segment_box(const Vec3& a, const Vec3& b) {
    Box box;
    for (int axis = 0; axis < 3; ++axis) {
        box.lo[axis] = std::min(a[axis], b[axis]);
        box.hi[axis] = std::max(a[axis], b[axis]);
    }
    return box;
}

SegmentGrid::SegmentGrid(const std::vector<Box>& boxes, double cell_size) {
    // front() requires at least one box.
    origin_ = boxes.front().lo;
    Vec3 top = boxes.front().hi;
    for (const Box& box : boxes) {
        for (int axis = 0; axis < 3; ++axis) {
            origin_[axis] = std::min(origin_[axis], box.lo[axis]);
            top[axis] = std::max(top[axis], box.hi[axis]);
        }
    }
    choose_cells(boxes, top, cell_size);
    fill(boxes);
}

CellRange SegmentGrid::cells_of(const Vec3& lo, const Vec3& hi) const {
    CellRange range;
    for (int axis = 0; axis < 3; ++axis) {
        range.first[axis] = axis_cell(axis, lo[axis]);
        range.last[axis] = axis_cell(axis, hi[axis]);
    }
    return range;
}

std::size_t SegmentGrid::axis_cell(int axis, double x) const {
    const double q = (x - origin_[axis]) * inverse_cell_;
    // Negative offsets and NaN both fail q > 0 and land in cell 0.
    if (!(q > 0.0)) {
        return 0;
    }
    // Coordinates past the far edge, as in widened queries, go to the last cell.
    if (q >= static_cast<double>(dims_[axis])) {
        return dims_[axis] - 1;
    }
    return static_cast<std::size_t>(q);
}

std::size_t SegmentGrid::cell_count(const CellRange& range) {
    std::size_t count = 1;
    for (int axis = 0; axis < 3; ++axis) {
        count *= range.last[axis] - range.first[axis] + 1;
    }
    return count;
}

// At most about two cells per box, and coarser cells while long boxes would
// be entered into too many of them.
void SegmentGrid::choose_cells(const std::vector<Box>& boxes, const Vec3& top, double cell_size) {
    const double max_cells = std::max(64.0, 2.0 * static_cast<double>(boxes.size()));
    const std::size_t max_entries = 64 * boxes.size() + (std::size_t{1} << 20);
    double cell = cell_size;
    for (;;) {
        double total = 1.0;
        for (int axis = 0; axis < 3; ++axis) {
            const double along = std::floor((top[axis] - origin_[axis]) / cell) + 1.0;
            // The cap per axis keeps a tiny cell_size from overflowing the size_t conversion.
            dims_[axis] = static_cast<std::size_t>(std::min(along, max_cells));
            total *= static_cast<double>(dims_[axis]);
        }
        if (total > max_cells) {
            // For example, 1000 boxes give max_cells 2000. A 20×20×20 grid makes 8000 cells, so
            // the cell grows by cbrt(4)·1.01 ≈ 1.60, and the 1.01 keeps rounding from stalling the
            // loop.
            cell *= std::cbrt(total / max_cells) * 1.01;
            continue;
        }
        inverse_cell_ = 1.0 / cell;
        std::size_t entries = 0;
        for (const Box& box : boxes) {
            entries += cell_count(cells_of(box.lo, box.hi));
        }
        // A single cell ends the search even over budget, because doubling could not lower the
        // entries any further.
        if (entries <= max_entries || total == 1.0) {
            return;
        }
        cell *= 2.0;
    }
}

void SegmentGrid::fill(const std::vector<Box>& boxes) {
    // Counts are stored at cell+1, so the prefix sum turns start_[c] into the first slot of cell
    // c.
    start_.assign(dims_[0] * dims_[1] * dims_[2] + 1, 0);
    for (const Box& box : boxes) {
        for_each_cell(cells_of(box.lo, box.hi), [this](std::size_t cell) { ++start_[cell + 1]; });
    }
    for (std::size_t cell = 1; cell < start_.size(); ++cell) {
        start_[cell] += start_[cell - 1];
    }
    items_.resize(start_.back());
    std::vector<std::size_t> next(start_.begin(), start_.end() - 1);
    // Boxes go in by ascending k, which keeps each cell's list sorted for the upper_bound in
    // for_each_item_after.
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        for_each_cell(cells_of(boxes[k].lo, boxes[k].hi),
                      [&](std::size_t cell) { items_[next[cell]++] = static_cast<std::uint32_t>(k); });
    }
}

}  // namespace zuv::spatial
