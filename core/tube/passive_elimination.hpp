// The passive-set systems of one active-set run, G_PP z = b_P with a ridge on
// the diagonal, solved by the elimination of dense_solve.hpp to its bits while
// reusing what the previous system's elimination already did.
//
// Consecutive passive sets differ by one index put in, or by indices taken
// out, at some place q of the ascending order; the columns before q are the
// same. Gauss-Jordan's step k reads only column k of the rows and the pivot
// row, so while the pivot rows of steps 0..K-1 are the same rows with the same
// entries, every entry of every row common to both systems leaves step K - 1
// with the same bits, in the same places. That holds for K <= q when no row
// put in would have won one of those pivots (by magnitude, ties going to the
// first place) and no row taken out was one of them. The new system then
// starts at step K from the old system's state there, with the row and column
// put in worked through steps 0..K-1 entry by entry with the operations the
// elimination performs on them, or the rows and columns taken out dropped.
//
// So the run keeps, for the last system it solved, its state after every few
// steps (a snapshot) and what each early step did: its pivot row, its pivot
// and where it was found, every row's factor and the pivot row after its
// division (the entries a row and column put in are worked through with), the
// last by Gram index. A snapshot is a copy of the rows as its step left them;
// a row and column put in later are kept beside it by Gram index, and rows
// taken out are only dropped from its order, so keeping a snapshot through a
// change costs a row and a column, not a copy of it. A snapshot that has
// taken in kMaxInserted rows is copied afresh with them. Copying a snapshot
// costs about what eliminating the same entries costs, so they are a quarter
// of the system apart.
//
// All of it is held to a cap (kMaxKeptEntries doubles unless a test asks for
// less) counting every allocation alive at once: the step records (a block
// per step, so they grow without a copy), every snapshot object whether in
// use or kept for its memory, the rows and columns put in beside them, the
// bookkeeping vectors and, while one is made, the allocation being made.
// Nothing grows while an old copy of it lives, except the few words of the
// objects' own arrays, which the count includes. Before an allocation would
// pass the cap, the snapshot objects the solve no longer needs are let go;
// failing that, fewer steps are kept (a snapshot not taken, a row put in that
// ends the steps carried over), to the same bits. The work of one solve, the
// system being eliminated, is not part of it.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/tube/dense_solve.hpp"

namespace zuv::tube::detail {

class PassiveElimination {
public:
    // Doubles (8-byte words) held at most for reuse (512 MiB), as many as the
    // largest Gram matrix the contact solves accept.
    static constexpr std::size_t kMaxKeptEntries = std::size_t{1} << 26;

    // The systems of `gram` (m x m, symmetric) and `rhs` (m) with max(ridge,
    // 0) added to the diagonal; both are kept by reference and must not
    // change while this object solves. `max_kept_entries` is the cap.
    PassiveElimination(const std::vector<std::vector<double>>& gram, const std::vector<double>& rhs, double ridge,
                       std::size_t max_kept_entries = kMaxKeptEntries);

    // z = the solution of the system on `passive` (ascending Gram indices),
    // the bits DenseSystem::solve gives for it; n zeros and false when a pivot
    // has magnitude <= 1e-18. The elimination is counted on `gate`, when
    // given, which may stop it by throwing: this object is then fit only to
    // be dropped.
    bool solve(const std::vector<std::size_t>& passive, std::vector<double>& z, InterruptGate* gate = nullptr);

    // Steps of the last solve taken over from the one before (0 when it
    // started afresh), for tests and measurements.
    std::size_t reused_steps() const { return reused_steps_; }

    // Words held for reuse now, from the capacities of what is held, and the
    // most held at once so far, the allocations being made included; for
    // tests and measurements.
    std::size_t held_entries() const;
    std::size_t peak_entries() const { return peak_entries_; }

private:
    // A row and column put in after a snapshot was taken, as worked through
    // to its step: the row by column and the column by row, both by Gram
    // index, and the row's right-hand side.
    struct Inserted {
        std::size_t tag = 0;
        std::vector<double> row;
        std::vector<double> column;
        double rhs = 0.0;
    };

    // The state after `step` steps. `tags` are the Gram indices of the rows
    // in their places now. `base` holds the rows as taken, each with the
    // columns base_columns (ascending Gram indices) and the right-hand side;
    // base_row[tag] is a row's place there. The rows and columns put in since
    // are inserted[0..inserted_count), inserted_of[tag] naming the last one of
    // each tag (0: none, else its place + 1); an entry of two of them lies in
    // the one put in later. A row of `tags` not put in is one of the base.
    struct Snapshot {
        std::size_t step = 0;
        std::vector<std::size_t> tags;
        std::vector<double> base;
        std::vector<std::size_t> base_columns;
        std::vector<std::size_t> base_row;
        std::vector<Inserted> inserted;
        std::size_t inserted_count = 0;
        std::vector<std::size_t> inserted_of;
    };

    static constexpr std::size_t kMaxInserted = 8;

    std::size_t carried_steps(const std::vector<std::size_t>& passive);
    std::size_t carry_through_insertion(const std::vector<std::size_t>& passive, std::size_t place);
    std::size_t carry_through_removal(const std::vector<std::size_t>& passive, std::size_t place);
    bool insert_into_snapshot(std::size_t index, const std::vector<std::size_t>& passive, std::size_t place,
                              std::size_t keep);
    void gather(const std::vector<std::size_t>& passive);
    void restore(const Snapshot& snapshot, const std::vector<std::size_t>& passive, double* const* rows,
                 std::size_t* tags) const;
    bool take_snapshot(std::size_t step, const std::vector<std::size_t>& passive);
    bool set_base(std::size_t index, const std::vector<std::size_t>& passive, const double* const* rows,
                  const std::size_t* tags, std::size_t keep);
    bool compact(std::size_t index, std::size_t keep);
    std::vector<std::size_t> snapshot_steps(std::size_t n, std::size_t from);
    void keep_records(std::size_t limit, std::size_t keep);

    // The cap's accounting: the words a snapshot object holds, what a new one
    // takes before its base, the room one may still take, and the test made
    // before every allocation (`keep`: the snapshot objects the solve needs).
    static std::size_t snapshot_entries(const Snapshot& snapshot);
    std::size_t new_snapshot_entries() const;
    std::size_t insertion_allowance(const Snapshot& snapshot, std::size_t n) const;
    bool make_room(std::size_t extra, std::size_t keep);

    const std::vector<std::vector<double>>& gram_;
    const std::vector<double>& rhs_;
    double diagonal_shift_;
    std::size_t m_;
    std::size_t max_kept_entries_;
    std::size_t peak_entries_ = 0;

    // The system the kept steps belong to, and how many of its steps are
    // recorded, every snapshot at or below it.
    std::vector<std::size_t> passive_;
    std::size_t kept_steps_ = 0;
    std::size_t reused_steps_ = 0;
    std::vector<Snapshot> snapshots_;  // ascending steps, all <= kept_steps_
    std::size_t snapshot_count_ = 0;   // the first ones of snapshots_ in use; the rest kept for their memory

    // What steps below record_limit_ did (EliminationRecord): step k's
    // factors and pivot row in blocks of m_ entries, factor_rows_[k] and
    // pivot_rows_[k] (allocated for the steps below factor_blocks_.size()),
    // the rest in vectors of room for m_ steps.
    std::size_t record_limit_ = 0;
    std::vector<std::unique_ptr<double[]>> factor_blocks_;
    std::vector<std::unique_ptr<double[]>> pivot_row_blocks_;
    std::vector<double*> factor_rows_;
    std::vector<double*> pivot_rows_;
    std::vector<double> pivot_rhs_;
    std::vector<double> pivot_value_;
    std::vector<std::size_t> pivot_tag_;
    std::vector<std::size_t> pivot_position_;

    DenseSystem system_;
    std::vector<std::size_t> tag_;
    // Work space by Gram index: the row put in (by column), the column put in
    // (by row) and a mark for the rows taken out; the places taken out.
    std::vector<double> new_row_;
    std::vector<double> new_column_;
    double new_rhs_ = 0.0;
    std::vector<char> removed_;
    std::vector<std::size_t> removed_places_;
};

}  // namespace zuv::tube::detail
