// Rigidity matrices: the gradients of a tube's active contact constraints
// (half a strut's distance, a kink's minrad) as columns over the 3N vertex
// coordinates, dense or sparse, and the matrix helpers the solvers and the
// tightener share.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"
#include "core/tube/resolved_tube_geometry.hpp"

namespace zuv {

struct RigidityColumn {
    std::string kind;             // "strut" or "kink"
    std::size_t strut_index = 0;  // position in the metrics' struts (0 for a kink)
    std::size_t kink_index = 0;   // position in the metrics' kinks (0 for a strut)
    std::size_t vertex = 0;       // the kink's vertex (0 for a strut)
    double norm = 0.0;            // Euclidean norm of `values`
    std::vector<double> values;   // 3N entries, flat layout
};

struct RigidityMatrix {
    std::size_t row_count = 0;  // 3N
    std::size_t column_count = 0;
    std::vector<RigidityColumn> columns;  // struts first, then kinks
};

struct SparseEntry {
    std::size_t row = 0;  // index into the 3N coordinates
    double value = 0.0;
};

struct SparseRigidityColumn {
    std::string kind;
    std::size_t strut_index = 0;
    std::size_t kink_index = 0;
    std::size_t vertex = 0;
    double norm = 0.0;                 // norm of the dense gradient
    std::vector<SparseEntry> entries;  // rows ascending, |value| > 1e-15
};

struct SparseRigidityMatrix {
    std::size_t row_count = 0;
    std::size_t column_count = 0;
    std::size_t nonzero_count = 0;  // entries over all columns
    std::vector<SparseRigidityColumn> columns;
};

// Columns for the tube's struts and then its kinks, each kept only when its
// gradient norm exceeds 1e-14; a skipped constraint leaves a gap in the
// indices. `tube` is the caller's analysis of `points`. Both builds refuse
// what `tube::detail::check_contact_arguments` refuses.
RigidityMatrix build_rigidity_matrix(const Polyline& points, const ResolvedTubeMetrics& tube, bool include_struts,
                                     bool include_kinks, double kink_finite_difference_step,
                                     bool use_analytic_kink_gradient);
// The same columns with only their entries above 1e-15 (a column left with
// none is dropped).
SparseRigidityMatrix build_sparse_rigidity_matrix(const Polyline& points, const ResolvedTubeMetrics& tube,
                                                  bool include_struts, bool include_kinks,
                                                  double kink_finite_difference_step,
                                                  bool use_analytic_kink_gradient);
// Counts copied as stored; entries whose row is >= row_count are dropped.
RigidityMatrix sparse_to_dense(const SparseRigidityMatrix& sparse);

namespace tube::detail {

// Matrix-vector products over the columns i < min(size of y, columns), rows
// below row_count; sizes that disagree use the shorter length.
std::vector<double> matvec_columns(const RigidityMatrix& a, const std::vector<double>& y);
std::vector<double> matvec_sparse_columns(const SparseRigidityMatrix& a, const std::vector<double>& y);
double sparse_column_dot_target(const SparseRigidityColumn& column, const std::vector<double>& t);
// Merge of two row-ascending entry lists; stops at the end of either.
double sparse_column_dot_column(const SparseRigidityColumn& x, const SparseRigidityColumn& y);
// A x - t, t subtracted over its first min(size of t, row_count) rows.
std::vector<double> residual_vector(const RigidityMatrix& a, const std::vector<double>& x,
                                    const std::vector<double>& t);
std::vector<double> residual_vector(const SparseRigidityMatrix& a, const std::vector<double>& x,
                                    const std::vector<double>& t);
// (k, v_k) for every |v_k| > threshold, k ascending.
std::vector<SparseEntry> dense_to_sparse_entries(const std::vector<double>& v, double threshold);
// Half the strut's distance or the kink's minrad the column constrains;
// +infinity for another kind or an index past the metrics' list.
double sparse_constraint_value(const ResolvedTubeMetrics& tube, const SparseRigidityColumn& column);
// G = A^T A (m x m, symmetric) and b = A^T t. The products are counted on
// `gate`, when given (8192 columns of a caller's matrix can take minutes),
// which may stop the work by throwing.
std::vector<std::vector<double>> dense_gram(const RigidityMatrix& a, std::vector<double>& b,
                                            const std::vector<double>& t, InterruptGate* gate = nullptr);
std::vector<std::vector<double>> sparse_gram(const SparseRigidityMatrix& a, std::vector<double>& b,
                                             const std::vector<double>& t, InterruptGate* gate = nullptr);
// sparse_gram written into `gram`, m rows of m doubles that hold +0.0 (m the
// number of columns): the rows of a dense system can take G where it is
// solved, without a second copy of it (8192 columns are half a gigabyte).
void sparse_gram_into(const SparseRigidityMatrix& a, std::vector<double>& b, const std::vector<double>& t,
                      InterruptGate* gate, double* const* gram);
// Throws std::invalid_argument for arguments whose contact columns would not
// be gradients: a NaN or infinite coordinate ("points must have finite
// coordinates."), a strut whose s or t is not finite ("tube.struts must have
// finite s and t."), a kink whose minrad is NaN, or whose minrad_minus or
// minrad_plus is where the analytic side choice reads them ("tube.kinks must
// not hold a NaN radius."), and a kink_finite_difference_step of NaN or +inf.
// A NaN column fails the norm test and dropped out unseen, as did a kink of
// NaN radius; an infinite s or t was clamped to an end of its edge, and a NaN
// side radius chose the plus side. A kink of infinite radius keeps its
// meaning: no constraint, so no column.
void check_contact_arguments(const Polyline& points, const ResolvedTubeMetrics& tube,
                             double kink_finite_difference_step, bool use_analytic_kink_gradient);
// The `column_count` of the sparse (or dense) matrix of all the tube's struts
// and kinks, counted without holding any column; `gate` is charged one unit
// per column.
std::size_t contact_column_count(const Polyline& points, const ResolvedTubeMetrics& tube, bool sparse,
                                 double kink_finite_difference_step, bool use_analytic_kink_gradient,
                                 InterruptGate& gate);

}  // namespace tube::detail

}  // namespace zuv
