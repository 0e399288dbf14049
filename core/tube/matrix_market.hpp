// A tube's contact data for outside tools: a sparse rigidity matrix as a
// Matrix Market coordinate file, a vector as a Matrix Market array file or a
// "row,value" CSV file. Numbers are written as a classic-locale stream with
// precision 17 writes them (17 significant digits, general notation), so
// doubles read back exactly. Files are replaced only by a complete new file.
#pragma once

#include <string>
#include <vector>

#include "core/common/interrupt.hpp"
#include "core/tube/rigidity_matrix.hpp"

namespace zuv {

// Counts in the header are the record's stored fields; entries column by
// column in stored order. `one_based` adds 1 to every row and column index
// (the format's convention; zero-based files are not standard Matrix Market).
void write_sparse_matrix_market(const SparseRigidityMatrix& matrix, const std::string& path, bool one_based,
                                const InterruptPoll& poll = {});
void write_vector_market(const std::vector<double>& vector, const std::string& path, const InterruptPoll& poll = {});
void write_vector_csv(const std::vector<double>& vector, const std::string& path, const InterruptPoll& poll = {});

}  // namespace zuv
