// Ideal-database texts are matched by hand-written scanners rather than
// std::regex: libstdc++'s regex recurses once per character on patterns such
// as [\s\S]*?, so a long block body would overflow the stack. Each scanner has
// the matching semantics of the pattern named in its comment and only moves
// forward, so a parse is linear in the size of the text.
#include "core/knot_data/ideal_parser.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <iomanip>
#include <locale>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/common/file_read.hpp"
#include "core/knot_data/ideal_block_lookup.hpp"

namespace zuv {
namespace {

using IdealABBlock = FourierKnot::IdealABBlock;
using IdealABComponent = FourierKnot::IdealABComponent;
constexpr std::size_t npos = std::string::npos;

// A harmonic index above this is treated as an unreadable row.
constexpr int kMaxHarmonic = FourierKnot::kMaxIdealHarmonic;

// Harmonics a parse may keep beyond one per byte of its text. A dense row
// takes at least 33 bytes, so one harmonic per byte leaves every real file
// far inside the budget; the constant admits a lone high harmonic in a short
// text.
constexpr std::size_t kHarmonicAllowance = 4096;

// Harmonics still to be kept by one parse: each kept harmonic holds six
// doubles, so this bounds the memory of the result by the size of the text.
// Without it, 46 bytes of <AB><Coeff I="65536" .../></AB> kept 6 MB, and a
// megabyte of such blocks asked for over 100 GB.
class HarmonicBudget {
public:
    explicit HarmonicBudget(std::size_t text_bytes) : remaining_(text_bytes + kHarmonicAllowance) {}

    // Whether `harmonics` more, each stored `copies` times, still fit.
    bool admits(std::size_t harmonics, std::size_t copies) const { return harmonics <= remaining_ / copies; }
    void spend(std::size_t harmonics, std::size_t copies) { remaining_ -= harmonics * copies; }

private:
    std::size_t remaining_;
};

// ASCII classes of the ECMAScript grammar in the classic locale.
bool is_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive match of `needle` (given in lower case) at `pos`.
bool matches_at(std::string_view text, std::size_t pos, std::string_view needle) {
    if (pos > text.size() || text.size() - pos < needle.size()) return false;
    for (std::size_t i = 0; i < needle.size(); ++i) {
        if (lower(text[pos + i]) != needle[i]) return false;
    }
    return true;
}

// Case-insensitive find of `needle` (lower case) at or after `from`.
std::size_t find_icase(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.size() > text.size()) return npos;
    for (std::size_t pos = from; pos + needle.size() <= text.size(); ++pos) {
        if (matches_at(text, pos, needle)) return pos;
    }
    return npos;
}

std::size_t skip_spaces(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_space(text[pos])) ++pos;
    return pos;
}

// The next occurrence of a fixed needle at or after a position that never moves
// backwards; the last answer is reused while it still lies ahead, so repeated
// searches for a needle that is far away (or absent) do not rescan the text.
class ForwardFinder {
public:
    ForwardFinder(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}

    std::size_t at_or_after(std::size_t from) {
        if (!searched_ || (found_ != npos && found_ < from)) {
            found_ = text_.find(needle_, from);
            searched_ = true;
        }
        return found_;
    }

private:
    std::string_view text_;
    std::string_view needle_;
    std::size_t found_ = npos;
    bool searched_ = false;
};

std::string _zuv_trim_copy2(const std::string& text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == npos) return {};
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// A classic-locale stream reused for every number of one component: building
// a stream per row would dominate the parse.
std::istringstream make_number_stream() {
    std::istringstream in;
    in.imbue(std::locale::classic());
    let_allocation_failures_through(in);
    return in;
}

// Three numbers separated by commas and/or white space by formatted stream
// extraction; text after the third is ignored.
bool _zuv_parse_vec3_csv2(const std::string& text, std::array<double, 3>& out, std::istringstream& in) {
    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    in.clear();
    in.str(std::move(spaced));
    std::array<double, 3> values{};
    for (double& value : values) {
        if (!(in >> value)) return false;
    }
    out = values;
    return true;
}

// Value of the attribute `name` (lower case) in an opening tag: the first
// occurrence of name="value" (name in any case) whose name is not the tail of
// a longer word.
std::optional<std::string> attribute_value(std::string_view tag, std::string_view name) {
    for (std::size_t pos = find_icase(tag, name, 0); pos != npos; pos = find_icase(tag, name, pos + 1)) {
        if (pos > 0 && is_word(tag[pos - 1])) continue;
        const std::size_t eq = pos + name.size();
        if (eq + 1 >= tag.size() || tag[eq] != '=' || tag[eq + 1] != '"') continue;
        const std::size_t close = tag.find('"', eq + 2);
        if (close == npos) return std::nullopt;  // no later value can close either
        return std::string(tag.substr(eq + 2, close - eq - 2));
    }
    return std::nullopt;
}

// An empty value counts as absent for every attribute but Conway.
std::optional<std::string> non_empty_attribute(std::string_view tag, std::string_view name) {
    auto value = attribute_value(tag, name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

// Length of the leading run of digits of `text` from `pos`.
std::size_t digit_run(std::string_view text, std::size_t pos) {
    std::size_t end = pos;
    while (end < text.size() && is_digit(text[end])) ++end;
    return end - pos;
}

// The longest leading decimal number [+-]?(d+(.d*)?|.d+)([eE][+-]?d+)? behind
// leading white space, rest ignored; 0 when no number starts the text or it
// overflows a double. Converted in the classic locale: std::stod follows the
// process's LC_NUMERIC, which Python code may switch to a decimal comma, and
// would then read 16.371637 as 16.
double leading_double(std::string_view text) {
    const std::size_t begin = skip_spaces(text, 0);
    std::size_t end = begin;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    const std::size_t whole = digit_run(text, end);
    end += whole;
    std::size_t fraction = 0;
    if (end < text.size() && text[end] == '.') {
        fraction = digit_run(text, end + 1);
        end += 1 + fraction;
    }
    if (whole == 0 && fraction == 0) return 0.0;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        if (const std::size_t digits = digit_run(text, exponent); digits > 0) end = exponent + digits;
    }
    std::istringstream in(std::string(text.substr(begin, end - begin)));
    in.imbue(std::locale::classic());
    let_allocation_failures_through(in);
    double value = 0.0;
    return (in >> value) ? value : 0.0;  // extraction fails on overflow
}

// A run of decimal digits as std::stoi reads it in base 10, but an overflow
// names what overflowed: `describe()` says which attribute of which row or
// tag, built only then so a clean parse allocates no message per row.
template <class Describe>
int index_value(const std::string& digits, Describe&& describe) {
    int value = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value, 10).ec == std::errc::result_out_of_range) {
        throw std::out_of_range(describe() + " is out of range of a 32-bit integer");
    }
    return value;
}

// Long rows are cut in messages; the start names the row well enough.
std::string excerpt(std::string_view text) {
    constexpr std::size_t kShown = 160;
    if (text.size() <= kShown) return std::string(text);
    return std::string(text.substr(0, kShown)) + "...";
}

int component_count_attribute(const std::string& text) {
    try {
        const int value = std::stoi(_zuv_trim_copy2(text), nullptr, 10);
        return value >= 2 ? value : 1;
    } catch (const std::invalid_argument&) {
        return 1;
    } catch (const std::out_of_range&) {
        return 1;
    }
}

// Digits of `I="\s*([0-9]+)"` (I in any case) starting at `pos`; `end` is set
// behind the closing quote. std::regex_search semantics reduce to this one
// forward scan because every repetition is followed by a character it cannot
// match.
std::optional<std::string> index_attribute_at(std::string_view text, std::size_t pos, std::size_t& end) {
    if (!matches_at(text, pos, "i=\"")) return std::nullopt;
    const std::size_t digits_begin = skip_spaces(text, pos + 3);
    std::size_t q = digits_begin;
    while (q < text.size() && is_digit(text[q])) ++q;
    if (q == digits_begin || q >= text.size() || text[q] != '"') return std::nullopt;
    end = q + 1;
    return std::string(text.substr(digits_begin, q - digits_begin));
}

// A quoted, non-empty value `<name>="([^"]+)"` at `pos`; `end` behind the quote.
std::optional<std::string> quoted_value_at(std::string_view text, std::size_t pos, std::string_view name,
                                           std::size_t& end) {
    const std::size_t eq = pos + name.size();
    if (!matches_at(text, pos, name) || eq + 1 >= text.size() || text[eq] != '=' || text[eq + 1] != '"') {
        return std::nullopt;
    }
    const std::size_t begin = eq + 2;
    const std::size_t close = text.find('"', begin);
    if (close == npos || close == begin) return std::nullopt;
    end = close + 1;
    return std::string(text.substr(begin, close - begin));
}

struct CoeffRow {
    std::string index;
    std::string a;
    std::string b;
    std::size_t end = 0;
};

// <Coeff\s+I="\s*([0-9]+)"\s+A="([^"]+)"\s+B="([^"]+)"\s*/?>, case-insensitive,
// anchored at `pos`.
std::optional<CoeffRow> coeff_row_at(std::string_view text, std::size_t pos) {
    CoeffRow row;
    std::size_t q = pos + 6;  // behind "<coeff"
    const auto separator = [&]() {
        if (q >= text.size() || !is_space(text[q])) return false;
        q = skip_spaces(text, q);
        return true;
    };
    if (!separator()) return std::nullopt;
    std::size_t index_end = 0;
    auto index = index_attribute_at(text, q, index_end);
    q = index_end;
    if (!index || !separator()) return std::nullopt;
    std::size_t a_end = 0;
    auto a = quoted_value_at(text, q, "a", a_end);
    q = a_end;
    if (!a || !separator()) return std::nullopt;
    std::size_t b_end = 0;
    auto b = quoted_value_at(text, q, "b", b_end);
    if (!b) return std::nullopt;
    q = b_end;
    q = skip_spaces(text, q);
    if (q < text.size() && text[q] == '/') ++q;
    if (q >= text.size() || text[q] != '>') return std::nullopt;
    row.index = std::move(*index);
    row.a = std::move(*a);
    row.b = std::move(*b);
    row.end = q + 1;
    return row;
}

// `copies` is 2 for a block's first component, whose series the block keeps a
// second copy of, and 1 for the others.
IdealABComponent _zuv_parse_component_block(const std::string& section_tag, const std::string& section_body,
                                            HarmonicBudget& budget, std::size_t copies) {
    IdealABComponent component;
    // First match of I="\s*([0-9]+)" anywhere in the section tag.
    for (std::size_t pos = find_icase(section_tag, "i=\"", 0); pos != npos;
         pos = find_icase(section_tag, "i=\"", pos + 1)) {
        std::size_t end = 0;
        if (auto digits = index_attribute_at(section_tag, pos, end)) {
            component.component_index = index_value(*digits, [&] {
                return "component number I=\"" + *digits + "\" of section tag " + excerpt(section_tag);
            });
            break;
        }
    }

    // Harmonic -> (A, B); a later row of the same harmonic replaces an earlier one.
    std::map<int, std::pair<std::array<double, 3>, std::array<double, 3>>> rows;
    std::size_t harmonics = 0;  // the largest harmonic kept so far
    std::istringstream numbers = make_number_stream();
    std::size_t pos = 0;
    while ((pos = find_icase(section_body, "<coeff", pos)) != npos) {
        const auto row = coeff_row_at(section_body, pos);
        if (!row) {
            ++pos;
            continue;
        }
        const std::string_view row_text = std::string_view(section_body).substr(pos, row->end - pos);
        pos = row->end;
        const int harmonic = index_value(row->index, [&] {
            return "harmonic number I=\"" + row->index + "\" of row " + excerpt(row_text);
        });
        const auto wanted = static_cast<std::size_t>(harmonic);
        std::array<double, 3> a{};
        std::array<double, 3> b{};
        if (harmonic > kMaxHarmonic || (wanted > harmonics && !budget.admits(wanted, copies)) ||
            !_zuv_parse_vec3_csv2(row->a, a, numbers) || !_zuv_parse_vec3_csv2(row->b, b, numbers)) {
            continue;
        }
        harmonics = std::max(harmonics, wanted);
        rows[harmonic] = {a, b};
    }
    budget.spend(harmonics, copies);

    if (const auto zero = rows.find(0); zero != rows.end()) {
        component.A0 = zero->second.first;
        component.B0 = zero->second.second;
    }
    FourierBlock& block = component.fourier;
    block.header = "% ideal component";
    for (auto* values : {&block.a_x, &block.b_x, &block.a_y, &block.b_y, &block.a_z, &block.b_z}) {
        values->assign(harmonics, 0.0);
    }
    for (const auto& [harmonic, vectors] : rows) {
        if (harmonic < 1) continue;
        const auto j = static_cast<std::size_t>(harmonic - 1);
        const auto& [a, b] = vectors;
        block.a_x[j] = a[0];
        block.b_x[j] = b[0];
        block.a_y[j] = a[1];
        block.b_y[j] = b[1];
        block.a_z[j] = a[2];
        block.b_z[j] = b[2];
    }
    return component;
}

// <Component\b([^>]*)>([\s\S]*?)</Component>, case-insensitive, every
// non-overlapping match left to right.
std::vector<IdealABComponent> component_sections(const std::string& body, HarmonicBudget& budget) {
    std::vector<IdealABComponent> components;
    constexpr std::string_view open = "<component";
    constexpr std::string_view close = "</component>";
    std::size_t pos = 0;
    while ((pos = find_icase(body, open, pos)) != npos) {
        const std::size_t attributes = pos + open.size();
        if (attributes < body.size() && is_word(body[attributes])) {  // \b: a longer tag name
            ++pos;
            continue;
        }
        const std::size_t gt = body.find('>', attributes);
        if (gt == npos) break;  // no later candidate has a '>' either
        const std::size_t end = find_icase(body, close, gt + 1);
        if (end == npos) break;  // nor a closing tag
        components.push_back(_zuv_parse_component_block("<Component" + body.substr(attributes, gt - attributes) + ">",
                                                        body.substr(gt + 1, end - gt - 1), budget,
                                                        components.empty() ? 2 : 1));
        pos = end + close.size();
    }
    return components;
}

// "<STRING" sections, each closed by "</STRING>" or, when that is missing, by
// the next "<STRING" or the end of the body.
std::vector<IdealABComponent> string_sections(const std::string& body, HarmonicBudget& budget) {
    std::vector<IdealABComponent> components;
    constexpr std::string_view open = "<STRING";
    constexpr std::string_view close = "</STRING>";
    ForwardFinder closes(body, close);
    std::size_t pos = 0;
    while ((pos = body.find(open, pos)) != npos) {
        const std::size_t gt = body.find('>', pos);
        if (gt == npos) break;
        const std::size_t begin = gt + 1;
        const std::size_t closing = closes.at_or_after(begin);
        const std::size_t next_open = body.find(open, begin);
        const std::size_t end = std::min({closing, next_open, body.size()});
        components.push_back(_zuv_parse_component_block(body.substr(pos, gt - pos + 1), body.substr(begin, end - begin),
                                                        budget, components.empty() ? 2 : 1));
        pos = (closing != npos && end == closing) ? closing + close.size() : end;
    }
    return components;
}

std::vector<IdealABComponent> _zuv_parse_ab_components_from_body(const std::string& body, HarmonicBudget& budget) {
    auto components = component_sections(body, budget);
    if (components.empty()) components = string_sections(body, budget);
    if (components.empty()) components.push_back(_zuv_parse_component_block("<Component I=\"1\">", body, budget, 2));
    return components;
}

IdealABBlock _zuv_parse_dovrel_open_body(const std::string& open_tag, const std::string& body,
                                         const std::string& tag, HarmonicBudget& budget) {
    IdealABBlock block;
    block.source_tag = tag;
    if (auto id = non_empty_attribute(open_tag, "id")) block.id = std::move(*id);
    if (auto conway = attribute_value(open_tag, "conway")) block.conway = std::move(*conway);
    if (auto length = non_empty_attribute(open_tag, "l")) block.L = leading_double(*length);
    if (auto diameter = non_empty_attribute(open_tag, "d")) block.D = leading_double(*diameter);
    if (auto count = non_empty_attribute(open_tag, "n")) block.n = component_count_attribute(*count);
    block.components = _zuv_parse_ab_components_from_body(body, budget);
    // Both series are writable records of their own in Python, so the block
    // holds a copy; the budget charged the first component twice for it.
    block.fourier = block.components.front().fourier;
    return block;
}

void _zuv_collect_dovrel_blocks(const std::string& content, const std::string& tag,
                                std::vector<IdealABBlock>& out, HarmonicBudget& budget) {
    const std::string open = "<" + tag;
    const std::string close = "</" + tag + ">";
    std::size_t pos = 0;
    while ((pos = content.find(open, pos)) != npos) {
        const std::size_t gt = content.find('>', pos);
        if (gt == npos) return;
        const std::size_t end = content.find(close, gt);
        if (end == npos) return;  // the unfinished block is dropped
        out.push_back(_zuv_parse_dovrel_open_body(content.substr(pos, gt - pos + 1),
                                                  content.substr(gt + 1, end - gt - 1), tag, budget));
        pos = end + close.size();
    }
}

}  // namespace

std::vector<FourierKnot::IdealABBlock> FourierKnot::parse_ideal_txt_multi(const std::string& path) {
    const FileText file = read_file_text(path);
    if (!file.opened) throw std::runtime_error("parse_ideal_txt_multi: cannot open file: " + path);
    // A read error keeps the text read before it, as copying the stream did.
    return parse_ideal_txt_from_string(file.text);
}

std::vector<FourierKnot::IdealABBlock> FourierKnot::parse_ideal_txt_from_string(const std::string& content) {
    // The <HT> and <TL> blocks are parsed too and dropped, so a fault in them
    // (an out-of-range number) reaches this caller as well.
    auto blocks = parse_ideal_dovrel_from_string(content);
    std::erase_if(blocks, [](const IdealABBlock& block) { return block.source_tag != "AB"; });
    return blocks;
}

std::vector<FourierKnot::IdealABBlock> FourierKnot::parse_ideal_dovrel_from_string(const std::string& content) {
    std::vector<IdealABBlock> blocks;
    // One budget for all three scans: a text nesting one tag in another is
    // read twice but may not keep more than its size allows.
    HarmonicBudget budget(content.size());
    for (const char* tag : {"AB", "HT", "TL"}) _zuv_collect_dovrel_blocks(content, tag, blocks, budget);
    return blocks;
}

FourierKnot::IdealABBlock FourierKnot::parse_ideal_ab_by_id_from_string(const std::string& content,
                                                                          const std::string& ab_id) {
    const std::string wanted = "Id=\"" + ab_id + "\"";
    const auto not_found = [&] {
        return std::runtime_error("parse_ideal_ab_by_id_from_string: AB Id not found: " + ab_id);
    };
    std::size_t pos = 0;
    while ((pos = content.find("<AB", pos)) != npos) {
        const std::size_t gt = content.find('>', pos);
        if (gt == npos) break;
        if (std::string_view(content).substr(pos, gt - pos + 1).find(wanted) == npos) {
            pos = gt + 1;
            continue;
        }
        const std::size_t end = content.find("</AB>", gt);
        if (end == npos) break;
        auto blocks = parse_ideal_txt_from_string(content.substr(pos, end + 5 - pos));
        if (blocks.empty()) break;
        return std::move(blocks.front());
    }
    throw not_found();
}

FourierKnot::IdealABBlock FourierKnot::parse_ideal_ab_by_id_from_embedded(const std::string& ab_id,
                                                                            const std::string& name) {
    return parse_ideal_ab_by_id_from_string(load_embedded_ideal_text(name), ab_id);
}

int FourierKnot::index_of_ideal_id(const std::vector<IdealABBlock>& blocks, const std::string& id) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

std::string FourierKnot::format_ideal_ab_header(const IdealABBlock& block) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(6) << "AB Id=\"" << block.id << "\" Conway=\"" << block.conway
        << "\" L=\"" << block.L << "\" D=\"" << block.D << "\" n=\"" << block.n << "\"";
    return out.str();
}

Polyline FourierKnot::evaluate_ideal_component(const IdealABComponent& component, const std::vector<double>& s) {
    Polyline points = evaluate(component.fourier, s);
    const Vec3 offset{component.A0[0] + component.B0[0], component.A0[1] + component.B0[1],
                      component.A0[2] + component.B0[2]};
    for (Vec3& p : points) p = {p[0] + offset[0], p[1] + offset[1], p[2] + offset[2]};
    return points;
}

PolylineSet FourierKnot::evaluate_ideal_ab_components(const IdealABBlock& block, const std::vector<double>& s) {
    PolylineSet curves;
    curves.reserve(block.components.size());
    for (const IdealABComponent& component : block.components) {
        curves.push_back(evaluate_ideal_component(component, s));
    }
    return curves;
}

}  // namespace zuv
