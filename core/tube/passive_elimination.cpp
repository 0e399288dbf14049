#include "core/tube/passive_elimination.hpp"

#include <algorithm>
#include <cmath>

namespace zuv::tube::detail {

namespace {

// Steps between snapshots of an n system: more steps make fewer copies,
// fewer make the step a new system starts from nearer the one it could.
std::size_t snapshot_spacing(std::size_t n) { return std::max<std::size_t>(8, 4 * ((n + 15) / 16)); }

// The 8-byte words a vector's allocation takes.
template <class T>
std::size_t words_of(const std::vector<T>& vector) {
    return (vector.capacity() * sizeof(T) + 7) / 8;
}

// Room made once for the snapshot objects: a system keeps at most four (one
// every quarter of its steps), so their array seldom grows.
constexpr std::size_t kSnapshotObjects = 8;

}  // namespace

PassiveElimination::PassiveElimination(const std::vector<std::vector<double>>& gram, const std::vector<double>& rhs,
                                       double ridge, std::size_t max_kept_entries)
    : gram_(gram),
      rhs_(rhs),
      diagonal_shift_(std::max(ridge, 0.0)),
      m_(rhs.size()),
      max_kept_entries_(max_kept_entries),
      new_row_(rhs.size()),
      new_column_(rhs.size()),
      removed_(rhs.size(), 0) {
    // Room for the records of every step a system of m columns can take, so
    // that these arrays never grow (and copy themselves) later.
    for (auto* blocks : {&factor_blocks_, &pivot_row_blocks_}) {
        blocks->reserve(m_);
    }
    for (auto* rows : {&factor_rows_, &pivot_rows_}) {
        rows->reserve(m_);
    }
    pivot_rhs_.reserve(m_);
    pivot_value_.reserve(m_);
    pivot_tag_.reserve(m_);
    pivot_position_.reserve(m_);
    snapshots_.reserve(kSnapshotObjects);
    peak_entries_ = held_entries();
}

bool PassiveElimination::solve(const std::vector<std::size_t>& passive, std::vector<double>& z, InterruptGate* gate) {
    const std::size_t n = passive.size();
    const std::size_t from = carried_steps(passive);
    reused_steps_ = from;
    passive_ = passive;
    system_.reset(n, gate);
    tag_.resize(n);
    if (from == 0) {
        snapshot_count_ = 0;
        gather(passive);
    } else {
        restore(snapshots_[snapshot_count_ - 1], passive, system_.rows(), tag_.data());
    }

    std::vector<std::size_t> steps = snapshot_steps(n, from);
    keep_records(steps.empty() ? from : steps.back(), snapshot_count_ + steps.size());
    while (!steps.empty() && steps.back() > record_limit_) {
        steps.pop_back();
    }
    const EliminationRecord record{record_limit_,        passive.data(),      factor_rows_.data(),
                                   pivot_rows_.data(),   pivot_rhs_.data(),   pivot_value_.data(),
                                   pivot_tag_.data(),    pivot_position_.data()};
    std::size_t step = from;
    bool solved = true;
    for (const std::size_t next : steps) {
        if (!system_.eliminate(tag_.data(), step, next, &record, gate)) {
            solved = false;
            break;
        }
        step = next;
        if (!take_snapshot(step, passive)) {
            break;
        }
    }
    solved = solved && system_.eliminate(tag_.data(), step, n, &record, gate);
    kept_steps_ = step;

    z.assign(n, 0.0);
    if (solved) {
        double* const* rows = system_.rows();
        for (std::size_t i = 0; i < n; ++i) {
            z[i] = rows[i][n];
        }
    }
    return solved;
}

// The steps the last system's elimination hands on to `passive`'s (0: none),
// the kept state edited to describe `passive`'s elimination up to them.
std::size_t PassiveElimination::carried_steps(const std::vector<std::size_t>& passive) {
    if (snapshot_count_ == 0 || passive.empty()) {
        return 0;
    }
    const std::size_t old_size = passive_.size();
    const std::size_t n = passive.size();
    std::size_t place = 0;
    while (place < std::min(n, old_size) && passive[place] == passive_[place]) {
        ++place;
    }
    if (n == old_size + 1 && std::equal(passive_.begin() + place, passive_.end(), passive.begin() + place + 1)) {
        return carry_through_insertion(passive, place);
    }
    if (n < old_size && std::includes(passive_.begin(), passive_.end(), passive.begin(), passive.end())) {
        return carry_through_removal(passive, place);
    }
    return 0;
}

// Row and column passive[place] put in: both are worked through the kept
// steps, each entry with the operations the elimination performs on it, as
// long as the row does not win a step's pivot. The other entries of both
// work arrays (Gram indices not in the set, columns already eliminated) take
// the same operations on stale values that nothing reads.
std::size_t PassiveElimination::carry_through_insertion(const std::vector<std::size_t>& passive, std::size_t place) {
    const std::size_t added = passive[place];
    const std::size_t limit = std::min(place, kept_steps_);
    std::size_t usable = 0;
    while (usable < snapshot_count_ && snapshots_[usable].step <= limit) {
        ++usable;
    }
    if (usable == 0) {
        return 0;
    }
    const std::size_t last_step = snapshots_[usable - 1].step;

    // The gathered row and column, the ridge added to their shared diagonal
    // entry as the gather adds it.
    const std::vector<double>& gram_row = gram_[added];
    for (const std::size_t c : passive) {
        new_row_[c] = gram_row[c];
        new_column_[c] = gram_[c][added];
    }
    new_row_[added] += diagonal_shift_;
    new_column_[added] = new_row_[added];
    new_rhs_ = rhs_[added];

    std::size_t edited = 0;
    for (std::size_t step = 0; step <= last_step; ++step) {
        // A snapshot that finds no room for the row put in ends the steps
        // carried over as a pivot the row wins does.
        if (snapshots_[edited].step == step) {
            if (!insert_into_snapshot(edited, passive, place, usable)) {
                break;
            }
            if (++edited == usable) {
                break;
            }
        }
        // The new row sits at `place` through these steps (only a pivot row
        // moves, and it moves up to the step's own place). It would win the
        // pivot with a larger magnitude, or an equal one found earlier: the
        // old pivot's place moves past it when it was at or after `place`.
        // A NaN on either side wins nothing (a NaN pivot won by standing
        // first).
        const double factor = new_row_[passive[step]];
        const double magnitude = std::abs(factor);
        const double pivot_magnitude = std::abs(pivot_value_[step]);
        if (magnitude > pivot_magnitude || (magnitude == pivot_magnitude && pivot_position_[step] >= place)) {
            break;
        }
        // The column: the pivot row's entry divided, every other row's entry
        // less its factor times that (the new row's factor among them).
        const std::size_t pivot_row = pivot_tag_[step];
        const double pivot_entry = new_column_[pivot_row] / pivot_value_[step];
        pivot_rows_[step][added] = pivot_entry;
        factor_rows_[step][added] = factor;
        subtract_where_factor(new_column_.data(), factor_rows_[step], pivot_entry, m_);
        new_column_[pivot_row] = pivot_entry;
        // The row: a zero factor skips it, as the elimination skips the row.
        if (factor != 0.0) {
            subtract_scaled(new_row_.data(), pivot_rows_[step], factor, m_);
            new_rhs_ = new_rhs_ - factor * pivot_rhs_[step];
        }
    }
    snapshot_count_ = edited;
    if (edited == 0) {
        return 0;
    }
    const std::size_t from = snapshots_[edited - 1].step;
    for (std::size_t k = 0; k < from; ++k) {
        pivot_position_[k] += pivot_position_[k] >= place ? 1 : 0;
    }
    return from;
}

// Rows and columns taken out at or after `place`: the kept steps hold while
// none of them was a pivot row.
std::size_t PassiveElimination::carry_through_removal(const std::vector<std::size_t>& passive, std::size_t place) {
    removed_places_.clear();
    for (std::size_t i = 0, j = 0; i < passive_.size(); ++i) {
        if (j < passive.size() && passive[j] == passive_[i]) {
            ++j;
        } else {
            removed_places_.push_back(i);
            removed_[passive_[i]] = 1;
        }
    }
    std::size_t limit = std::min(place, kept_steps_);
    for (std::size_t k = 0; k < limit; ++k) {
        if (removed_[pivot_tag_[k]] != 0) {
            limit = k;
        }
    }
    std::size_t usable = 0;
    for (; usable < snapshot_count_ && snapshots_[usable].step <= limit; ++usable) {
        std::vector<std::size_t>& tags = snapshots_[usable].tags;
        tags.erase(std::remove_if(tags.begin(), tags.end(), [this](std::size_t tag) { return removed_[tag] != 0; }),
                   tags.end());
    }
    for (const std::size_t i : removed_places_) {
        removed_[passive_[i]] = 0;
    }
    snapshot_count_ = usable;
    if (usable == 0) {
        return 0;
    }
    const std::size_t from = snapshots_[usable - 1].step;
    for (std::size_t k = 0; k < from; ++k) {
        // Rows taken out never moved (none was a pivot), so they stood at
        // their own places throughout.
        const std::size_t position = pivot_position_[k];
        pivot_position_[k] -= static_cast<std::size_t>(
            std::lower_bound(removed_places_.begin(), removed_places_.end(), position) - removed_places_.begin());
    }
    return from;
}

// The row and column put in, as worked through to the snapshot's step, kept
// beside it; the new row at `place`. False when they find no room (the
// snapshot objects from `keep` on may go to make it).
bool PassiveElimination::insert_into_snapshot(std::size_t index, const std::vector<std::size_t>& passive,
                                              std::size_t place, std::size_t keep) {
    if (snapshots_[index].inserted_count == kMaxInserted && !compact(index, keep)) {
        return false;
    }
    Snapshot& snapshot = snapshots_[index];
    if (snapshot.inserted_count == snapshot.inserted.size()) {
        if (!make_room(2 * m_, keep)) {
            return false;
        }
        snapshot.inserted.emplace_back();  // within the room made for kMaxInserted
    }
    Inserted& inserted = snapshot.inserted[snapshot.inserted_count++];
    const std::size_t added = passive[place];
    inserted.tag = added;
    inserted.row = new_row_;
    inserted.column = new_column_;
    inserted.row[added] = new_column_[added];
    inserted.rhs = new_rhs_;
    snapshot.inserted_of[added] = snapshot.inserted_count;
    snapshot.tags.insert(snapshot.tags.begin() + static_cast<std::ptrdiff_t>(place), added);  // room for m_
    return true;
}

// G_PP and b_P gathered from the Gram matrix, the ridge added to the
// diagonal.
void PassiveElimination::gather(const std::vector<std::size_t>& passive) {
    const std::size_t n = passive.size();
    for (std::size_t r = 0; r < n; ++r) {
        const std::vector<double>& gram_row = gram_[passive[r]];
        double* const row = system_.row(r);
        for (std::size_t c = 0; c < n; ++c) {
            row[c] = gram_row[passive[c]];
        }
        row[r] += diagonal_shift_;
        system_.rhs(r) = rhs_[passive[r]];
        tag_[r] = passive[r];
    }
}

// The snapshot's state, for the columns at places snapshot.step..n-1 of
// `passive` and the right-hand side, into rows[p] from that place on, and its
// rows' tags into tags[p].
void PassiveElimination::restore(const Snapshot& snapshot, const std::vector<std::size_t>& passive,
                                 double* const* rows, std::size_t* tags) const {
    const std::size_t n = passive.size();
    const std::size_t step = snapshot.step;
    const std::size_t base_width = snapshot.base_columns.size() + 1;
    // The columns from the base come in runs of consecutive places in both.
    struct Run {
        std::size_t to;
        std::size_t from;
        std::size_t length;
    };
    std::vector<Run> runs;
    std::vector<std::size_t> inserted_columns;  // places whose column was put in since
    for (std::size_t c = step, b = 0; c < n; ++c) {
        const std::size_t tag = passive[c];
        if (snapshot.inserted_of[tag] != 0) {
            inserted_columns.push_back(c);
            continue;
        }
        while (snapshot.base_columns[b] != tag) {
            ++b;
        }
        if (!runs.empty() && runs.back().to + runs.back().length == c && runs.back().from + runs.back().length == b) {
            ++runs.back().length;
        } else {
            runs.push_back({c, b, 1});
        }
    }
    // The vectors of the steps from `step` on start at the block boundary at
    // or below it: the eliminated columns there are zeroed like padding
    // (what an earlier system left could be subnormal, and slow).
    const std::size_t block_start = step - step % kDenseBlock;
    for (std::size_t p = 0; p < n; ++p) {
        const std::size_t tag = snapshot.tags[p];
        double* const row = rows[p];
        tags[p] = tag;
        std::fill(row + block_start, row + step, 0.0);
        const std::size_t own = snapshot.inserted_of[tag];
        if (own == 0) {
            const double* const base = snapshot.base.data() + snapshot.base_row[tag] * base_width;
            for (const Run& run : runs) {
                std::copy(base + run.from, base + run.from + run.length, row + run.to);
            }
            for (const std::size_t c : inserted_columns) {
                row[c] = snapshot.inserted[snapshot.inserted_of[passive[c]] - 1].column[tag];
            }
            row[n] = base[base_width - 1];
            continue;
        }
        const Inserted& inserted = snapshot.inserted[own - 1];
        for (std::size_t c = step; c < n; ++c) {
            const std::size_t column = snapshot.inserted_of[passive[c]];
            row[c] = column > own ? snapshot.inserted[column - 1].column[tag] : inserted.row[passive[c]];
        }
        row[n] = inserted.rhs;
    }
}

// The base of snapshot `index`: the rows as they stand, columns `passive`
// from the snapshot's step on; nothing put in beside it. A base that must
// grow is let go before the new one is made (the rows hold its entries), with
// an eighth more room for the rows a system gains before its next copy where
// that fits. False, the snapshot as it was, when the base finds no room.
bool PassiveElimination::set_base(std::size_t index, const std::vector<std::size_t>& passive,
                                  const double* const* rows, const std::size_t* tags, std::size_t keep) {
    keep = std::max(keep, index + 1);
    const std::size_t n = passive.size();
    const std::size_t step = snapshots_[index].step;
    const std::size_t width = n + 1 - step;
    const std::size_t need = n * width;
    const std::size_t held = snapshots_[index].base.capacity();
    if (need > held) {
        std::size_t capacity = need + need / 8;
        if (!make_room(capacity - held, keep)) {
            capacity = need;
            if (!make_room(capacity - held, keep)) {
                return false;
            }
        }
        snapshots_[index].base = std::vector<double>();
        snapshots_[index].base.reserve(capacity);
    }
    Snapshot& snapshot = snapshots_[index];
    snapshot.base_columns.assign(passive.begin() + static_cast<std::ptrdiff_t>(step), passive.end());
    snapshot.base.resize(need);
    snapshot.tags.assign(tags, tags + n);
    for (std::size_t p = 0; p < n; ++p) {
        std::copy(rows[p] + step, rows[p] + n + 1, snapshot.base.data() + p * width);
        snapshot.base_row[tags[p]] = p;
    }
    for (std::size_t i = 0; i < snapshot.inserted_count; ++i) {
        snapshot.inserted_of[snapshot.inserted[i].tag] = 0;
    }
    snapshot.inserted_count = 0;
    return true;
}

// Snapshot `index` copied afresh with the rows and columns put in beside it
// (for the columns of the system it describes, passive_), gathered in the
// last solve's system, which nothing reads any more.
bool PassiveElimination::compact(std::size_t index, std::size_t keep) {
    const std::size_t n = passive_.size();
    system_.reset(n);
    std::vector<std::size_t> tags(n);
    restore(snapshots_[index], passive_, system_.rows(), tags.data());
    return set_base(index, passive_, system_.rows(), tags.data(), keep);
}

// The state after `step` steps of `passive`'s elimination kept as the next
// snapshot; false when it finds no room.
bool PassiveElimination::take_snapshot(std::size_t step, const std::vector<std::size_t>& passive) {
    const std::size_t index = snapshot_count_;
    if (index == snapshots_.size()) {
        if (!make_room(new_snapshot_entries(), index)) {
            return false;
        }
        Snapshot& snapshot = snapshots_.emplace_back();
        snapshot.tags.reserve(m_);
        snapshot.base_columns.reserve(m_);
        snapshot.base_row.assign(m_, 0);
        snapshot.inserted_of.assign(m_, 0);
        snapshot.inserted.reserve(kMaxInserted);
    }
    snapshots_[index].step = step;
    if (!set_base(index, passive, system_.rows(), tag_.data(), index + 1)) {
        return false;
    }
    ++snapshot_count_;
    return true;
}

// Where the elimination of an n system that starts at `from` takes its
// snapshots: every snapshot_spacing(n) steps past `from`, as many as fit
// under the cap beside what is held, each with the records of the steps
// before it and room for the rows put in beside it before its next copy
// (which the snapshots kept already keep room for too). Snapshot objects past
// those this solve can fill are let go.
std::vector<std::size_t> PassiveElimination::snapshot_steps(std::size_t n, std::size_t from) {
    const std::size_t spacing = snapshot_spacing(n);
    std::vector<std::size_t> steps;
    for (std::size_t step = (from / spacing + 1) * spacing; step < n; step += spacing) {
        steps.push_back(step);
    }
    if (snapshots_.size() > snapshot_count_ + steps.size()) {
        snapshots_.erase(snapshots_.begin() + static_cast<std::ptrdiff_t>(snapshot_count_ + steps.size()),
                         snapshots_.end());
    }
    std::size_t projected = held_entries();
    for (std::size_t i = 0; i < snapshot_count_; ++i) {
        projected += insertion_allowance(snapshots_[i], n);
    }
    std::size_t recorded = factor_blocks_.size();
    std::size_t fit = 0;
    for (; fit < steps.size(); ++fit) {
        const std::size_t step = steps[fit];
        const std::size_t index = snapshot_count_ + fit;
        const std::size_t need = n * (n + 1 - step);
        std::size_t extra = step > recorded ? 2 * m_ * (step - recorded) : 0;
        if (index < snapshots_.size()) {
            const Snapshot& snapshot = snapshots_[index];
            extra += need > snapshot.base.capacity() ? need + need / 8 - snapshot.base.capacity() : 0;
            extra += insertion_allowance(snapshot, n);
        } else {
            extra += new_snapshot_entries() + need + need / 8 + insertion_allowance(Snapshot{}, n);
        }
        if (extra > max_kept_entries_ || projected > max_kept_entries_ - extra) {
            break;
        }
        projected += extra;
        recorded = std::max(recorded, step);
    }
    steps.resize(fit);
    return steps;
}

// The records of the steps below `limit`, each in blocks of its own, as many
// as fit (record_limit_ says how many: never fewer than those kept).
void PassiveElimination::keep_records(std::size_t limit, std::size_t keep) {
    while (factor_blocks_.size() < limit && make_room(2 * m_, keep)) {
        // Zeroed: the work arrays read every Gram index's entry of a step,
        // those of rows and columns not in the set included.
        factor_blocks_.push_back(std::make_unique<double[]>(m_));
        pivot_row_blocks_.push_back(std::make_unique<double[]>(m_));
        factor_rows_.push_back(factor_blocks_.back().get());
        pivot_rows_.push_back(pivot_row_blocks_.back().get());
    }
    record_limit_ = std::min(limit, factor_blocks_.size());
    pivot_rhs_.resize(record_limit_);
    pivot_value_.resize(record_limit_);
    pivot_tag_.resize(record_limit_);
    pivot_position_.resize(record_limit_);
}

// What a new snapshot object takes before its base: its tags, columns, rows'
// places and marks (room for m each), room for kMaxInserted rows put in, and
// its array's growth when that is full (the old array lives while the new one
// fills).
std::size_t PassiveElimination::new_snapshot_entries() const {
    std::size_t words = 4 * m_ + (kMaxInserted * sizeof(Inserted) + 7) / 8;
    if (snapshots_.size() == snapshots_.capacity()) {
        words += (std::max<std::size_t>(1, 2 * snapshots_.capacity()) * sizeof(Snapshot) + 7) / 8;
    }
    return words;
}

// Room a snapshot of an n system may still take before its next copy: the
// rows and columns put in not yet made, and its base grown by as many.
std::size_t PassiveElimination::insertion_allowance(const Snapshot& snapshot, std::size_t n) const {
    const std::size_t made = std::min(snapshot.inserted.size(), kMaxInserted);
    return 2 * m_ * (kMaxInserted - made) + 2 * kMaxInserted * (n + kMaxInserted + 1);
}

// Words held for reuse: every vector's allocation, those of the snapshot
// objects not in use included, and the record blocks.
std::size_t PassiveElimination::snapshot_entries(const Snapshot& snapshot) {
    std::size_t words = words_of(snapshot.tags) + words_of(snapshot.base) + words_of(snapshot.base_columns) +
                        words_of(snapshot.base_row) + words_of(snapshot.inserted) + words_of(snapshot.inserted_of);
    for (const Inserted& inserted : snapshot.inserted) {
        words += words_of(inserted.row) + words_of(inserted.column);
    }
    return words;
}

std::size_t PassiveElimination::held_entries() const {
    std::size_t words = words_of(new_row_) + words_of(new_column_) + words_of(removed_) + words_of(factor_blocks_) +
                        words_of(pivot_row_blocks_) + words_of(factor_rows_) + words_of(pivot_rows_) +
                        words_of(pivot_rhs_) + words_of(pivot_value_) + words_of(pivot_tag_) +
                        words_of(pivot_position_) + 2 * m_ * factor_blocks_.size() + words_of(snapshots_);
    for (const Snapshot& snapshot : snapshots_) {
        words += snapshot_entries(snapshot);
    }
    return words;
}

// Whether `extra` words more fit under the cap beside what is held, the
// snapshot objects from `keep` on let go first if they must; the peak
// counted when they do.
bool PassiveElimination::make_room(std::size_t extra, std::size_t keep) {
    std::size_t held = held_entries();
    if ((extra > max_kept_entries_ || held > max_kept_entries_ - extra) && snapshots_.size() > keep) {
        snapshots_.erase(snapshots_.begin() + static_cast<std::ptrdiff_t>(keep), snapshots_.end());
        held = held_entries();
    }
    if (extra > max_kept_entries_ || held > max_kept_entries_ - extra) {
        return false;
    }
    peak_entries_ = std::max(peak_entries_, held + extra);
    return true;
}

}  // namespace zuv::tube::detail
