#include "core/knot_data/fourier_parser.hpp"

#include <array>
#include <cstddef>
#include <locale>
#include <sstream>
#include <utility>

#include "core/common/file_read.hpp"

namespace zuv {
namespace {

// Line ends are cut at LF only; trimming CR with the trailing blanks makes
// CRLF texts read exactly like LF texts.
void trim_line_end(std::string& line) {
    const std::size_t last = line.find_last_not_of(" \t\r\n");
    line.erase(last == std::string::npos ? 0 : last + 1);
}

// Header text: the rest after '%', leading blanks and tabs removed.
std::string header_text(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t", 1);
    return first == std::string::npos ? std::string() : line.substr(first);
}

// Six doubles from the start of the line by formatted stream extraction in the
// classic locale; the rest of the line is never examined. `row_stream` is
// reused across lines to avoid rebuilding a stream (and its locale) per row.
bool read_six(std::istringstream& row_stream, const std::string& line, std::array<double, 6>& row) {
    row_stream.clear();
    row_stream.str(line);
    for (double& value : row) {
        if (!(row_stream >> value)) return false;
    }
    return true;
}

class BlockGatherer {
public:
    void close() {
        if (current_.a_x.empty()) return;  // no rows: a header already set stays
        blocks_.push_back(std::move(current_));
        current_ = FourierBlock{};
    }

    void set_header(std::string header) { current_.header = std::move(header); }

    void append(const std::array<double, 6>& row) { append_harmonic(current_, row); }

    std::vector<FourierBlock> finish() {
        close();
        return std::move(blocks_);
    }

private:
    std::vector<FourierBlock> blocks_;
    FourierBlock current_;
};

std::vector<FourierBlock> parse_fseries_text(std::string text) {
    BlockGatherer gatherer;
    std::istringstream in(std::move(text));
    let_allocation_failures_through(in);
    std::istringstream row_stream;
    row_stream.imbue(std::locale::classic());
    let_allocation_failures_through(row_stream);
    std::array<double, 6> row{};
    std::string line;
    while (std::getline(in, line)) {
        trim_line_end(line);
        if (line.empty()) {
            gatherer.close();
        } else if (line.front() == '%') {
            gatherer.close();
            gatherer.set_header(header_text(line));
        } else if (read_six(row_stream, line, row)) {
            gatherer.append(row);
        }
        // Any other line (including an indented '%' comment) is ignored whole.
    }
    return gatherer.finish();
}

}  // namespace

void append_harmonic(FourierBlock& block, const std::array<double, 6>& row) {
    block.a_x.push_back(row[0]);
    block.b_x.push_back(row[1]);
    block.a_y.push_back(row[2]);
    block.b_y.push_back(row[3]);
    block.a_z.push_back(row[4]);
    block.b_z.push_back(row[5]);
}

std::vector<FourierBlock> FourierKnot::parse_fseries_multi(const std::string& path) {
    FileText file = read_file_text(path);
    if (!file.opened) return {};
    // A read error mid-file ends reading like the end of the text would.
    return parse_fseries_text(std::move(file).complete_lines());
}

std::vector<FourierBlock> FourierKnot::parse_fseries_from_string(const std::string& content) {
    return parse_fseries_text(content);
}

int FourierKnot::index_of_largest_block(const std::vector<FourierBlock>& blocks) {
    int best = -1;
    std::size_t best_size = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // Strictly greater: among equally long blocks the first wins.
        if (best < 0 || blocks[i].a_x.size() > best_size) {
            best = static_cast<int>(i);
            best_size = blocks[i].a_x.size();
        }
    }
    return best;
}

}  // namespace zuv
