#include "core/tube/matrix_market.hpp"

#include <charconv>
#include <cstddef>
#include <string_view>

#include "core/common/atomic_file.hpp"

namespace zuv {
namespace {

// Text is gathered in blocks of about this size before it is written. Each
// block is one blocking call, during which a binding may hand the interpreter
// lock to other threads: large blocks keep those hand-overs rare.
constexpr std::size_t block_bytes = 1 << 20;

// Buffers lines and hands full blocks to the file; polls once per block.
class LineWriter {
public:
    LineWriter(const std::string& path, const std::string& open_error, const std::string& write_error,
               const InterruptPoll& poll)
        : file_(path, open_error, write_error), gate_(poll, block_bytes) {
        buffer_.reserve(block_bytes + 128);
    }

    LineWriter& text(std::string_view s) {
        buffer_.append(s);
        return *this;
    }

    // Plain unsigned decimal.
    LineWriter& count(std::size_t value) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        return text(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }

    // What a stream in the classic locale with precision 17 and the default
    // floating-point notation writes: printf's %.17g, independent of any locale.
    LineWriter& number(double value) {
        char digits[40];
        const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 17).ptr;
        return text(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }

    void end_line() {
        buffer_.push_back('\n');
        if (buffer_.size() >= block_bytes) {
            flush_block();
        }
    }

    void commit() {
        flush_block();
        file_.commit();
    }

private:
    void flush_block() {
        gate_.spend(buffer_.size());
        file_.write(buffer_);
        buffer_.clear();
    }

    AtomicFile file_;
    InterruptGate gate_;
    std::string buffer_;
};

}  // namespace

void write_sparse_matrix_market(const SparseRigidityMatrix& matrix, const std::string& path, bool one_based,
                                const InterruptPoll& poll) {
    LineWriter out(path, "could not open Matrix Market output path: ", "could not write Matrix Market output path: ",
                   poll);
    out.text("%%MatrixMarket matrix coordinate real general").end_line();
    out.text("% Tolvane resolved-tube sparse rigidity matrix A, rows=3N, columns=struts+kinks").end_line();
    out.count(matrix.row_count).text(" ").count(matrix.column_count).text(" ").count(matrix.nonzero_count).end_line();
    const std::size_t base = one_based ? 1 : 0;
    for (std::size_t column = 0; column < matrix.columns.size(); ++column) {
        for (const SparseEntry& entry : matrix.columns[column].entries) {
            out.count(entry.row + base).text(" ").count(column + base).text(" ").number(entry.value).end_line();
        }
    }
    out.commit();
}

void write_vector_market(const std::vector<double>& vector, const std::string& path, const InterruptPoll& poll) {
    LineWriter out(path, "could not open vector Matrix Market output path: ",
                   "could not write vector Matrix Market output path: ", poll);
    out.text("%%MatrixMarket matrix array real general").end_line();
    out.text("% Tolvane resolved-tube dense vector").end_line();
    out.count(vector.size()).text(" 1").end_line();
    for (const double value : vector) {
        out.number(value).end_line();
    }
    out.commit();
}

void write_vector_csv(const std::vector<double>& vector, const std::string& path, const InterruptPoll& poll) {
    LineWriter out(path, "could not open vector CSV output path: ", "could not write vector CSV output path: ", poll);
    out.text("row,value").end_line();
    for (std::size_t i = 0; i < vector.size(); ++i) {
        out.count(i).text(",").number(vector[i]).end_line();
    }
    out.commit();
}

}  // namespace zuv
