// Tokens and values of the PDF syntax. Everything reads in place from the
// buffer; names and strings are the only copies.

#include "platform/pdf_parse.h"

#include <charconv>
#include <deque>
#include <cstring>
#include <iterator>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumret::pdf::parse {
namespace {

Token token_at(TokenKind kind, size_t start) {
    Token t;
    t.kind = kind;
    t.start = start;
    return t;
}

Token error_token(size_t start, std::string message) {
    Token t = token_at(TokenKind::Error, start);
    t.bytes = std::move(message);
    return t;
}

// `(` already consumed. Escapes, nesting and end-of-line rules of literal strings.
Token read_literal_string(Lexer& lx, size_t start) {
    Token t = token_at(TokenKind::String, start);
    std::string& out = t.bytes;
    const std::string_view s = lx.text;
    size_t p = lx.pos;
    int depth = 1;
    while (p < s.size()) {
        const unsigned char c = s[p++];
        if (c == '\\') {
            if (p >= s.size()) break;
            const unsigned char e = s[p++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case '\r':  // line continuation
                    if (p < s.size() && s[p] == '\n') ++p;
                    break;
                case '\n': break;
                default:
                    if (e >= '0' && e <= '7') {
                        unsigned v = e - '0';
                        for (int i = 0; i < 2 && p < s.size() && s[p] >= '0' && s[p] <= '7'; ++i)
                            v = v * 8 + (s[p++] - '0');
                        out += static_cast<char>(v & 0xFF);
                    } else {
                        out += static_cast<char>(e);  // unknown escape: the backslash is dropped
                    }
            }
        } else if (c == '(') {
            ++depth;
            out += '(';
        } else if (c == ')') {
            if (--depth == 0) {
                lx.pos = p;
                return t;
            }
            out += ')';
        } else if (c == '\r') {
            out += '\n';
            if (p < s.size() && s[p] == '\n') ++p;
        } else {
            out += static_cast<char>(c);
        }
    }
    lx.pos = s.size();
    return error_token(start, "unterminated literal string");
}

// `<` already consumed, and it is not `<<`.
Token read_hex_string(Lexer& lx, size_t start) {
    Token t = token_at(TokenKind::String, start);
    t.hex = true;
    const std::string_view s = lx.text;
    int high = -1;
    for (size_t p = lx.pos; p < s.size(); ++p) {
        const unsigned char c = s[p];
        if (c == '>') {
            if (high >= 0) t.bytes += static_cast<char>(high << 4);
            lx.pos = p + 1;
            return t;
        }
        if (is_whitespace(c)) continue;
        const int v = hex_value(c);
        if (v < 0) {
            lx.pos = p;
            return error_token(start, "invalid character in hexadecimal string");
        }
        if (high < 0) {
            high = v;
        } else {
            t.bytes += static_cast<char>((high << 4) | v);
            high = -1;
        }
    }
    lx.pos = s.size();
    return error_token(start, "unterminated hexadecimal string");
}

// `/` already consumed. The bytes are made at their exact size: a name
// longer than a string holds in place then takes a block of its size.
Token read_name(Lexer& lx, size_t start) {
    Token t = token_at(TokenKind::Name, start);
    const std::string_view s = lx.text;
    const auto escape_at = [&](size_t p) {
        return s[p] == '#' && p + 2 < s.size() && hex_value(s[p + 1]) >= 0 && hex_value(s[p + 2]) >= 0;
    };
    size_t end = lx.pos, escapes = 0;
    while (end < s.size() && is_regular(s[end])) {
        if (escape_at(end)) {
            ++escapes;
            end += 3;
        } else {
            ++end;  // a lone # stays as written
        }
    }
    if (escapes == 0) {
        t.bytes = std::string(s.substr(lx.pos, end - lx.pos));
    } else {
        t.bytes = std::string(end - lx.pos - 2 * escapes, '\0');
        size_t out = 0;
        for (size_t p = lx.pos; p < end; ++out) {
            if (escape_at(p)) {
                t.bytes[out] = static_cast<char>(hex_value(s[p + 1]) * 16 + hex_value(s[p + 2]));
                p += 3;
            } else {
                t.bytes[out] = s[p++];
            }
        }
    }
    lx.pos = end;
    return t;
}

// A regular run: a number when it has the number grammar
// ([+-] digits [. digits] or [+-] . digits), a keyword otherwise.
Token classify_regular(std::string_view w, size_t start) {
    Token t;
    t.start = start;
    size_t i = 0;
    bool negative = false;
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) negative = w[i++] == '-';
    const size_t int_begin = i;
    while (i < w.size() && w[i] >= '0' && w[i] <= '9') ++i;
    const size_t int_digits = i - int_begin;
    bool dot = false;
    size_t frac_digits = 0;
    if (i < w.size() && w[i] == '.') {
        dot = true;
        const size_t f = ++i;
        while (i < w.size() && w[i] >= '0' && w[i] <= '9') ++i;
        frac_digits = i - f;
    }
    if (i != w.size() || int_digits + frac_digits == 0) {
        t.kind = TokenKind::Keyword;
        t.text = w;
        return t;
    }
    if (!dot) {
        // Magnitudes up to 2^63 fit (the negative bound); beyond that the
        // value is kept as a real rather than wrapped or refused.
        uint64_t mag = 0;
        bool overflow = false;
        for (size_t k = int_begin; k < i; ++k) {
            const uint64_t d = static_cast<uint64_t>(w[k] - '0');
            if (mag > (std::numeric_limits<uint64_t>::max() - d) / 10) {
                overflow = true;
                break;
            }
            mag = mag * 10 + d;
        }
        const uint64_t bound = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
        if (!overflow && mag <= bound) {
            t.kind = TokenKind::Integer;
            t.integer = negative ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
            return t;
        }
    }
    std::string_view digits = w;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    double v = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (r.ec == std::errc::result_out_of_range) v = negative ? -std::numeric_limits<double>::max()
                                                             : std::numeric_limits<double>::max();
    t.kind = TokenKind::Real;
    t.real = v;
    return t;
}

}  // namespace

void skip_space(Lexer& lx) {
    const std::string_view s = lx.text;
    size_t p = lx.pos;
    while (p < s.size()) {
        const unsigned char c = s[p];
        if (is_whitespace(c)) {
            ++p;
        } else if (c == '%') {
            while (p < s.size() && s[p] != '\r' && s[p] != '\n') ++p;
        } else {
            break;
        }
    }
    lx.pos = p;
}

Token next_token(Lexer& lx) {
    skip_space(lx);
    const std::string_view s = lx.text;
    const size_t start = lx.pos;
    Token t;
    t.start = start;
    if (start >= s.size()) {
        t.kind = TokenKind::End;
        return t;
    }
    const unsigned char c = s[start];
    lx.pos = start + 1;
    switch (c) {
        case '(': return read_literal_string(lx, start);
        case '/': return read_name(lx, start);
        case '[': t.kind = TokenKind::ArrayOpen; return t;
        case ']': t.kind = TokenKind::ArrayClose; return t;
        case '<':
            if (lx.pos < s.size() && s[lx.pos] == '<') {
                ++lx.pos;
                t.kind = TokenKind::DictOpen;
                return t;
            }
            return read_hex_string(lx, start);
        case '>':
            if (lx.pos < s.size() && s[lx.pos] == '>') {
                ++lx.pos;
                t.kind = TokenKind::DictClose;
                return t;
            }
            return error_token(start, "unexpected '>'");
        case ')': return error_token(start, "unexpected ')'");
        case '{':
        case '}':
            t.kind = TokenKind::Keyword;
            t.text = s.substr(start, 1);
            return t;
        default: break;
    }
    size_t p = start;
    while (p < s.size() && is_regular(s[p])) ++p;
    lx.pos = p;
    return classify_regular(s.substr(start, p - start), start);
}

bool read_unsigned(Lexer& lx, uint64_t& value) {
    const std::string_view s = lx.text;
    size_t p = lx.pos;
    uint64_t v = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        const uint64_t d = static_cast<uint64_t>(s[p] - '0');
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
        v = v * 10 + d;
        ++p;
    }
    if (p == lx.pos) return false;
    lx.pos = p;
    value = v;
    return true;
}

// The first occurrence of `text` at or after `from`, or npos. Sixteen places
// are tried at once by their first and last bytes, and only those where both
// match are compared: stream data holds a keyword's first letter every few
// hundred bytes, where a search that stops at each one crawls.
size_t find_text(std::string_view input, std::string_view text, size_t from) {
    const size_t k = text.size();
    if (k < 2 || input.size() < k) return input.find(text, from);
    size_t i = from;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(text.front()), last = _mm_set1_epi8(text.back());
    for (; i + k - 1 + 16 <= input.size(); i += 16) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input.data() + i));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input.data() + i + k - 1));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(heads, first), _mm_cmpeq_epi8(tails, last))));
        for (; mask != 0; mask &= mask - 1) {
            const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
            if (std::memcmp(input.data() + at + 1, text.data() + 1, k - 2) == 0) return at;
        }
    }
#endif
    return input.find(text, i);
}

bool keyword_at(std::string_view text, size_t pos, std::string_view word) {
    if (pos > text.size() || text.size() - pos < word.size()) return false;
    if (text.compare(pos, word.size(), word) != 0) return false;
    const size_t end = pos + word.size();
    return end == text.size() || !is_regular(static_cast<unsigned char>(text[end]));
}

namespace {

// An open array or dictionary: its elements are `items[first...]` of the
// value being read, so that each container is made once at its exact size.
struct Frame {
    bool dict = false;
    size_t first = 0;
};

std::string at(std::string_view what, size_t pos) {
    return std::string(what) + " at offset " + std::to_string(pos);
}

// `N G R` after an integer at the top level; restores the position otherwise.
bool try_reference(Lexer& lx, int64_t number, Object& out) {
    if (number < 0 || number > std::numeric_limits<uint32_t>::max()) return false;
    const size_t saved = lx.pos;
    skip_space(lx);
    uint64_t gen = 0;
    if (read_unsigned(lx, gen) && gen <= 65535 &&
        (lx.pos == lx.text.size() || !is_regular(lx.text[lx.pos]))) {
        skip_space(lx);
        if (keyword_at(lx.text, lx.pos, "R")) {
            lx.pos += 1;
            out.value = ObjectRef{static_cast<uint32_t>(number), static_cast<uint16_t>(gen)};
            return true;
        }
    }
    lx.pos = saved;
    return false;
}

// `R` inside a container: the two integers before it become a reference.
bool collapse_reference(std::deque<Object>& items, size_t first) {
    if (items.size() - first < 2) return false;
    const int64_t* num = items[items.size() - 2].as_integer();
    const int64_t* gen = items[items.size() - 1].as_integer();
    if (!num || !gen || *num < 0 || *num > std::numeric_limits<uint32_t>::max() || *gen < 0 ||
        *gen > 65535)
        return false;
    const ObjectRef ref{static_cast<uint32_t>(*num), static_cast<uint16_t>(*gen)};
    items.pop_back();
    items.back().value = ref;
    return true;
}

// The slots of a value's open containers are kept in chunks, not one block
// that doubles: a large array or dictionary is held once in them, then once
// at its exact size, never in a block twice what it needs beside the old
// one. Each slot costs its object and its share of the chunk's words.
using Slots = std::deque<Object>;
constexpr uint64_t kSlotCost = sizeof(Object) + 1;

// What a dictionary entry costs beyond the slots of its key and value.
constexpr uint64_t kEntryCost = sizeof(DictEntry) - 2 * sizeof(Object);

// What a name's bytes cost beyond its box: nothing while they fit in the
// string itself, else a block of their own.
uint64_t string_bytes_cost(size_t size) {
    static const size_t in_place = std::string().capacity();
    return size <= in_place ? 0 : size + 1 + kAllocationCost;
}

// What the bytes of a key in its entry, or of a string in its box, cost: a
// block of their size when they do not fit in place.
uint64_t short_bytes_cost(size_t size) { return size <= ShortBytes::kInPlace ? 0 : size + kAllocationCost; }

// What a name costs beyond its slot: nothing for a common name (shared),
// else its box and bytes.
uint64_t name_box_cost(size_t size) { return sizeof(Name) + kAllocationCost + string_bytes_cost(size); }

Result<Object, std::string> close_dictionary(Slots& items, size_t first, size_t pos, ValueAllowance& allowance) {
    if ((items.size() - first) % 2 != 0) return fail(at("dictionary key without a value", pos));
    const size_t count = (items.size() - first) / 2;
    uint64_t keys_cost = 0, names_cost = 0;
    for (size_t i = first; i < items.size(); i += 2) {
        const Boxed<Name>* key = std::get_if<Boxed<Name>>(&items[i].value);
        if (!key) return fail(at("dictionary key is not a name", pos));
        keys_cost += short_bytes_cost(key->get()->bytes.size());
        if (!key->shared()) names_cost += name_box_cost(key->get()->bytes.size());
    }
    // A large dictionary's index (`Dictionary::index`) is charged with it.
    const uint64_t index_cost = count > Dictionary::kIndexedEntries ? (count + 1) * sizeof(uint32_t) + kAllocationCost : 0;
    if (!allowance.take(count * kEntryCost + kAllocationCost + index_cost + keys_cost))
        return fail(at("values beyond the memory allowed for parsed values", pos));
    Dictionary d;
    d.entries.reserve(count);
    for (size_t i = first; i < items.size(); i += 2)
        d.entries.push_back(DictEntry{std::string_view(items[i].as_name()->bytes), std::move(items[i + 1])});
    d.index_keys();
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(first), items.end());
    // The keys' names are freed (the boxes of those not common): their
    // bytes were copied into the entries.
    allowance.give_back(names_cost + count * 2 * kSlotCost);
    return Object{std::move(d)};
}

}  // namespace

uint64_t value_cost(TokenKind kind, size_t string_size) {
    switch (kind) {
        case TokenKind::Name: return sizeof(Object) + name_box_cost(string_size);
        case TokenKind::String:
            return sizeof(Object) + sizeof(String) + kAllocationCost + short_bytes_cost(string_size);
        // The box and the block of elements; the elements are charged as read.
        case TokenKind::ArrayOpen: return sizeof(Object) + sizeof(Array) + 2 * kAllocationCost;
        case TokenKind::DictOpen: return sizeof(Object) + sizeof(Dictionary) + kAllocationCost;
        default: return sizeof(Object);
    }
}

Result<Object, std::string> read_value(Lexer& lx, ValueAllowance& allowance) {
    std::vector<Frame> stack;
    // The elements of every open container, innermost last; made when the
    // first container opens, and given back to the allowance however the
    // read ends.
    std::optional<Slots> slots;
    struct GiveBack {
        ValueAllowance& allowance;
        std::optional<Slots>& slots;
        ~GiveBack() {
            if (slots) allowance.give_back(slots->size() * kSlotCost);
        }
    } give_back{allowance, slots};
    const auto refused = [](size_t pos) { return at("values beyond the memory allowed for parsed values", pos); };
    for (;;) {
        Token t = next_token(lx);
        const bool makes_value = t.kind != TokenKind::ArrayClose && t.kind != TokenKind::DictClose &&
                                 t.kind != TokenKind::End && t.kind != TokenKind::Error &&
                                 !(t.kind == TokenKind::Keyword && t.text == "R");
        Object value;
        if (t.kind == TokenKind::Integer && stack.empty() && try_reference(lx, t.integer, value)) {
            allowance.earn(lx.pos - t.start);
            if (!allowance.take(value_cost(t.kind, 0))) return fail(refused(t.start));
            return value;
        }
        // The token's bytes are parsed into a value: they buy what it costs.
        if (t.kind != TokenKind::End && t.kind != TokenKind::Error) allowance.earn(lx.pos - t.start);
        // A common name costs its slot alone.
        std::optional<Boxed<Name>> common;
        if (t.kind == TokenKind::Name) common = Boxed<Name>::common(t.bytes);
        if (makes_value && !allowance.take(common ? sizeof(Object) : value_cost(t.kind, t.bytes.size())))
            return fail(refused(t.start));
        switch (t.kind) {
            case TokenKind::Integer: value.value = t.integer; break;
            case TokenKind::Real: value.value = Real{t.real}; break;
            case TokenKind::Name:
                if (common) {
                    value.value = std::move(*common);
                } else {
                    value.value = Boxed<Name>::boxed(Name{std::move(t.bytes)});
                }
                break;
            case TokenKind::String: value.value = String{std::move(t.bytes), t.hex}; break;
            case TokenKind::ArrayOpen:
            case TokenKind::DictOpen:
                if (stack.size() >= kMaxNesting)
                    return fail(at("objects nested deeper than " + std::to_string(kMaxNesting), t.start));
                if (!slots) slots.emplace();
                stack.push_back(Frame{t.kind == TokenKind::DictOpen, slots->size()});
                continue;
            case TokenKind::ArrayClose: {
                if (stack.empty() || stack.back().dict) return fail(at("unexpected ']'", t.start));
                const auto first = slots->begin() + static_cast<std::ptrdiff_t>(stack.back().first);
                const size_t count = static_cast<size_t>(slots->end() - first);
                value.value = Array(std::make_move_iterator(first), std::make_move_iterator(slots->end()));
                slots->erase(first, slots->end());
                allowance.give_back(count * kSlotCost);
                stack.pop_back();
                break;
            }
            case TokenKind::DictClose: {
                if (stack.empty() || !stack.back().dict) return fail(at("unexpected '>>'", t.start));
                auto d = close_dictionary(*slots, stack.back().first, t.start, allowance);
                if (!d) return fail(std::move(d.error()));
                value = std::move(d.value());
                stack.pop_back();
                break;
            }
            case TokenKind::Keyword:
                if (t.text == "true") {
                    value.value = true;
                } else if (t.text == "false") {
                    value.value = false;
                } else if (t.text == "null") {
                    value.value = Null{};
                } else if (t.text == "R" && !stack.empty()) {
                    if (!collapse_reference(*slots, stack.back().first))
                        return fail(at("malformed indirect reference", t.start));
                    // The generation's object and its slot are gone.
                    allowance.give_back(sizeof(Object) + kSlotCost);
                    continue;
                } else {
                    return fail(at("unexpected '" + std::string(t.text.substr(0, 32)) + "'", t.start));
                }
                break;
            case TokenKind::End: return fail(at("unexpected end of data", t.start));
            case TokenKind::Error: return fail(at(t.bytes, t.start));
        }
        if (stack.empty()) return value;
        if (!allowance.take(kSlotCost)) return fail(refused(t.start));
        slots->push_back(std::move(value));
    }
}

bool read_object_header(Lexer& lx, ObjectHeader& header) {
    skip_space(lx);
    if (!read_unsigned(lx, header.number)) return false;
    if (lx.pos < lx.text.size() && is_regular(lx.text[lx.pos])) return false;
    skip_space(lx);
    if (!read_unsigned(lx, header.generation)) return false;
    if (lx.pos < lx.text.size() && is_regular(lx.text[lx.pos])) return false;
    skip_space(lx);
    if (!keyword_at(lx.text, lx.pos, "obj")) return false;
    lx.pos += 3;
    return true;
}

}  // namespace lumret::pdf::parse
