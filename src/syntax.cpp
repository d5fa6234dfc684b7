#include "syntax.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "platform/pdf.h"
#include "platform/pdf_parse.h"
#include "work_budget.h"

namespace lumret::syntax {

namespace {

using Kind = RawValue::Kind;

bool is_eol_byte(unsigned char c) { return c == '\r' || c == '\n'; }

bool is_hex_digit(unsigned char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(unsigned char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool starts_with_at(std::string_view input, size_t position, std::string_view text) {
    return position <= input.size() && input.size() - position >= text.size() &&
           input.compare(position, text.size(), text) == 0;
}

// The keyword at `position`, with delimiter or whitespace (or the edges of the
// input) on both sides.
bool bounded_at(std::string_view input, size_t position, std::string_view keyword) {
    if (!starts_with_at(input, position, keyword)) return false;
    if (position > 0 && !is_delimiter_or_whitespace(input[position - 1])) return false;
    const size_t after = position + keyword.size();
    return after == input.size() || is_delimiter_or_whitespace(input[after]);
}

size_t skip_digits(std::string_view input, size_t position) {
    while (position < input.size() && is_digit(input[position])) ++position;
    return position;
}

size_t skip_whitespace(std::string_view input, size_t position) {
    while (position < input.size() && is_whitespace(input[position])) ++position;
    return position;
}

size_t skip_space_and_comments_from(std::string_view input, size_t position) {
    while (position < input.size()) {
        const unsigned char c = input[position];
        if (is_whitespace(c)) {
            ++position;
        } else if (c == '%') {
            while (position < input.size() && !is_eol_byte(input[position])) ++position;
        } else {
            break;
        }
    }
    return position;
}

// Length of the EOL marker at `position` (2 for CR LF), 0 when there is none.
size_t eol_length_at(std::string_view input, size_t position) {
    if (position >= input.size()) return 0;
    if (input[position] == '\r') return position + 1 < input.size() && input[position + 1] == '\n' ? 2 : 1;
    return input[position] == '\n' ? 1 : 0;
}

std::optional<uint64_t> parse_u64(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// A non-negative integer value of a raw dictionary entry, as an offset.
std::optional<uint64_t> raw_offset_value(const RawValue& dictionary, std::string_view key) {
    const RawValue* value = dictionary.dictionary_value(key);
    if (!value || value->kind != Kind::Integer) return std::nullopt;
    if (value->integer < 0 || value->integer > static_cast<__int128>(std::numeric_limits<uint64_t>::max()))
        return std::nullopt;
    return static_cast<uint64_t>(value->integer);
}

// The first element of a sorted position list at or after `from`.
std::optional<size_t> first_at_or_after(const std::vector<size_t>& positions, size_t from) {
    const auto it = std::lower_bound(positions.begin(), positions.end(), from);
    if (it == positions.end()) return std::nullopt;
    return *it;
}

// ---------------------------------------------------------------------------
// Value parsing

// Converts a number token with a dot. Out-of-range magnitudes become
// infinite, underflows zero, as a standard decimal conversion does.
std::optional<double> convert_real(std::string_view token) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (end != token.data() + token.size()) return std::nullopt;
    if (ec == std::errc()) return value;
    if (ec != std::errc::result_out_of_range) return std::nullopt;
    const bool negative = !token.empty() && token.front() == '-';
    // Out of range: huge when a non-zero digit stands before the dot.
    bool huge = false;
    for (char c : token) {
        if (c == '.') break;
        if (c >= '1' && c <= '9') huge = true;
    }
    if (huge) return negative ? -HUGE_VAL : HUGE_VAL;
    return negative ? -0.0 : 0.0;
}

// Sign and digits to a signed 128-bit integer; nothing on overflow.
std::optional<__int128> convert_integer(std::string_view token) {
    bool negative = false;
    if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
        negative = token.front() == '-';
        token.remove_prefix(1);
    }
    if (token.empty()) return std::nullopt;
    // Accumulate downwards so that the most negative value fits.
    const __int128 minimum = static_cast<__int128>(static_cast<unsigned __int128>(1) << 127);
    __int128 value = 0;
    for (char c : token) {
        const int digit = c - '0';
        if (value < (minimum + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == minimum) return std::nullopt;
    return -value;
}

// An open array or dictionary. Its finished children wait on a shared value
// stack (and its keys on a shared key stack) until it closes, so that an
// open level costs a few words whatever the nesting.
struct Frame {
    bool dictionary = false;
    size_t depth = 0;        // depth passed to the elements
    size_t first_value = 0;  // index of its first child on the value stack
    size_t first_key = 0;    // index of its first key on the key stack
};

enum class Start : uint8_t { Value, Array, Dictionary };

bool cannot_start_value(unsigned char c) { return c == ')' || c == '>' || c == '{' || c == '}'; }

}  // namespace

// ---------------------------------------------------------------------------
// RawValue

RawValue& RawValue::operator=(RawValue&& other) noexcept {
    if (this != &other) {
        RawValue released(std::move(*this));
        kind = other.kind;
        integer = other.integer;
        real = other.real;
        bytes = std::move(other.bytes);
        length = other.length;
        hex_digit_count = other.hex_digit_count;
        hexadecimal = other.hexadecimal;
        hex_digits_valid = other.hex_digits_valid;
        items = std::move(other.items);
        entries = std::move(other.entries);
    }
    return *this;
}

// Children that hold children of their own are moved into a flat list and
// released one by one, so that a deeply nested value does not recurse
// through destructors. Leaves are released in place: moving them too would
// copy a long flat array once more just to free it.
RawValue::~RawValue() {
    if (items.empty() && entries.empty()) return;
    std::vector<RawValue> pending;
    auto take_children = [&pending](RawValue& value) {
        auto take = [&pending](RawValue& child) {
            if (!child.items.empty() || !child.entries.empty()) pending.push_back(std::move(child));
        };
        for (RawValue& item : value.items) take(item);
        for (RawEntry& entry : value.entries) take(entry.value);
        value.items.clear();
        value.entries.clear();
    };
    take_children(*this);
    while (!pending.empty()) {
        RawValue value = std::move(pending.back());
        pending.pop_back();
        take_children(value);
    }
}

const RawValue* RawValue::dictionary_value(std::string_view key) const {
    if (kind != Kind::Dictionary) return nullptr;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->key == key) return &it->value;
    return nullptr;
}

// ---------------------------------------------------------------------------
// RawParser

void RawParser::skip_space_and_comments() { position = skip_space_and_comments_from(input, position); }

bool RawParser::consume_keyword(std::string_view keyword) {
    if (!starts_with_at(input, position, keyword)) return false;
    const size_t after = position + keyword.size();
    if (after < input.size() && !is_delimiter_or_whitespace(input[after])) return false;
    position = after;
    return true;
}

std::optional<std::string> RawParser::parse_name() {
    if (position >= input.size() || input[position] != '/') return std::nullopt;
    ++position;
    std::string name;
    while (position < input.size()) {
        const unsigned char c = input[position];
        if (is_delimiter_or_whitespace(c)) break;
        if (c == '#' && position + 2 < input.size() && is_hex_digit(input[position + 1]) &&
            is_hex_digit(input[position + 2])) {
            name.push_back(static_cast<char>(hex_value(input[position + 1]) * 16 + hex_value(input[position + 2])));
            position += 3;
        } else {
            name.push_back(static_cast<char>(c));
            ++position;
        }
    }
    return name;
}

std::optional<RawValue> RawParser::parse_literal_string() {
    ++position;  // the opening parenthesis
    std::string bytes;
    size_t length = 0;
    auto put = [&](char c) {
        ++length;
        if (keep_string_bytes) bytes.push_back(c);
    };
    size_t open = 1;
    while (true) {
        if (position >= input.size()) return std::nullopt;
        const unsigned char c = input[position];
        if (c == '(') {
            if (open >= max_depth) return std::nullopt;
            ++open;
            put('(');
            ++position;
        } else if (c == ')') {
            ++position;
            if (--open == 0) break;
            put(')');
        } else if (c == '\r') {
            put('\n');
            position += eol_length_at(input, position);
        } else if (c == '\\') {
            if (position + 1 >= input.size()) return std::nullopt;
            const unsigned char e = input[position + 1];
            position += 2;
            switch (e) {
            case 'n': put('\n'); break;
            case 'r': put('\r'); break;
            case 't': put('\t'); break;
            case 'b': put('\b'); break;
            case 'f': put('\f'); break;
            case '\n': break;
            case '\r':
                if (position < input.size() && input[position] == '\n') ++position;
                break;
            default:
                if (e >= '0' && e <= '7') {
                    unsigned value = e - '0';
                    for (int i = 0; i < 2 && position < input.size() && input[position] >= '0' && input[position] <= '7';
                         ++i, ++position)
                        value = value * 8 + (input[position] - '0');
                    put(static_cast<char>(value & 0xFF));
                } else {
                    put(static_cast<char>(e));
                }
            }
        } else {
            put(static_cast<char>(c));
            ++position;
        }
    }
    RawValue value(Kind::String);
    value.length = length;
    value.bytes = std::move(bytes);
    return value;
}

void HexStringIndex::build() {
    const size_t blocks = input.size() / kBlock + 1;
    next_close.assign(blocks + 1, std::string_view::npos);
    characters_before.assign(blocks + 1, 0);
    invalid_before.assign(blocks + 1, 0);
    uint64_t characters = 0, invalid = 0;
    for (size_t b = 0; b < blocks; ++b) {
        characters_before[b] = characters;
        invalid_before[b] = invalid;
        const size_t end = std::min(input.size(), (b + 1) * kBlock);
        for (size_t i = b * kBlock; i < end; ++i) {
            const unsigned char c = input[i];
            if (is_whitespace(c)) continue;
            ++characters;
            if (!is_hex_digit(c)) ++invalid;
        }
    }
    characters_before[blocks] = characters;
    invalid_before[blocks] = invalid;
    for (size_t b = blocks; b-- > 0;) {
        const size_t start = b * kBlock;
        const size_t end = std::min(input.size(), start + kBlock);
        const void* hit = start < end ? std::memchr(input.data() + start, '>', end - start) : nullptr;
        next_close[b] = hit ? static_cast<size_t>(static_cast<const char*>(hit) - input.data()) : next_close[b + 1];
    }
}

std::optional<HexStringIndex::Span> HexStringIndex::measure(size_t open) {
    const size_t from = open + 1;
    if (from > input.size()) return std::nullopt;
    Span span;
    auto count_directly = [&](size_t a, size_t b) {
        for (size_t i = a; i < b; ++i) {
            const unsigned char c = input[i];
            if (is_whitespace(c)) continue;
            ++span.characters;
            if (!is_hex_digit(c)) span.all_hex = false;
        }
    };
    // A short string is read directly.
    const size_t window_end = std::min(input.size(), from + 2 * kBlock);
    const void* hit = std::memchr(input.data() + from, '>', window_end - from);
    if (hit) {
        span.close = static_cast<size_t>(static_cast<const char*>(hit) - input.data());
        count_directly(from, span.close);
        return span;
    }
    if (window_end == input.size()) return std::nullopt;
    if (next_close.empty()) build();
    // No `>` in the window, so the first one lies beyond the block after it.
    const size_t first_full = from / kBlock + 1;
    span.close = next_close[first_full];
    if (span.close == std::string_view::npos) return std::nullopt;
    const size_t last_block = span.close / kBlock;
    count_directly(from, first_full * kBlock);
    span.characters += characters_before[last_block] - characters_before[first_full];
    if (invalid_before[last_block] != invalid_before[first_full]) span.all_hex = false;
    count_directly(last_block * kBlock, span.close);
    return span;
}

std::optional<RawValue> RawParser::parse_hex_string() {
    if (!keep_string_bytes && hex_strings) {
        const auto span = hex_strings->measure(position);
        if (!span) return std::nullopt;
        RawValue value(Kind::String);
        value.hexadecimal = true;
        value.hex_digit_count = span->characters;
        value.hex_digits_valid = span->all_hex;
        value.length = (span->characters + 1) / 2;
        position = span->close + 1;
        return value;
    }
    const size_t close = input.find('>', position + 1);
    if (close == std::string_view::npos) return std::nullopt;
    RawValue value(Kind::String);
    value.hexadecimal = true;
    int high = -1;
    for (size_t i = position + 1; i < close; ++i) {
        const unsigned char c = input[i];
        if (is_whitespace(c)) continue;
        ++value.hex_digit_count;
        int nibble = hex_value(c);
        if (nibble < 0) {
            nibble = 0;
            value.hex_digits_valid = false;
        }
        if (high < 0) {
            high = nibble;
        } else {
            value.bytes.push_back(static_cast<char>(high * 16 + nibble));
            high = -1;
        }
    }
    if (high >= 0) value.bytes.push_back(static_cast<char>(high * 16));
    value.length = value.bytes.size();
    position = close + 1;
    return value;
}

namespace {

// One scalar value at the parser's position (after whitespace and comments).
std::optional<RawValue> parse_scalar(RawParser& p) {
    const std::string_view input = p.input;
    const unsigned char c = input[p.position];
    if (c == '/') {
        auto name = p.parse_name();
        if (!name) return std::nullopt;
        RawValue value(Kind::Name);
        value.bytes = std::move(*name);
        return value;
    }
    if (c == '(') return p.parse_literal_string();
    if (c == '<') return p.parse_hex_string();
    if (c == 't' && p.consume_keyword("true")) return RawValue(Kind::Boolean);
    if (c == 'f' && p.consume_keyword("false")) return RawValue(Kind::Boolean);
    if (c == 'n' && p.consume_keyword("null")) return RawValue(Kind::Null);
    if (c == '+' || c == '-' || c == '.' || is_digit(c)) {
        const size_t start = p.position;
        if (c == '+' || c == '-') {
            ++p.position;
            if (p.position >= input.size()) return std::nullopt;
        }
        bool dot = false;
        bool digits = false;
        while (p.position < input.size()) {
            const unsigned char d = input[p.position];
            if (is_digit(d)) {
                digits = true;
            } else if (d == '.' && !dot) {
                dot = true;
            } else {
                break;
            }
            ++p.position;
        }
        if (!digits) return std::nullopt;
        const std::string_view token = input.substr(start, p.position - start);
        if (dot) {
            const auto real = convert_real(token);
            if (!real) return RawValue(Kind::Other);
            RawValue value(Kind::Real);
            value.real = *real;
            return value;
        }
        const size_t token_end = p.position;
        size_t q = skip_space_and_comments_from(input, token_end);
        if (q < input.size() && is_digit(input[q])) {
            q = skip_space_and_comments_from(input, skip_digits(input, q));
            p.position = q;
            if (p.consume_keyword("R")) return RawValue(Kind::Reference);
        }
        p.position = token_end;
        const auto integer = convert_integer(token);
        if (!integer) return RawValue(Kind::Other);
        RawValue value(Kind::Integer);
        value.integer = *integer;
        return value;
    }
    // Any other token; a stray delimiter consumes nothing.
    while (p.position < input.size() && !is_delimiter_or_whitespace(input[p.position])) ++p.position;
    return RawValue(Kind::Other);
}

// Values nest through an explicit stack of open containers: the nesting
// comes from the file, so it must not become recursion.
std::optional<RawValue> parse_from(RawParser& p, Start start, size_t depth) {
    std::vector<Frame> stack;
    std::vector<RawValue> values;
    std::vector<std::string> keys;
    auto open = [&](bool dictionary, size_t element_depth) {
        stack.push_back({dictionary, element_depth, values.size(), keys.size()});
    };
    auto close = [&]() {
        const Frame frame = stack.back();
        stack.pop_back();
        RawValue container(frame.dictionary ? Kind::Dictionary : Kind::Array);
        if (frame.dictionary) {
            container.entries.reserve(values.size() - frame.first_value);
            for (size_t i = frame.first_value, k = frame.first_key; i < values.size(); ++i, ++k)
                container.entries.push_back({std::move(keys[k]), std::move(values[i])});
            keys.resize(frame.first_key);
        } else {
            container.items.reserve(values.size() - frame.first_value);
            for (size_t i = frame.first_value; i < values.size(); ++i) container.items.push_back(std::move(values[i]));
        }
        values.resize(frame.first_value);
        return container;
    };
    bool start_value = start == Start::Value;
    size_t value_depth = depth;
    if (start == Start::Array) {
        ++p.position;
        open(false, depth);
    } else if (start == Start::Dictionary) {
        p.position += 2;
        open(true, depth);
    }
    while (true) {
        std::optional<RawValue> completed;
        if (start_value) {
            start_value = false;
            if (value_depth > p.max_depth) return std::nullopt;
            if (p.values_parsed >= p.max_values) return std::nullopt;
            ++p.values_parsed;
            p.skip_space_and_comments();
            if (p.position >= p.input.size()) return std::nullopt;
            const unsigned char c = p.input[p.position];
            if (c == '[') {
                ++p.position;
                open(false, value_depth + 1);
                continue;
            }
            if (c == '<' && p.position + 1 < p.input.size() && p.input[p.position + 1] == '<') {
                p.position += 2;
                open(true, value_depth + 1);
                continue;
            }
            completed = parse_scalar(p);
            if (!completed) return std::nullopt;
        } else {
            const Frame& top = stack.back();
            p.skip_space_and_comments();
            if (!top.dictionary) {
                if (p.position >= p.input.size()) return std::nullopt;
                const unsigned char c = p.input[p.position];
                if (c == ']') {
                    ++p.position;
                    completed = close();
                } else if (cannot_start_value(c)) {
                    // Nothing could consume this byte: the array can never
                    // close, so fail now rather than spend the value budget.
                    return std::nullopt;
                } else {
                    start_value = true;
                    value_depth = top.depth;
                    continue;
                }
            } else {
                if (starts_with_at(p.input, p.position, ">>")) {
                    p.position += 2;
                    completed = close();
                } else {
                    auto key = p.parse_name();
                    if (!key) return std::nullopt;
                    keys.push_back(std::move(*key));
                    start_value = true;
                    value_depth = top.depth;
                    continue;
                }
            }
        }
        if (stack.empty()) return completed;
        values.push_back(std::move(*completed));
    }
}

// An open container of the findings parse: what its finished elements found
// so far, or, for a dictionary, its pairs waiting to be folded by key.
struct FindingsFrame {
    bool dictionary = false;
    size_t depth = 0;
    object_limits::ValueFindingCounts counts;  // arrays: the elements' findings
    uint64_t elements = 0;                     // arrays
    size_t first_pair = 0;                     // dictionaries: index on the pair stack
    size_t first_key_byte = 0;                 // dictionaries: start on the key arena
    size_t first_count = 0;                    // dictionaries: start on the findings list
};

// One dictionary pair: its key in the shared arena, whether its value is
// null, and its value's findings when there are any.
struct FindingsPair {
    size_t key_offset = 0;
    size_t key_length = 0;
    bool null = false;
    size_t counts = SIZE_MAX;  // index into the shared findings list; SIZE_MAX: none
};

bool has_findings(const object_limits::ValueFindingCounts& c) {
    return c.integers_out_of_range || c.reals_out_of_pdfa1_range || c.reals_out_of_pdfa2_range ||
           c.reals_below_minimum || c.strings_over_pdfa1_limit || c.strings_over_pdfa2_limit || c.names_too_long ||
           c.arrays_too_long || c.dictionaries_too_long || c.hex_string_odd_length || c.hex_string_invalid_character;
}

}  // namespace

std::optional<RawValue> RawParser::parse_value(size_t depth) { return parse_from(*this, Start::Value, depth); }

// The control flow of parse_from, step for step, with findings in place of
// values.
std::optional<object_limits::ValueFindingCounts> RawParser::parse_value_findings(size_t depth) {
    using object_limits::ValueFindingCounts;
    RawParser& p = *this;
    std::vector<FindingsFrame> stack;
    std::vector<FindingsPair> pairs;
    std::vector<ValueFindingCounts> pair_counts;
    std::string keys;
    auto close = [&]() {
        FindingsFrame frame = std::move(stack.back());
        stack.pop_back();
        if (!frame.dictionary) {
            if (object_limits::array_too_long(frame.elements)) ++frame.counts.arrays_too_long;
            return frame.counts;
        }
        // A repeated key counts once, with its last value.
        const std::string_view arena = keys;
        auto key_of = [&](size_t i) { return arena.substr(pairs[i].key_offset, pairs[i].key_length); };
        std::vector<size_t> order;
        order.reserve(pairs.size() - frame.first_pair);
        for (size_t i = frame.first_pair; i < pairs.size(); ++i) order.push_back(i);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key_of(a) < key_of(b); });
        ValueFindingCounts counts;
        uint64_t non_null = 0;
        for (size_t k = 0; k < order.size(); ++k) {
            if (k + 1 < order.size() && key_of(order[k]) == key_of(order[k + 1])) continue;
            const FindingsPair& pair = pairs[order[k]];
            if (!pair.null) ++non_null;
            if (pair.counts != SIZE_MAX) counts.add(pair_counts[pair.counts]);
        }
        if (object_limits::dictionary_too_long(non_null)) ++counts.dictionaries_too_long;
        pair_counts.resize(frame.first_count);
        pairs.resize(frame.first_pair);
        keys.resize(frame.first_key_byte);
        return counts;
    };
    auto open = [&](bool dictionary, size_t element_depth) {
        FindingsFrame frame;
        frame.dictionary = dictionary;
        frame.depth = element_depth;
        frame.first_pair = pairs.size();
        frame.first_key_byte = keys.size();
        frame.first_count = pair_counts.size();
        stack.push_back(std::move(frame));
    };
    bool start_value = true;
    size_t value_depth = depth;
    while (true) {
        ValueFindingCounts completed;
        bool completed_null = false;
        if (start_value) {
            start_value = false;
            if (value_depth > p.max_depth) return std::nullopt;
            if (p.values_parsed >= p.max_values) return std::nullopt;
            ++p.values_parsed;
            p.skip_space_and_comments();
            if (p.position >= p.input.size()) return std::nullopt;
            const unsigned char c = p.input[p.position];
            if (c == '[') {
                ++p.position;
                open(false, value_depth + 1);
                continue;
            }
            if (c == '<' && p.position + 1 < p.input.size() && p.input[p.position + 1] == '<') {
                p.position += 2;
                open(true, value_depth + 1);
                continue;
            }
            const auto scalar = parse_scalar(p);
            if (!scalar) return std::nullopt;
            object_limits::add_scalar_findings(*scalar, completed);
            completed_null = scalar->kind == Kind::Null;
        } else {
            const FindingsFrame& top = stack.back();
            p.skip_space_and_comments();
            if (!top.dictionary) {
                if (p.position >= p.input.size()) return std::nullopt;
                const unsigned char c = p.input[p.position];
                if (c == ']') {
                    ++p.position;
                    completed = close();
                } else if (cannot_start_value(c)) {
                    return std::nullopt;
                } else {
                    start_value = true;
                    value_depth = top.depth;
                    continue;
                }
            } else {
                if (starts_with_at(p.input, p.position, ">>")) {
                    p.position += 2;
                    completed = close();
                } else {
                    auto key = p.parse_name();
                    if (!key) return std::nullopt;
                    pairs.push_back({keys.size(), key->size(), false, SIZE_MAX});
                    keys += *key;
                    start_value = true;
                    value_depth = top.depth;
                    continue;
                }
            }
        }
        if (stack.empty()) return completed;
        FindingsFrame& top = stack.back();
        if (!top.dictionary) {
            top.counts.add(completed);
            ++top.elements;
        } else {
            FindingsPair& pair = pairs.back();
            pair.null = completed_null;
            if (has_findings(completed)) {
                pair.counts = pair_counts.size();
                pair_counts.push_back(completed);
            }
        }
    }
}

std::optional<RawValue> RawParser::parse_array(size_t depth) { return parse_from(*this, Start::Array, depth); }

std::optional<RawValue> RawParser::parse_dictionary(size_t depth) {
    return parse_from(*this, Start::Dictionary, depth);
}

// ---------------------------------------------------------------------------
// Shared helpers

std::optional<size_t> find_bounded_keyword(std::string_view input, std::string_view keyword, size_t from) {
    if (keyword.empty()) return std::nullopt;
    while (from < input.size()) {
        const size_t p = pdf::parse::find_text(input, keyword, from);
        if (p == std::string_view::npos) return std::nullopt;
        if (bounded_at(input, p, keyword)) return p;
        from = p + 1;
    }
    return std::nullopt;
}

std::vector<size_t> bounded_keyword_positions(std::string_view input, std::string_view keyword) {
    std::vector<size_t> positions;
    size_t from = 0;
    while (auto p = find_bounded_keyword(input, keyword, from)) {
        positions.push_back(*p);
        from = *p + 1;
    }
    return positions;
}

namespace {

// The digits after the final section's startxref keyword, in `input` or in
// any copy of it that keeps the keyword where it stands.
std::optional<StartxrefParts> startxref_parts(std::string_view input, const std::optional<pdf::FinalSection>& final) {
    if (!final) return std::nullopt;
    constexpr std::string_view keyword = "startxref";
    const size_t digits_start = skip_whitespace(input, final->keyword + keyword.size());
    const size_t digits_end = skip_digits(input, digits_start);
    const auto value = parse_u64(input.substr(digits_start, digits_end - digits_start));
    if (!value) return std::nullopt;
    return StartxrefParts{digits_start, digits_end, *value};
}

}  // namespace

std::optional<StartxrefParts> final_startxref_parts(std::string_view input) {
    return startxref_parts(input, pdf::final_section(input));
}

SubsectionHeader parse_subsection_header(std::string_view line) {
    const size_t first_end = skip_digits(line, 0);
    if (first_end == 0 || first_end == line.size()) return {};
    size_t second_start = first_end;
    while (second_start < line.size() && !is_digit(line[second_start])) ++second_start;
    if (second_start == line.size()) return {};
    if (skip_digits(line, second_start) != line.size()) return {};
    const auto count = parse_u64(line.substr(second_start));
    if (!count) return {};
    const bool one_space = second_start - first_end == 1 && line[first_end] == ' ';
    return {*count, one_space ? SubsectionSpacing::Ok : SubsectionSpacing::NotOk};
}

std::optional<std::string> trailer_id(const RawValue& trailer) {
    if (trailer.kind != Kind::Dictionary) return std::nullopt;
    const RawValue* id = trailer.dictionary_value("ID");
    if (!id || id->kind != Kind::Array) return std::nullopt;
    std::string bytes;
    for (const RawValue& item : id->items)
        if (item.kind == Kind::String) bytes += item.bytes;
    return bytes;
}

std::optional<uint64_t> raw_stream_declared_length(std::string_view text, const pdf::Document& document) {
    constexpr std::string_view key = "/Length";
    size_t found = std::string_view::npos;
    for (size_t from = text.size(); from > 0;) {
        const size_t p = text.rfind(key, from - 1);
        if (p == std::string_view::npos) break;
        const size_t after = p + key.size();
        if (after < text.size() && is_delimiter_or_whitespace(text[after])) {
            found = p;
            break;
        }
        from = p;
    }
    if (found == std::string_view::npos) return std::nullopt;
    const size_t first_start = skip_whitespace(text, found + key.size());
    const size_t first_end = skip_digits(text, first_start);
    const auto first = parse_u64(text.substr(first_start, first_end - first_start));
    if (!first) return std::nullopt;
    // An indirect length: number, generation and R.
    const size_t second_start = skip_whitespace(text, first_end);
    const size_t second_end = skip_digits(text, second_start);
    if (second_start > first_end && second_end > second_start) {
        const size_t r = skip_whitespace(text, second_end);
        if (r < text.size() && text[r] == 'R') {
            const auto generation = parse_u64(text.substr(second_start, second_end - second_start));
            if (*first > std::numeric_limits<uint32_t>::max() || !generation ||
                *generation > std::numeric_limits<uint16_t>::max())
                return std::nullopt;
            const pdf::Object* target =
                document.find({static_cast<uint32_t>(*first), static_cast<uint16_t>(*generation)});
            if (!target) return std::nullopt;
            const int64_t* value = target->as_integer();
            if (!value || *value < 0) return std::nullopt;
            return static_cast<uint64_t>(*value);
        }
    }
    return first;
}

// ---------------------------------------------------------------------------
// Inspection

namespace {

// One cross-reference section followed from the final startxref. The
// trailer is kept as the facts read from it, so that a long chain of
// sections sharing one large trailer does not hold many copies of it.
struct Revision {
    std::optional<uint64_t> prev;
    std::optional<uint64_t> xref_stream_offset;
    bool has_trailer = false;
    std::optional<std::string> trailer_id;
    object_limits::ValueFindingCounts trailer_findings;
    uint64_t section_offset = 0;
    bool subsection_spacing_ok = true;
    bool xref_eol_ok = true;
};

struct ScanContext {
    std::string_view input;
    const pdf::Document& document;
    const model::SafetyLimits& limits;
    std::vector<size_t> endobj_positions;
    std::vector<size_t> stream_positions;
    std::vector<size_t> endstream_positions;
    // Every "/Length" followed by a delimiter or whitespace, ascending.
    std::vector<size_t> length_key_positions;
    HexStringIndex* hex_strings = nullptr;
};

std::vector<size_t> length_key_positions(std::string_view input) {
    constexpr std::string_view key = "/Length";
    std::vector<size_t> positions;
    for (size_t p = input.find(key); p != std::string_view::npos; p = input.find(key, p + 1)) {
        const size_t after = p + key.size();
        if (after < input.size() && is_delimiter_or_whitespace(input[after])) positions.push_back(p);
    }
    return positions;
}

void read_trailer_into(Revision& revision, const RawValue& trailer, bool with_xref_stream_offset) {
    revision.has_trailer = true;
    revision.prev = raw_offset_value(trailer, "Prev");
    if (with_xref_stream_offset) revision.xref_stream_offset = raw_offset_value(trailer, "XRefStm");
    revision.trailer_id = trailer_id(trailer);
    revision.trailer_findings = object_limits::count_raw_value_findings(trailer);
}

RawParser scan_parser(const ScanContext& context, size_t start) {
    RawParser parser(context.input, start, context.limits.max_reference_depth, context.limits.max_object_count);
    parser.hex_strings = context.hex_strings;
    return parser;
}

// Bytes that reading cross-reference lines may consume over a whole chain.
// Sections of a sound file do not overlap, so together they stay within the
// file; nested sections that each re-read the rest of the file run out of
// budget and end the chain as a truncated section would.
struct LineBudget {
    uint64_t remaining = 0;

    explicit LineBudget(std::string_view input) : remaining(2 * static_cast<uint64_t>(input.size()) + 65536) {}
    bool spend(size_t from, size_t to) {
        const uint64_t cost = to - from;
        if (cost > remaining) return false;
        remaining -= cost;
        return true;
    }
};

// Skips one line from `position`; nothing when the line has no EOL or the
// budget is spent.
std::optional<size_t> skip_line(std::string_view input, size_t position, LineBudget& budget) {
    const size_t eol = input.find_first_of("\r\n", position);
    if (eol == std::string_view::npos) return std::nullopt;
    const size_t next = eol + eol_length_at(input, eol);
    if (!budget.spend(position, next)) return std::nullopt;
    return next;
}

// A classic section at `offset`; nothing when it is truncated or malformed.
std::optional<Revision> read_classic_section(const ScanContext& context, uint64_t offset, LineBudget& budget) {
    const std::string_view input = context.input;
    Revision revision;
    revision.section_offset = offset;
    size_t p = offset + 4;
    size_t eols = 0;
    while (size_t length = eol_length_at(input, p)) {
        p += length;
        ++eols;
    }
    revision.xref_eol_ok = eols == 1;
    while (p < input.size() && (input[p] == 0 || input[p] == '\t' || input[p] == '\f' || input[p] == ' ')) ++p;
    while (true) {
        if (starts_with_at(input, p, "trailer")) {
            RawParser parser = scan_parser(context, p + 7);
            parser.skip_space_and_comments();
            if (auto trailer = parser.parse_value(0)) read_trailer_into(revision, *trailer, true);
            return revision;
        }
        const size_t eol = input.find_first_of("\r\n", p);
        if (eol == std::string_view::npos) return std::nullopt;
        const std::string_view line = input.substr(p, eol - p);
        const size_t line_start = p;
        p = eol + eol_length_at(input, eol);
        if (!budget.spend(line_start, p)) return std::nullopt;
        if (line.empty()) continue;
        const SubsectionHeader header = parse_subsection_header(line);
        if (header.spacing == SubsectionSpacing::Malformed) return std::nullopt;
        if (header.spacing == SubsectionSpacing::NotOk) revision.subsection_spacing_ok = false;
        for (uint64_t i = 0; i < header.count; ++i) {
            const auto next = skip_line(input, p, budget);
            if (!next) return std::nullopt;
            p = *next;
        }
    }
}

// A cross-reference stream's dictionary at `offset`, when one stands there.
Revision read_xref_stream_section(const ScanContext& context, uint64_t offset) {
    const std::string_view input = context.input;
    Revision revision;
    revision.section_offset = offset;
    if (offset >= input.size() || !is_digit(input[offset])) return revision;
    RawParser parser = scan_parser(context, skip_digits(input, offset));
    parser.skip_space_and_comments();
    parser.position = skip_digits(input, parser.position);
    parser.skip_space_and_comments();
    if (!parser.consume_keyword("obj")) return revision;
    parser.skip_space_and_comments();
    const auto value = parser.parse_value(0);
    if (!value || value->kind != Kind::Dictionary) return revision;
    const RawValue* type = value->dictionary_value("Type");
    if (!type || type->kind != Kind::Name || type->bytes != "XRef") return revision;
    read_trailer_into(revision, *value, false);
    return revision;
}

Result<std::vector<Revision>, error::PdfError> follow_xref_chain(const ScanContext& context,
                                                                  const std::optional<StartxrefParts>& parts) {
    std::vector<Revision> revisions;
    if (!parts) return revisions;
    const uint64_t max_revisions = context.limits.max_xref_revisions;
    if (max_revisions == 0) return fail(error::PdfError::reference_too_deep(0));
    uint64_t first = parts->value;
    while (first < context.input.size() && is_whitespace(context.input[first])) ++first;
    std::vector<uint64_t> work{first};
    std::set<uint64_t> followed;
    LineBudget budget(context.input);
    while (true) {
        const uint64_t offset = work.back();
        work.pop_back();
        if (!followed.insert(offset).second) break;
        Revision revision;
        if (starts_with_at(context.input, offset, "xref")) {
            auto classic = read_classic_section(context, offset, budget);
            if (!classic) break;
            revision = std::move(*classic);
        } else if (offset > context.input.size()) {
            revision.section_offset = offset;
        } else {
            revision = read_xref_stream_section(context, offset);
        }
        if (revision.prev) work.push_back(*revision.prev);
        if (revision.xref_stream_offset) work.push_back(*revision.xref_stream_offset);
        revisions.push_back(std::move(revision));
        if (work.empty()) break;
        if (revisions.size() >= max_revisions) return fail(error::PdfError::reference_too_deep(max_revisions));
    }
    return revisions;
}

struct HeaderLine {
    size_t offset = 0;
    std::optional<size_t> eol;  // position of the header line's first CR or LF
};

HeaderLine inspect_header(std::string_view input, HeaderSummary& header) {
    HeaderLine line;
    const size_t found = input.size() >= 5 ? input.find("%PDF-") : std::string_view::npos;
    if (found == std::string_view::npos) return line;
    line.offset = found;
    header.header_offset = found;
    const size_t eol = input.find_first_of("\r\n", found);
    if (eol == std::string_view::npos) return line;
    line.eol = eol;
    const bool shape = found == 0 && eol == 8 && input.size() > 7 && input.substr(0, 5) == "%PDF-" &&
                       is_digit(input[5]) && input[6] == '.' && is_digit(input[7]);
    header.header_valid = shape;
    header.header_version_valid = shape && input[5] == '1' && input[7] >= '0' && input[7] <= '7';
    const size_t comment = eol + eol_length_at(input, eol);
    if (comment + 5 <= input.size() && input[comment] == '%') {
        header.binary_comment_valid = true;
        for (size_t i = comment + 1; i < comment + 5; ++i)
            if (static_cast<unsigned char>(input[i]) < 128) header.binary_comment_valid = false;
    }
    return line;
}

// What the end-of-file rule judges: whether anything but one end-of-line
// follows the last "%%EOF" of the input, wherever the reader's end lies (a
// marker planted in junk after the end is the last one there is).
bool data_after_last_eof(std::string_view input) {
    const size_t found = input.rfind("%%EOF");
    if (found == std::string_view::npos) return true;
    return pdf::end_of_marker_line(input, found) < input.size();
}

bool is_linearized(std::string_view input, const HeaderLine& line) {
    constexpr size_t window = 1024;
    if (input.size() < 5 || !line.eol) return false;
    const size_t limit = std::min(input.size(), window);
    size_t p = *line.eol + eol_length_at(input, *line.eol);
    while (p < limit) {
        p = skip_space_and_comments_from(input, p);
        // The first object must start inside the window; later tries only
        // start later, so stop as soon as one falls outside it.
        if (p >= limit || !is_digit(input[p])) return false;
        const size_t number_start = p;
        size_t q = skip_space_and_comments_from(input, skip_digits(input, p));
        q = skip_space_and_comments_from(input, skip_digits(input, q));
        RawParser parser(input, q, 128, 32768);
        if (!parser.consume_keyword("obj")) {
            p = number_start + 1;
            continue;
        }
        parser.skip_space_and_comments();
        const auto value = parser.parse_value(0);
        if (number_start >= window || !value || value->kind != Kind::Dictionary) return false;
        const RawValue* marker = value->dictionary_value("Linearized");
        if (!marker || marker->kind == Kind::Null) return false;
        const RawValue* length = value->dictionary_value("L");
        return length && length->kind == Kind::Integer && length->integer == static_cast<__int128>(input.size());
    }
    return false;
}

void read_trailer_ids(const std::vector<Revision>& revisions, HeaderSummary& header) {
    if (revisions.empty()) return;
    const Revision* last = &revisions.front();
    const Revision* first = &revisions.front();
    for (const Revision& revision : revisions) {
        if (revision.section_offset >= last->section_offset) last = &revision;
        if (revision.section_offset < first->section_offset) first = &revision;
    }
    if (last->has_trailer) header.last_trailer_id = last->trailer_id;
    if (header.linearized && first->has_trailer) header.first_page_trailer_id = first->trailer_id;
    header.first_page_trailer_has_id = header.first_page_trailer_id.has_value();
}

// What an object scan finds at one position. Several cross-reference
// entries may point at the same bytes; the scan then runs once.
struct ObjectScan {
    bool header_spacing_invalid = false;
    bool parsed = false;
    object_limits::ValueFindingCounts findings;
    size_t value_end = 0;
    std::optional<RawStreamLocation> stream;
};

bool header_spacing_invalid(std::string_view input, RawParser& parser) {
    parser.skip_space_and_comments();
    const size_t object_start = parser.position;
    const size_t number_end = skip_digits(input, object_start);
    parser.position = number_end;
    parser.skip_space_and_comments();
    const size_t generation_start = parser.position;
    const size_t generation_end = skip_digits(input, generation_start);
    parser.position = generation_end;
    parser.skip_space_and_comments();
    const size_t keyword_start = parser.position;
    const bool keyword = parser.consume_keyword("obj");
    bool invalid = number_end == object_start || generation_end == generation_start ||
                   generation_start != number_end + 1 || !keyword || keyword_start != generation_end + 1 ||
                   (object_start != 0 && !is_eol_byte(input[object_start - 1]));
    if (keyword) {
        const size_t after = keyword_start + 3;
        if (after >= input.size() || !is_eol_byte(input[after])) invalid = true;
    }
    return invalid;
}

// The stream keyword that belongs to the object whose value starts at
// `value_start`: it must stand before the first endobj after the value, so
// that a later object's stream is never taken for this one's.
std::optional<RawStreamLocation> locate_stream(const ScanContext& context, size_t value_start, size_t value_end) {
    const std::string_view input = context.input;
    if (!first_at_or_after(context.endobj_positions, value_start)) return std::nullopt;
    const auto keyword = first_at_or_after(context.stream_positions, value_start);
    if (!keyword || *keyword + 6 >= input.size()) return std::nullopt;
    const auto object_end = first_at_or_after(context.endobj_positions, std::max(value_start, value_end));
    if (!object_end || *keyword > *object_end) return std::nullopt;
    size_t p = *keyword + 6;
    while (p < input.size() && (input[p] == ' ' || input[p] == '\t')) ++p;
    const size_t eol = eol_length_at(input, p);
    if (eol == 0) return std::nullopt;
    RawStreamLocation location;
    location.data_offset = p + eol;
    location.endstream_offset = first_at_or_after(context.endstream_positions, location.data_offset);
    if (*keyword - value_start >= 7 && *keyword >= 8) {
        // The last "/Length" wholly inside the dictionary text, its next byte
        // included; found by search, since objects that share one distant
        // stream keyword would each read the whole way back otherwise.
        const auto after = std::upper_bound(context.length_key_positions.begin(), context.length_key_positions.end(),
                                            *keyword - 8);
        if (after != context.length_key_positions.begin() && *std::prev(after) >= value_start)
            location.declared_length = raw_stream_declared_length(
                input.substr(*std::prev(after), *keyword - *std::prev(after)), context.document);
    }
    return location;
}

ObjectScan scan_object_at(const ScanContext& context, size_t position) {
    ObjectScan scan;
    RawParser parser = scan_parser(context, position);
    parser.keep_string_bytes = false;
    scan.header_spacing_invalid = header_spacing_invalid(context.input, parser);
    parser.skip_space_and_comments();
    const size_t value_start = parser.position;
    const auto findings = parser.parse_value_findings(0);
    scan.value_end = parser.position;
    scan.parsed = findings.has_value();
    if (findings) scan.findings = *findings;
    scan.stream = locate_stream(context, value_start, findings ? parser.position : value_start);
    return scan;
}

bool endobj_spacing_invalid(const ScanContext& context, pdf::ObjectRef id, size_t value_end) {
    const std::string_view input = context.input;
    size_t from = value_end;
    if (const pdf::Object* object = context.document.find(id)) {
        if (const pdf::StreamBody* stream = object->as_stream()) {
            const uint64_t data = stream->data_offset;
            const uint64_t size = stream->stored.size();
            if (data <= std::numeric_limits<uint64_t>::max() - size) from = data + size;
        }
    }
    const auto keyword = first_at_or_after(context.endobj_positions, from);
    if (!keyword) return true;
    if (*keyword != 0 && !is_eol_byte(input[*keyword - 1])) return true;
    const size_t after = *keyword + 6;
    return after >= input.size() || !is_eol_byte(input[after]);
}

// The findings of an object loaded from an object stream, read as written
// in the stream's decoded data, as an object at a file offset is: the
// reader's model turns integers beyond 64 bits into reals and keeps every
// pair of a repeated key, and either would change the findings. The
// reader's object is walked only when the written value cannot be read
// (it does not parse within the budgets, or the stream was not read
// again). Hexadecimal-string flags describe the file's bytes and are not
// taken from decoded data.
object_limits::ValueFindingCounts object_stream_value_findings(const ScanContext& context,
                                                                pdf::ObjectStreamReading* reading,
                                                                uint32_t number) {
    if (const auto text = reading ? pdf::object_text(*reading, context.document, number) : std::nullopt) {
        RawParser parser(*text, 0, context.limits.max_reference_depth, context.limits.max_object_count);
        parser.keep_string_bytes = false;
        parser.skip_space_and_comments();
        if (auto counts = parser.parse_value_findings(0)) {
            counts->hex_string_odd_length = false;
            counts->hex_string_invalid_character = false;
            return *counts;
        }
    }
    const pdf::Object* object = context.document.find(pdf::ObjectRef{number, 0});
    return object ? object_limits::count_reader_value_findings(*object) : object_limits::ValueFindingCounts{};
}

// The value limits of the objects the byte scan did not reach (not in
// `scanned`): those loaded from object streams, and any other the reader
// holds, whose reader object is walked. The document keeps none of the
// streams' decoded data: each stream is read again once, held in the memory
// account while its objects are read, and dropped before the next, so that
// streams whose objects interleave their numbers cost one decode each. The
// findings go in the lists as if appended object by object.
std::optional<error::PdfError> append_unscanned_findings(const ScanContext& context,
                                                         const std::vector<PdfObjectId>& scanned, uint64_t cap,
                                                         object_limits::ObjectLimitsSummary& summary) {
    const pdf::Document& document = context.document;
    const auto& objects = document.objects_in_streams;
    const size_t streams = document.object_streams.size();
    // Positions in `objects`, grouped by stream.
    std::vector<size_t> starts(streams + 2, 0);
    for (const pdf::ObjectInStream& object : objects) ++starts[std::min<size_t>(object.stream, streams) + 2];
    for (size_t s = 2; s < starts.size(); ++s) starts[s] += starts[s - 1];
    std::vector<uint32_t> grouped(objects.size());
    for (size_t i = 0; i < objects.size(); ++i)
        grouped[starts[std::min<size_t>(objects[i].stream, streams) + 1]++] = static_cast<uint32_t>(i);

    // The objects with findings, appended in identifier order at the end, as
    // a scan in that order would have: past a list's cap the same entries stay.
    std::vector<std::pair<PdfObjectId, object_limits::ValueFindingCounts>> found;
    const auto keep = [&found](PdfObjectId id, const object_limits::ValueFindingCounts& counts) {
        if (counts.any()) found.emplace_back(id, counts);
    };
    const work_budget::MemoryHold hold = work_budget::open_memory_hold();
    for (size_t s = 0; s <= streams; ++s) {
        std::optional<pdf::ObjectStreamReading> reading;
        uint64_t held = 0;
        if (s < streams) {
            const pdf::ObjectStream& stream = document.object_streams[s];
            held = stream.kept_data ? 0 : stream.decoded_size;
            if (auto error = work_budget::hold_memory(hold, held)) return error;
            if (auto reread = pdf::reread_object_stream(document, s)) reading = std::move(reread).value();
        }
        for (size_t i = starts[s]; i < starts[s + 1]; ++i) {
            const uint32_t number = objects[grouped[i]].number;
            keep({number, 0}, object_stream_value_findings(context, reading ? &*reading : nullptr, number));
        }
        reading.reset();
        work_budget::release_memory(hold, held);
    }
    auto in_stream = objects.begin();
    for (const auto& [ref, object] : document.objects) {
        while (in_stream != objects.end() && in_stream->number < ref.number) ++in_stream;
        const PdfObjectId id{ref.number, ref.generation};
        if ((in_stream != objects.end() && in_stream->number == ref.number && ref.generation == 0) ||
            std::binary_search(scanned.begin(), scanned.end(), id))
            continue;
        keep(id, object_limits::count_reader_value_findings(object));
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [id, counts] : found) object_limits::append_findings(summary, counts, id, cap);
    return std::nullopt;
}

}  // namespace

Result<SyntaxSummary, error::PdfError> inspect(std::string_view whole_input, const pdf::Document& document,
                                               const model::SafetyLimits& limits) {
    // Bytes after the end marker's line are only reported as being there; no
    // scan reads them, as the reader does not.
    const auto final = pdf::final_section(whole_input);
    const std::string_view input = pdf::through_end_marker_line(whole_input, final);
    SyntaxSummary summary;
    HexStringIndex hex_strings(input);
    ScanContext context{input,
                        document,
                        limits,
                        bounded_keyword_positions(input, "endobj"),
                        bounded_keyword_positions(input, "stream"),
                        bounded_keyword_positions(input, "endstream"),
                        length_key_positions(input),
                        &hex_strings};

    auto revisions = follow_xref_chain(context, startxref_parts(input, final));
    if (!revisions) return fail(std::move(revisions).error());

    HeaderSummary& header = summary.header;
    const HeaderLine line = inspect_header(input, header);
    header.data_after_eof = data_after_last_eof(whole_input);
    header.linearized = is_linearized(input, line);
    read_trailer_ids(*revisions, header);

    // Findings lists only need to tell none, one and several apart; the cap
    // keeps a file that repeats one offending object from growing them
    // without bound.
    const uint64_t cap = std::max<uint64_t>(limits.max_object_count, 2);
    std::map<size_t, ObjectScan> scans;
    std::vector<PdfObjectId> scanned;
    uint64_t in_use = 0;
    for (const pdf::XrefEntry& entry : document.xref) {
        if (entry.kind != pdf::XrefKind::Free) ++in_use;
        if (entry.kind != pdf::XrefKind::Offset) continue;
        const PdfObjectId id{entry.number, entry.generation};
        scanned.push_back(id);
        if (entry.offset > std::numeric_limits<uint64_t>::max() - header.header_offset) continue;
        const uint64_t position = entry.offset + header.header_offset;
        if (position >= input.size()) continue;
        auto it = scans.find(position);
        if (it == scans.end()) it = scans.emplace(position, scan_object_at(context, position)).first;
        const ObjectScan& scan = it->second;
        if (scan.header_spacing_invalid || endobj_spacing_invalid(context, {id.object_number, id.generation}, scan.value_end))
            summary.indirect_object_syntax_invalid = true;
        if (scan.stream) summary.raw_streams[id] = *scan.stream;
        if (scan.parsed) {
            object_limits::append_findings(summary.object_limits, scan.findings, id, cap);
            summary.hex_string_odd_length = summary.hex_string_odd_length || scan.findings.hex_string_odd_length;
            summary.hex_string_invalid_character =
                summary.hex_string_invalid_character || scan.findings.hex_string_invalid_character;
        }
    }
    std::sort(scanned.begin(), scanned.end());

    if (auto error = append_unscanned_findings(context, scanned, cap, summary.object_limits))
        return fail(std::move(*error));

    summary.object_limits.indirect_object_limit_exceeded = in_use >= (uint64_t{1} << 23);

    for (const Revision& revision : *revisions) {
        summary.xref_subsection_spacing_invalid =
            summary.xref_subsection_spacing_invalid || !revision.subsection_spacing_ok;
        summary.xref_eol_invalid = summary.xref_eol_invalid || !revision.xref_eol_ok;
        if (!revision.has_trailer) continue;
        object_limits::append_findings(summary.object_limits, revision.trailer_findings, {0, 0}, cap);
        summary.hex_string_odd_length = summary.hex_string_odd_length || revision.trailer_findings.hex_string_odd_length;
        summary.hex_string_invalid_character =
            summary.hex_string_invalid_character || revision.trailer_findings.hex_string_invalid_character;
    }
    return summary;
}

// ---------------------------------------------------------------------------
// Pre-load repair

namespace {

// The input under repair. It is copied when a repair first changes a byte,
// so an input that needs none (nearly every one) is never copied. A view
// taken before a change sees the input as it was: take a new one after.
struct RepairText {
    std::string_view original;
    std::string copy;
    bool copied = false;

    std::string_view view() const { return copied ? std::string_view(copy) : original; }
    void set(size_t at, char c) {
        if (view()[at] == c) return;
        materialize();
        copy[at] = c;
    }
    void overwrite(size_t at, std::string_view bytes) {
        if (view().substr(at, bytes.size()) == bytes) return;
        materialize();
        copy.replace(at, bytes.size(), bytes);
    }
    void materialize() {
        if (copied) return;
        copy.assign(original);
        copied = true;
    }
};

bool repair_startxref(RepairText& text, const std::optional<pdf::FinalSection>& final) {
    const std::string_view input = text.view();
    const auto parts = startxref_parts(input, final);
    if (!parts || parts->value >= input.size()) return false;
    const size_t p = skip_whitespace(input, parts->value);
    if (p == parts->value || !starts_with_at(input, p, "xref")) return false;
    const std::string digits = std::to_string(p);
    if (digits.size() != parts->digits_end - parts->digits_start) return false;
    text.overwrite(parts->digits_start, digits);
    return true;
}

// Rewrites a subsection header's separator to one SPACE, keeping the line's
// length: the extra bytes become leading zeros of the second number.
bool repair_subsection_separator(RepairText& text, size_t line_start, size_t line_end, bool& changed) {
    const std::string_view input = text.view();
    size_t run_start = line_start;
    while (run_start < line_end && is_digit(input[run_start])) ++run_start;
    size_t run_end = run_start;
    while (run_end < line_end && !is_digit(input[run_end])) ++run_end;
    if (run_end == line_end) return false;
    if (run_end - run_start == 1 && input[run_start] == ' ') return true;
    text.set(run_start, ' ');
    for (size_t i = run_start + 1; i < run_end; ++i) text.set(i, '0');
    changed = true;
    return true;
}

bool repair_xref_sections(RepairText& text, const std::optional<pdf::FinalSection>& final) {
    const auto parts = startxref_parts(text.view(), final);
    if (!parts) return false;
    bool changed = false;
    size_t o = skip_whitespace(text.view(), parts->value);
    std::set<size_t> visited;
    LineBudget budget(text.view());
    while (true) {
        std::string_view input = text.view();
        if (!visited.insert(o).second || !starts_with_at(input, o, "xref")) return changed;
        if (o + 5 < input.size() && input[o + 4] == '\n' && input[o + 5] == '\n') {
            text.set(o + 4, ' ');
            input = text.view();
            changed = true;
        }
        const size_t lf = input.find('\n', o + 4);
        if (lf == std::string_view::npos || !budget.spend(o, lf + 1)) return changed;
        size_t p = lf + 1;
        bool next_section = false;
        while (!next_section) {
            const size_t eol = input.find_first_of("\r\n", p);
            if (eol == std::string_view::npos) return changed;
            const size_t line_start = p;
            p = eol + eol_length_at(input, eol);
            if (!budget.spend(line_start, p)) return changed;
            if (eol == line_start) continue;
            const std::string_view line = input.substr(line_start, eol - line_start);
            if (line == "trailer") {
                RawParser parser(input, p, 128, 32768);
                parser.skip_space_and_comments();
                const auto trailer = parser.parse_value(0);
                if (!trailer) return changed;
                const auto prev = raw_offset_value(*trailer, "Prev");
                if (!prev || *prev >= input.size()) return changed;
                o = *prev;
                next_section = true;
            } else if (is_digit(line.front())) {
                if (!repair_subsection_separator(text, line_start, eol, changed)) return changed;
                input = text.view();
                const SubsectionHeader header = parse_subsection_header(input.substr(line_start, eol - line_start));
                if (header.spacing == SubsectionSpacing::Malformed) return changed;
                for (uint64_t i = 0; i < header.count; ++i) {
                    const auto next = skip_line(input, p, budget);
                    if (!next) return changed;
                    p = *next;
                }
            } else {
                return changed;
            }
        }
    }
}

// Characters inside hexadecimal strings that are neither whitespace nor hex
// digits become 0. Literal strings, comments and stream data are left alone.
// Only bytes behind the scan change, so its view stays good.
// Bytes the hex-string repair stops at; any other byte it passes over.
constexpr std::array<bool, 256> kRepairStops = [] {
    std::array<bool, 256> stops{};
    for (unsigned char c : {'(', ')', '\\', '%', '<', 's'}) stops[c] = true;
    return stops;
}();

bool repair_hex_strings(RepairText& text) {
    const std::string_view input = text.view();
    bool changed = false;
    size_t open = 0;
    size_t p = 0;
    while (p < input.size()) {
        while (p < input.size() && !kRepairStops[static_cast<unsigned char>(input[p])]) ++p;
        if (p == input.size()) break;
        const unsigned char c = input[p];
        if (c == '(') {
            ++open;
        } else if (c == ')') {
            if (open > 0) --open;
        } else if (c == '\\' && open > 0) {
            ++p;
        } else if (open == 0 && c == '%') {
            const size_t eol = input.find_first_of("\r\n", p);
            if (eol == std::string_view::npos) break;
            p = eol;
            continue;
        } else if (open == 0 && c == '<') {
            if (p + 1 < input.size() && input[p + 1] == '<') {
                p += 2;
                continue;
            }
            size_t q = p + 1;
            for (; q < input.size() && input[q] != '>'; ++q) {
                if (!is_whitespace(input[q]) && !is_hex_digit(input[q])) {
                    text.set(q, '0');
                    changed = true;
                }
            }
            p = q + 1;
            continue;
        } else if (open == 0 && c == 's' && bounded_at(input, p, "stream")) {
            const auto end = find_bounded_keyword(input, "endstream", p + 6);
            if (!end) break;
            p = *end + 9;
            continue;
        }
        ++p;
    }
    return changed;
}

}  // namespace

std::optional<std::string> repair_for_reader(std::string_view whole_input) {
    if (whole_input.empty()) return std::nullopt;
    // The reader stops at the end of the end marker's line, and so do the
    // repairs; the bytes after it are kept as they are.
    // The first repair keeps the keyword where it stands (it rewrites
    // digits in place), so the final section found once serves both.
    const auto final = pdf::final_section(whole_input);
    RepairText text{pdf::through_end_marker_line(whole_input, final)};
    bool changed = repair_startxref(text, final);
    changed = repair_xref_sections(text, final) || changed;
    changed = repair_hex_strings(text) || changed;
    if (!changed) return std::nullopt;
    text.materialize();
    text.copy.append(whole_input.substr(text.original.size()));
    // A patch that would move the end of the file (a marker inside a
    // hexadecimal string left open) would have the reader read another
    // file than the one judged.
    if (pdf::end_marker(text.copy) != pdf::end_marker(whole_input)) return std::nullopt;
    return std::move(text.copy);
}

}  // namespace lumret::syntax
