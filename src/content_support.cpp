#include "content_support.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <stdexcept>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "font_embedding.h"
#include "language.h"
#include "object_limits.h"
#include "platform/pdf_parse.h"
#include "platform/utf8.h"
#include "work_budget.h"

namespace lumret::content_support {

using error::PdfError;
using model::PdfObjectId;
using object_resolution::ResourceKey;

namespace {

// Byte classes by table: the lexers ask for every byte.
constexpr uint8_t kWhite = 1, kDelim = 2;
constexpr std::array<uint8_t, 256> kByteClass = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned char c : {0, 9, 10, 12, 13, 32}) table[c] = kWhite | kDelim;
    for (unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) table[c] = kDelim;
    return table;
}();
bool is_white(unsigned char c) { return kByteClass[c] & kWhite; }
bool is_delim(unsigned char c) { return kByteClass[c] & kDelim; }
int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The position of the first parenthesis or backslash at or after `i`, or
// past the end. Text strings are long and hold few of them, and every pass
// over content crosses every string, so the bytes are read sixteen at once.
size_t next_string_special(std::string_view b, size_t i) {
#if defined(__SSE2__)
    const __m128i open = _mm_set1_epi8('('), close = _mm_set1_epi8(')'), escape = _mm_set1_epi8('\\');
    for (; i + 16 <= b.size(); i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + i));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, open), _mm_cmpeq_epi8(chunk, close)),
                                          _mm_cmpeq_epi8(chunk, escape));
        if (const int mask = _mm_movemask_epi8(hits)) return i + static_cast<size_t>(__builtin_ctz(mask));
    }
#endif
    while (i < b.size() && b[i] != '(' && b[i] != ')' && b[i] != '\\') ++i;
    return i;
}

// The position after a literal string whose opening parenthesis is at
// `open`; npos when it does not close.
size_t literal_string_end(std::string_view b, size_t open) {
    size_t depth = 1;
    for (size_t i = next_string_special(b, open + 1); i < b.size(); i = next_string_special(b, i + 1)) {
        const char c = b[i];
        if (c == '\\') ++i;  // the escaped byte is skipped
        else if (c == '(') ++depth;
        else if (--depth == 0) return i + 1;
    }
    return std::string_view::npos;
}

size_t skip_comment(std::string_view b, size_t i) {
    while (i < b.size() && b[i] != '\n' && b[i] != '\r') ++i;
    return i;
}

size_t regular_end(std::string_view b, size_t i) {
    while (i < b.size() && !is_delim(static_cast<unsigned char>(b[i]))) ++i;
    return i;
}

// Whether `token` is `word`, compared in place: the scans ask it of every
// operator, and the library's comparison is not inlined.
template <size_t N>
bool is_word(std::string_view token, const char (&word)[N]) {
    return token.size() == N - 1 && std::memcmp(token.data(), word, N - 1) == 0;
}

// The bytes from `from` to `to`, which the caller has found within `b`:
// the lexers take a view per token, and the checked substr is not inlined.
std::string_view span(std::string_view b, size_t from, size_t to) { return {b.data() + from, to - from}; }

}  // namespace

// ---------------------------------------------------------------------------
// Text runs

void FontTextRuns::push_back(const FontTextRun& run) {
    const size_t index = records_.size();
    Record record{RunBytes(run.bytes)};
    // The side lists grow first: an entry whose record did not follow is
    // passed over, since the next record at that index begins a later one.
    if (const std::optional<int64_t> mcid = run.mcid()) {
        record.flags |= kHasMcid;
        if (*mcid >= INT32_MIN && *mcid <= INT32_MAX) {
            record.mcid = static_cast<int32_t>(*mcid);
        } else {
            record.flags |= kWideMcid;
            wide_mcids_.push_back({index, *mcid});
        }
    }
    if (const std::optional<PdfObjectId> owner = run.owner()) {
        record.flags |= kHasOwner;
        if (owners_.empty() || owners_.back().owner != *owner) owners_.push_back({index, *owner});
    }
    if (run.in_actual_text()) record.flags |= kInActualText;
    records_.push_back(std::move(record));
}

FontTextRun FontTextRuns::operator[](size_t index) const {
    auto at = [index](const auto& list) {
        return static_cast<size_t>(std::upper_bound(list.begin(), list.end(), index,
                                                    [](size_t i, const auto& entry) { return i < entry.first; }) -
                                   list.begin());
    };
    return fact(index, at(owners_), at(wide_mcids_));
}

FontTextRun FontTextRuns::fact(size_t index, size_t owner_at, size_t wide_at) const {
    const Record& record = records_[index];
    std::optional<int64_t> mcid;
    if (record.flags & kWideMcid) mcid = wide_mcids_[wide_at - 1].mcid;
    else if (record.flags & kHasMcid) mcid = record.mcid;
    std::optional<PdfObjectId> owner;
    if (record.flags & kHasOwner) owner = owners_[owner_at - 1].owner;
    return {mcid, record.bytes, owner, (record.flags & kInActualText) != 0};
}

// ---------------------------------------------------------------------------
// Raw content syntax

std::string decode_pdf_name(std::string_view bytes) {
    if (bytes.find('#') == std::string_view::npos) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '#' && i + 2 < bytes.size()) {
            const unsigned char a = bytes[i + 1], b = bytes[i + 2];
            int value = -1;
            if (hex_digit(a) >= 0 && hex_digit(b) >= 0) value = hex_digit(a) * 16 + hex_digit(b);
            else if (a == '+' && hex_digit(b) >= 0) value = hex_digit(b);
            if (value >= 0) {
                out += static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        out += bytes[i];
    }
    return out;
}

namespace {

// A token as it stands in the bytes: a name's bytes after the solidus, not
// yet decoded, or a regular token's bytes. The scans ask for every token and
// compare few of them, so nothing is copied.
struct RawToken {
    ContentTokenKind kind = ContentTokenKind::End;
    std::string_view bytes;
    size_t start = 0;
    size_t end = 0;
};

RawToken next_raw_token(std::string_view b, size_t i) {
    while (i < b.size()) {
        const unsigned char c = b[i];
        if (is_white(c)) ++i;
        else if (c == '%') i = skip_comment(b, i);
        else break;
    }
    RawToken token;
    token.start = i;
    if (i >= b.size()) {
        token.end = b.size();
        return token;
    }
    const char c = b[i];
    switch (c) {
    case '(': {
        const size_t end = literal_string_end(b, i);
        token.kind = ContentTokenKind::Other;
        token.end = end == std::string_view::npos ? b.size() : end;
        return token;
    }
    case ')': case '>': case '{': case '}':
        token.kind = ContentTokenKind::Other;
        token.end = i + 1;
        return token;
    case '/': {
        const size_t end = regular_end(b, i + 1);
        token.kind = ContentTokenKind::Name;
        token.bytes = span(b, i + 1, end);
        token.end = end;
        return token;
    }
    case '<': {
        token.kind = ContentTokenKind::Other;
        if (i + 1 < b.size() && b[i + 1] == '<') {
            token.end = i + 1;
            return token;
        }
        const size_t close = b.find('>', i + 1);
        token.end = close == std::string_view::npos ? b.size() : close + 1;
        return token;
    }
    case '[': token.kind = ContentTokenKind::ArrayStart; token.end = i + 1; return token;
    case ']': token.kind = ContentTokenKind::ArrayEnd; token.end = i + 1; return token;
    default: {
        const size_t end = regular_end(b, i);
        token.kind = ContentTokenKind::Regular;
        token.bytes = span(b, i, end);
        token.end = end;
        return token;
    }
    }
}

template <size_t N>
bool is_regular(const RawToken& t, const char (&text)[N]) {
    return t.kind == ContentTokenKind::Regular && is_word(t.bytes, text);
}

// A name token's decoded bytes; `storage` holds them when escapes were decoded.
std::string_view name_of(const RawToken& t, std::string& storage) {
    if (t.bytes.find('#') == std::string_view::npos) return t.bytes;
    storage = decode_pdf_name(t.bytes);
    return storage;
}

}  // namespace

ContentToken next_content_token(std::string_view b, size_t i) {
    const RawToken raw = next_raw_token(b, i);
    ContentToken token;
    token.kind = raw.kind;
    token.start = raw.start;
    token.end = raw.end;
    if (raw.kind == ContentTokenKind::Name) token.value = decode_pdf_name(raw.bytes);
    else if (raw.kind == ContentTokenKind::Regular) token.value.assign(raw.bytes);
    return token;
}

bool is_pdfa2_inline_filter(std::string_view name) {
    static constexpr std::array<std::string_view, 12> allowed{
        "Fl", "RL", "DCT", "CCF", "A85", "AHx", "FlateDecode", "RunLengthDecode", "DCTDecode", "CCITTFaxDecode",
        "ASCII85Decode", "ASCIIHexDecode"};
    return std::find(allowed.begin(), allowed.end(), name) != allowed.end();
}

namespace {

// The end of inline image data that starts at `from`: after the first EI
// standing between delimiters (or at the start or end of the data).
size_t inline_image_end(std::string_view b, size_t from) {
    for (size_t at = b.find("EI", from); at != std::string_view::npos; at = b.find("EI", at + 1)) {
        const bool before = at == 0 || is_delim(static_cast<unsigned char>(b[at - 1]));
        const bool after = at + 2 >= b.size() || is_delim(static_cast<unsigned char>(b[at + 2]));
        if (before && after) return at + 2;
    }
    return b.size();
}

enum class Expect : uint8_t { Nothing, ColorSpace, Intent, Filter };

// Reads one image dictionary after BI; false when the data ends before ID.
bool read_inline_image_dictionary(std::string_view b, size_t& pos, InlineImage& image) {
    Expect expect = Expect::Nothing;
    bool interpolation_key = false;
    size_t filter_depth = 0;  // open arrays inside a filter array
    image.dictionary_start = pos;
    std::string storage;
    auto note_filter = [&](std::string_view name) {
        if (name == "LZW" || name == "LZWDecode") image.uses_lzw = true;
        if (!is_pdfa2_inline_filter(name)) image.uses_forbidden_filter = true;
    };
    while (true) {
        const RawToken t = next_raw_token(b, pos);
        if (t.kind == ContentTokenKind::End) return false;
        pos = t.end;
        if (is_regular(t, "ID")) {
            image.dictionary_end = t.start;
            return true;
        }
        if (filter_depth > 0) {
            if (t.kind == ContentTokenKind::ArrayStart) ++filter_depth;
            else if (t.kind == ContentTokenKind::ArrayEnd) --filter_depth;
            else if (t.kind == ContentTokenKind::Name) note_filter(name_of(t, storage));
            continue;
        }
        if (interpolation_key) {
            interpolation_key = false;
            if (is_regular(t, "true")) image.interpolate = true;
            expect = Expect::Nothing;
            continue;
        }
        if (t.kind == ContentTokenKind::Name && expect == Expect::Nothing) {
            const std::string_view key = name_of(t, storage);
            if (key == "CS" || key == "ColorSpace") expect = Expect::ColorSpace;
            else if (key == "Intent") expect = Expect::Intent;
            else if (key == "F" || key == "Filter") expect = Expect::Filter;
            else if (key == "I" || key == "Interpolate") interpolation_key = true;
            continue;
        }
        if (t.kind == ContentTokenKind::Name) {
            const std::string_view name = name_of(t, storage);
            if (expect == Expect::ColorSpace) image.color_space = std::string(name);
            else if (expect == Expect::Intent) image.intent = std::string(name);
            else if (expect == Expect::Filter) note_filter(name);
        } else if (t.kind == ContentTokenKind::ArrayStart && expect == Expect::Filter) {
            filter_depth = 1;
        }
        expect = Expect::Nothing;
    }
}

}  // namespace

namespace {

// Builds the bytes to execute as the inline images of `b` are found: each
// image, from the end of the token before its BI to past its EI, becomes
// " BI ".
// What judges an inline image as it is found; false stops the search.
using ImageJudge = std::function<bool(const InlineImage&, std::string_view dictionary)>;

struct ImageRewrite {
    InlineImageTokenization* result = nullptr;
    std::string_view b;
    // When given, each image is handed to it as it is found instead of kept,
    // except the first `judged` ones, which an earlier search handed on.
    const ImageJudge* judge = nullptr;
    size_t judged = 0;
    size_t judge_until = SIZE_MAX;  // images from here on are found but not judged
    size_t copied = 0;  // input bytes already handled in `rewritten`

    // Takes the image whose BI ends at `bi_end`, the token before it ending
    // at `previous_end`; where the image ends, or none when the data ends
    // before ID, which ends the search.
    std::optional<size_t> take(size_t previous_end, size_t bi_end) {
        InlineImage image;
        size_t after = bi_end;
        if (!read_inline_image_dictionary(b, after, image)) return std::nullopt;
        // One byte of white space follows ID before the data.
        const size_t end = inline_image_end(b, after);
        if (!judge) {
            result->images.push_back(std::move(image));
        } else if (result->image_count >= judged && result->image_count < judge_until &&
                   !(*judge)(image, span(b, image.dictionary_start, image.dictionary_end))) {
            return std::nullopt;
        }
        ++result->image_count;
        if (result->rewritten.empty()) result->rewritten.reserve(b.size());
        result->rewritten.append(span(b, copied, previous_end));
        result->rewritten += " BI ";
        copied = end;
        return end;
    }
    void finish() {
        if (result->image_count == 0) {
            result->content = b;
            return;
        }
        result->rewritten.append(span(b, copied, b.size()));
        result->content = result->rewritten;
    }
};

}  // namespace

namespace {

// `depth`: the arrays open where `b` begins, in which BI begins no image.
InlineImageTokenization find_inline_images(std::string_view b, const ImageJudge* judge, size_t judged,
                                           size_t judge_until, size_t depth = 0) {
    InlineImageTokenization result;
    ImageRewrite rewrite{&result, b, judge, judged, judge_until};
    // A cheap test first: most streams have no inline image at all.
    if (pdf::parse::find_text(b, "BI") == std::string_view::npos) {
        rewrite.finish();
        return result;
    }
    size_t pos = 0;
    size_t previous_end = 0;  // end of the token before the current one
    while (true) {
        const RawToken t = next_raw_token(b, pos);
        if (t.kind == ContentTokenKind::End) break;
        if (t.kind == ContentTokenKind::ArrayStart) ++depth;
        else if (t.kind == ContentTokenKind::ArrayEnd) depth = depth > 0 ? depth - 1 : 0;
        if (!is_regular(t, "BI") || depth != 0) {
            previous_end = t.end;
            pos = t.end;
            continue;
        }
        const std::optional<size_t> end = rewrite.take(previous_end, t.end);
        if (!end) break;
        previous_end = pos = *end;
    }
    rewrite.finish();
    return result;
}

}  // namespace

InlineImageTokenization tokenize_inline_images(std::string_view b) {
    return find_inline_images(b, nullptr, 0, SIZE_MAX);
}

namespace {

// Open containers, innermost last, one byte each: whether it is a
// dictionary, whether it holds an odd count of elements (a dictionary then
// waits for a value), and whether a dictionary key was not a name.
struct OpenLevels {
    static constexpr uint8_t kDictionary = 1, kOdd = 2, kBadKey = 4;
    std::vector<uint8_t> levels;

    bool empty() const { return levels.empty(); }
    size_t size() const { return levels.size(); }
    void push(bool dictionary) { levels.push_back(dictionary ? kDictionary : 0); }
    void pop() { levels.pop_back(); }
    void clear() { levels.clear(); }
    bool dictionary() const { return levels.back() & kDictionary; }
    bool odd() const { return levels.back() & kOdd; }
    bool bad_key() const { return levels.back() & kBadKey; }
    void count_element() { levels.back() ^= kOdd; }
    void mark_bad_key() { levels.back() |= kBadKey; }
};

// What one byte-level scan of prepared content finds: whether brackets,
// dictionary markers and strings all close, where a comment or a string
// left open at the end begins, and the string facts that the limits ask
// about, up to there.
struct ContentSyntaxScan {
    // Where a comment, literal or hexadecimal string that the content ends
    // inside begins (the scan stops there); the size when none does.
    size_t open_at = 0;
    size_t arrays_open = 0;  // there (the image search's count)
    std::vector<size_t> long_literals;  // lengths over 32767 bytes, in order
    bool balanced = false;
    bool odd_hex_string = false;
    bool invalid_hex_string = false;
    // Up to where the scan went: whether it met "<<" and the operator d0 or d1.
    bool dictionary_opened = false;
    bool digit_suffixed = false;
};

// The scan of prepared content. Given `images`, it also finds the inline
// images as `tokenize_inline_images` does and scans the bytes as that
// rewrites them, each image read as the operator BI alone. The two cut the
// bytes into the same tokens up to the first "<<", where this scan stops
// with `dictionary_opened` set; the caller then searches images apart.
// Content that goes on from a stream that ended inside arrays begins with
// those open (`arrays`).
ContentSyntaxScan scan_content_syntax(std::string_view b, InlineImageTokenization* images = nullptr,
                                      const ImageJudge* judge = nullptr, size_t arrays = 0) {
    ContentSyntaxScan scan;
    scan.open_at = b.size();
    size_t brackets = arrays, dictionaries = 0;
    bool syntax_holds = true;  // false once brackets or markers fail to close
    // The inline images: where the last token ended, and whether the
    // search has ended at an image without ID.
    ImageRewrite rewrite{images, b, judge, 0, SIZE_MAX};
    size_t previous_end = 0;
    bool seeking_images = images != nullptr;
    size_t i = 0;
    for (; i < b.size(); ++i) {
        const char c = b[i];
        if (is_white(static_cast<unsigned char>(c))) continue;
        if (c == '%') {
            const size_t end = skip_comment(b, i);
            if (end >= b.size()) {
                scan.open_at = i;
                break;
            }
            i = end;
            continue;
        }
        if (c == '(') {
            const size_t end = literal_string_end(b, i);
            if (end == std::string_view::npos) {
                syntax_holds = false;
                scan.open_at = i;
                break;
            }
            if (end - i - 2 > 32767) scan.long_literals.push_back(end - i - 2);
            i = end - 1;
        } else if (c == '<') {
            if (i + 1 < b.size() && b[i + 1] == '<') {
                scan.dictionary_opened = true;
                // From here the image search may cut the bytes otherwise.
                if (images) return scan;
                ++dictionaries;
                ++i;
            } else {
                size_t digits = 0;
                size_t j = i + 1;
                for (; j < b.size() && b[j] != '>'; ++j) {
                    const unsigned char d = b[j];
                    if (d == 9 || d == 10 || d == 12 || d == 13 || d == 32) continue;
                    ++digits;
                    if (hex_digit(d) < 0) scan.invalid_hex_string = true;
                }
                if (j >= b.size()) {
                    syntax_holds = false;
                    scan.open_at = i;
                    break;
                }
                if (digits % 2 != 0) scan.odd_hex_string = true;
                i = j;
            }
        } else if (c == '>') {
            if (i + 1 < b.size() && b[i + 1] == '>') {
                if (dictionaries == 0) syntax_holds = false;
                else --dictionaries;
                ++i;
            }
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            if (brackets == 0) syntax_holds = false;
            else --brackets;
        } else if (c == '/') {
            i = regular_end(b, i + 1) - 1;
        } else if (c != ')' && c != '{' && c != '}') {
            const size_t end = regular_end(b, i);
            const std::string_view token = span(b, i, end);
            if (is_word(token, "d0") || is_word(token, "d1")) scan.digit_suffixed = true;
            i = end - 1;
            if (seeking_images && brackets == 0 && is_word(token, "BI")) {
                if (const std::optional<size_t> image_end = rewrite.take(previous_end, end)) {
                    previous_end = *image_end;
                    i = *image_end - 1;
                    continue;
                }
                seeking_images = false;
            }
        }
        previous_end = i + 1;
    }
    if (images) rewrite.finish();
    scan.balanced = syntax_holds && brackets == 0 && dictionaries == 0;
    scan.arrays_open = brackets;
    return scan;
}

}  // namespace

bool content_syntax_is_balanced(std::string_view b) { return scan_content_syntax(b).balanced; }

std::optional<std::string> normalize_digit_suffixed_operators(std::string_view b) {
    using pdf::parse::find_text;
    if (find_text(b, "d0") == std::string_view::npos && find_text(b, "d1") == std::string_view::npos)
        return std::nullopt;
    std::optional<std::string> out;
    size_t copied = 0;
    for (RawToken t = next_raw_token(b, 0); t.kind != ContentTokenKind::End; t = next_raw_token(b, t.end)) {
        if (!is_regular(t, "d0") && !is_regular(t, "d1")) continue;
        if (!out) out.emplace();
        out->append(b.substr(copied, t.start - copied));
        *out += 'n';
        copied = t.end;
    }
    if (out) out->append(b.substr(copied));
    return out;
}

namespace {

// A comment, string or inline image that a stream of a page's /Contents
// ends inside goes on in the next stream: the page's streams are one
// sequence of bytes to a reader, a stream's end ending only a name, a
// number or an operator. Inside a string or an image's data the bytes run
// on as they stand; between the tokens of an image's dictionary the end
// stands for a space.
enum class OpenKind : uint8_t { None, Comment, Literal, Hex, Image };

struct OpenConstruct {
    OpenKind kind = OpenKind::None;
    // An image: a comment or string its dictionary is inside (Comment,
    // Literal, Hex), or past ID (`in_data`).
    OpenKind inner = OpenKind::None;
    bool in_data = false;
    // A literal string: its nesting and whether its last byte escapes the next.
    size_t depth = 0;
    bool escaped = false;
    // The construct's bytes read so far (none for a comment). An image's
    // data is not kept past the stream it stands in: nothing reads it, and
    // a stream's start stands before the EI that may end it.
    std::string text;
};

// Goes on with a literal string at `i`; true and `i` past its closing
// parenthesis when it closes in `b`.
bool literal_goes_on(std::string_view b, size_t& i, OpenConstruct& c) {
    if (c.escaped && i < b.size()) {
        c.escaped = false;
        ++i;
    }
    for (i = next_string_special(b, i); i < b.size(); i = next_string_special(b, i + 1)) {
        const char ch = b[i];
        if (ch == '\\') {
            if (i + 1 == b.size()) {
                c.escaped = true;
                i = b.size();
                return false;
            }
            ++i;
        } else if (ch == '(') {
            ++c.depth;
        } else if (--c.depth == 0) {
            ++i;
            return true;
        }
    }
    i = b.size();
    return false;
}

// Goes on with the comment, literal or hexadecimal string `kind` at `i`.
bool token_goes_on(std::string_view b, size_t& i, OpenKind kind, OpenConstruct& c) {
    size_t end = std::string_view::npos;
    if (kind == OpenKind::Literal) return literal_goes_on(b, i, c);
    if (kind == OpenKind::Comment) {
        end = skip_comment(b, i);
        if (end >= b.size()) end = std::string_view::npos;
    } else {
        end = b.find('>', i);
        if (end != std::string_view::npos) ++end;
    }
    i = end == std::string_view::npos ? b.size() : end;
    return end != std::string_view::npos;
}

// Reads an image dictionary from `i` as the image search reads it, up to
// past ID; false when `b` ends first, `c.inner` then naming what it ends in.
bool image_dictionary_goes_on(std::string_view b, size_t& i, OpenConstruct& c) {
    while (true) {
        if (c.inner != OpenKind::None) {
            if (!token_goes_on(b, i, c.inner, c)) return false;
            c.inner = OpenKind::None;
        }
        while (i < b.size() && is_white(static_cast<unsigned char>(b[i]))) ++i;
        if (i >= b.size()) return false;
        const char ch = b[i];
        if (ch == '%') {
            c.inner = OpenKind::Comment;
        } else if (ch == '(') {
            c.inner = OpenKind::Literal;
            c.depth = 1;
            c.escaped = false;
            ++i;
        } else if (ch == '<' && !(i + 1 < b.size() && b[i + 1] == '<')) {
            c.inner = OpenKind::Hex;
            ++i;
        } else if (ch == '/') {
            i = regular_end(b, i + 1);
        } else if (is_delim(static_cast<unsigned char>(ch))) {
            ++i;
        } else {
            const size_t end = regular_end(b, i);
            const bool id = is_word(span(b, i, end), "ID");
            i = end;
            if (id) return true;
        }
    }
}

// Where EI ends image data in `b` from `i` on, as the image search finds
// it: between delimiters, the start and end of a stream counting as such.
// None when `b` ends first.
size_t image_data_end(std::string_view b, size_t i) {
    for (size_t at = b.find("EI", i); at != std::string_view::npos; at = b.find("EI", at + 1)) {
        const bool before = at == i || is_delim(static_cast<unsigned char>(b[at - 1]));
        const bool after = at + 2 >= b.size() || is_delim(static_cast<unsigned char>(b[at + 2]));
        if (before && after) return at + 2;
    }
    return std::string_view::npos;
}

// Goes on with the image data of `c` in `b` from `i`, where the data
// begins (`fresh`) or goes on from the stream before. Where the image ends
// in `b`, or none.
size_t image_data_goes_on(std::string_view b, size_t i, bool fresh, OpenConstruct& c) {
    const size_t end = image_data_end(b, i);
    if (end == std::string_view::npos) return end;
    // The data of the streams before stands as the space after ID.
    if (!fresh) c.text += ' ';
    c.text.append(b.substr(i, end - i));
    return end;
}

// Goes on with `c` in `b`, the next stream: where it ends there, `c.text`
// then holding all of it, or none when `b` ends first, `c` then holding
// what the stream after needs.
size_t open_construct_goes_on(OpenConstruct& c, std::string_view b) {
    size_t i = 0;
    switch (c.kind) {
    case OpenKind::None: return 0;
    case OpenKind::Comment: return token_goes_on(b, i, OpenKind::Comment, c) ? i : std::string_view::npos;
    case OpenKind::Literal:
    case OpenKind::Hex:
        if (token_goes_on(b, i, c.kind, c)) {
            c.text.append(b.substr(0, i));
            return i;
        }
        c.text.append(b);
        return std::string_view::npos;
    case OpenKind::Image: break;
    }
    bool fresh = false;
    if (!c.in_data) {
        if (c.inner == OpenKind::None) c.text += ' ';
        if (!image_dictionary_goes_on(b, i, c)) {
            c.text.append(b);
            return std::string_view::npos;
        }
        c.text.append(b.substr(0, i));
        c.in_data = fresh = true;
    }
    return image_data_goes_on(b, i, fresh, c);
}

// The construct that `b` ends inside, read from `from` on, where no
// construct is open, token by token as the image search reads them: where
// it begins (the size when none does) and what it is, with its bytes.
std::pair<size_t, OpenConstruct> find_open_construct(std::string_view b, size_t from, size_t depth = 0) {
    OpenConstruct c;
    for (size_t i = from; i < b.size();) {
        const size_t at = i;
        const char ch = b[i];
        OpenKind kind = OpenKind::None;
        if (is_white(static_cast<unsigned char>(ch))) {
            ++i;
            continue;
        }
        if (ch == '%') {
            kind = OpenKind::Comment;
        } else if (ch == '(') {
            kind = OpenKind::Literal;
            c.depth = 1;
            ++i;
        } else if (ch == '<') {
            // As the image search reads it: "<<" is a byte alone, and the
            // second < begins a hexadecimal string.
            if (i + 1 < b.size() && b[i + 1] == '<') {
                ++i;
                continue;
            }
            kind = OpenKind::Hex;
            ++i;
        }
        if (kind != OpenKind::None) {
            if (token_goes_on(b, i, kind, c)) continue;
            c.kind = kind;
            if (kind != OpenKind::Comment) c.text.assign(b.substr(at));
            return {at, std::move(c)};
        }
        if (ch == '[') {
            ++depth;
            ++i;
        } else if (ch == ']') {
            depth = depth > 0 ? depth - 1 : 0;
            ++i;
        } else if (ch == '/') {
            i = regular_end(b, i + 1);
        } else if (is_delim(static_cast<unsigned char>(ch))) {
            ++i;
        } else {
            const size_t end = regular_end(b, i);
            const bool image = depth == 0 && is_word(span(b, i, end), "BI");
            i = end;
            if (!image) continue;
            if (!image_dictionary_goes_on(b, i, c)) {
                c.kind = OpenKind::Image;
                c.text.assign(b.substr(at));
                return {at, std::move(c)};
            }
            const size_t data_from = i;
            const size_t image_end = image_data_end(b, i);
            if (image_end == std::string_view::npos) {
                c.kind = OpenKind::Image;
                c.in_data = true;
                c.text.assign(span(b, at, data_from));
                return {at, std::move(c)};
            }
            i = image_end;
        }
    }
    return {b.size(), OpenConstruct{}};
}

}  // namespace

bool is_standard_rendering_intent(std::string_view name) {
    return name == "Perceptual" || name == "Saturation" || name == "RelativeColorimetric" ||
           name == "AbsoluteColorimetric";
}

// ---------------------------------------------------------------------------
// Resource lookup

namespace {

// `resource_once` with the category's value resolved by `resolve`, which
// answers as `object_resolution::resolve_optional` does.
template <class Resolve>
Result<const pdf::Object*, PdfError> resource_entry(const pdf::Dictionary* resources, std::string_view category,
                                                    std::string_view name, Resolve&& resolve) {
    if (!resources) return static_cast<const pdf::Object*>(nullptr);
    const pdf::Object* entry = resources->get(category);
    if (!entry) return static_cast<const pdf::Object*>(nullptr);
    Result<const pdf::Object*, PdfError> resolved = resolve(*entry);
    if (!resolved) return fail(std::move(resolved).error());
    const pdf::Dictionary* dictionary = *resolved ? (*resolved)->as_dictionary() : nullptr;
    if (!dictionary) return static_cast<const pdf::Object*>(nullptr);
    return dictionary->get(name);
}

}  // namespace

Result<const pdf::Object*, PdfError> resource_once(const pdf::Document& document, uint64_t max_reference_depth,
                                                   const pdf::Dictionary* resources, std::string_view category,
                                                   std::string_view name) {
    return resource_entry(resources, category, name, [&](const pdf::Object& value) {
        return object_resolution::resolve_optional(document, value, max_reference_depth);
    });
}

Result<const pdf::Object*, PdfError> resource(const pdf::Document& document, uint64_t max_reference_depth,
                                              const ResourceScope& scope, std::string_view category,
                                              std::string_view name, std::set<std::string>* inherited_names) {
    auto own = resource_once(document, max_reference_depth, scope.resources, category, name);
    if (!own) return own;
    if (*own) {
        if (scope.resources_inherited && inherited_names) inherited_names->insert(utf8::lossy(name));
        return own;
    }
    auto page = resource_once(document, max_reference_depth, scope.page_resources, category, name);
    if (!page) return page;
    if (*page && inherited_names) inherited_names->insert(utf8::lossy(name));
    return page;
}

ResourceKey resource_key(const pdf::Object& value, std::string_view label) {
    if (const pdf::ObjectRef* ref = value.as_reference())
        return ResourceKey::indirect(PdfObjectId{ref->number, ref->generation});
    return ResourceKey::direct(std::string(label));
}

namespace {

bool is_device_name(std::string_view n) {
    return n == "G" || n == "RGB" || n == "CMYK" || n == "DeviceGray" || n == "DeviceRGB" || n == "DeviceCMYK";
}

std::string canonical_device(std::string_view n) {
    if (n == "G" || n == "DeviceGray") return "DeviceGray";
    if (n == "RGB" || n == "DeviceRGB") return "DeviceRGB";
    return "DeviceCMYK";
}

// A set of the three Default spaces, one bit each.
using DefaultSpaces = uint8_t;

DefaultSpaces default_space_bit(std::string_view canonical) {
    return canonical == "DeviceGray" ? 1 : canonical == "DeviceRGB" ? 2 : 4;
}

const char* default_key_of(std::string_view canonical) {
    return canonical == "DeviceGray" ? "DefaultGray" : canonical == "DeviceRGB" ? "DefaultRGB" : "DefaultCMYK";
}

}  // namespace

namespace {

// Whether a resolved value (null for a missing object) names a device space.
bool is_device_space(const pdf::Object* resolved) {
    const pdf::Name* name = resolved ? resolved->as_name() : nullptr;
    return name && is_device_name(name->bytes);
}

}  // namespace

Result<bool, PdfError> resolves_to_device_color_space(const pdf::Document& document, const pdf::Object& value,
                                                      uint64_t max_reference_depth) {
    auto resolved = object_resolution::resolve_optional(document, value, max_reference_depth);
    if (!resolved) return fail(std::move(resolved).error());
    return is_device_space(*resolved);
}

// ---------------------------------------------------------------------------
// Operation lexer: turns prepared content into operators with compact
// operands. Operands are views into the content, numbers and flags; a
// container operand knows where its elements end, so arrays and
// dictionaries are flat and cost no allocation per element.

namespace {

enum class OperandKind : uint8_t { Null, Boolean, Integer, Real, LiteralString, HexString, Name, Array, Dictionary };

struct Operand {
    OperandKind kind = OperandKind::Null;
    bool boolean = false;
    bool overflow = false;   // Integer: the digits do not fit 64 bits
    bool plain = false;      // Real: within every limit; `decimal_value` of `raw` when it is asked for
    // A string handed on while not kept that no show reads: it lies inside
    // a dictionary, or in an operand past those an operation keeps.
    bool not_shown = false;
    bool carried = false;    // `raw` is a copy held past the end of the stream it was read in
    int64_t integer = 0;
    double real = 0;         // Real: unless `plain`
    std::string_view raw;    // strings: the bytes between the delimiters; names: after the solidus; numbers: the token
    uint32_t end = 0;        // containers: index one past their last element
};

struct Operation {
    std::string_view op;
    const Operand* operands = nullptr;  // top-level operands and their elements, flat
    size_t count = 0;                   // flat length
    // An operation with more operands than any operator reads comes in
    // parts: each part but the last (`partial`) hands on operands that are
    // then dropped, naming the operator that follows them (empty when none
    // does). Operands before `fresh` were handed on by an earlier part. A
    // part of numbers and strings read and not kept (`unkept`) holds those
    // alone.
    bool partial = false;
    bool unkept = false;
    // A part of no operands telling that the operation whose parts came
    // before was dropped (`OperationLexer::skip_stray`).
    bool dropped = false;
    size_t fresh = 0;

    // Top-level operands in order.
    template <class F>
    void for_each_top(F&& f) const {
        for (size_t i = 0; i < count;) {
            f(operands[i]);
            i = (operands[i].kind == OperandKind::Array || operands[i].kind == OperandKind::Dictionary)
                    ? operands[i].end
                    : i + 1;
        }
    }
    const Operand* first() const { return count ? &operands[0] : nullptr; }
    const Operand* last() const { return from_last(0); }
    // The top-level operand `back` places before the last one kept (0: the
    // last), none when there are fewer. An operator given more operands
    // than it takes reads the last ones, as readers do, of those kept.
    const Operand* from_last(size_t back) const {
        std::array<const Operand*, 4> recent{};
        size_t seen = 0;
        for_each_top([&](const Operand& o) { recent[seen++ % recent.size()] = &o; });
        if (back >= seen || back >= recent.size()) return nullptr;
        return recent[(seen - 1 - back) % recent.size()];
    }
};

// The value of digits with one point when at most 15 digits are written:
// the digits as an integer and the power of ten it is divided by are both
// exact in a double, so one division rounds as a full conversion does.
// Content is mostly such numbers, and they need no general conversion.
std::optional<double> short_decimal(std::string_view body) {
    static constexpr std::array<double, 16> kPowers{1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    uint64_t digits = 0;
    size_t count = 0, fraction = 0;
    bool after_point = false;
    for (const char c : body) {
        if (c == '.') {
            after_point = true;
            continue;
        }
        if (++count > 15) return std::nullopt;
        digits = digits * 10 + static_cast<uint64_t>(c - '0');
        if (after_point) ++fraction;
    }
    return static_cast<double>(digits) / kPowers[fraction];
}

// The value of a number token with a point. Lenient like common readers:
// a sign, digits, one point, digits; what follows is ignored.
double decimal_value(std::string_view token) {
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    const size_t digits_start = i;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
    if (i < token.size() && token[i] == '.') ++i;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
    std::string_view body = span(token, digits_start, i);
    double value = 0;
    if (std::optional<double> exact = short_decimal(body)) {
        value = *exact;
    } else if (body.size() > 1 || (body.size() == 1 && body[0] != '.')) {
        // from_chars wants a digit somewhere; "5." and ".5" both parse.
        std::string text;
        if (body.front() == '.') text = "0";
        text.append(body);
        if (text.back() == '.') text += '0';
        // Beyond the double range a value is infinite when a non-zero
        // digit stands before the point, as in objects, else zero.
        if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc::result_out_of_range)
            value = text.find_first_of("123456789") < text.find('.') ? HUGE_VAL : 0.0;
    }
    return negative ? -value : value;
}

// Reads the number token that starts at `pos` into `out` and gives where
// the token ends. Lenient like common readers: a sign, digits, one point,
// digits; what follows up to a delimiter belongs to the token and is
// ignored. The digits are read once, as the token is cut.
size_t lex_number(std::string_view text, size_t pos, Operand& out) {
    size_t i = pos;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    const size_t digits_start = i;
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (overflow) continue;
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
            overflow = true;
            magnitude = std::numeric_limits<uint64_t>::max();
        } else {
            magnitude = magnitude * 10 + digit;
        }
    }
    const size_t int_end = i;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        const size_t end = regular_end(text, i);
        out.kind = OperandKind::Real;
        out.raw = span(text, pos, end);
        // Most reals in content are short and small: at most 15 digits
        // (so not zero only when at least 1e-15) and an integer part below
        // 32767 lie within every limit, and their value is only worked out
        // when it is asked for.
        const size_t integer_digits = int_end - digits_start;
        if (integer_digits + (i - int_end - 1) <= 15 && integer_digits <= 5 && magnitude < 32767)
            out.plain = true;
        else
            out.real = decimal_value(out.raw);
        return end;
    }
    const size_t end = regular_end(text, i);
    out.kind = OperandKind::Integer;
    out.raw = span(text, pos, end);
    out.overflow = overflow;
    const uint64_t max_positive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (!negative && magnitude > max_positive) {
        out.overflow = true;
        out.integer = std::numeric_limits<int64_t>::max();
    } else if (negative && magnitude > max_positive + 1) {
        out.overflow = true;
        out.integer = std::numeric_limits<int64_t>::min();
    } else {
        out.integer = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    }
    return end;
}

// The keys that marked content reads of an inline property list (see
// `marked_content_with_properties`): of a property list longer than the
// lexer keeps, the last entry of each is kept.
constexpr std::array<std::string_view, 5> kReadPropertyKeys{"ActualText", "Alt", "E", "Lang", "MCID"};

// Whether two name operands name the same key, #xx escapes decoded.
bool same_name(std::string_view a, std::string_view b) {
    if (a.find('#') == std::string_view::npos && b.find('#') == std::string_view::npos) return a == b;
    return decode_pdf_name(a) == decode_pdf_name(b);
}

// Which of `kReadPropertyKeys` the name operand `raw` is, if any: asked
// of every key of a property list.
std::optional<size_t> read_property_key(std::string_view raw) {
    std::string decoded;
    if (raw.find('#') != std::string_view::npos) {
        decoded = decode_pdf_name(raw);
        raw = decoded;
    }
    for (size_t k = 0; k < kReadPropertyKeys.size(); ++k)
        if (raw == kReadPropertyKeys[k]) return k;
    return std::nullopt;
}

bool is_read_property_key(std::string_view raw) { return read_property_key(raw).has_value(); }

// Cuts prepared content into operations. `next` gives the following
// operation, false at the end or on content this reader cannot read
// (`failed` tells which): in content, only a string that does not close
// (what stands where no operand or operator can is passed over,
// `skip_stray`).
//
// What one operation keeps is bounded, however many operands it has:
// - Of its top-level operands, the first `kMaxOperands` are kept (with
//   their elements), as readers keep them: the operator reads the last ones
//   it takes of those. The numbers and strings of the operands after them
//   meet the limits only: they are handed on in parts of `kPart`, marked as
//   shown by no show.
// - Past `kMaxKept` operands, elements of containers counting, the
//   elements of containers still open are not kept: the operands kept so
//   far are handed on as a part, and from then on every number and string
//   read inside the containers is handed on in parts of `kPart` as it is
//   read, each string marked when it lies inside a dictionary. A container
//   keeps the elements it had; a top-level dictionary also keeps the last
//   entry of each key in `kReadPropertyKeys`, a container value as an
//   empty one. Every element still counts for the syntax checks, and every
//   number and string is handed on once, in order, so the limit checks and
//   the text shown are as if all were kept; only what operators read of a
//   container's elements beyond the first `kMaxKept` is gone, and no
//   operator reads it.
//
// Content split across the streams of a page's /Contents array is read as
// one stream: at the end of one, the operation under way is held
// (`hold_pending`) and goes on in the next (`resume`).
struct OperationLexer {
    // Top-level operands kept of one operation: those a reader keeps (a
    // reader that keeps more paints what this one does within that count).
    static constexpr size_t kMaxOperands = 33;
    // Numbers and strings not kept, handed on in one part.
    static constexpr size_t kPart = 256;
    // Operands kept of one operation, elements of containers counting: far
    // more than a show or a property list of real content holds.
    static constexpr size_t kMaxKept = 4096;

    // What the last part handed on, which the next call lets go of
    // (`Resumed`: nothing, and the operation goes on).
    enum class Handed : uint8_t { Nothing, Kept, Streamed, Resumed };

    std::string_view text;
    size_t pos = 0;
    size_t skipped = 0;  // bytes of space and comments passed over
    bool failed = false;
    std::vector<Operand> operands{};
    std::vector<uint32_t> open{};  // indexes of open containers that are kept
    OpenLevels kept_levels{};      // their kinds and counts, one per index of `open`
    OpenLevels dropped_levels{};   // open containers inside them that are not kept
    size_t open_dictionaries = 0;  // of both
    size_t top_level = 0;          // top-level operands kept
    size_t handed_on = 0;          // operands already given out by a part
    bool past_bound = false;       // `kMaxOperands` are kept: nothing more is
    std::optional<std::string_view> coming_operator{};  // found ahead for the parts
    Handed handed = Handed::Nothing;
    // Elements of open containers past `kMaxKept` are not kept.
    bool streaming = false;
    std::vector<Operand> streamed{};  // numbers and strings read, not yet handed on
    // The next value of the top-level dictionary is kept (its key is read).
    bool keeping_value = false;
    size_t extras_from = SIZE_MAX;  // where the entries kept beyond the bound start
    // Copies of the bytes of kept operands read in streams that ended
    // before their operation did, and their length.
    std::deque<std::string> carried{};
    size_t carried_bytes = 0;
    // Content goes on past what it cannot read (`skip_stray`); a lexer of
    // something else stops there.
    bool skips_strays = true;
    bool parts_handed = false;   // the operation under way handed on a part
    bool announce_drop = false;  // the next call tells that it was dropped

    static Operand container(OperandKind kind) {
        Operand o;
        o.kind = kind;
        return o;
    }

    // The bytes of the tokens read so far: operators and operands, without
    // the space and comments between them.
    uint64_t token_bytes() const { return std::min(pos, text.size()) - skipped; }

    // Whether an operation is under way where the content ended.
    bool pending() const { return !operands.empty() || !at_top(); }

    // Keeps the operation under way past the end of `text`: the bytes of
    // its kept operands read there are copied. Copies no longer read are
    // let go of once they outweigh those still read, so that an operation
    // that runs through many streams copies each byte a bounded number of
    // times. Gives the bytes copied.
    size_t hold_pending() {
        const std::less<const char*> before;
        auto in_text = [&](std::string_view raw) {
            return !raw.empty() && !before(raw.data(), text.data()) && !before(text.data() + text.size(), raw.data());
        };
        size_t live = 0, fresh = 0;
        for (const Operand& o : operands) {
            live += o.raw.size();
            if (in_text(o.raw)) fresh += o.raw.size();
        }
        const bool compact = carried_bytes + fresh > 2 * live + kCompactFloor;
        const size_t copied = compact ? live : fresh;
        if (copied) {
            std::string chunk;
            chunk.reserve(copied);
            for (const Operand& o : operands)
                if (compact || in_text(o.raw)) chunk.append(o.raw);
            if (compact) {
                carried.clear();
                carried_bytes = 0;
            }
            const std::string& held = carried.emplace_back(std::move(chunk));
            size_t at = 0;
            for (Operand& o : operands) {
                if (!compact && !in_text(o.raw)) continue;
                o.raw = std::string_view(held).substr(at, o.raw.size());
                at += o.raw.size();
            }
            carried_bytes += copied;
        }
        for (Operand& o : operands) o.carried = true;
        text = {};
        pos = skipped = 0;
        coming_operator.reset();
        return copied;
    }
    static constexpr size_t kCompactFloor = 4096;

    // Goes on with the operation held by `hold_pending` in `next_text`.
    void resume(std::string_view next_text) {
        text = next_text;
        pos = skipped = 0;
        failed = false;
        handed = Handed::Resumed;
    }

    // Whether no container is open: what is read is a top-level operand.
    bool at_top() const { return open.empty() && dropped_levels.empty(); }

    // Forgets the operation under way.
    void clear_operation() {
        parts_handed = false;
        operands.clear();
        open.clear();
        kept_levels.clear();
        dropped_levels.clear();
        streamed.clear();
        open_dictionaries = top_level = handed_on = 0;
        streaming = past_bound = false;
        coming_operator.reset();
        if (carried_bytes) {
            carried.clear();
            carried_bytes = 0;
        }
    }

    // What cannot be an operand or an operator where it stands (a closing
    // delimiter nothing opened, an operator inside a container, a
    // dictionary key that is not a name) is passed over as readers pass it:
    // the operation under way is dropped and reading goes on at
    // `resume_at`. False where the lexer stops there instead.
    bool skip_stray(size_t resume_at) {
        if (!skips_strays) return false;
        pos = resume_at;
        announce_drop = parts_handed;
        clear_operation();
        return true;
    }

    // Tells that the operation dropped by `skip_stray` had handed on parts.
    bool drop_notice(Operation& out) {
        announce_drop = false;
        out.op = {};
        out.operands = nullptr;
        out.count = out.fresh = 0;
        out.partial = out.dropped = true;
        handed = Handed::Resumed;
        return true;
    }

    bool next(Operation& out) {
        switch (std::exchange(handed, Handed::Nothing)) {
        case Handed::Nothing: clear_operation(); break;
        case Handed::Kept: handed_on = operands.size(); break;
        case Handed::Streamed: streamed.clear(); break;
        case Handed::Resumed: break;
        }
        out.partial = out.unkept = out.dropped = false;
        while (true) {
            if (streaming && open.empty()) {
                // Everything kept while streaming was handed on as read.
                streaming = false;
                handed_on = operands.size();
            }
            // The operands kept go before those after them, as they stand.
            if (past_bound && handed_on < operands.size()) return part(out, Handed::Kept);
            if (!streamed.empty() && (streamed.size() >= kPart || !(streaming || past_bound)))
                return part(out, Handed::Streamed);
            if (!streaming && !open.empty() && operands.size() >= kMaxKept) {
                streaming = true;
                keeping_value = at_property_list() && kept_levels.odd();
                extras_from = SIZE_MAX;
                if (handed_on < operands.size()) return part(out, Handed::Kept);
            }
            const size_t space_from = pos;
            while (pos < text.size()) {
                const unsigned char c = text[pos];
                if (is_white(c)) ++pos;
                else if (c == '%') pos = skip_comment(text, pos);
                else break;
            }
            skipped += std::min(pos, text.size()) - space_from;
            if (pos >= text.size()) {
                if (!streamed.empty()) return part(out, Handed::Streamed);
                if (!at_top()) failed = true;
                return false;
            }
            const char c = text[pos];
            // A top-level operand kept is read in its slot: copying an
            // operand just written, field by field, into the list costs more
            // than reading it.
            const bool in_place = at_top() && top_level < kMaxOperands;
            Operand spare;
            Operand& operand = in_place ? operands.emplace_back() : spare;
            auto no_operand = [&] {
                if (in_place) operands.pop_back();
            };
            switch (c) {
            case '(': {
                const size_t end = literal_string_end(text, pos);
                if (end == std::string_view::npos) return no_operand(), fail_here();
                operand.kind = OperandKind::LiteralString;
                operand.raw = span(text, pos + 1, end - 1);
                pos = end;
                break;
            }
            case '<': {
                if (pos + 1 < text.size() && text[pos + 1] == '<') {
                    no_operand();
                    pos += 2;
                    begin_container(OperandKind::Dictionary);
                    continue;
                }
                const size_t close = text.find('>', pos + 1);
                if (close == std::string_view::npos) return no_operand(), fail_here();
                operand.kind = OperandKind::HexString;
                operand.raw = span(text, pos + 1, close);
                pos = close + 1;
                break;
            }
            case '>': {
                no_operand();
                const bool marker = pos + 1 < text.size() && text[pos + 1] == '>';
                if (marker && close_container(true)) {
                    pos += 2;
                    continue;
                }
                if (skip_stray(pos + (marker ? 2 : 1))) {
                    if (announce_drop) return drop_notice(out);
                    continue;
                }
                return fail_here();
            }
            case '[':
                no_operand();
                ++pos;
                begin_container(OperandKind::Array);
                continue;
            case ']':
                no_operand();
                if (!close_container(false)) {
                    if (skip_stray(pos + 1)) {
                        if (announce_drop) return drop_notice(out);
                        continue;
                    }
                    return fail_here();
                }
                ++pos;
                continue;
            case ')': case '{': case '}':
                no_operand();
                if (skip_stray(pos + 1)) {
                    if (announce_drop) return drop_notice(out);
                    continue;
                }
                return fail_here();
            case '/': {
                const size_t end = regular_end(text, pos + 1);
                operand.kind = OperandKind::Name;
                operand.raw = span(text, pos + 1, end);
                pos = end;
                break;
            }
            default: {
                if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
                    pos = lex_number(text, pos, operand);
                    break;
                }
                const size_t end = regular_end(text, pos);
                const std::string_view token = span(text, pos, end);
                pos = end;
                if (is_word(token, "true") || is_word(token, "false")) {
                    operand.kind = OperandKind::Boolean;
                    operand.boolean = is_word(token, "true");
                } else if (is_word(token, "null")) {
                    operand.kind = OperandKind::Null;
                } else {
                    no_operand();
                    if (!at_top()) {
                        if (skip_stray(end)) {
                            if (announce_drop) return drop_notice(out);
                            continue;
                        }
                        return fail_here();
                    }
                    if (!streamed.empty()) {
                        // What is not kept is handed on before the operator
                        // is read again.
                        pos = end - token.size();
                        return part(out, Handed::Streamed);
                    }
                    out.op = token;
                    out.operands = operands.data();
                    out.count = operands.size();
                    out.fresh = handed_on;
                    return true;
                }
            }
            }
            if (in_place) ++top_level;
            else add(operand);
        }
    }

    // Hands on what `handed` names as a part of the operation, naming the
    // operator found ahead.
    bool part(Operation& out, Handed what) {
        if (!coming_operator) coming_operator = operator_ahead();
        out.op = *coming_operator;
        if (what == Handed::Streamed) {
            out.operands = streamed.data();
            out.count = streamed.size();
            out.fresh = 0;
        } else {
            out.operands = operands.data();
            out.count = operands.size();
            out.fresh = handed_on;
        }
        out.partial = true;
        out.unkept = what == Handed::Streamed;
        handed = what;
        parts_handed = true;
        return true;
    }

    // The operator that ends the operation under way, read ahead without
    // keeping what stands before it; empty when the data ends first or
    // cannot be read as operands up to it.
    std::string_view operator_ahead() const {
        size_t depth = open.size() + dropped_levels.size();
        for (size_t i = pos; i < text.size();) {
            const unsigned char c = text[i];
            if (is_white(c)) {
                ++i;
            } else if (c == '%') {
                i = skip_comment(text, i);
            } else if (c == '(') {
                i = literal_string_end(text, i);
                if (i == std::string_view::npos) return {};
            } else if (c == '<') {
                if (i + 1 < text.size() && text[i + 1] == '<') {
                    ++depth;
                    i += 2;
                } else {
                    i = text.find('>', i + 1);
                    if (i == std::string_view::npos) return {};
                    ++i;
                }
            } else if (c == '>') {
                if (i + 1 >= text.size() || text[i + 1] != '>' || depth == 0) return {};
                --depth;
                i += 2;
            } else if (c == '[') {
                ++depth;
                ++i;
            } else if (c == ']') {
                if (depth == 0) return {};
                --depth;
                ++i;
            } else if (c == ')' || c == '{' || c == '}') {
                return {};
            } else if (c == '/') {
                i = regular_end(text, i + 1);
            } else {
                const size_t end = regular_end(text, i);
                const std::string_view token = span(text, i, end);
                const bool operand = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' ||
                                     is_word(token, "true") || is_word(token, "false") || is_word(token, "null");
                if (!operand) return depth == 0 ? token : std::string_view{};
                i = end;
            }
        }
        return {};
    }

    // Whether the innermost open container is a top-level dictionary whose
    // elements are all kept or handed on: a property list.
    bool at_property_list() const {
        return open.size() == 1 && dropped_levels.empty() && kept_levels.dictionary();
    }

    // Counts an element of the innermost open container. A dictionary key
    // that is not a name fails the dictionary when it closes, as the
    // elements up to there are read.
    void count_element(bool is_name) {
        if (at_top()) return;
        OpenLevels& levels = dropped_levels.empty() ? kept_levels : dropped_levels;
        if (levels.dictionary() && !levels.odd() && !is_name) levels.mark_bad_key();
        levels.count_element();
    }

    // Whether the element about to be read is kept; while streaming, only
    // the entries of a property list that marked content reads are.
    bool keeps(const Operand* key) {
        if (past_bound) return false;
        if (open.empty() || !streaming) return true;
        if (!at_property_list()) return false;
        if (kept_levels.odd()) return keeping_value;
        keeping_value = key && is_read_property_key(key->raw);
        if (!keeping_value) return false;
        // The last entry of a key is the one read: an earlier one kept
        // beyond the bound goes (kept entries beyond it are pairs of one
        // operand each).
        if (extras_from == SIZE_MAX) extras_from = operands.size();
        for (size_t i = extras_from; i + 1 < operands.size(); i += 2) {
            if (!same_name(operands[i].raw, key->raw)) continue;
            operands.erase(operands.begin() + static_cast<std::ptrdiff_t>(i),
                           operands.begin() + static_cast<std::ptrdiff_t>(i + 2));
            for (size_t j = i; j < operands.size(); ++j)
                if (operands[j].kind == OperandKind::Array || operands[j].kind == OperandKind::Dictionary)
                    operands[j].end -= 2;
            break;
        }
        return true;
    }

    // A top-level operand past those kept, or an element of a container.
    void add(Operand& operand) {
        if (at_top()) {
            past_bound = true;
        } else {
            const bool is_name = operand.kind == OperandKind::Name;
            const bool kept = keeps(is_name ? &operand : nullptr);
            count_element(is_name);
            if (kept) operands.push_back(operand);
        }
        if (!streaming && !past_bound) return;
        if (streaming) handed_on = operands.size();
        if (operand.kind == OperandKind::Integer || operand.kind == OperandKind::Real ||
            operand.kind == OperandKind::LiteralString || operand.kind == OperandKind::HexString) {
            operand.not_shown = past_bound || open_dictionaries > 0;
            streamed.push_back(operand);
        }
    }

    void begin_container(OperandKind kind) {
        const bool dictionary = kind == OperandKind::Dictionary;
        if (at_top()) {
            if (top_level < kMaxOperands) ++top_level;
            else past_bound = true;
        }
        const bool kept = keeps(nullptr);
        count_element(false);
        open_dictionaries += dictionary;
        if (!kept) {
            dropped_levels.push(dictionary);
            return;
        }
        open.push_back(static_cast<uint32_t>(operands.size()));
        kept_levels.push(dictionary);
        operands.push_back(container(kind));
        if (streaming) handed_on = operands.size();
    }

    bool close_container(bool dictionary) {
        if (at_top()) return false;
        OpenLevels& levels = dropped_levels.empty() ? kept_levels : dropped_levels;
        // Keys are names, and every key has a value.
        if (levels.dictionary() != dictionary || (dictionary && (levels.odd() || levels.bad_key()))) return false;
        levels.pop();
        open_dictionaries -= dictionary;
        if (&levels == &kept_levels) {
            operands[open.back()].end = static_cast<uint32_t>(operands.size());
            open.pop_back();
        }
        return true;
    }

    bool fail_here() {
        failed = true;
        return false;
    }
};

bool has_byte(std::string_view bytes, char c) {
    return !bytes.empty() && std::memchr(bytes.data(), c, bytes.size()) != nullptr;
}

// A set of byte values, one flag per value: asking it about every byte of
// a string is a load per byte with nothing to wait on.
struct ByteSet {
    std::array<uint8_t, 256> has{};

    // Whether every byte of `bytes` is in both sets.
    static bool both_hold(const ByteSet& a, const ByteSet& b, std::string_view bytes) {
        uint8_t all = 1;
        for (unsigned char c : bytes) all &= a.has[c] & b.has[c];
        return all != 0;
    }
    bool holds(std::string_view bytes) const { return both_hold(*this, *this, bytes); }
    // Adds the bytes of `bytes`, appending to `out` each that is new, in the
    // order first shown.
    template <class Bytes>
    void add(std::string_view bytes, Bytes& out) {
        for (unsigned char c : bytes)
            if (!has[c]) {
                has[c] = 1;
                out.push_back(static_cast<char>(c));
            }
    }
};

// The decoded bytes of a string operand.
std::string string_bytes(const Operand& o) {
    std::string out;
    if (o.kind == OperandKind::HexString) {
        int high = -1;
        for (unsigned char c : o.raw) {
            const int v = hex_digit(c);
            if (v < 0) continue;
            if (high < 0) high = v;
            else {
                out += static_cast<char>(high * 16 + v);
                high = -1;
            }
        }
        if (high >= 0) out += static_cast<char>(high * 16);
        return out;
    }
    const std::string_view r = o.raw;
    out.reserve(r.size());
    for (size_t i = 0; i < r.size(); ++i) {
        char c = r[i];
        if (c == '\r') {
            // An end of line inside a string reads as one LF.
            out += '\n';
            if (i + 1 < r.size() && r[i + 1] == '\n') ++i;
            continue;
        }
        if (c != '\\' || i + 1 >= r.size()) {
            out += c;
            continue;
        }
        c = r[++i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case '\r':
            if (i + 1 < r.size() && r[i + 1] == '\n') ++i;
            break;
        case '\n': break;
        default:
            if (c >= '0' && c <= '7') {
                int value = c - '0';
                for (int k = 0; k < 2 && i + 1 < r.size() && r[i + 1] >= '0' && r[i + 1] <= '7'; ++k)
                    value = value * 8 + (r[++i] - '0');
                out += static_cast<char>(value & 0xFF);
            } else {
                out += c;
            }
        }
    }
    return out;
}

// The length `string_bytes` would give, without building the bytes.
size_t string_length(const Operand& o) {
    if (o.kind == OperandKind::HexString) {
        size_t digits = 0;
        for (unsigned char c : o.raw) digits += hex_digit(c) >= 0;
        return (digits + 1) / 2;
    }
    if (o.raw.find_first_of("\\\r") == std::string_view::npos) return o.raw.size();
    return string_bytes(o).size();
}

bool is_container(const Operand& o) { return o.kind == OperandKind::Array || o.kind == OperandKind::Dictionary; }

// A compact operand that is no container as a reader object.
pdf::Object scalar_object(const Operand& o) {
    switch (o.kind) {
    case OperandKind::Boolean: return pdf::Object{o.boolean};
    case OperandKind::Integer:
        if (o.overflow) return pdf::Object{pdf::Real{static_cast<double>(o.integer)}};
        return pdf::Object{o.integer};
    case OperandKind::Real: return pdf::Object{pdf::Real{o.plain ? decimal_value(o.raw) : o.real}};
    case OperandKind::LiteralString: return pdf::Object{pdf::String{string_bytes(o), false}};
    case OperandKind::HexString: return pdf::Object{pdf::String{string_bytes(o), true}};
    case OperandKind::Name: return pdf::Object{pdf::Name{decode_pdf_name(o.raw)}};
    default: return pdf::Object{pdf::Null{}};
    }
}

// A compact operand as a reader object (for the values of property lists,
// which the dictionary checks read). Containers nest as deep as the content
// writes them, so they are built with a stack of their own.
pdf::Object to_object(const Operand* operands, size_t index) {
    if (!is_container(operands[index])) return scalar_object(operands[index]);
    struct Frame {
        size_t index;  // of the container operand
        size_t next;   // of its next element
        pdf::Array array{};
        pdf::Dictionary dictionary{};
        std::optional<std::string> key{};  // read, its value not yet
    };
    std::vector<Frame> frames;
    frames.push_back({index, index + 1});
    // Adds `value`, the element at the frame's `next`, to the frame.
    auto add = [&](Frame& f, pdf::Object value) {
        const Operand& element = operands[f.next];
        f.next = is_container(element) ? size_t{element.end} : f.next + 1;
        if (operands[f.index].kind == OperandKind::Array) {
            f.array.push_back(std::move(value));
        } else {
            f.dictionary.entries.push_back({std::move(*f.key), std::move(value)});
            f.key.reset();
        }
    };
    while (true) {
        Frame& f = frames.back();
        const Operand& container = operands[f.index];
        if (container.kind == OperandKind::Dictionary && !f.key && f.next < container.end)
            f.key = decode_pdf_name(operands[f.next++].raw);
        if (f.next >= container.end) {
            pdf::Object done = container.kind == OperandKind::Array ? pdf::Object{std::move(f.array)}
                                                                    : pdf::Object{std::move(f.dictionary)};
            frames.pop_back();
            if (frames.empty()) return done;
            add(frames.back(), std::move(done));
            continue;
        }
        const Operand& element = operands[f.next];
        if (is_container(element)) {
            const size_t at = f.next;
            frames.push_back({at, at + 1});
            continue;
        }
        add(f, scalar_object(element));
    }
}

// What marked content reads of the inline property list at `index`: the
// last entry of each of `kReadPropertyKeys`, as a reader dictionary. Those
// are all it asks for (by key, the last entry of a key being the one
// found), and a long list would cost a conversion for each of its entries.
pdf::Dictionary read_properties(const Operand* operands, size_t index) {
    const size_t end = operands[index].end;
    std::array<size_t, kReadPropertyKeys.size()> value_at{};  // 0: no entry
    for (size_t i = index + 1; i + 1 < end;) {
        if (const std::optional<size_t> k = read_property_key(operands[i].raw)) value_at[*k] = i + 1;
        const Operand& value = operands[i + 1];
        i = is_container(value) ? size_t{value.end} : i + 2;
    }
    pdf::Dictionary out;
    for (size_t k = 0; k < value_at.size(); ++k)
        if (value_at[k]) out.entries.push_back({std::string(kReadPropertyKeys[k]), to_object(operands, value_at[k])});
    return out;
}

std::string name_text(const Operand& o) { return utf8::lossy(decode_pdf_name(o.raw)); }
bool name_is(const Operand& o, std::string_view name) {
    if (o.kind != OperandKind::Name) return false;
    if (o.raw.find('#') == std::string_view::npos) return o.raw == name;
    return decode_pdf_name(o.raw) == name;
}

// "plain decimal without exponent" for the 32-bit value a reader holds.
// How a value that is not finite is spelled in messages.
std::optional<std::string> non_finite_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return std::nullopt;
}

std::string real_text(float value) {
    if (auto special = non_finite_text(value)) return *special;
    char buffer[128];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

// The same for a value as written: its shortest digits, without exponent,
// so 4e38 reads as a 4 and 38 zeros rather than the binary value's digits.
std::string real_text(double value) {
    if (auto special = non_finite_text(value)) return *special;
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc()) return "0";
    std::string_view written(buffer, static_cast<size_t>(end - buffer));
    std::string text;
    if (written.front() == '-') {
        text += '-';
        written.remove_prefix(1);
    }
    const size_t e = written.find('e');
    std::string digits;
    for (char c : written.substr(0, e))
        if (c != '.') digits += c;
    std::string_view exponent_text = written.substr(e + 1);
    if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    const int point = exponent + 1;  // digits before the decimal point
    if (point <= 0) {
        text += "0.";
        text.append(static_cast<size_t>(-point), '0');
        text += digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
        text += digits;
        text.append(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        text.append(digits, 0, static_cast<size_t>(point));
        text += '.';
        text.append(digits, static_cast<size_t>(point));
    }
    return text;
}

std::string integer_text(const Operand& o) {
    if (!o.overflow) return std::to_string(o.integer);
    // Beyond 64 bits: the digits as written, without a plus sign or leading zeros.
    std::string_view t = o.raw;
    std::string out;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        if (t[0] == '-') out += '-';
        t.remove_prefix(1);
    }
    size_t k = 0;
    while (k + 1 < t.size() && t[k] == '0') ++k;
    for (; k < t.size() && t[k] >= '0' && t[k] <= '9'; ++k) out += t[k];
    return out;
}

// The operators content may use; every other operator reads as Unknown.
// Operations are dispatched on this code, found once per operation.
enum class Op : uint8_t {
    Unknown,
    op_b, op_B, op_b_star, op_B_star, op_BDC, op_BI, op_BMC, op_BT, op_BX, op_c, op_cm, op_CS, op_cs, op_d,
    op_d0, op_d1, op_Do, op_DP, op_EI, op_EMC, op_ET, op_EX, op_f, op_F, op_f_star, op_G, op_g, op_gs, op_h,
    op_i, op_ID, op_j, op_J, op_K, op_k, op_l, op_m, op_M, op_MP, op_n, op_q, op_Q, op_re, op_RG, op_rg, op_ri,
    op_s, op_S, op_SC, op_sc, op_SCN, op_scn, op_sh, op_T_star, op_Tc, op_Td, op_TD, op_Tf, op_Tj, op_TJ,
    op_TL, op_Tm, op_Tr, op_Ts, op_Tw, op_Tz, op_v, op_w, op_W, op_W_star, op_y, op_quote, op_double_quote
};

// Up to three operator bytes packed into one number, for a switch.
constexpr uint32_t operator_bits(std::string_view op) {
    uint32_t bits = 0;
    for (char c : op) bits = bits << 8 | static_cast<unsigned char>(c);
    return bits;
}

constexpr Op operator_code(std::string_view op) {
    if (op.empty() || op.size() > 3) return Op::Unknown;
    switch (operator_bits(op)) {
    case operator_bits("b"): return Op::op_b;
    case operator_bits("B"): return Op::op_B;
    case operator_bits("b*"): return Op::op_b_star;
    case operator_bits("B*"): return Op::op_B_star;
    case operator_bits("BDC"): return Op::op_BDC;
    case operator_bits("BI"): return Op::op_BI;
    case operator_bits("BMC"): return Op::op_BMC;
    case operator_bits("BT"): return Op::op_BT;
    case operator_bits("BX"): return Op::op_BX;
    case operator_bits("c"): return Op::op_c;
    case operator_bits("cm"): return Op::op_cm;
    case operator_bits("CS"): return Op::op_CS;
    case operator_bits("cs"): return Op::op_cs;
    case operator_bits("d"): return Op::op_d;
    case operator_bits("d0"): return Op::op_d0;
    case operator_bits("d1"): return Op::op_d1;
    case operator_bits("Do"): return Op::op_Do;
    case operator_bits("DP"): return Op::op_DP;
    case operator_bits("EI"): return Op::op_EI;
    case operator_bits("EMC"): return Op::op_EMC;
    case operator_bits("ET"): return Op::op_ET;
    case operator_bits("EX"): return Op::op_EX;
    case operator_bits("f"): return Op::op_f;
    case operator_bits("F"): return Op::op_F;
    case operator_bits("f*"): return Op::op_f_star;
    case operator_bits("G"): return Op::op_G;
    case operator_bits("g"): return Op::op_g;
    case operator_bits("gs"): return Op::op_gs;
    case operator_bits("h"): return Op::op_h;
    case operator_bits("i"): return Op::op_i;
    case operator_bits("ID"): return Op::op_ID;
    case operator_bits("j"): return Op::op_j;
    case operator_bits("J"): return Op::op_J;
    case operator_bits("K"): return Op::op_K;
    case operator_bits("k"): return Op::op_k;
    case operator_bits("l"): return Op::op_l;
    case operator_bits("m"): return Op::op_m;
    case operator_bits("M"): return Op::op_M;
    case operator_bits("MP"): return Op::op_MP;
    case operator_bits("n"): return Op::op_n;
    case operator_bits("q"): return Op::op_q;
    case operator_bits("Q"): return Op::op_Q;
    case operator_bits("re"): return Op::op_re;
    case operator_bits("RG"): return Op::op_RG;
    case operator_bits("rg"): return Op::op_rg;
    case operator_bits("ri"): return Op::op_ri;
    case operator_bits("s"): return Op::op_s;
    case operator_bits("S"): return Op::op_S;
    case operator_bits("SC"): return Op::op_SC;
    case operator_bits("sc"): return Op::op_sc;
    case operator_bits("SCN"): return Op::op_SCN;
    case operator_bits("scn"): return Op::op_scn;
    case operator_bits("sh"): return Op::op_sh;
    case operator_bits("T*"): return Op::op_T_star;
    case operator_bits("Tc"): return Op::op_Tc;
    case operator_bits("Td"): return Op::op_Td;
    case operator_bits("TD"): return Op::op_TD;
    case operator_bits("Tf"): return Op::op_Tf;
    case operator_bits("Tj"): return Op::op_Tj;
    case operator_bits("TJ"): return Op::op_TJ;
    case operator_bits("TL"): return Op::op_TL;
    case operator_bits("Tm"): return Op::op_Tm;
    case operator_bits("Tr"): return Op::op_Tr;
    case operator_bits("Ts"): return Op::op_Ts;
    case operator_bits("Tw"): return Op::op_Tw;
    case operator_bits("Tz"): return Op::op_Tz;
    case operator_bits("v"): return Op::op_v;
    case operator_bits("w"): return Op::op_w;
    case operator_bits("W"): return Op::op_W;
    case operator_bits("W*"): return Op::op_W_star;
    case operator_bits("y"): return Op::op_y;
    case operator_bits("'"): return Op::op_quote;
    case operator_bits("\""): return Op::op_double_quote;
    default: return Op::Unknown;
    }
}

// The operators of `Op` as content writes them, in its order.
constexpr std::array<std::string_view, static_cast<size_t>(Op::op_double_quote)> kOperatorNames = {
    "b", "B", "b*", "B*", "BDC", "BI", "BMC", "BT", "BX", "c", "cm", "CS", "cs", "d",
    "d0", "d1", "Do", "DP", "EI", "EMC", "ET", "EX", "f", "F", "f*", "G", "g", "gs", "h",
    "i", "ID", "j", "J", "K", "k", "l", "m", "M", "MP", "n", "q", "Q", "re", "RG", "rg", "ri",
    "s", "S", "SC", "sc", "SCN", "scn", "sh", "T*", "Tc", "Td", "TD", "Tf", "Tj", "TJ",
    "TL", "Tm", "Tr", "Ts", "Tw", "Tz", "v", "w", "W", "W*", "y", "'", "\"",
};
constexpr bool operator_names_match_codes() {
    for (size_t i = 0; i < kOperatorNames.size(); ++i)
        if (operator_code(kOperatorNames[i]) != static_cast<Op>(i + 1)) return false;
    return true;
}
static_assert(operator_names_match_codes(), "each operator named once, in the order of Op");

}  // namespace

// ---------------------------------------------------------------------------
// The executor

namespace {

using Status = Result<bool, PdfError>;
using SharedObject = std::shared_ptr<const pdf::Object>;
const Status kDone = true;

uint64_t mix(uint64_t seed, uint64_t value) {
    uint64_t z = seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
uint64_t mix_bytes(uint64_t seed, std::string_view bytes) { return mix(seed, std::hash<std::string_view>{}(bytes)); }
uint64_t id_bits(PdfObjectId id) { return (uint64_t{id.object_number} << 16) | id.generation; }

// The start of the label of a font known by reference; other labels start
// with their page's.
constexpr std::string_view kIndirectFontLabel = "font object ";

struct SelectedFont {
    // The /Font resource value as found, where it stands: in the document,
    // or in resources the executor made for patterns, which both outlive
    // every selection. A font written in place may hold thousands of widths
    // and be selected millions of times, so no selection copies it.
    const pdf::Object* font_object = nullptr;
    std::string label;
    ResourceKey key;
    uint64_t fingerprint = 0;  // of the label and key, for the repeat memo
};

struct GraphicsState {
    std::shared_ptr<const SelectedFont> font;  // shared: q copies the state often
    int64_t text_rendering_mode = 0;
    int64_t overprint_mode = 0;
    bool stroke_pattern = false;
    bool fill_pattern = false;
    bool stroke_overprint = false;
    bool fill_overprint = false;
    bool stroke_icc_cmyk = false;
    bool fill_icc_cmyk = false;
    bool stroke_color_set = false;
    bool fill_color_set = false;
    friend bool operator==(const GraphicsState&, const GraphicsState&) = default;
};

// Saved graphics states, innermost last. Content may nest `q` without end,
// and most of it saves the state it saved last: saves of one state in a row
// are kept as one entry with a count, so `q` nested 100,000 deep with
// nothing set between costs one entry. Every other save is an entry of its
// own, so `Q` restores exactly what its `q` saved at any depth; what the
// entries occupy is charged by the caller (`grows_by_saving`). A deque grows
// by small blocks, never to twice what was charged for.
struct GraphicsStateStack {
    struct Saved {
        GraphicsState state;
        uint64_t count = 0;
    };
    std::deque<Saved> saved;
    uint64_t depth = 0;
    size_t most_entries = 0;  // the most entries held at once, all charged
    // One selection of each font resource, by fingerprint, for the saved
    // states to share: every `Tf` makes a selection of its own (its label,
    // which a direct font's holds the stream's), and content that selects
    // fonts in turn and saves each would otherwise hold one per level.
    std::unordered_multimap<uint64_t, std::shared_ptr<const SelectedFont>> fonts;

    bool empty() const { return depth == 0; }
    // The selection held for `font`'s resource, if any.
    const std::shared_ptr<const SelectedFont>* held_font(const SelectedFont& font) const {
        auto [at, end] = fonts.equal_range(font.fingerprint);
        for (; at != end; ++at)
            if (at->second->font_object == font.font_object && at->second->label == font.label &&
                at->second->key == font.key)
                return &at->second;
        return nullptr;
    }
    // Whether saving `state` takes an entry beyond the most held so far:
    // memory not yet charged for.
    bool grows_by_saving(const GraphicsState& state) const {
        return saved.size() == most_entries && (saved.empty() || !(saved.back().state == state));
    }
    void push(const GraphicsState& state) {
        if (saved.empty() || !(saved.back().state == state)) saved.push_back({state, 0});
        ++saved.back().count;
        ++depth;
        most_entries = std::max(most_entries, saved.size());
    }
    // Restores the state saved last into `state`; an extra restore does
    // nothing.
    void pop(GraphicsState& state) {
        if (depth == 0) return;
        --depth;
        if (--saved.back().count > 0) {
            state = saved.back().state;
        } else {
            state = std::move(saved.back().state);
            saved.pop_back();
        }
    }
};

struct MarkedContentEntry {
    std::optional<int64_t> mcid;
    bool in_actual_text = false;
    bool has_lang = false;
    bool is_artifact = false;
    bool has_mcid = false;
    bool referenced = false;  // the structure tree refers to this MCID on this page
    friend bool operator==(const MarkedContentEntry&, const MarkedContentEntry&) = default;
};

// Open marked content, innermost last. The questions asked per operator are
// answered from counters kept on push and pop. A sequence opened directly
// inside one alike is kept as a count on it: content that opens the same
// sequence over and over and never closes it costs nothing per sequence.
// Sequences that differ from the one they open in are kept each, up to
// `kMaxDistinctOpen`.
struct MarkedContentStack {
    static constexpr size_t kMaxDistinctOpen = size_t{1} << 16;

    struct Run {
        MarkedContentEntry entry;
        uint64_t count = 0;
        std::optional<int64_t> innermost_mcid;  // this entry's MCID, else the nearest one below it
        uint64_t fingerprint = 0;               // of this entry and every run below it
    };
    std::vector<Run> runs;
    uint64_t depth = 0;
    size_t with_mcid = 0, artifacts = 0, with_lang = 0, in_actual_text = 0, referenced = 0;

    // False when the sequence would be one more distinct open sequence than
    // `kMaxDistinctOpen`; it is then not opened.
    bool push(const MarkedContentEntry& entry) {
        if (runs.empty() || !(runs.back().entry == entry)) {
            if (runs.size() >= kMaxDistinctOpen) return false;
            const uint64_t bits = uint64_t{entry.in_actual_text} | uint64_t{entry.has_lang} << 1 |
                                  uint64_t{entry.is_artifact} << 2 | uint64_t{entry.has_mcid} << 3 |
                                  uint64_t{entry.referenced} << 4;
            Run run{entry, 0, entry.mcid ? entry.mcid : innermost_mcid(),
                    mix(mix(fingerprint(), bits), entry.mcid ? static_cast<uint64_t>(*entry.mcid) : 0)};
            runs.push_back(run);
        }
        ++runs.back().count;
        ++depth;
        with_mcid += entry.has_mcid;
        artifacts += entry.is_artifact;
        with_lang += entry.has_lang;
        in_actual_text += entry.in_actual_text;
        referenced += entry.referenced;
        return true;
    }
    void pop() {
        if (runs.empty()) return;
        const MarkedContentEntry& e = runs.back().entry;
        with_mcid -= e.has_mcid;
        artifacts -= e.is_artifact;
        with_lang -= e.has_lang;
        in_actual_text -= e.in_actual_text;
        referenced -= e.referenced;
        --depth;
        if (--runs.back().count == 0) runs.pop_back();
    }
    size_t size() const { return depth; }
    uint64_t fingerprint() const {
        return runs.empty() ? 0x6d61726bULL : mix(runs.back().fingerprint, runs.back().count);
    }
    bool tagged() const { return with_mcid > 0; }
    bool inside_artifact() const { return artifacts > 0; }
    std::optional<int64_t> innermost_mcid() const {
        return runs.empty() ? std::nullopt : runs.back().innermost_mcid;
    }
};

// What the whole pass shares across pages: the decoded-size total.
struct PageContext {
    uint64_t total_decoded = 0;
};

// The forms, patterns, glyph procedures and images on the current execution chain,
// with an order-free hash of the set for the repeat memo.
struct ExecutingObjects {
    std::set<PdfObjectId> ids;
    uint64_t hash = 0;

    bool insert(PdfObjectId id) {
        if (!ids.insert(id).second) return false;
        hash ^= mix(0, id_bits(id));
        return true;
    }
    void erase(PdfObjectId id) {
        if (ids.erase(id)) hash ^= mix(0, id_bits(id));
    }
};

// Use counts that one nested run added, replayed when the run repeats.
// What a lookup in the page's resources found: nothing, a reference, or a
// direct value (known by its address).
struct PageResourceIdentity {
    bool found = false;
    std::optional<PdfObjectId> reference;
    const pdf::Object* value = nullptr;
    friend bool operator==(const PageResourceIdentity&, const PageResourceIdentity&) = default;
};

struct RunEffects {
    std::map<ResourceKey, uint64_t> xobject_uses;
    std::map<PdfObjectId, uint64_t> form_references;
    uint32_t findings = 0;  // the finding lists the run added to, one bit each
    // Of those, the lists it added findings to whose messages name where the
    // run stands (all but those of a font known by reference).
    uint32_t located_findings = 0;
    // The run recorded something that names or depends on its page beyond
    // the finding lists (a transparency page, a text run, an MCID, a colour
    // space inspected at its location, a resource known by its location).
    bool page_specific = false;
    // Of those, something that holds the run's location label (a colour
    // space inspected at its location, a resource known by its location):
    // the run cannot stand for one reached by another path.
    bool location_specific = false;
    // Names the run looked up in its page's resources, with what it found.
    std::map<std::pair<std::string, std::string>, PageResourceIdentity> page_lookups;
};

bool is_direct(const ResourceKey& key) { return std::holds_alternative<ResourceKey::Direct>(key.value); }

// What running a page's content added to the summary, kept so that a
// later page that runs the same streams under the same resources (a
// document joined with itself, pages that share their content) adds the
// same without running them again. (Its annotations run on every page:
// copies of a page often hold copies of them, and their appearances
// replay as forms do.) Everything the run
// added names its page through the page's number, identifier and label,
// which the replay puts in; what it added that would stay the same (a
// first location, a resource already recorded) a second run adds nothing
// to. Runs that record what cannot be put in so (a resource written in
// place, known by its location) are not replayed.
struct PageReplay {
    bool replayable = true;
    uint32_t page_number = 0;
    PdfObjectId page_id;
    // Use counts (and more that the replay does not read); none when the
    // run counted no XObject use or form reference, as most pages' runs,
    // so that a record of a page of text is a third smaller.
    std::unique_ptr<RunEffects> effects;
    // The finding lists that findings naming the page went to (a list
    // only consulted, and found to need nothing, needs nothing again).
    uint32_t located_findings = 0;
    // Colour spaces kept at their location, and graphics states written in
    // place (known by their location), by index in the summary.
    std::vector<size_t> color_spaces;
    std::vector<size_t> extgstate_uses;
    // Text runs begun on the page inside an MCID (the others merge across
    // pages): their indexes by font use, in order, shared with the pages
    // that replay them. A run of a font read byte by byte grows while its
    // page runs (and its annotations), and only then.
    std::map<size_t, std::shared_ptr<std::vector<RunSpan>>> text_runs;
    size_t text_run_count = 0;
    // Adds the run `index` of font use `font`: the bytes the lists then
    // hold more.
    uint64_t add_text_run(size_t font, size_t index) {
        auto [entry, fresh] = text_runs.try_emplace(font);
        std::shared_ptr<std::vector<RunSpan>>& runs = entry->second;
        if (fresh) runs = std::make_shared<std::vector<RunSpan>>();
        ++text_run_count;
        if (!runs->empty() && runs->back().first + runs->back().count == index) {
            ++runs->back().count;
            return 0;
        }
        const size_t held = runs->capacity();
        runs->push_back({index, 1});
        return (runs->capacity() - held) * sizeof(RunSpan) + (fresh ? kListCost : 0);
    }
    // A font's list: its map node and the shared block it is held in.
    static constexpr uint64_t kListCost = 128;
    // MCIDs met, and whether the structure refers to each on the page (a
    // bit each: the records of a long book hold a million).
    std::vector<int64_t> mcids;
    std::vector<bool> mcids_referenced;
    uint64_t mcid_bytes() const { return mcids.capacity() * sizeof(int64_t) + mcids_referenced.capacity() / 8; }
    bool transparency = false;
};

// The content a page runs: its /Contents as written (a reference, or an
// array of references), and the resources it runs under. Pages that agree
// on these run the same.
struct PageRunKey {
    std::string contents;
    // The page's own /Resources as written (a reference, or a dictionary
    // written in place, which copies of a page each hold); inherited ones
    // by the dictionary found.
    std::string resources;
    friend bool operator==(const PageRunKey&, const PageRunKey&) = default;
};
struct PageRunKeyHash {
    size_t operator()(const PageRunKey& k) const {
        return mix_bytes(mix_bytes(0, k.contents), k.resources);
    }
};

// Appends `root` to `out` in a form that two values share only when they
// are equal, references by their identifiers. Walked without recursion.
void append_written(const pdf::Object& root, std::string& out) {
    struct Item {
        const pdf::Object* value = nullptr;
        const pdf::DictKey* key = nullptr;  // a dictionary key to write, when no value
        char close = 0;                    // a closing mark to write, when neither
    };
    std::vector<Item> pending{{&root}};
    auto counted = [&](std::string_view bytes) {
        out += std::to_string(bytes.size());
        out += ':';
        out += bytes;
    };
    while (!pending.empty()) {
        const Item item = pending.back();
        pending.pop_back();
        if (item.key) {
            out += 'k';
            counted(*item.key);
            continue;
        }
        if (!item.value) {
            out += item.close;
            continue;
        }
        const pdf::Object& v = *item.value;
        if (v.is_null()) {
            out += 'n';
        } else if (const bool* b = v.as_bool()) {
            out += *b ? 't' : 'f';
        } else if (const int64_t* i = v.as_integer()) {
            out += 'i' + std::to_string(*i) + ';';
        } else if (const pdf::Real* r = v.as_real()) {
            uint64_t bits = 0;
            std::memcpy(&bits, &r->value, sizeof bits);
            out += 'r' + std::to_string(bits) + ';';
        } else if (const pdf::String* str = v.as_string()) {
            out += str->hex ? 'h' : 's';
            counted(str->bytes);
        } else if (const pdf::Name* name = v.as_name()) {
            out += '/';
            counted(name->bytes);
        } else if (const pdf::ObjectRef* ref = v.as_reference()) {
            out += 'R' + std::to_string(ref->number) + '.' + std::to_string(ref->generation) + ';';
        } else if (const pdf::Array* array = v.as_array()) {
            out += '[';
            pending.push_back({nullptr, nullptr, ']'});
            for (auto it = array->rbegin(); it != array->rend(); ++it) pending.push_back({&*it});
        } else if (const pdf::Dictionary* d = v.as_dictionary()) {
            out += '<';
            pending.push_back({nullptr, nullptr, '>'});
            for (auto it = d->entries.rbegin(); it != d->entries.rend(); ++it) {
                pending.push_back({&it->value});
                pending.push_back({nullptr, &it->key});
            }
        } else {
            out += 'S';  // a stream is never written in place; kept apart all the same
        }
    }
}

// A nested run: the stream, where it runs, and everything else it reads.
// Within a page the label is the whole location; across pages it is the
// part after the page's, and the state leaves the page out.
struct MemoKey {
    PdfObjectId id;
    std::string label;
    uint64_t state = 0;
    friend bool operator==(const MemoKey&, const MemoKey&) = default;
};
struct MemoKeyHash {
    size_t operator()(const MemoKey& k) const { return mix(mix_bytes(k.state, k.label), id_bits(k.id)); }
};

uint64_t saturating_add(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

struct RecordedColorSpace {
    bool is_pattern = false;
    bool is_icc_cmyk = false;
};

// The key under which a run's recorded colour spaces hold those of inline
// images (no operator is named so).
constexpr std::string_view kInlineImageSpaces = "inline image";

// Everything one run of a single content stream works with.
struct StreamRun {
    const ResourceScope& scope;
    GraphicsState& state;
    GraphicsStateStack& state_stack;
    MarkedContentStack& marked;
    ExecutingObjects& executing;
    PageContext& context;
    const std::string& label;
    uint64_t depth;
    std::optional<PdfObjectId> stream_id;
    std::set<std::string> inherited_names;
    // Some operator may read the marked-content stack or the owner stack,
    // directly or through what it runs.
    bool reads_marked = false;
    // Colour spaces recorded by operator and operand in this run: a repeat
    // records the same entry again, so it is recorded once.
    // Content may name hundreds of thousands of spaces, each looked up again
    // at every use: hashed.
    struct SpaceKeyHash {
        size_t operator()(const std::pair<std::string_view, std::string>& key) const {
            return mix_bytes(std::hash<std::string_view>{}(key.first), key.second);
        }
    };
    std::unordered_map<std::pair<std::string_view, std::string>, RecordedColorSpace, SpaceKeyHash> recorded_spaces;
    // The bytes shown by the strings of a text show's operands handed on
    // in parts, until its operator is reached.
    std::string shown_in_parts;
    // What the operations run since the last charge cost besides their
    // bytes (`operation_cost`).
    uint64_t uncharged_operation_units = 0;
    // What of those prices the run earns back on a stream's first run.
    uint64_t earnable_operation_units = 0;
    // The device families (gray, RGB, CMYK: bits 0, 1, 2) whose default
    // colour space this run recorded, so that a device colour set at every
    // line looks up no map.
    uint8_t device_defaults_recorded = 0;
    // The fonts this run selected, by the name its `Tf` gave (a view of the
    // stream's bytes, valid while it runs), or none where the name found no
    // font: a name selects the same font throughout a run, and content
    // selects its fonts in turn over and over (mathematics cycles through
    // six to ten on every line), so a name is looked up and made a
    // selection once. Counted in the memory account while the run lasts
    // (`font_selection_bytes`), up to `kFontSelectionsKept` names.
    std::unordered_map<std::string_view, std::shared_ptr<const SelectedFont>> font_selections{};
    uint64_t font_selection_bytes = 0;
};


// A page's /Contents array is one sequence of bytes cut into streams, each
// end ending a token: the operation under way where one of its streams ends
// goes on in the next, as does a comment, string or inline image.
struct ContentSplit {
    OperationLexer lexer{};
    OpenConstruct open{};      // a comment, string or image going on in the next stream
    size_t arrays_open = 0;    // where the last stream ended, as the image search counts them
    bool pending = false;      // an operation is under way
    bool more_follow = false;  // a stream of the array follows the one running
    uint64_t held = 0;         // bytes of the lexer's copies in the memory account
};

// The scans of one stream made before it executes.
struct StreamFacts {
    bool known = false;
    bool rewritten = false;  // inline images or d0/d1 change the bytes to execute
    // The stream ends inside an inline image: where it is read to depends
    // on whether a stream follows, so nothing is kept.
    bool image_at_end = false;
    size_t images = 0;       // inline images judged on the first run
    ContentSyntaxScan syntax;
};

// A Type 3 font as its shows read it: the glyph procedures by code, so a
// show looks each shown byte up instead of reading the encoding again.
struct Type3Glyphs {
    bool has_procs = false;  // a Type 3 font with a /CharProcs dictionary
    const pdf::Dictionary* resources = nullptr;
    // The encoding's distinct glyph names in order, each with its procedure
    // (null when /CharProcs lacks it) and its name, which labels its runs:
    // the names stand one after another in one text, so that thousands of
    // fonts of 256 glyphs each keep little more than the names' bytes.
    struct Glyph {
        const pdf::Object* proc = nullptr;
        uint32_t name_at = 0;
        uint32_t name_size = 0;
    };
    std::vector<Glyph> glyphs;
    std::string names;
    std::string_view name(const Glyph& glyph) const { return std::string_view(names).substr(glyph.name_at, glyph.name_size); }
    std::array<int16_t, 256> name_of_code{};  // index into `glyphs`, or -1
};

// The label of a resource reached from `parent`: one allocation, whatever
// the lengths (a name may take most of a content stream).
std::string nested_label(const std::string& parent, std::string_view separator, std::string_view name) {
    std::string label;
    label.reserve(parent.size() + separator.size() + name.size());
    label += parent;
    label += separator;
    utf8::append_lossy(label, name);
    return label;
}

enum class XObjectInvocation : uint8_t { Do, Appearance, AlternateImage, Mask, SoftMask };

using model::id_of;

// The finding lists of the summary, for `note`.
enum class Finding : uint8_t {
    GraphicsStateNesting, IntegerRange, RealRangePdfa1, StringLengthPdfa1, StringLengthPdfa23, LanguageTagsPdfa1,
    LanguageTagsPdfa23, LanguageTagsPdfua1, TextWithoutLanguage, SpanActualTextWithoutLanguage,
    SpanAltWithoutLanguage, SpanEWithoutLanguage, ArtifactInsideTagged, TaggedInsideArtifact, UntaggedContent,
    InheritedResources, IccCmykOverprint, RealRangePdfa23, RealBelowMinimum, Count
};
using FindingMask = uint32_t;
static_assert(static_cast<size_t>(Finding::Count) <= 32);

report::FindingList& finding_list(ContentExecutionSummary& s, Finding which) {
    switch (which) {
    case Finding::GraphicsStateNesting: return s.graphics_state_nesting;
    case Finding::IntegerRange: return s.integer_range;
    case Finding::RealRangePdfa1: return s.real_range_pdfa1;
    case Finding::StringLengthPdfa1: return s.string_length_pdfa1;
    case Finding::StringLengthPdfa23: return s.string_length_pdfa23;
    case Finding::LanguageTagsPdfa1: return s.language_tags_pdfa1;
    case Finding::LanguageTagsPdfa23: return s.language_tags_pdfa23;
    case Finding::LanguageTagsPdfua1: return s.language_tags_pdfua1;
    case Finding::TextWithoutLanguage: return s.text_without_language;
    case Finding::SpanActualTextWithoutLanguage: return s.span_actual_text_without_language;
    case Finding::SpanAltWithoutLanguage: return s.span_alt_without_language;
    case Finding::SpanEWithoutLanguage: return s.span_e_without_language;
    case Finding::ArtifactInsideTagged: return s.artifact_inside_tagged;
    case Finding::TaggedInsideArtifact: return s.tagged_inside_artifact;
    case Finding::UntaggedContent: return s.untagged_content;
    case Finding::InheritedResources: return s.inherited_resources;
    case Finding::IccCmykOverprint: return s.icc_cmyk_overprint;
    case Finding::RealRangePdfa23: return s.real_range_pdfa23;
    case Finding::RealBelowMinimum: return s.real_below_minimum;
    case Finding::Count: break;
    }
    return s.icc_cmyk_overprint;
}

struct ContentExecutor {
    ContentExecutionSummary summary;
    std::vector<PdfObjectId> owner_stack;
    const pdf::Document& document;
    const model::SafetyLimits& limits;
    DecodedStreamCache& decoded_streams;
    const MarkedContentReferences& marked_content_references;
    // Whether the structure tree refers to `mcid` on the page under way.
    bool structure_refers_to(int64_t mcid) const {
        return page_id && std::binary_search(marked_content_references.begin(), marked_content_references.end(),
                                             std::pair{*page_id, mcid});
    }
    std::map<ResourceKey, size_t> font_use_index;
    std::optional<PdfObjectId> page_id;
    uint32_t page_number = 0;

    // Bounded work: nested runs that repeat one already made with the same
    // stream, label and state are replayed as uses, and so are runs that
    // repeat one of an earlier page where that cannot change the report
    // (`replays_here`); the rest is charged to the run's work budget. Off,
    // every run executes as written.
    bool bounded = true;
    std::vector<uint64_t> owner_hashes{};
    std::vector<RunEffects> effect_stack{};
    // Effects are shared by the memos that may keep them.
    std::unordered_map<MemoKey, std::shared_ptr<const RunEffects>, MemoKeyHash> memo{};
    // Runs of this page keyed without their label, for the same run reached
    // from another place (annotations sharing an appearance): a run that
    // recorded nothing of its location records the same there, but for
    // findings whose messages name it (`replays_elsewhere`).
    std::unordered_map<MemoKey, std::shared_ptr<const RunEffects>, MemoKeyHash> unlocated_memo{};
    // Whether the findings of the stream being run name its location.
    bool findings_located = true;
    // Whether a stream's operators read the open marked content or the
    // forms being run, known once it has run, apart for untagged [0] and
    // tagged [1] scopes: painting reads it only where content is tagged, so
    // a run of the other kind must not decide it, whatever the order of use.
    std::unordered_map<PdfObjectId, std::array<std::optional<bool>, 2>, PdfObjectIdHash> stream_reads_marked{};
    std::unordered_map<PdfObjectId, std::unique_ptr<StreamFacts>, PdfObjectIdHash> stream_facts{};
    // What a Type 3 font's shows read, found on its first show, by the
    // font's dictionary where it stands; made once for all the fonts that
    // name the same encoding, glyph procedures and resources (thousands of
    // fonts of their own may share one set of glyphs), and once for every
    // font without glyph procedures.
    std::unordered_map<const pdf::Dictionary*, const Type3Glyphs*> type3_glyphs{};
    using Type3GlyphsSource = std::tuple<const pdf::Object*, const pdf::Dictionary*, const pdf::Dictionary*>;
    std::map<Type3GlyphsSource, std::unique_ptr<Type3Glyphs>> type3_glyphs_made{};
    // What the Type 3 fonts' encodings and glyph procedures took to read,
    // kept for the fonts that share them.
    font_embedding::DifferencesMemo differences_read{};
    std::map<const pdf::Dictionary*, std::unique_ptr<pdf::Dictionary>> pattern_fallbacks{};
    std::set<const pdf::Dictionary*> fallback_dictionaries{};
    // Runs that named nothing of their page, for replay on later pages.
    std::unordered_map<MemoKey, std::shared_ptr<const RunEffects>, MemoKeyHash> cross_page_memo{};
    const pdf::Dictionary* current_page_resources = nullptr;
    std::set<ResourceKey> extgstate_keys{};
    // One copy of each graphics state dictionary recorded, shared by its uses.
    std::unordered_map<const pdf::Dictionary*, std::shared_ptr<const pdf::Dictionary>> extgstate_copies{};
    std::set<std::string> named_device_families{};  // recorded in `color_spaces`
    // Colour-space arrays of the document by address, with the part that
    // resolution replaced and the resolved copy that uses share.
    struct ResolvedArray {
        SharedObject part;
        SharedObject copy;
    };
    std::unordered_map<const pdf::Array*, ResolvedArray> resolved_arrays{};
    // Colour-space values of the document that are neither names nor arrays
    // (dictionaries, strings, streams: spaces no reader knows), one copy
    // each by address for their uses to share: a shading painted a million
    // times records its space at every `sh`.
    std::unordered_map<const pdf::Object*, SharedObject> other_spaces{};
    // Text runs already recorded, by a hash of everything a run holds.
    std::unordered_multimap<uint64_t, std::pair<size_t, size_t>> text_run_index{};
    // How the font checks split a font's bytes into codes: as recorded
    // (a composite font over a CMap of codes of several lengths), one byte
    // each (a simple font), or two bytes each (a composite font over
    // Identity-H or Identity-V, as most producers of Unicode text write).
    enum class CodeWidth : uint8_t { Whole, OneByte, TwoBytes };
    // Per font use: how its bytes are codes, and the codes shown.
    struct FontUseBytes {
        CodeWidth codes = CodeWidth::Whole;
        ByteSet shown;  // of one-byte codes
        // The one-byte codes of the merged run shown into last: its own
        // bytes tell them again when another run is shown into.
        ByteSet place_seen;
        size_t place_seen_run = SIZE_MAX;
        // Of two-byte codes: one bit each, made at the first show; and
        // whether the shown bytes end in a byte that waits for its pair.
        std::vector<uint64_t> shown_pairs;
        bool waiting_byte = false;
        // The codes of the merged run shown into last, one bit each: its
        // own bytes tell them again when another run is shown into.
        std::vector<uint64_t> place_pairs;
        size_t place_pairs_run = SIZE_MAX;
    };
    std::vector<FontUseBytes> font_use_bytes{};
    // A place the runs of a font whose codes have one width merge in: the
    // font use, and the MCID, owner and /ActualText of its runs. Tagged
    // content may make millions, so each is small.
    struct MergedRunKey {
        int64_t mcid = 0;
        uint32_t font = 0;
        uint32_t owner_number = 0;
        uint16_t owner_generation = 0;
        bool has_mcid = false;
        bool has_owner = false;
        bool in_actual_text = false;
        friend bool operator==(const MergedRunKey&, const MergedRunKey&) = default;
    };
    struct MergedRunKeyHash {
        size_t operator()(const MergedRunKey& k) const {
            const uint64_t flags = uint64_t{k.has_mcid} | uint64_t{k.has_owner} << 1 | uint64_t{k.in_actual_text} << 2;
            return mix(mix(mix(k.font, static_cast<uint64_t>(k.mcid)), uint64_t{k.owner_number} << 16 | k.owner_generation),
                       flags);
        }
    };
    // The merged run of each place, by index in its font use's runs: of
    // places outside marked content with an MCID, which merge across the
    // document; and of the page under way, whose places are not met again
    // once it has run (a page listed again starts places of its own, which
    // reads the same), so they are dropped then.
    std::unordered_map<MergedRunKey, size_t, MergedRunKeyHash> merged_runs{};
    // The places of the page under way, in one open-addressed block: a
    // tagged page makes one for each MCID and font, and a node allocated
    // for each, found through its bucket and freed with the page, cost
    // several times the look-up. Counted in the memory account as the
    // block it holds.
    struct PageMergedRuns {
        struct Slot {
            MergedRunKey key;
            size_t run = SIZE_MAX;  // SIZE_MAX: empty
        };
        std::vector<Slot> slots;
        size_t count = 0;
        uint64_t bytes() const { return slots.capacity() * sizeof(Slot); }
        bool empty() const { return count == 0; }
        // The place of `key`, made with `run` when new, and whether it was.
        std::pair<Slot*, bool> try_emplace(const MergedRunKey& key, size_t run) {
            if (4 * (count + 1) > 3 * slots.size()) grow();
            const size_t mask = slots.size() - 1;
            for (size_t i = MergedRunKeyHash{}(key) & mask;; i = (i + 1) & mask) {
                Slot& slot = slots[i];
                if (slot.run == SIZE_MAX) {
                    slot = Slot{key, run};
                    ++count;
                    return {&slot, true};
                }
                if (slot.key == key) return {&slot, false};
            }
        }
        void grow() {
            std::vector<Slot> old = std::move(slots);
            slots = std::vector<Slot>(std::max<size_t>(64, 2 * old.size()));
            count = 0;
            for (const Slot& slot : old)
                if (slot.run != SIZE_MAX) try_emplace(slot.key, slot.run);
        }
        void clear() {
            std::vector<Slot>().swap(slots);
            count = 0;
        }
    };
    PageMergedRuns page_merged_runs{};
    // Of fonts of two-byte codes, the lone last bytes kept as runs of
    // their own: by font use, place's run and byte.
    std::set<std::tuple<size_t, size_t, unsigned char>> lone_bytes_kept{};
    std::string shown_storage{};
    // The last font selected that has no glyph procedures to run, held so
    // that its address stays its own.
    std::shared_ptr<const SelectedFont> font_without_glyph_procs{};
    // The place shown into last: text shows many strings in one place.
    std::optional<std::pair<MergedRunKey, size_t>> last_merged_run{};
    // Page runs kept for replay (`PageReplay`), the first of each key, and
    // the one being recorded. A page listed again is run again: its text
    // runs are its own already.
    std::unordered_map<PageRunKey, std::unique_ptr<PageReplay>, PageRunKeyHash> page_replays{};
    PageReplay* recording = nullptr;
    std::unordered_set<PdfObjectId, PdfObjectIdHash> pages_run{};
    // Runs of the annotations of an /Annots array under a page's resources
    // that named nothing of their page, for replay on later pages.
    std::map<std::pair<const pdf::Array*, const pdf::Dictionary*>, std::shared_ptr<const RunEffects>>
        annotation_runs{};
    // The resources each page dictionary inherits: a page listed many times
    // walks its /Parent chain once.
    std::unordered_map<const pdf::Dictionary*, const pdf::Dictionary*> page_resources{};
    // The entries of a dictionary of appearance states that are streams, by
    // dictionary, and the first whose value fails to resolve: annotations
    // may share one of millions of states, which is then searched once.
    struct AppearanceStates {
        std::vector<size_t> streams;
        std::optional<std::pair<size_t, PdfError>> error;
    };
    std::unordered_map<const pdf::Dictionary*, AppearanceStates> appearance_states{};
    // Where each reference that leads to another ends (see `resolved`).
    struct ChainEnd {
        const pdf::Object* target = nullptr;  // null for a missing object
        std::optional<PdfError> error;        // a cycle, or more references than allowed
    };
    std::unordered_map<PdfObjectId, ChainEnd, PdfObjectIdHash> chain_ends{};

    uint64_t max_depth() const { return limits.max_reference_depth; }
    PdfError too_deep() const { return PdfError::reference_too_deep(limits.max_reference_depth); }

    // -- findings -----------------------------------------------------------

    // A list that is not all-equal reads the same whatever is added after
    // (see `report::FindingList`), so the summary grows with the distinct
    // facts, not with the operators.
    bool decided(Finding which) { return finding_list(summary, which).decided(); }

    template <class Message>
    void note(Finding which, std::optional<PdfObjectId> object, Message&& message) {
        touch(which);
        if (recording && findings_located) recording->located_findings |= FindingMask{1} << static_cast<unsigned>(which);
        // A message built only to find it already kept costs its length, and
        // a message holds its stream's label, which a long resource name
        // above makes long for every operator below it.
        charge_later(finding_list(summary, which).add(object, message));
    }

    // Marks the lists that the run under way adds to; its callers learn of
    // it when it ends.
    void touch(Finding which) {
        if (effect_stack.empty()) return;
        const FindingMask bit = FindingMask{1} << static_cast<unsigned>(which);
        effect_stack.back().findings |= bit;
        if (findings_located) effect_stack.back().located_findings |= bit;
    }
    void mark_page_specific() {
        if (!effect_stack.empty()) effect_stack.back().page_specific = true;
    }
    // What records a resource known by its location: a page recorded for
    // replay cannot put another location in.
    void mark_location_specific() {
        if (recording) recording->replayable = false;
        mark_located_run();
    }
    void mark_located_run() {
        if (effect_stack.empty()) return;
        effect_stack.back().page_specific = true;
        effect_stack.back().location_specific = true;
    }
    void mark_transparency_page() {
        summary.transparency_pages.insert(page_number);
        if (recording) recording->transparency = true;
        mark_page_specific();
    }

    // -- lookups ------------------------------------------------------------

    // The typed look-ups of `object_resolution`, resolving as `resolved` does.
    Result<std::optional<std::string_view>, PdfError> entry_name(const pdf::Dictionary& d, std::string_view key) {
        using Answer = std::optional<std::string_view>;
        const pdf::Object* entry = d.get(key);
        if (!entry) return Answer{};
        auto target = resolved(*entry);
        if (!target) return fail(std::move(target).error());
        const pdf::Name* name = *target ? (*target)->as_name() : nullptr;
        return name ? Answer{name->bytes} : Answer{};
    }
    Result<std::optional<int64_t>, PdfError> entry_integer(const pdf::Dictionary& d, std::string_view key) {
        using Answer = std::optional<int64_t>;
        const pdf::Object* entry = d.get(key);
        if (!entry) return Answer{};
        auto target = resolved(*entry);
        if (!target) return fail(std::move(target).error());
        const int64_t* integer = *target ? (*target)->as_integer() : nullptr;
        return integer ? Answer{*integer} : Answer{};
    }
    // As `resolves_to_device_color_space`.
    Result<bool, PdfError> resolves_to_device_space(const pdf::Object& value) {
        auto target = resolved(value);
        if (!target) return fail(std::move(target).error());
        return is_device_space(*target);
    }

    // `resource_once`, with the category's dictionary resolved as `resolved`
    // does: content names its resources at every operator.
    Result<const pdf::Object*, PdfError> resource_in(const pdf::Dictionary* resources, std::string_view category,
                                                     std::string_view name) {
        return resource_entry(resources, category, name, [&](const pdf::Object& value) { return resolved(value); });
    }

    // `resource`, noting what the run under way found through its page.
    Result<const pdf::Object*, PdfError> lookup(const ResourceScope& scope, std::string_view category,
                                                std::string_view name, std::set<std::string>* inherited_names) {
        auto own = resource_in(scope.resources, category, name);
        if (!own) return own;
        if (*own) {
            if (scope.resources_inherited && inherited_names) inherited_names->insert(utf8::lossy(name));
            return own;
        }
        auto page = resource_in(scope.page_resources, category, name);
        if (!page) return page;
        depend_on_page_resource(scope.page_resources, category, name, *page);
        if (*page && inherited_names) inherited_names->insert(utf8::lossy(name));
        return page;
    }

    static PageResourceIdentity identity_of(const pdf::Object* found) {
        PageResourceIdentity identity;
        identity.found = found != nullptr;
        if (!found) return identity;
        if (const pdf::ObjectRef* ref = found->as_reference())
            identity.reference = PdfObjectId{ref->number, ref->generation};
        else
            identity.value = found;
        return identity;
    }

    void depend_on_page_resource(const pdf::Dictionary* searched, std::string_view category, std::string_view name,
                                 const pdf::Object* found) {
        if (effect_stack.empty()) return;
        // Patterns search the page's resources without their colour spaces:
        // such a lookup finds nothing on any page.
        if (searched && fallback_dictionaries.count(searched) && category == "ColorSpace") return;
        effect_stack.back().page_lookups.try_emplace({std::string(category), std::string(name)}, identity_of(found));
    }

    // The work done is charged in bytes: the content bytes each run
    // executes, the labels built and kept for it, and for each nested run
    // that is not replayed what it keeps (its memo entry and copied state),
    // and the entries of the effects that each run or replay merges into its
    // caller's. The budget error ends a pass that would otherwise run for a
    // time out of proportion to its input; ordinary documents, whose runs
    // each execute some bytes, stay far below it.
    Status charge(uint64_t cost) {
        if (!bounded) return kDone;
        if (auto error = work_budget::charge(work_budget::Pass::Content, cost)) return fail(std::move(*error));
        return kDone;
    }
    // Charges a unit for each byte of a stream read, earned back just before
    // on the stream's first run (`earns`): there such reading is free
    // wherever it stands, before the work that spends the budget or after.
    Status charge_read(uint64_t bytes, bool earns) {
        if (earns && bounded) work_budget::earn_units(bytes);
        return charge(bytes);
    }
    // For work done where no error can be returned: the stream being run
    // ends with the limit error after the operation under way.
    void charge_later(uint64_t cost) {
        if (!bounded) return;
        if (work_budget::charge(work_budget::Pass::Content, cost)) over_budget = true;
    }
    bool over_budget = false;
    // What the pass holds for the checks after it, counted in the run's
    // memory account until the summary that carries it is dropped.
    work_budget::MemoryHold kept_memory = work_budget::open_memory_hold();
    // Counts `bytes` kept for the checks after this pass; past the account's
    // allowance the stream being run ends with the memory error after the
    // operation under way (`fail_if_over`).
    void hold_kept(uint64_t bytes) {
        if (!bounded || bytes == 0 || memory_error) return;
        memory_error = work_budget::hold_memory(kept_memory, bytes);
    }
    std::optional<PdfError> memory_error{};
    // The error of a charge or a hold refused where it could not be returned.
    std::optional<PdfError> refused() const {
        if (memory_error) return memory_error;
        if (over_budget) return work_budget::exhausted();
        return std::nullopt;
    }
    // What a nested run, or an image reached from another image, keeps and
    // sets up besides the bytes it executes: a memo entry and a copy of the
    // graphics state, rounded up. An empty stream then still costs about
    // as much time per charged byte as executing content does.
    static constexpr uint64_t kNestedRunCost = 256;
    // What a page's run sets up besides the bytes it executes: its inherited
    // resources found, its state and label made, its annotations looked up.
    // A page of little content then still costs about as much time per
    // charged byte as executing content does.
    static constexpr uint64_t kPageRunCost = 256;
    // A graphics state saved as an entry of its own, held until its page or
    // form ends: its bytes as a kept record's. Content that sets a state
    // and saves it at every level, a few bytes each, then meets the budget
    // long before the entries fill memory.
    static constexpr uint64_t kSavedStateCost = work_budget::kKeptByteCost * sizeof(GraphicsStateStack::Saved);
    // An element of a page's /Annots resolved and its appearances looked up,
    // which takes about as long as 16 bytes of content; and an appearance
    // run or replayed, besides its labels and effects: its XObject use
    // counted, its form entered and its run looked up in the memos.
    static constexpr uint64_t kAnnotationEntryCost = 16;
    static constexpr uint64_t kAppearanceEntryCost = 128;
    // What executing one operation costs besides its bytes, by operator,
    // as bench/unit_cost measures each kind over and over, alone and in
    // the shapes real content takes: content of short operations (`0 0 m`)
    // takes nearly twice the time per byte of ordinary content, in which an
    // operation takes ten bytes or so; a graphics state or marked content
    // with properties looked up and inspected, a state saved or restored, an
    // XObject painted, a device colour selected and the operands of a curve
    // or matrix read take more, so that each kind spends a unit in about the
    // time executing ordinary content does.
    static constexpr uint64_t kOperationCost = 4;
    static uint64_t operation_cost(Op code) {
        switch (code) {
        case Op::op_BDC: case Op::op_DP: return 64;
        case Op::op_gs: case Op::op_Do: return 48;
        case Op::op_q: case Op::op_Q:
        case Op::op_G: case Op::op_g: case Op::op_RG: case Op::op_rg: case Op::op_K: case Op::op_k:
        case Op::op_cs: case Op::op_CS: case Op::op_scn: case Op::op_SCN:
            return 8;
        // Short operands take about two units each to read, beyond their
        // bytes, and the operator earns that back (`operands_read`).
        case Op::op_c: case Op::op_cm: case Op::op_Tm: case Op::op_d: return 16;
        case Op::op_v: case Op::op_y: case Op::op_re: return 12;
        case Op::op_Td: case Op::op_TD: case Op::op_Tf: return 8;
        case Op::op_m: case Op::op_l: return 6;
        case Op::op_i: case Op::op_j: case Op::op_J: case Op::op_M: case Op::op_w: case Op::op_ri:
        case Op::op_sc: case Op::op_SC: case Op::op_Tc: case Op::op_Tw: case Op::op_Tz: case Op::op_TL:
        case Op::op_Ts: case Op::op_Tr:
            return 6;
        default: return kOperationCost;
        }
    }
    // The operands whose reading an operator's price covers, each of which
    // earns back what the operator's name does for a byte of it on a
    // stream's first run (`execute_operation`): only those it reads, so
    // that operands added before it buy nothing.
    static uint64_t operands_read(Op code) {
        switch (code) {
        case Op::op_c: case Op::op_cm: case Op::op_Tm: return 6;
        case Op::op_v: case Op::op_y: case Op::op_re: return 4;
        case Op::op_d: case Op::op_Td: case Op::op_TD: case Op::op_Tf: return 2;
        case Op::op_i: case Op::op_j: case Op::op_J: case Op::op_M: case Op::op_w: case Op::op_ri:
        case Op::op_sc: case Op::op_SC: case Op::op_Tc: case Op::op_Tw: case Op::op_Tz: case Op::op_TL:
        case Op::op_Ts: case Op::op_Tr:
            return 1;
        default: return 0;
        }
    }
    static constexpr uint64_t kPatternSelectionCost = 24;
    // A font looked up by the name a `Tf` gives and its selection made: its
    // label, key and fingerprint (bench/unit_cost, `Tf` of names in turn).
    static constexpr uint64_t kFontSelectionCost = 48;
    // A Type 3 font's glyphs made: their map node and block, besides the
    // glyphs and names they hold.
    static constexpr uint64_t kType3GlyphsEntryCost = sizeof(Type3GlyphsSource) + 64;
    // The names a run keeps selections of; past them a name not kept is
    // looked up at each `Tf`. No content cycles through nearly as many
    // fonts in one stream.
    static constexpr size_t kFontSelectionsKept = 1024;
    // A kept selection's map node (links, cached hash, name and pointer)
    // and a bucket, with the allocator's words; and the selection made in
    // one block with its counts.
    static constexpr uint64_t kFontSelectionEntryCost =
        sizeof(std::pair<const std::string_view, std::shared_ptr<const SelectedFont>>) + 3 * sizeof(void*) + 16;
    static constexpr uint64_t kSelectedFontCost = sizeof(SelectedFont) + 2 * sizeof(long) + 16;
    // A colour space named for the first time in a run: looked up,
    // resolved, judged and its copy and place kept, about 2 us at load 30
    // (400,000 Indexed spaces named in turn, `indexed_spaces_each_named`
    // of tests/hostile_fixtures.py: 54 ns a unit when only its bytes were
    // charged).
    static constexpr uint64_t kColorSpaceLookupCost = 256;
    static constexpr size_t kSpacesFoundNear = 4096;
    static constexpr uint64_t kSpaceFoundFarCost = 32;
    static constexpr uint64_t kOperationBatch = 1024;
    // The bytes a memo entry keeps besides its label: its key, its node and
    // the recorded effects of a run.
    static constexpr uint64_t kMemoEntryCost = 512;
    // The share of the memory account the memos may fill, and what they
    // hold of it: the entries of the page under way, dropped with its
    // memos, and those kept for later pages.
    static constexpr double kMemoShare = 0.5;
    uint64_t page_memo_bytes = 0;
    uint64_t cross_page_memo_bytes = 0;
    void forget_page_memos() {
        memo.clear();
        unlocated_memo.clear();
        work_budget::release_memory(kept_memory, std::exchange(page_memo_bytes, 0));
    }
    // One entry of a run's effects: a map node merged into its caller's, and
    // one kept in the memo.
    static constexpr uint64_t kEffectEntryCost = 128;
    // One reference of a chain followed, and the entry that keeps where the
    // chain ends, with its node.
    static constexpr uint64_t kReferenceCost = 4;
    static constexpr uint64_t kChainEndCost = 64;
    // A number or string of an operand read past what the lexer keeps,
    // beyond its bytes (see `hand_on_operands`).
    static constexpr uint64_t kUnkeptElementCost = 2;

    static uint64_t effects_cost(const RunEffects& effects) {
        uint64_t cost = (effects.xobject_uses.size() + effects.form_references.size()) * kEffectEntryCost;
        for (const auto& [lookup, identity] : effects.page_lookups)
            cost += kEffectEntryCost + lookup.first.size() + lookup.second.size();
        return cost;
    }

    void count_xobject_use(const ResourceKey& key) {
        if (!effect_stack.empty()) ++effect_stack.back().xobject_uses[key];
    }
    void count_form_reference(PdfObjectId id) {
        if (!effect_stack.empty()) ++effect_stack.back().form_references[id];
    }
    // The XObject uses and form references a replayed run adds.
    void add_use_counts(const RunEffects& effects) {
        for (const auto& [key, n] : effects.xobject_uses) {
            auto it = summary.xobject_uses.find(key);
            if (it != summary.xobject_uses.end()) it->second.use_count = saturating_add(it->second.use_count, n);
        }
        for (const auto& [id, n] : effects.form_references) {
            FormXObjectUse& use = summary.form_mcid_uses[id];
            use.reference_count = saturating_add(use.reference_count, n);
        }
    }
    Status replay(const RunEffects& effects) {
        if (auto r = charge(effects_cost(effects)); !r) return r;
        add_use_counts(effects);
        merge_into_parent(effects);
        return kDone;
    }
    void merge_into_parent(const RunEffects& effects) {
        if (effect_stack.empty()) return;
        RunEffects& parent = effect_stack.back();
        parent.findings |= effects.findings;
        parent.located_findings |= effects.located_findings;
        parent.page_specific = parent.page_specific || effects.page_specific;
        parent.location_specific = parent.location_specific || effects.location_specific;
        for (const auto& [lookup, identity] : effects.page_lookups) parent.page_lookups.try_emplace(lookup, identity);
        for (const auto& [key, n] : effects.xobject_uses)
            parent.xobject_uses[key] = saturating_add(parent.xobject_uses[key], n);
        for (const auto& [id, n] : effects.form_references)
            parent.form_references[id] = saturating_add(parent.form_references[id], n);
    }
    void push_owner(PdfObjectId id) {
        owner_hashes.push_back(mix(owner_hashes.empty() ? 0 : owner_hashes.back(), id_bits(id)));
        owner_stack.push_back(id);
    }
    void pop_owner() {
        if (owner_stack.empty()) return;
        owner_stack.pop_back();
        owner_hashes.pop_back();
    }

    // What `value` denotes, as `object_resolution::resolve_optional` finds
    // it. Content names a resource at every operator that uses it, so a
    // reference that leads to another is walked once, each reference of the
    // walk charged, and what it ends at (or its error) is kept by the
    // reference; one that leads straight to its object costs no more than
    // the look-up of what was kept.
    Result<const pdf::Object*, PdfError> resolved(const pdf::Object& value) {
        const pdf::ObjectRef* ref = value.as_reference();
        if (!ref) return &value;
        if (max_depth() > 0) {
            const pdf::Object* target = document.find(*ref);
            if (!target) return static_cast<const pdf::Object*>(nullptr);
            if (!target->as_reference()) return target;
        }
        auto [kept, fresh] = chain_ends.try_emplace(PdfObjectId{ref->number, ref->generation});
        ChainEnd& end = kept->second;
        if (fresh) {
            uint64_t followed = 0;
            auto walked = object_resolution::resolve_optional(document, value, max_depth(), followed);
            charge_later(kChainEndCost + followed * kReferenceCost);
            if (walked) end.target = *walked;
            else end.error = std::move(walked).error();
        }
        if (end.error) return fail(*end.error);
        return end.target;
    }

    // -- pages --------------------------------------------------------------

    // Drops the places of the page that ran last, and what reads them.
    void drop_page_places() {
        if (page_merged_runs.empty()) return;
        work_budget::release_memory(kept_memory, page_merged_runs.bytes());
        page_merged_runs.clear();
        last_merged_run.reset();
    }

    Status execute_page(const page_tree::PageEntry& entry, PageContext& context) {
        drop_page_places();
        if (auto r = charge(kPageRunCost); !r) return r;
        const pdf::Dictionary* page = entry.resolve(document);
        if (!page) return fail(PdfError::unexpected_object_type("page is not a dictionary"));
        page_id = entry.as_reference() ? std::optional<PdfObjectId>(entry.as_reference()->id) : std::nullopt;

        auto known = page_resources.find(page);
        if (known == page_resources.end()) {
            auto found = object_resolution::walk_inherited(document, *page, limits, "Resources",
                                                           object_resolution::inherited_dictionary);
            if (!found) return fail(std::move(found).error());
            known = page_resources.emplace(page, *found ? **found : nullptr).first;
        }
        const pdf::Dictionary* resources = known->second;
        current_page_resources = resources;
        const bool own_resources = page->get("Resources") != nullptr;

        GraphicsState state;
        GraphicsStateStack state_stack;
        MarkedContentStack marked;
        ExecutingObjects executing;
        const std::string label = "page " + std::to_string(page_number);

        if (auto r = record_group_color_space(*page, resources, resources, label); !r) return r;

        // A page that runs what an earlier page ran is replayed; the first
        // page of each key is recorded. Only a page met for the first time
        // takes part: its text runs and MCIDs are then its own.
        std::optional<PageRunKey> key;
        if (bounded && page_id && contents_shared(*page) && pages_run.insert(*page_id).second) {
            auto made = page_run_key(*page, resources);
            if (!made) return fail(std::move(made).error());
            key = std::move(made).value();
        }
        if (key) {
            if (auto known = page_replays.find(*key); known != page_replays.end()) {
                auto replayed = replay_page(*known->second);
                if (!replayed) return fail(std::move(replayed).error());
                if (*replayed) return execute_annotations(*page, resources, executing, context, label);
                key.reset();
            }
        }
        std::unique_ptr<PageReplay> record;
        if (key) {
            record = std::make_unique<PageReplay>();
            record->page_number = page_number;
            record->page_id = *page_id;
            recording = record.get();
            effect_stack.emplace_back();
        }
        Status r = [&]() -> Status {
            const pdf::Object* contents = page->get("Contents");
            if (!contents) return kDone;
            const ResourceScope scope{resources, resources, !own_resources, true};
            if (auto r = execute_contents(*contents, scope, state, state_stack, marked, executing, context, label, 0);
                !r)
                return r;
            forget_decoded(*contents);
            return kDone;
        }();
        if (record) {
            recording = nullptr;
            RunEffects& effects = effect_stack.back();
            if (!effects.xobject_uses.empty() || !effects.form_references.empty())
                record->effects = std::make_unique<RunEffects>(std::move(effects));
            effect_stack.pop_back();
            trim_record(*record);
        }
        // Annotations are run on every page: copies of a page often hold
        // copies of its annotations, and their appearances replay as forms.
        if (r) r = execute_annotations(*page, resources, executing, context, label);
        if (!r || !record) return r;
        if (!record->replayable) {
            // Kept as it is, so that later pages of the key run without
            // recording again.
            record->text_runs.clear();
            record->text_run_count = 0;
            record->color_spaces.clear();
            record->extgstate_uses.clear();
            record->mcids.clear();
            record->mcids_referenced.clear();
            record->effects.reset();
        }
        // Held to the end of the pass.
        hold_kept(kPageRecordCost + heap_bytes(key->contents) + heap_bytes(key->resources) +
                  (record->effects ? sizeof(RunEffects) + effects_cost(*record->effects) : 0));
        page_replays.emplace(std::move(*key), std::move(record));
        return kDone;
    }

    // The first content stream of each page, by identifier, that more
    // than one page lists, in order: a page may replay only a page that
    // runs the same streams, so only the pages whose streams another page
    // lists are recorded (200,000 pages of a stream each would otherwise
    // each keep a record no page replays).
    std::vector<uint64_t> shared_contents{};
    static std::optional<uint64_t> first_contents(const pdf::Dictionary& page) {
        const pdf::Object* contents = page.get("Contents");
        if (contents == nullptr) return std::nullopt;
        if (const pdf::Array* array = contents->as_array()) contents = array->empty() ? nullptr : &(*array)[0];
        const pdf::ObjectRef* ref = contents ? contents->as_reference() : nullptr;
        if (ref == nullptr) return std::nullopt;
        return id_bits(PdfObjectId{ref->number, ref->generation});
    }
    void find_shared_contents(const std::vector<page_tree::PageEntry>& pages) {
        std::vector<uint64_t> firsts;
        for (const page_tree::PageEntry& entry : pages)
            if (const pdf::Dictionary* page = entry.resolve(document))
                if (auto first = first_contents(*page)) firsts.push_back(*first);
        std::sort(firsts.begin(), firsts.end());
        for (size_t i = 1; i < firsts.size(); ++i)
            if (firsts[i] == firsts[i - 1] && (shared_contents.empty() || shared_contents.back() != firsts[i]))
                shared_contents.push_back(firsts[i]);
    }
    bool contents_shared(const pdf::Dictionary& page) const {
        auto first = first_contents(page);
        return first && std::binary_search(shared_contents.begin(), shared_contents.end(), *first);
    }

    // A page's record is held to the end of the pass: the room its lists
    // grew into and did not fill, a third of them on average, is given back.
    void trim_record(PageReplay& record) {
        uint64_t spare = record.mcid_bytes();
        record.mcids.shrink_to_fit();
        record.mcids_referenced.shrink_to_fit();
        spare -= record.mcid_bytes();
        for (auto& [font, runs] : record.text_runs) {
            const size_t held = runs->capacity();
            runs->shrink_to_fit();
            spare += (held - runs->capacity()) * sizeof(RunSpan);
        }
        work_budget::release_memory(kept_memory, spare);
    }

    // How a page entry that names streams is written: a reference, or an
    // array of references; none when it is written otherwise.
    static std::optional<std::string> written_references(const pdf::Object* value) {
        std::string out;
        auto add = [&](const pdf::Object& item) {
            const pdf::ObjectRef* ref = item.as_reference();
            if (!ref) return false;
            out += std::to_string(ref->number) + " " + std::to_string(ref->generation) + " R ";
            return true;
        };
        if (!value) return out;
        if (const pdf::Array* array = value->as_array()) {
            out += "[";
            for (const pdf::Object& item : *array)
                if (!add(item)) return std::nullopt;
            return out;
        }
        if (!add(*value)) return std::nullopt;
        return out;
    }

    Result<std::optional<PageRunKey>, PdfError> page_run_key(const pdf::Dictionary& page,
                                                             const pdf::Dictionary* resources) {
        auto contents = written_references(page.get("Contents"));
        if (!contents) return std::optional<PageRunKey>();
        std::string written;
        const pdf::Object* own = page.get("Resources");
        if (own) {
            written = "own ";
            append_written(*own, written);
            // The page's own bytes, read again.
            if (auto r = charge(written.size()); !r) return fail(std::move(r).error());
        }
        // Found otherwise than as the dictionary written in place: by the
        // dictionary found.
        if (!own || !own->as_dictionary())
            written += " found " + std::to_string(reinterpret_cast<uintptr_t>(resources));
        return std::optional<PageRunKey>(PageRunKey{std::move(*contents), std::move(written)});
    }

    // The length of the label of page `number` when `label` starts with it
    // (and a part follows it, or nothing), else 0.
    static size_t page_label_length(std::string_view label, uint32_t number) {
        const std::string page_label = "page " + std::to_string(number);
        if (!label.starts_with(page_label)) return 0;
        if (label.size() > page_label.size() && label[page_label.size()] != '/') return 0;
        return page_label.size();
    }
    size_t page_label_length(std::string_view label) const { return page_label_length(label, page_number); }

    // Adds to the summary, for the page under way, what `recorded` added
    // for its page, when running the page would add the same: the finding
    // lists its messages, which name its page, went to are decided, and the
    // structure refers to the same of its MCIDs here. False when the page
    // must run.
    Result<bool, PdfError> replay_page(const PageReplay& recorded) {
        if (!recorded.replayable || !lists_decided(recorded.located_findings)) return false;
        for (size_t i = 0; i < recorded.mcids.size(); ++i)
            if (structure_refers_to(recorded.mcids[i]) != recorded.mcids_referenced[i]) return false;
        static const RunEffects kNoEffects;
        const RunEffects& effects = recorded.effects ? *recorded.effects : kNoEffects;
        uint64_t cost = (effects.xobject_uses.size() + effects.form_references.size() + recorded.color_spaces.size() +
                         recorded.text_run_count + recorded.mcids.size()) *
                        kEffectEntryCost;
        cost += recorded.extgstate_uses.size() * kEffectEntryCost;
        for (size_t index : recorded.color_spaces) cost += summary.color_spaces[index].location.size();
        for (size_t index : recorded.extgstate_uses)
            cost += std::get<ResourceKey::Direct>(summary.extgstate_uses[index].key.value).name.size();
        if (auto r = charge(cost); !r) return fail(std::move(r).error());
        add_use_counts(effects);
        if (recorded.transparency) summary.transparency_pages.insert(page_number);
        const std::string label = "page " + std::to_string(page_number);
        for (size_t index : recorded.color_spaces) {
            SelectedColorSpace copy = summary.color_spaces[index];
            if (const size_t length = page_label_length(copy.location, recorded.page_number))
                copy.location.replace(0, length, label);
            summary.color_spaces.push_back(std::move(copy));
        }
        for (size_t index : recorded.extgstate_uses) {
            ExtGStateUse copy = summary.extgstate_uses[index];
            std::string& name = std::get<ResourceKey::Direct>(copy.key.value).name;
            name.replace(0, page_label_length(name, recorded.page_number), label);
            if (extgstate_keys.insert(copy.key).second) summary.extgstate_uses.push_back(std::move(copy));
        }
        // The runs stay where they are recorded: the page refers to them.
        // (Later runs of its annotations then start runs of their own
        // rather than add to these, which reads the same: each code of a
        // font read a byte or two at a time is a code of its own, and a run
        // equal to another changes no answer.)
        for (const auto& [font, runs] : recorded.text_runs)
            summary.font_uses[font].replayed_runs.push_back({*page_id, runs});
        return true;
    }

    // Drops the decoded bytes of a page's /Contents: a stream or an array of them.
    void forget_decoded(const pdf::Object& contents) {
        if (auto id = id_of(contents)) drop_decoded(*id);
        auto target = resolved(contents);
        const pdf::Array* array = target && *target ? (*target)->as_array() : nullptr;
        if (!array) return;
        for (const pdf::Object& element : *array)
            if (auto id = id_of(element)) drop_decoded(*id);
    }

    Status execute_annotations(const pdf::Dictionary& page, const pdf::Dictionary* resources,
                               ExecutingObjects& executing, PageContext& context, const std::string& page_label) {
        auto annots = object_resolution::resolved_array(document, page, "Annots", max_depth());
        if (!annots) return fail(std::move(annots).error());
        const pdf::Array* array = *annots;
        if (!array) return kDone;
        if (!bounded) return execute_annotation_array(*array, resources, executing, context, page_label);
        // Pages that share an /Annots array and their resources run its
        // appearances alike: a later page replays the run of an earlier one
        // where that cannot change the report, as forms replay across pages.
        const std::pair key{array, resources};
        if (auto hit = annotation_runs.find(key); hit != annotation_runs.end() && replays_here(*hit->second))
            return replay(*hit->second);
        MarkedContentStack untouched;
        std::optional<RunEffects> repeatable;
        Status r = run_collecting_effects(untouched, repeatable, [&] {
            return execute_annotation_array(*array, resources, executing, context, page_label);
        });
        if (r && repeatable && !repeatable->page_specific)
            annotation_runs.insert_or_assign(key, std::make_shared<const RunEffects>(std::move(*repeatable)));
        return r;
    }

    Status execute_annotation_array(const pdf::Array& annotations, const pdf::Dictionary* resources,
                                    ExecutingObjects& executing, PageContext& context, const std::string& page_label) {
        const pdf::Array* array = &annotations;
        for (size_t index = 0; index < array->size(); ++index) {
            // Pages under resources of their own that share a long array each
            // read it through: every element read is charged.
            if (auto r = charge(kAnnotationEntryCost); !r) return r;
            auto annotation = resolved((*array)[index]);
            if (!annotation) return fail(std::move(annotation).error());
            const pdf::Dictionary* a = *annotation ? (*annotation)->as_dictionary() : nullptr;
            const pdf::Object* ap_entry = a ? a->get("AP") : nullptr;
            if (!ap_entry) continue;
            auto ap = resolved(*ap_entry);
            if (!ap) return fail(std::move(ap).error());
            const pdf::Dictionary* appearance = *ap ? (*ap)->as_dictionary() : nullptr;
            if (!appearance) continue;
            for (const char* key : {"N", "R", "D"}) {
                const pdf::Object* value = appearance->get(key);
                if (!value) continue;
                if (auto r = charge(kAppearanceEntryCost); !r) return r;
                const std::string label =
                    page_label + "/annotation " + std::to_string(index) + "/appearance /" + key;
                if (auto r = execute_appearance_entry(*value, resources, executing, context, label, 0); !r) return r;
            }
        }
        return kDone;
    }

    // -- streams ------------------------------------------------------------

    // The decoded bytes of one content stream, through the cache; counts new
    // bytes towards the total.
    Result<std::shared_ptr<const std::string>, PdfError> stream_bytes(std::optional<PdfObjectId> id,
                                                                      const pdf::StreamBody& body,
                                                                      PageContext& context) {
        if (id) {
            if (auto cached = cached_stream(*id)) return cached;
            auto counted = decoded_streams.counted.find(*id);
            if (counted != decoded_streams.counted.end())
                if (auto error = work_budget::charge(work_budget::Pass::Content, counted->second))
                    return fail(std::move(*error));
        }
        const uint64_t cap = limits.max_decoded_stream_size;
        std::string bytes;
        uint64_t work = 0;
        auto decoded = pdf::decode_stream(document, body, cap, &work);
        // The bytes run are charged as they run; a chain of filters may
        // produce far more on its way to them, or fail after it did.
        const uint64_t produced = decoded ? decoded->size() : 0;
        if (work > produced)
            if (auto error = work_budget::charge(work_budget::Pass::Content, work - produced))
                return fail(std::move(*error));
        if (decoded) {
            bytes = std::move(decoded).value();
        } else if (decoded.error().kind == pdf::DecodeErrorKind::LimitExceeded) {
            return fail(PdfError::content_stream_too_large(cap));
        } else {
            // Executed as stored: such streams exist, and their raw bytes
            // are what a reader that ignores the filter would see.
            if (body.data.size() > cap) return fail(PdfError::content_stream_too_large(cap));
            bytes.assign(body.data);
        }
        if (bytes.size() > cap) return fail(PdfError::content_stream_too_large(cap));
        if (!id || !decoded_streams.counted.contains(*id)) {
            const uint64_t total = context.total_decoded + bytes.size();
            if (total < context.total_decoded || total > limits.max_total_decoded_content_size)
                return fail(PdfError::total_content_too_large(limits.max_total_decoded_content_size));
            context.total_decoded = total;
            if (id) decoded_streams.counted.emplace(*id, bytes.size());
        }
        auto shared = std::make_shared<const std::string>(std::move(bytes));
        if (id) keep_decoded(*id, shared);
        return shared;
    }

    // The kept bytes of stream `id`, now its most recent use; null when not kept.
    std::shared_ptr<const std::string> cached_stream(PdfObjectId id) {
        DecodedStreamCache& cache = decoded_streams;
        auto held = cache.streams.find(id);
        if (held == cache.streams.end()) return nullptr;
        cache.by_last_use.erase(held->second.last_use);
        held->second.last_use = ++cache.uses;
        cache.by_last_use.emplace(held->second.last_use, id);
        return held->second.bytes;
    }

    // Keeps the decoded bytes of stream `id` for later uses, making room by
    // dropping the least recently used; bytes larger than all the room are
    // not kept.
    void keep_decoded(PdfObjectId id, const std::shared_ptr<const std::string>& bytes) {
        DecodedStreamCache& cache = decoded_streams;
        const uint64_t room = limits.max_decoded_stream_size;
        if (bytes->size() > room) return;
        drop_decoded(id);
        while (!cache.by_last_use.empty() && cache.held_bytes + bytes->size() > room)
            drop_decoded(cache.by_last_use.begin()->second);
        cache.held_bytes += bytes->size();
        cache.streams.emplace(id, DecodedStreamCache::Held{bytes, ++cache.uses});
        cache.by_last_use.emplace(cache.uses, id);
    }

    void drop_decoded(PdfObjectId id) {
        DecodedStreamCache& cache = decoded_streams;
        auto held = cache.streams.find(id);
        if (held == cache.streams.end()) return;
        cache.held_bytes -= held->second.bytes->size();
        cache.by_last_use.erase(held->second.last_use);
        cache.streams.erase(held);
    }

    // `split`: the array the content is a stream of, when it is one.
    Status execute_contents(const pdf::Object& content, const ResourceScope& scope, GraphicsState& state,
                            GraphicsStateStack& state_stack, MarkedContentStack& marked,
                            ExecutingObjects& executing, PageContext& context, const std::string& label,
                            uint64_t depth, ContentSplit* split = nullptr) {
        if (depth > max_depth()) return fail(too_deep());
        const std::optional<PdfObjectId> stream_id = id_of(content);
        auto target = resolved(content);
        if (!target) return fail(std::move(target).error());
        if (!*target) return kDone;
        if (const pdf::Array* array = (*target)->as_array()) {
            ContentSplit own;
            ContentSplit& joined = split ? *split : own;
            const bool more_after_array = joined.more_follow;
            Status r = kDone;
            for (size_t i = 0; i < array->size() && r; ++i) {
                const pdf::Object& element = (*array)[i];
                joined.more_follow = more_after_array || i + 1 < array->size();
                r = execute_contents(element, scope, state, state_stack, marked, executing, context, label, depth + 1,
                                     &joined);
                // Each element's bytes go once it ran, so that a page of
                // many large streams holds one at a time (one listed again
                // is decoded again, and charged again).
                if (auto id = id_of(element); r && id) drop_decoded(*id);
            }
            joined.more_follow = more_after_array;
            if (!split) {
                // An operation still under way when the content ends has
                // no operator: it does nothing, as a comment, string or
                // image left open does.
                joined.pending = false;
                joined.open = {};
                joined.arrays_open = 0;
                if (auto error = hold_split(joined); error && r) r = fail(std::move(*error));
            }
            return r;
        }
        const pdf::StreamBody* body = (*target)->as_stream();
        if (!body) return kDone;
        auto bytes = stream_bytes(stream_id, *body, context);
        if (!bytes) return fail(std::move(bytes).error());
        // On its first run the stream pays for itself (see `execute_stream`):
        // its bytes earn back their units before they are charged, so that
        // what it costs does not depend on where it stands, before content
        // that spends the budget or after it.
        const bool earns = work_budget::earns(document, *body);
        if (earns) work_budget::content_read(body->stored.size());
        if (auto r = charge_read((*bytes)->size(), earns); !r) return r;
        StreamRun run{scope, state, state_stack, marked, executing, context, label, depth, stream_id, {}, false, {}, {}};
        // A font known by reference labels its glyph procedures, and what
        // they run, by the font alone.
        const bool caller_located = std::exchange(findings_located, !label.starts_with(kIndirectFontLabel));
        // Its decoded bytes stay alive while it runs, with the forms it
        // paints, whether or not the decoded-stream cache keeps them: they
        // are counted in the memory account until it ends.
        const uint64_t running = bounded ? (*bytes)->size() : 0;
        if (auto error = work_budget::hold_memory(kept_memory, running)) return fail(std::move(*error));
        Status r = execute_stream(**bytes, run, earns, split);
        forget_font_selections(run);
        work_budget::release_memory(kept_memory, running);
        findings_located = caller_located;
        if (r && stream_id) stream_reads_marked[*stream_id][scope.tagged_content] = run.reads_marked;
        return r;
    }

    // The memory account holds the bytes `split` copied: those of the
    // operation under way that the streams it was read in no longer hold,
    // and those of a comment, string or image going on in the next stream.
    std::optional<PdfError> hold_split(ContentSplit& split) {
        const uint64_t now = (split.pending ? split.lexer.carried_bytes : 0) + split.open.text.size();
        if (now < split.held) work_budget::release_memory(kept_memory, split.held - now);
        if (now > split.held)
            if (auto error = work_budget::hold_memory(kept_memory, now - split.held)) return error;
        split.held = now;
        return std::nullopt;
    }

    // `earns`: the stream's first run in the document that sized the
    // budget, on which it earns back what it costs (`earn_units`).
    // `split`: the array the stream is one of, when it is.
    // A comment, string or inline image that the stream before left open
    // goes on first; one this stream ends inside goes on in the next stream
    // of its array, or with none after it, ends the content unread (an
    // image there is read as the image search reads it).
    Status execute_stream(std::string_view bytes, StreamRun& run, bool earns, ContentSplit* split) {
        size_t from = 0;
        if (split && split->open.kind != OpenKind::None) {
            OpenConstruct& open = split->open;
            const size_t before = open.text.size();
            const size_t close = open_construct_goes_on(open, bytes);
            // What it holds of this stream is copied, once.
            if (auto r = charge(open.text.size() - before); !r) return r;
            if (close == std::string_view::npos) {
                if (auto error = hold_split(*split)) return fail(std::move(*error));
                return kDone;
            }
            const std::string whole = std::move(open.text);
            open = {};
            if (!whole.empty()) {
                size_t ignored = 0;
                if (auto r = execute_piece(whole, run, false, split, false, ignored); !r) return r;
            }
            from = close;
        }
        const std::string_view rest = bytes.substr(from);
        size_t piece_end = rest.size();
        if (auto r = execute_piece(rest, run, earns, split, from == 0, piece_end); !r) return r;
        if (piece_end < rest.size()) {
            if (split && split->more_follow) {
                split->open = find_open_construct(rest, piece_end).second;
                if (auto r = charge(split->open.text.size()); !r) return r;
            } else if (split) {
                // The operation under way ends with the content: it has no operator.
                split->pending = false;
            }
        }
        if (split)
            if (auto error = hold_split(*split)) return fail(std::move(*error));
        if (!run.inherited_names.empty()) {
            std::string names;
            for (const std::string& name : run.inherited_names) {
                if (!names.empty()) names += ", ";
                names += "/" + name;
            }
            note(Finding::InheritedResources, run.stream_id,
                 [&] { return run.label + " refers to resources inherited from its page: " + names; });
        }
        return kDone;
    }

    // Runs `bytes`, a stream or a piece of one. `whole`: the stream from
    // its start, whose scans are kept by its identifier. `piece_end` is
    // where the content was read to: before a comment or string it ends
    // inside, and, where another stream of its array follows, before an
    // inline image it ends inside.
    Status execute_piece(std::string_view bytes, StreamRun& run, bool earns, ContentSplit* split, bool whole,
                         size_t& piece_end) {
        // Containers left open by the stream before are open at the start.
        // Taking them up, and the operands kept, costs their count, which
        // content may make large with a stream listed again and again.
        if (split && split->pending) {
            const OperationLexer& lexer = split->lexer;
            if (auto r = charge(lexer.kept_levels.size() + lexer.dropped_levels.size() + lexer.operands.size()); !r)
                return r;
        }
        const bool cut_images = split && split->more_follow;
        const size_t arrays = split ? split->arrays_open : 0;
        // The scans before execution give the same answers on every run of
        // a stream: they are made on its first run and kept (those of a
        // stream that ends inside an inline image apart, as where it is cut
        // depends on what follows).
        StreamFacts* facts = nullptr;
        std::unique_ptr<StreamFacts> unkept;
        if (run.stream_id && whole && arrays == 0) {
            std::unique_ptr<StreamFacts>& kept = stream_facts[*run.stream_id];
            if (!kept) kept = std::make_unique<StreamFacts>();
            if (kept->known && kept->image_at_end) kept.reset(new StreamFacts());
            facts = kept.get();
        } else {
            unkept = std::make_unique<StreamFacts>();
            facts = unkept.get();
        }
        std::optional<InlineImageTokenization> images;
        std::optional<std::string> normalized;
        std::string_view text = bytes;
        // Inline images are judged as they are found, not kept: one label
        // for every inline image of the stream.
        std::optional<std::string> image_label;
        std::optional<PdfError> image_error;
        const ImageJudge judge = [&](const InlineImage& image, std::string_view dictionary) {
            if (!image_label) image_label = run.label + "/inline image";
            if (auto r = record_inline_image(image, *image_label, run); !r) {
                image_error = std::move(r).error();
                return false;
            }
            collect_inline_image_limits(dictionary, *image_label, run);
            return true;
        };
        // Images before `judged` were handed on by the scan before this
        // search; those from `judge_until` on were not met by the first run.
        auto search_images_apart = [&](size_t judged, size_t judge_until) {
            images.emplace(find_inline_images(bytes, &judge, judged, judge_until, arrays));
            if (images->image_count) images->content = images->rewritten;  // the view followed the move
        };
        if (!facts->known) {
            // A stream that ends inside a comment or string is read up to
            // it, and one that ends inside an inline image, when another
            // stream follows to go on with it. Only streams that name BI
            // are walked for images; the scan finds the rest.
            const bool may_hold_images = pdf::parse::find_text(bytes, "BI") != std::string_view::npos;
            if (may_hold_images) {
                const auto [at, open] = find_open_construct(bytes, 0, arrays);
                facts->image_at_end = open.kind == OpenKind::Image;
                if (open.kind != OpenKind::None && (open.kind != OpenKind::Image || cut_images))
                    bytes = bytes.substr(0, at);
            }
            // One walk finds the inline images and scans the bytes as they
            // are rewritten, unless "<<" may make the image search cut the
            // bytes otherwise. The limits scan reads the content before d0
            // and d1 are rewritten; as n they change no structure.
            images.emplace();
            facts->syntax = scan_content_syntax(bytes, may_hold_images ? &*images : nullptr, &judge, arrays);
            if (image_error) return fail(std::move(*image_error));
            if (may_hold_images && facts->syntax.dictionary_opened) {
                search_images_apart(images->image_count, SIZE_MAX);
                if (image_error) return fail(std::move(*image_error));
                facts->syntax = scan_content_syntax(images->content, nullptr, nullptr, arrays);
            } else if (!may_hold_images) {
                bytes = bytes.substr(0, facts->syntax.open_at);
                images->content = bytes;
            }
            // Where the content read ends, in the stream's own bytes (a scan
            // of rewritten content counted in those).
            facts->syntax.open_at = bytes.size();
            // Without "<<" the scan met every d0 and d1 that the rewriting would.
            if (facts->syntax.dictionary_opened || facts->syntax.digit_suffixed)
                if (auto r = rewrite_digit_suffixed(images->content, normalized, earns); !r) return r;
            facts->images = images->image_count;
            facts->rewritten = images->image_count > 0 || normalized.has_value();
            facts->known = true;
        } else {
            bytes = bytes.substr(0, facts->syntax.open_at);
            if (facts->rewritten) {
                search_images_apart(0, facts->images);
                if (image_error) return fail(std::move(*image_error));
                if (auto r = rewrite_digit_suffixed(images->content, normalized, earns); !r) return r;
            }
        }
        piece_end = bytes.size();
        if (split) split->arrays_open = facts->syntax.arrays_open;
        if (images) text = normalized ? std::string_view(*normalized) : images->content;
        // What inline images took out of the content is not read as
        // content: its bytes earn nothing back, so each image costs them.
        if (earns && text.size() < bytes.size())
            if (auto r = charge(bytes.size() - text.size()); !r) return r;
        record_content_syntax_limits(facts->syntax, run);

        OperationLexer unsplit;
        OperationLexer& lexer = split ? split->lexer : unsplit;
        if (split && split->pending) lexer.resume(text);
        else lexer = OperationLexer{text};
        Operation op;
        // On the stream's first run its content pays for itself, each
        // operation no more than it was charged: every byte (space,
        // comments, operands, operators) earned back the unit it was
        // charged before the run (`execute_contents`), but for the bytes of
        // inline images, and each operator earns up to
        // `kUnitsPerOperatorNameByte` for each byte of its name and each
        // operand it reads, within its price. Reading and running plain
        // content then costs the budget nothing, within the decoded-size
        // limits the user set, however far a filter unpacks it; what it
        // spends is what dearer operators cost beyond that, and the runs,
        // states and records they make. No byte or operator earns more than
        // it cost, so no padding pays for other work.
        uint64_t spent_to = work_budget::net_spent();
        auto earn = [&](uint64_t pending) {
            const uint64_t allowed = std::exchange(run.earnable_operation_units, 0);
            if (!earns || allowed == 0) return;
            const uint64_t spent = work_budget::net_spent();
            work_budget::earn_units(std::min(allowed, (spent > spent_to ? spent - spent_to : 0) + pending));
        };
        // Operators are charged in batches, besides the stream's bytes; the
        // batch is earned for before it is charged, so that its own tokens
        // pay for it.
        auto charge_batch = [&]() -> Status {
            const uint64_t units = std::exchange(run.uncharged_operation_units, 0);
            earn(units);
            Status r = charge(units);
            spent_to = work_budget::net_spent();
            return r;
        };
        uint64_t uncharged_operations = 0;
        while (lexer.next(op)) {
            if (op.dropped) {
                run.shown_in_parts.clear();
                continue;
            }
            if (op.partial) {
                hand_on_operands(op, run);
                if (auto error = refused()) return fail(std::move(*error));
                if (auto r = charge_batch(); !r) return r;
                continue;
            }
            if (++uncharged_operations == kOperationBatch) {
                uncharged_operations = 0;
                if (auto r = charge_batch(); !r) return r;
            }
            if (auto r = execute_operation(op, run); !r) return r;
            if (auto error = refused()) return fail(std::move(*error));
        }
        if (auto r = charge_batch(); !r) return r;
        if (split) {
            // The operation under way goes on in the next stream; its
            // operands read here are copied, as they are read again.
            split->pending = lexer.pos >= text.size() && lexer.pending();
            if (split->pending) {
                if (auto r = charge(lexer.operands.size()); !r) return r;
                if (auto r = charge(lexer.hold_pending()); !r) return r;
            }
            if (auto error = hold_split(*split)) return fail(std::move(*error));
        }

        return kDone;
    }

    // The content with d0 and d1 rewritten, when it holds any: the rewriting
    // reads every token of the stream again and copies it, which costs a
    // unit a byte, earned back on the stream's first run as its bytes are.
    // Content that only opens dictionaries (the properties of marked
    // content, as every tagged page has) is scanned for them at no charge,
    // as it is read: tagged text costs what untagged text does.
    Status rewrite_digit_suffixed(std::string_view content, std::optional<std::string>& rewritten, bool earns) {
        rewritten = normalize_digit_suffixed_operators(content);
        if (!rewritten) return kDone;
        return charge_read(content.size(), earns);
    }

    // The first place each intent is met, held to the report: content may
    // name millions of distinct ones, each with its stream's label.
    void record_rendering_intent(std::string intent, const std::string& label) {
        const size_t size = intent.size();
        if (summary.rendering_intents.try_emplace(std::move(intent), label).second)
            hold_kept(kKeptEntryCost + size + label.size());
    }

    Status record_inline_image(const InlineImage& image, const std::string& label, StreamRun& run) {
        // A colour space the run's images named before records the same
        // entry again, so it is recorded once.
        if (image.color_space && !run.recorded_spaces.contains({kInlineImageSpaces, *image.color_space})) {
            auto r = record_color_space(pdf::Object{pdf::Name{*image.color_space}}, run.scope, label,
                                        &run.inherited_names);
            if (!r) return fail(std::move(r).error());
            run.recorded_spaces.emplace(std::pair{kInlineImageSpaces, *image.color_space}, *r);
        }
        if (image.uses_lzw && !summary.lzw_inline_image) summary.lzw_inline_image = label;
        if (image.uses_forbidden_filter && !summary.forbidden_inline_filter) summary.forbidden_inline_filter = label;
        if (image.interpolate && !summary.interpolated_inline_image) summary.interpolated_inline_image = label;
        if (image.intent) {
            std::string intent = utf8::lossy(*image.intent);
            if (!is_standard_rendering_intent(intent)) record_rendering_intent(std::move(intent), label);
        }
        return kDone;
    }

    void record_content_syntax_limits(const ContentSyntaxScan& scan, const StreamRun& run) {
        for (size_t length : scan.long_literals) {
            if (length > 65535)
                note(Finding::StringLengthPdfa1, run.stream_id,
                     [&] { return run.label + " contains a literal string longer than 65535 bytes"; });
            note(Finding::StringLengthPdfa23, run.stream_id,
                 [&] { return run.label + " contains a literal string longer than 32767 bytes"; });
        }
        if (scan.odd_hex_string) summary.odd_hex_string = true;
        if (scan.invalid_hex_string) summary.invalid_hex_string = true;
    }

    // -- operations ---------------------------------------------------------

    void collect_operand_limits(const Operation& op, const StreamRun& run) {
        std::optional<std::string> label;  // built on the first finding only
        auto where = [&]() -> const std::string& {
            if (!label) label = run.label + "/" + std::string(op.op);
            return *label;
        };
        for (size_t i = op.fresh; i < op.count; ++i) {
            const Operand& o = op.operands[i];
            switch (o.kind) {
            case OperandKind::Integer:
            case OperandKind::Real: collect_number_limits(o, run.stream_id, where); break;
            case OperandKind::LiteralString:
            case OperandKind::HexString: {
                if (o.raw.size() < 32768 / (o.kind == OperandKind::HexString ? 1 : 4) && o.raw.size() < 32768)
                    break;  // too short to decode to 32768 bytes
                const size_t length = string_length(o);
                if (length < 32768) break;
                auto message = [&] { return where() + " contains a string of " + std::to_string(length) + " bytes"; };
                if (length > 65535) note(Finding::StringLengthPdfa1, run.stream_id, message);
                note(Finding::StringLengthPdfa23, run.stream_id, message);
                break;
            }
            default: break;
            }
        }
    }

    // The integer and real limits of one number, found at the place `where` names.
    template <class Where>
    void collect_number_limits(const Operand& o, std::optional<PdfObjectId> stream_id, Where&& where) {
        if (o.kind == OperandKind::Integer) {
            if (o.overflow || o.integer < std::numeric_limits<int32_t>::min() ||
                o.integer > std::numeric_limits<int32_t>::max())
                note(Finding::IntegerRange, stream_id, [&] {
                    return where() + " contains integer value " + integer_text(o) + " outside the PDF/A range";
                });
            return;
        }
        if (o.kind != OperandKind::Real || o.plain) return;
        const float value = static_cast<float>(o.real);
        if (!std::isfinite(value) || std::fabs(value) > 32767.0f)
            note(Finding::RealRangePdfa1, stream_id, [&] {
                return where() + " contains real value " + real_text(value) + " outside the PDF/A-1 range";
            });
        // The wider limits are those of reals in objects, judged on the
        // value as written.
        const double magnitude = std::fabs(o.real);
        if (!std::isfinite(o.real) || magnitude > object_limits::kMaxRealPdfa2)
            note(Finding::RealRangePdfa23, stream_id, [&] {
                return where() + " contains real value " + real_text(o.real) + " outside the PDF/A-2/3 range";
            });
        else if (o.real != 0.0 && magnitude < object_limits::kMinReal)
            note(Finding::RealBelowMinimum, stream_id, [&] {
                return where() + " contains real value " + real_text(o.real) +
                       " closer to zero than the PDF/A-2/3 minimum";
            });
    }

    // The numbers of an inline image's dictionary, at any depth, meet the
    // limits of operands. The dictionary is read as operands are; what
    // cannot be read as such is passed over.
    void collect_inline_image_limits(std::string_view dictionary, const std::string& label, const StreamRun& run) {
        auto where = [&]() -> const std::string& { return label; };
        auto numbers = [&](const Operand* operands, size_t count) {
            for (size_t i = 0; i < count; ++i) collect_number_limits(operands[i], run.stream_id, where);
        };
        OperationLexer lexer{dictionary};
        lexer.skips_strays = false;
        Operation op;
        while (lexer.next(op)) {
            if (op.unkept) charge_later(op.count * kUnkeptElementCost);
            numbers(op.operands + op.fresh, op.count - op.fresh);
        }
        // The values after the last keyword, up to the end or to what the
        // reader stopped at: those kept, or those read while none were.
        numbers(lexer.operands.data() + lexer.handed_on, lexer.operands.size() - lexer.handed_on);
        numbers(lexer.streamed.data(), lexer.streamed.size());
    }

    // Operands of an operation handed on before its operator is reached:
    // they meet the limits, and the strings of a text show are kept for it.
    // Operands that no operator follows are never executed.
    void hand_on_operands(const Operation& op, StreamRun& run) {
        // Lexing and handing on an element read inside a container costs
        // about 25 ns, three or four units, and the shortest are written
        // in two bytes.
        // Top-level operands handed on cost as much as elements not kept.
        if (op.unkept)
            charge_later(op.count * kUnkeptElementCost);
        else
            run.uncharged_operation_units += (op.count - op.fresh) * kUnkeptElementCost;
        if (op.op.empty()) return;
        collect_operand_limits(op, run);
        const Op code = operator_code(op.op);
        if (code == Op::op_Tj || code == Op::op_TJ || code == Op::op_quote || code == Op::op_double_quote)
            append_shown_strings(op, run.shown_in_parts);
    }

    Status execute_operation(const Operation& op, StreamRun& run) {
        collect_operand_limits(op, run);
        const std::string_view name = op.op;
        const Op code = operator_code(name);
        const uint64_t price = operation_cost(code);
        const uint64_t operands = std::min<uint64_t>(op.count - op.fresh, operands_read(code));
        run.uncharged_operation_units += price;
        run.earnable_operation_units +=
            std::min(price, work_budget::kUnitsPerOperatorNameByte * (name.size() + operands));
        if (code == Op::Unknown) {
            if (summary.unknown_operators.find(name) == summary.unknown_operators.end()) {
                summary.unknown_operators.emplace(std::string(name), run.label);
                hold_kept(kKeptEntryCost + name.size() + run.label.size());
            }
            return kDone;
        }
        if (reads_marked_state(code, run.scope.tagged_content)) run.reads_marked = true;
        GraphicsState& gs = run.state;
        switch (code) {
        case Op::op_q: return push_state(run);
        case Op::op_Q:
            run.state_stack.pop(run.state);
            return kDone;
        case Op::op_gs: {
            const Operand* name = last_name(op);
            return name ? execute_extgstate(*name, run) : kDone;
        }
        case Op::op_ri:
            if (const Operand* name = last_name(op)) {
                std::string intent = name_text(*name);
                if (!is_standard_rendering_intent(intent)) record_rendering_intent(std::move(intent), run.label);
            }
            return kDone;
        case Op::op_CS:
        case Op::op_cs: return select_color_space(op, code == Op::op_CS, run);
        case Op::op_G: case Op::op_g: case Op::op_RG: case Op::op_rg: case Op::op_K: case Op::op_k:
            return select_device_color(name, run);
        case Op::op_SCN:
        case Op::op_scn: {
            const Operand* last = op.last();
            const bool pattern = code == Op::op_SCN ? gs.stroke_pattern : gs.fill_pattern;
            if (!last || last->kind != OperandKind::Name || !pattern) return kDone;
            // A pattern looked up and painted, or its run replayed.
            run.uncharged_operation_units += kPatternSelectionCost;
            const std::string resource_name = decode_pdf_name(last->raw);
            auto found = lookup(run.scope, "Pattern", resource_name, &run.inherited_names);
            if (!found) return fail(std::move(found).error());
            if (!*found) return kDone;
            return execute_pattern(**found, run.scope, gs, run.marked, run.executing, run.context,
                                   nested_label(run.label, "/Pattern /", resource_name), run.depth + 1);
        }
        case Op::op_f: case Op::op_F: case Op::op_f_star: return paint(true, false, run);
        case Op::op_S: case Op::op_s: return paint(false, true, run);
        case Op::op_b: case Op::op_b_star: case Op::op_B: case Op::op_B_star: return paint(true, true, run);
        case Op::op_Tf: {
            // Readers pass over a Tf that gives no font name and size, and
            // go on showing in the font before it.
            const Operand* font = op.from_last(1);
            const Operand* size = op.last();
            if (font && font->kind == OperandKind::Name &&
                (size->kind == OperandKind::Integer || size->kind == OperandKind::Real))
                return select_font(*font, run);
            return kDone;
        }
        case Op::op_Tr: {
            const Operand* mode = op.last();
            if (mode && mode->kind == OperandKind::Integer) gs.text_rendering_mode = mode->integer;
            return kDone;
        }
        case Op::op_Tj: case Op::op_TJ: case Op::op_quote: case Op::op_double_quote: return show_text(op, run);
        case Op::op_Do: {
            const Operand* name = last_name(op);
            if (!name) return kDone;
            const std::string resource_name = decode_pdf_name(name->raw);
            auto found = lookup(run.scope, "XObject", resource_name, &run.inherited_names);
            if (!found) return fail(std::move(found).error());
            if (!*found) return kDone;
            return execute_xobject(**found, XObjectInvocation::Do, run.scope, gs, run.marked, run.executing,
                                   run.context, nested_label(run.label, "/XObject /", resource_name),
                                   run.depth + 1);
        }
        case Op::op_sh: {
            const Operand* name = last_name(op);
            return name ? execute_shading_operator(*name, run) : kDone;
        }
        case Op::op_BI:
            if (run.scope.tagged_content) record_untagged_content(run.stream_id, run.marked, run.label, "inline image");
            return kDone;
        case Op::op_BMC: {
            const Operand* tag = op.last();
            return begin_marked_content_without_properties(tag && tag->kind == OperandKind::Name ? tag : nullptr, run);
        }
        case Op::op_BDC:
        case Op::op_DP: return op.count ? marked_content_with_properties(op, code == Op::op_BDC, run) : kDone;
        case Op::op_EMC: run.marked.pop(); return kDone;
        default: return kDone;
        }
    }

    // The name an operator of one name operand reads: the last operand.
    static const Operand* last_name(const Operation& op) {
        const Operand* last = op.last();
        return last && last->kind == OperandKind::Name ? last : nullptr;
    }

    Status select_color_space(const Operation& op, bool stroking, StreamRun& run) {
        const Operand* operand = last_name(op);
        if (!operand) return kDone;
        const std::string_view name = op.op;
        std::string space_name = decode_pdf_name(operand->raw);
        auto known = run.recorded_spaces.find({name, space_name});
        RecordedColorSpace recorded;
        if (known != run.recorded_spaces.end()) {
            // Found among more spaces than the processor's caches hold, it
            // costs a few misses of them (a few hundred ns).
            if (run.recorded_spaces.size() > kSpacesFoundNear) run.uncharged_operation_units += kSpaceFoundFarCost;
            recorded = known->second;
        } else {
            // A space named for the first time in the run is looked up,
            // resolved and judged, which costs far more than its bytes.
            run.uncharged_operation_units += kColorSpaceLookupCost;
            auto found = record_color_space(pdf::Object{pdf::Name{space_name}}, run.scope,
                                            run.label + "/" + std::string(name), &run.inherited_names);
            if (!found) return fail(std::move(found).error());
            recorded = *found;
            run.recorded_spaces.emplace(std::pair{name, std::move(space_name)}, recorded);
        }
        GraphicsState& gs = run.state;
        if (stroking) {
            gs.stroke_pattern = recorded.is_pattern;
            gs.stroke_icc_cmyk = recorded.is_icc_cmyk;
            gs.stroke_color_set = true;
        } else {
            gs.fill_pattern = recorded.is_pattern;
            gs.fill_icc_cmyk = recorded.is_icc_cmyk;
            gs.fill_color_set = true;
        }
        return kDone;
    }

    // G, g, RG, rg, K and k: a device colour, through its Default space.
    Status select_device_color(std::string_view name, StreamRun& run) {
        const char family = static_cast<char>(name[0] | 0x20);
        const uint8_t bit = family == 'g' ? 1 : family == 'r' ? 2 : 4;
        if (!(run.device_defaults_recorded & bit)) {
            const char* key = family == 'g' ? "DefaultGray" : family == 'r' ? "DefaultRGB" : "DefaultCMYK";
            const char* device = family == 'g' ? "DeviceGray" : family == 'r' ? "DeviceRGB" : "DeviceCMYK";
            if (run.recorded_spaces.try_emplace(std::pair{std::string_view(key), std::string()}).second)
                if (auto r = record_default_color_space(key, device, run.scope, run.label); !r) return r;
            run.device_defaults_recorded |= bit;
        }
        GraphicsState& gs = run.state;
        if (name[0] >= 'A' && name[0] <= 'Z') {
            gs.stroke_pattern = false;
            gs.stroke_color_set = true;
        } else {
            gs.fill_pattern = false;
            gs.fill_color_set = true;
        }
        return kDone;
    }

    // Operators whose effect depends on the open marked content or the
    // forms being run, directly or through the content they run.
    static bool reads_marked_state(Op code, bool tagged) {
        switch (code) {
        case Op::op_BMC: case Op::op_BDC: case Op::op_DP: case Op::op_EMC: case Op::op_Tj: case Op::op_TJ:
        case Op::op_quote: case Op::op_double_quote: case Op::op_Do: case Op::op_scn: case Op::op_SCN:
        case Op::op_sh: case Op::op_BI:
            return true;
        case Op::op_f: case Op::op_F: case Op::op_f_star: case Op::op_S: case Op::op_s: case Op::op_b:
        case Op::op_b_star: case Op::op_B: case Op::op_B_star:
            return tagged;
        default: return false;
        }
    }

    // Deep nesting is a finding, not a reason to refuse the document; only
    // the memory of the states saved is charged, so content that saves a
    // different state at every level ends with the budget error.
    Status push_state(StreamRun& run) {
        GraphicsStateStack& stack = run.state_stack;
        if (const auto& font = run.state.font) {
            if (const auto* held = stack.held_font(*font)) {
                run.state.font = *held;
            } else {
                if (auto r = charge(kSavedStateCost + work_budget::kKeptByteCost * font->label.size()); !r) return r;
                stack.fonts.emplace(font->fingerprint, font);
            }
        }
        if (stack.grows_by_saving(run.state))
            if (auto r = charge(kSavedStateCost); !r) return r;
        stack.push(run.state);
        if (stack.depth >= 29)
            note(Finding::GraphicsStateNesting, std::nullopt, [&] {
                return run.label + " reaches graphics-state nesting depth " + std::to_string(stack.depth);
            });
        return kDone;
    }

    // The key of a resource found by name: its identifier, or for a direct
    // value the label of where it stands. Such a label holds the stream's,
    // which a long resource name above makes long, and is built again by
    // every operator that names the resource, so its bytes are charged.
    Result<ResourceKey, PdfError> located_key(const pdf::Object& value, const StreamRun& run,
                                              std::string_view category, std::string_view name) {
        if (value.as_reference()) return resource_key(value, {});
        if (auto r = charge(run.label.size()); !r) return fail(std::move(r).error());
        std::string label;
        label.reserve(run.label.size() + category.size() + name.size());
        label.append(run.label).append(category).append(name);
        return resource_key(value, label);
    }

    Status execute_extgstate(const Operand& operand, StreamRun& run) {
        const std::string resource_name = decode_pdf_name(operand.raw);
        auto found = lookup(run.scope, "ExtGState", resource_name, &run.inherited_names);
        if (!found) return fail(std::move(found).error());
        if (!*found) return kDone;
        // A direct dictionary is known by where it stands and by its name,
        // so that two of them in one resource dictionary stay apart.
        auto located = located_key(**found, run, "/ExtGState /", resource_name);
        if (!located) return fail(std::move(located).error());
        ResourceKey key = std::move(located).value();
        auto target = resolved(**found);
        if (!target) return fail(std::move(target).error());
        const pdf::Dictionary* d = *target ? (*target)->as_dictionary() : nullptr;
        if (!d) return kDone;
        // Only the first use of each resource is inspected. A direct one is
        // known by its location, so a run that uses it names its location,
        // whether or not another run of this path recorded it first.
        const auto* direct = std::get_if<ResourceKey::Direct>(&key.value);
        if (direct) mark_located_run();
        // A replay puts its own page's label in the key; one that starts
        // with a font's known by reference is the same on every page.
        if (direct && recording && !page_label_length(direct->name) && !direct->name.starts_with(kIndirectFontLabel))
            recording->replayable = false;
        if (extgstate_keys.insert(key).second) {
            if (direct && recording && page_label_length(direct->name))
                recording->extgstate_uses.push_back(summary.extgstate_uses.size());
            std::shared_ptr<const pdf::Dictionary>& copy = extgstate_copies[d];
            if (!copy) copy = std::make_shared<const pdf::Dictionary>(*d);
            summary.extgstate_uses.push_back({copy, std::move(key)});
        }
        auto transparency = extgstate_has_transparency(*d);
        if (!transparency) return fail(std::move(transparency).error());
        if (*transparency) mark_transparency_page();
        if (auto r = execute_soft_mask(*d, resource_name, run); !r) return r;
        auto op_stroke = content_resolved_bool(*d, "OP");
        if (!op_stroke) return fail(std::move(op_stroke).error());
        if (*op_stroke) run.state.stroke_overprint = **op_stroke;
        auto op_fill = content_resolved_bool(*d, "op");
        if (!op_fill) return fail(std::move(op_fill).error());
        if (*op_fill) run.state.fill_overprint = **op_fill;
        auto opm = entry_integer(*d, "OPM");
        if (!opm) return fail(std::move(opm).error());
        if (*opm) run.state.overprint_mode = **opm;
        return kDone;
    }

    // The form named by /G of a graphics state's soft mask paints the mask
    // when the state is set. It runs as a form painted by `Do` would, with
    // the state in force before this one takes effect, but apart from the
    // tagging checks: the mask itself is never seen on the page.
    Status execute_soft_mask(const pdf::Dictionary& extgstate, std::string_view resource_name, StreamRun& run) {
        const pdf::Object* entry = extgstate.get("SMask");
        if (!entry) return kDone;
        auto mask = resolved(*entry);
        if (!mask) return fail(std::move(mask).error());
        const pdf::Dictionary* m = *mask ? (*mask)->as_dictionary() : nullptr;
        const pdf::Object* group = m ? m->get("G") : nullptr;
        if (!group) return kDone;
        const uint64_t depth = run.depth + 1;
        if (depth > max_depth()) return fail(too_deep());
        std::string label = nested_label(run.label, "/ExtGState /", resource_name);
        label += "/SMask";
        if (auto r = charge(label.size()); !r) return r;
        auto target = resolved(*group);
        if (!target) return fail(std::move(target).error());
        const pdf::StreamBody* form = *target ? (*target)->as_stream() : nullptr;
        if (!form) return kDone;
        auto subtype = entry_name(form->dictionary, "Subtype");
        if (!subtype) return fail(std::move(subtype).error());
        if (!*subtype || **subtype != "Form") return kDone;
        const std::optional<PdfObjectId> id = id_of(*group);
        // A mask whose content sets the same state again runs once.
        if (id && !run.executing.insert(*id)) return kDone;
        // What the mask runs may read the open marked content.
        run.reads_marked = true;
        auto status = [&]() -> Status {
            auto resources = own_resources(form->dictionary);
            if (!resources) return fail(std::move(resources).error());
            if (auto r = record_group_color_space(form->dictionary, *resources, run.scope.page_resources, label); !r)
                return r;
            const ResourceScope inner{*resources, run.scope.page_resources, false, false};
            return run_nested(*group, inner, run.state, run.marked, run.executing, run.context, label, depth);
        }();
        if (id) run.executing.erase(*id);
        return status;
    }

    Result<std::optional<bool>, PdfError> content_resolved_bool(const pdf::Dictionary& d, std::string_view key) {
        const pdf::Object* entry = d.get(key);
        if (!entry) return std::optional<bool>{};
        auto target = resolved(*entry);
        if (!target) return fail(std::move(target).error());
        const bool* b = *target ? (*target)->as_bool() : nullptr;
        return b ? std::optional<bool>(*b) : std::nullopt;
    }

    Status paint(bool fills, bool strokes, StreamRun& run) {
        const GraphicsState& gs = run.state;
        if ((fills && !gs.fill_color_set) || (strokes && !gs.stroke_color_set)) summary.default_gray_painted = true;
        const bool due = (strokes && gs.stroke_icc_cmyk && gs.stroke_overprint) ||
                         (fills && gs.fill_icc_cmyk && gs.fill_overprint);
        if (due && gs.overprint_mode != 0)
            note(Finding::IccCmykOverprint, std::nullopt, [&] {
                return run.label + " paints ICCBased CMYK with overprint mode " + std::to_string(gs.overprint_mode) +
                       " and enabled overprinting";
            });
        if (run.scope.tagged_content) record_untagged_content(run.stream_id, run.marked, run.label, "path painting");
        return kDone;
    }

    Status select_font(const Operand& operand, StreamRun& run) {
        if (auto held = run.font_selections.find(operand.raw); held != run.font_selections.end()) {
            if (run.state.font != held->second) run.state.font = held->second;
            return kDone;
        }
        // A name not selected before in the run is looked up and its
        // selection made and kept, which costs far more than its bytes and
        // its operator earn back.
        run.uncharged_operation_units += kFontSelectionCost;
        if (auto r = make_font_selection(operand, run); !r) return r;
        // A name read in the stream before lives as long as its operation.
        if (operand.carried || run.font_selections.size() >= kFontSelectionsKept) return kDone;
        const uint64_t bytes = font_selection_bytes(run.state.font.get());
        // Kept only within the account's allowance, which the text a long
        // book keeps may fill far past the memos' share: what is not kept
        // is looked up again, with the same result.
        if (bounded && !work_budget::hold_memory_within(kept_memory, bytes, 1.0)) return kDone;
        run.font_selections.emplace(operand.raw, run.state.font);
        if (bounded) run.font_selection_bytes += bytes;
        return kDone;
    }

    // What a kept font selection holds: its map entry, and the selection
    // itself with its label and key, which a later `Tf` of another name in
    // the run would otherwise have let go.
    static uint64_t font_selection_bytes(const SelectedFont* font) {
        uint64_t bytes = kFontSelectionEntryCost;
        if (!font) return bytes;
        bytes += kSelectedFontCost + heap_bytes(font->label);
        if (const auto* direct = std::get_if<ResourceKey::Direct>(&font->key.value)) bytes += heap_bytes(direct->name);
        return bytes;
    }

    // The kept selections of a run that has ended are let go.
    void forget_font_selections(StreamRun& run) {
        run.font_selections.clear();
        work_budget::release_memory(kept_memory, std::exchange(run.font_selection_bytes, 0));
    }

    Status make_font_selection(const Operand& operand, StreamRun& run) {
        const std::string resource_name = decode_pdf_name(operand.raw);
        auto found = lookup(run.scope, "Font", resource_name, &run.inherited_names);
        if (!found) return fail(std::move(found).error());
        if (!*found) {
            run.state.font.reset();
            return kDone;
        }
        auto located = located_key(**found, run, "/Font /", resource_name);
        if (!located) return fail(std::move(located).error());
        auto font = std::make_shared<SelectedFont>();
        font->font_object = *found;
        if (const pdf::ObjectRef* ref = (*found)->as_reference())
            font->label = std::string(kIndirectFontLabel) + std::to_string(ref->number) + " " +
                          std::to_string(ref->generation);
        else
            font->label = "direct font /" + utf8::lossy(resource_name) + " in " + run.label;
        // As for ExtGState: a direct font is known by its place and its name.
        font->key = std::move(located).value();
        font->fingerprint = mix_bytes(0, font->label);
        if (const auto* direct = std::get_if<ResourceKey::Direct>(&font->key.value))
            font->fingerprint = mix_bytes(font->fingerprint, direct->name);
        run.state.font = std::move(font);
        return kDone;
    }

    Status show_text(const Operation& op, StreamRun& run) {
        if (!run.state.fill_color_set) summary.default_gray_painted = true;
        // The storage of the last show's bytes is reused; a glyph procedure
        // that shows text while this show runs finds it taken and makes its own.
        std::string shown = std::move(shown_storage);
        shown.clear();
        shown.swap(run.shown_in_parts);
        append_shown_strings(op, shown);
        Status status = shown.empty() ? kDone : show_bytes(shown, run);
        shown_storage = std::move(shown);
        return status;
    }

    // The bytes the strings of the operands not handed on before show.
    // Strings count at any depth of arrays; a dictionary operand shows nothing.
    static void append_shown_strings(const Operation& op, std::string& shown) {
        for (size_t i = op.fresh; i < op.count; ++i) {
            const Operand& o = op.operands[i];
            if (o.kind == OperandKind::Dictionary) {
                // A part may end inside a dictionary still open: all that
                // follows it lies inside.
                if (o.end == 0) return;
                i = o.end - 1;
                continue;
            }
            if ((o.kind == OperandKind::LiteralString || o.kind == OperandKind::HexString) && !o.not_shown) {
                if (o.kind == OperandKind::LiteralString && !has_byte(o.raw, '\\') && !has_byte(o.raw, '\r'))
                    shown.append(o.raw);
                else
                    shown += string_bytes(o);
            }
        }
    }

    Status show_bytes(const std::string& shown, StreamRun& run) {
        const GraphicsState& gs = run.state;
        if (run.scope.tagged_content) {
            check_text_language(run);
            record_untagged_content(run.stream_id, run.marked, run.label, "text");
        }
        if (!gs.font) return kDone;
        record_font_use(*gs.font, gs.text_rendering_mode, shown, run.marked);
        if (gs.font == font_without_glyph_procs) return kDone;
        return execute_type3_glyphs(gs.font, shown, run.scope.page_resources, gs, run.marked, run.executing,
                                    run.context, run.depth + 1);
    }

    void record_font_use(const SelectedFont& font, int64_t mode, const std::string& shown,
                         const MarkedContentStack& marked) {
        // A run in marked content with an MCID records the page it lies on
        // (whether /ActualText covers the MCID there is asked of each); the
        // other runs of a font are the same on every page and merge. A
        // direct font is known by its location.
        const std::optional<int64_t> mcid = marked.innermost_mcid();
        const std::optional<PdfObjectId> owner = mcid ? page_id : std::nullopt;
        if (is_direct(font.key)) mark_location_specific();
        else if (owner) mark_page_specific();
        auto [it, inserted] = font_use_index.try_emplace(font.key, summary.font_uses.size());
        if (inserted) {
            FontUse use;
            use.font_object = *font.font_object;
            use.label = font.label;
            use.key = font.key;
            use.text_rendering_mode = mode;
            const auto* direct = std::get_if<ResourceKey::Direct>(&use.key.value);
            // Its index entry holds a second copy of the key.
            hold_kept(kFontUseCost + copied_bytes(use.font_object) + heap_bytes(use.label) +
                      (direct ? 2 * heap_bytes(direct->name) : 0));
            summary.font_uses.push_back(std::move(use));
            font_use_bytes.push_back({code_width(*font.font_object), {}, {}, SIZE_MAX, {}, false, {}, SIZE_MAX});
        }
        const size_t index = it->second;
        FontUse& use = summary.font_uses[index];
        // What the font use holds is kept to the report, counted as it
        // grows: a run kept, and the blocks its shown bytes grow into.
        const size_t runs_held = use.text_runs.size(), shown_held = heap_bytes(use.shown_bytes);
        const size_t side_held = use.text_runs.side_bytes();
        auto charge_growth = [&](uint64_t besides) {
            hold_kept((use.text_runs.size() - runs_held) * kRunCost + (use.text_runs.side_bytes() - side_held) +
                      (heap_bytes(use.shown_bytes) - shown_held) + besides);
        };
        FontTextRun run{mcid, {}, owner, marked.in_actual_text > 0};
        const CodeWidth codes = font_use_bytes[index].codes;
        if (codes != CodeWidth::Whole) {
            // The font checks only ask whether some code of a run does
            // something, so the runs of one place merge into one that holds
            // each code once, in the order first shown; and of the font's
            // shown bytes, each code is kept once too.
            MergedRunKey key;
            key.font = static_cast<uint32_t>(index);
            key.has_mcid = mcid.has_value();
            key.mcid = mcid.value_or(0);
            key.has_owner = owner.has_value();
            if (owner) {
                key.owner_number = owner->object_number;
                key.owner_generation = owner->generation;
            }
            key.in_actual_text = run.in_actual_text();
            uint64_t place_cost = 0;
            if (!last_merged_run || !(last_merged_run->first == key)) {
                size_t place_run = 0;
                bool fresh = false;
                if (key.has_owner) {
                    const uint64_t held = page_merged_runs.bytes();
                    auto [place, made] = page_merged_runs.try_emplace(key, use.text_runs.size());
                    place_run = place->run;
                    fresh = made;
                    place_cost = page_merged_runs.bytes() - held;
                } else {
                    auto [place, made] = merged_runs.try_emplace(key, use.text_runs.size());
                    place_run = place->second;
                    fresh = made;
                    if (fresh) place_cost = kMergedPlaceCost;
                }
                if (fresh) {
                    if (recording && owner) place_cost += recording->add_text_run(index, use.text_runs.size());
                    use.text_runs.push_back(run);
                }
                last_merged_run.emplace(key, place_run);
            }
            const size_t merged_index = last_merged_run->second;
            if (codes == CodeWidth::TwoBytes) {
                record_two_byte_codes(index, mode, shown, run, merged_index);
                charge_growth(place_cost);
                return;
            }
            FontUseBytes& bytes = font_use_bytes[index];
            load_place_seen(bytes, use, merged_index);
            // Most strings show no byte value new to either set, which one
            // pass over the bytes tells. (Invisible text adds nothing to the
            // font's set, so it is asked only about the place's.)
            if (mode != 3 ? ByteSet::both_hold(bytes.shown, bytes.place_seen, shown) : bytes.place_seen.holds(shown)) {
                if (place_cost) charge_growth(place_cost);
                return;
            }
            if (mode != 3) bytes.shown.add(shown, use.shown_bytes);
            ByteSet& merged_seen = bytes.place_seen;
            RunBytes& place_bytes = use.text_runs.bytes(merged_index);
            const size_t place_held = place_bytes.heap_bytes();
            merged_seen.add(shown, place_bytes);
            charge_growth(place_cost + (place_bytes.heap_bytes() - place_held));
            return;
        }
        if (mode != 3) use.shown_bytes += shown;
        // Composite fonts split their bytes into codes of several lengths,
        // so runs are kept whole; a run equal to one already recorded
        // cannot change what the font checks find.
        run.bytes = shown;
        const uint64_t h = text_run_hash(index, run);
        auto [first, last] = text_run_index.equal_range(h);
        for (auto i = first; i != last; ++i) {
            if (i->second.first == index && summary.font_uses[index].text_runs[i->second.second] == run) {
                charge_growth(0);
                return;
            }
        }
        text_run_index.emplace(h, std::pair{index, use.text_runs.size()});
        uint64_t listed = 0;
        if (recording && owner) listed = recording->add_text_run(index, use.text_runs.size());
        use.text_runs.push_back(run);
        const uint64_t kept = kIndexedRunCost + listed + use.text_runs.bytes(use.text_runs.size() - 1).heap_bytes();
        charge_growth(kept);
        // Making what is kept costs besides the bytes shown: the index
        // entry, the run's block, the index and the font's bytes grown.
        charge_later(kKeptRunByteUnits * (kept + kRunCost + shown.size()));
    }

    // A show of a font of two-byte codes. Split on its own, a run is its
    // pairs of bytes, and a last odd byte is read as a code only where
    // CIDs are asked for: the pairs new to the place join its merged run,
    // and each odd byte is kept once as a run of its own. The font's shown
    // bytes are split as one text: its codes new to the font are kept, and
    // an odd byte at the end waits for the next show's first.
    void record_two_byte_codes(size_t index, int64_t mode, std::string_view shown, const FontTextRun& place,
                               size_t merged_index) {
        FontUseBytes& font = font_use_bytes[index];
        FontUse& use = summary.font_uses[index];
        if (font.place_pairs.empty()) {
            font.shown_pairs.assign(kPairWords, 0);
            font.place_pairs.assign(kPairWords, 0);
            hold_kept(2 * kPairWords * sizeof(uint64_t));
        }
        if (mode != 3 && !shown.empty()) {
            std::string& out = use.shown_bytes;
            size_t i = 0;
            if (font.waiting_byte) {
                const unsigned char high = static_cast<unsigned char>(out.back());
                out.pop_back();
                add_pair(font.shown_pairs, high, static_cast<unsigned char>(shown[0]), out);
                i = 1;
            }
            for (; i + 1 < shown.size(); i += 2)
                add_pair(font.shown_pairs, static_cast<unsigned char>(shown[i]),
                         static_cast<unsigned char>(shown[i + 1]), out);
            font.waiting_byte = i < shown.size();
            if (font.waiting_byte) out += shown[i];
        }
        load_place_pairs(font, use, merged_index);
        RunBytes& place_bytes = use.text_runs.bytes(merged_index);
        const size_t place_held = place_bytes.heap_bytes();
        size_t i = 0;
        for (; i + 1 < shown.size(); i += 2)
            add_pair(font.place_pairs, static_cast<unsigned char>(shown[i]),
                     static_cast<unsigned char>(shown[i + 1]), place_bytes);
        hold_kept(place_bytes.heap_bytes() - place_held);
        if (i < shown.size() &&
            lone_bytes_kept.emplace(index, merged_index, static_cast<unsigned char>(shown[i])).second) {
            FontTextRun run = place;
            run.bytes = shown.substr(i, 1);
            uint64_t listed = 0;
            if (recording && run.owner()) listed = recording->add_text_run(index, use.text_runs.size());
            use.text_runs.push_back(run);
            hold_kept(kIndexedRunCost + listed + kRunCost);
        }
    }

    // Makes the font's `place_seen` tell the bytes of its run `run`, read
    // from the run's bytes when it told another's (256 at most each).
    void load_place_seen(FontUseBytes& font, const FontUse& use, size_t run) {
        if (font.place_seen_run == run) return;
        uint64_t read = 0;
        if (font.place_seen_run != SIZE_MAX) {
            const std::string_view told = use.text_runs.bytes(font.place_seen_run);
            for (unsigned char c : told) font.place_seen.has[c] = 0;
            read += told.size();
        }
        const std::string_view bytes = use.text_runs.bytes(run);
        for (unsigned char c : bytes) font.place_seen.has[c] = 1;
        read += bytes.size();
        charge_later(read / 8);
        font.place_seen_run = run;
    }

    static constexpr size_t kPairWords = 65536 / 64;
    template <class Bytes>
    static void add_pair(std::vector<uint64_t>& bits, unsigned char high, unsigned char low, Bytes& out) {
        const unsigned code = high << 8 | low;
        uint64_t& word = bits[code >> 6];
        const uint64_t bit = uint64_t{1} << (code & 63);
        if (word & bit) return;
        word |= bit;
        out.push_back(static_cast<char>(high));
        out.push_back(static_cast<char>(low));
    }

    // Makes the font's `place_pairs` tell the codes of its run `run`,
    // reading them from the run's bytes when they told another's. Fonts
    // shown in turn keep theirs; marked content shown in turn reads them
    // again, at a unit for every few bytes read.
    void load_place_pairs(FontUseBytes& font, const FontUse& use, size_t run) {
        if (font.place_pairs_run == run) return;
        uint64_t read = 0;
        auto code_at = [](std::string_view bytes, size_t i) {
            return static_cast<unsigned>(static_cast<unsigned char>(bytes[i]) << 8 |
                                         static_cast<unsigned char>(bytes[i + 1]));
        };
        if (font.place_pairs_run != SIZE_MAX) {
            const std::string_view told = use.text_runs.bytes(font.place_pairs_run);
            for (size_t i = 0; i + 1 < told.size(); i += 2) font.place_pairs[code_at(told, i) >> 6] = 0;
            read += told.size();
        }
        const std::string_view bytes = use.text_runs.bytes(run);
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const unsigned code = code_at(bytes, i);
            font.place_pairs[code >> 6] |= uint64_t{1} << (code & 63);
        }
        read += bytes.size();
        charge_later(read / 8);
        font.place_pairs_run = run;
    }

    // A run kept: its record, and its share of its block and of its list's
    // index of blocks (21 records fill 504 bytes of a block of 512, which
    // the allocator hands out as 528; a pointer for each block, in an index
    // that grows by about twice what it holds): 25.3 bytes a run measured
    // (bench/text_run_heap.cpp). Its owner and a wide MCID are counted as
    // the lists beside the records grow.
    static constexpr uint64_t kRunCost = FontTextRuns::kRecordSize + 2;
    // What a kept run takes besides its record and bytes: the node and
    // bucket of its index entry; and what a place of merged runs takes
    // while its page runs: its map node and bucket.
    static constexpr uint64_t kIndexedRunCost = 64;
    // Units for each byte a run kept whole holds: runs of distinct codes
    // of a composite font over a CMap, one per MCID, took 23 ns a byte
    // kept to fill the memory account (8 streams of 20 MiB,
    // `marked_runs_of_a_cmap_font` of tests/hostile_fixtures.py: 6-6.6 s
    // to the memory error, at 31 ns a unit), half of it making what they
    // keep (hashing, allocating, growing into fresh pages).
    static constexpr uint64_t kKeptRunByteUnits = 2;
    // A map entry of two strings beside what they hold.
    static constexpr uint64_t kKeptEntryCost = 112;
    static constexpr uint64_t kMergedPlaceCost = 80;
    // A resolved copy of a colour-space array besides its values: its
    // shared block and its entry in `resolved_arrays`.
    static constexpr uint64_t kResolvedArrayCost = 128;
    // A page's record kept for replay besides its key's strings: the record,
    // its entry and bucket, and the page's entry among the pages run.
    static constexpr uint64_t kPageRecordCost = sizeof(PageReplay) + sizeof(PageRunKey) + 64 + 48;
    // A font use with the record of its codes, each in a list that grows
    // by doubling (so that while it grows it holds up to three times what
    // it keeps), its list of runs (whose first block is made with it) and
    // its index entry; besides what its value, label and key hold.
    static constexpr uint64_t kFontUseCost =
        3 * (sizeof(FontUse) + sizeof(FontUseBytes)) + 64 + sizeof(ResourceKey) + 48;
    // The heap block a string holds, with its terminator; none for a string
    // short enough to be held in place.
    static size_t heap_bytes(const std::string& text) {
        static const size_t in_place = std::string().capacity();
        return text.capacity() > in_place ? text.capacity() + 1 : 0;
    }

    // The heap blocks a deep copy of `value` holds (a stream's body is
    // shared, not copied).
    static uint64_t copied_bytes(const pdf::Object& value) {
        uint64_t bytes = 0;
        std::vector<const pdf::Object*> pending{&value};
        while (!pending.empty()) {
            const pdf::Object* v = pending.back();
            pending.pop_back();
            if (const pdf::String* string = v->as_string()) {
                bytes += sizeof(pdf::String) + string->bytes.heap_bytes();
            } else if (const pdf::Name* name = v->as_name()) {
                if (!pdf::common_name(name->bytes)) bytes += sizeof(pdf::Name) + heap_bytes(name->bytes);
            } else if (const pdf::Array* array = v->as_array()) {
                bytes += sizeof(pdf::Array) + array->size() * sizeof(pdf::Object);
                for (const pdf::Object& item : *array) pending.push_back(&item);
            } else if (const pdf::Dictionary* dictionary = v->as_dictionary()) {
                bytes += sizeof(pdf::Dictionary) + dictionary->entries.size() * sizeof(pdf::DictEntry) +
                         dictionary->index.heap_bytes();
                for (const pdf::DictEntry& entry : dictionary->entries) {
                    bytes += entry.key.heap_bytes();
                    pending.push_back(&entry.value);
                }
            } else if (v->as_stream()) {
                bytes += sizeof(pdf::Stream);
            }
        }
        return bytes;
    }

    static uint64_t text_run_hash(size_t font, const FontTextRun& run) {
        const std::optional<int64_t> mcid = run.mcid();
        const std::optional<PdfObjectId> owner = run.owner();
        uint64_t h = mix_bytes(mix(font, mcid ? static_cast<uint64_t>(*mcid) : UINT64_MAX), run.bytes);
        return mix(mix(h, owner ? id_bits(*owner) : UINT64_MAX), run.in_actual_text());
    }

    // How the font checks split the font's bytes into codes: one byte each
    // for a font whose /Subtype names a font other than a composite one;
    // two for a composite font whose /Encoding is Identity-H or Identity-V;
    // when it cannot be told, its bytes are kept as shown.
    CodeWidth code_width(const pdf::Object& font_object) {
        auto target = resolved(font_object);
        const pdf::Dictionary* d = target && *target ? (*target)->as_dictionary() : nullptr;
        if (!d) return CodeWidth::Whole;
        auto subtype = entry_name(*d, "Subtype");
        if (!subtype || !*subtype) return CodeWidth::Whole;
        if (**subtype != "Type0") return CodeWidth::OneByte;
        auto encoding = entry_name(*d, "Encoding");
        if (encoding && *encoding && (**encoding == "Identity-H" || **encoding == "Identity-V"))
            return CodeWidth::TwoBytes;
        return CodeWidth::Whole;
    }

    Status execute_shading_operator(const Operand& operand, StreamRun& run) {
        const std::string resource_name = decode_pdf_name(operand.raw);
        auto found = lookup(run.scope, "Shading", resource_name, &run.inherited_names);
        if (!found) return fail(std::move(found).error());
        if (!*found) return kDone;
        auto target = resolved(**found);
        if (!target) return fail(std::move(target).error());
        const pdf::Dictionary* d = *target ? (*target)->as_dictionary() : nullptr;
        if (!d) return kDone;
        if (run.scope.tagged_content) record_untagged_content(run.stream_id, run.marked, run.label, "shading");
        if (const pdf::Object* space = d->get("ColorSpace")) {
            auto r = record_color_space(*space, run.scope, nested_label(run.label, "/Shading /", resource_name),
                                        &run.inherited_names);
            if (!r) return fail(std::move(r).error());
        }
        return kDone;
    }

    // -- marked content -----------------------------------------------------

    Status begin_marked_content_without_properties(const Operand* tag, StreamRun& run) {
        const bool is_artifact = tag && name_is(*tag, "Artifact");
        record_artifact_if_nested(is_artifact, run.stream_id, run.marked, run.label);
        MarkedContentEntry entry;
        entry.is_artifact = is_artifact;
        return open_marked_content(entry, run);
    }

    Status open_marked_content(const MarkedContentEntry& entry, StreamRun& run) {
        if (!run.marked.push(entry))
            return fail(PdfError::marked_content_too_deep(MarkedContentStack::kMaxDistinctOpen));
        return kDone;
    }

    Status marked_content_with_properties(const Operation& op, bool begins, StreamRun& run) {
        const Operand* last = op.last();
        pdf::Object inline_properties;
        const pdf::Dictionary* properties = nullptr;
        if (last->kind == OperandKind::Name) {
            auto found = lookup(run.scope, "Properties", decode_pdf_name(last->raw), &run.inherited_names);
            if (!found) return fail(std::move(found).error());
            if (*found) {
                auto target = resolved(**found);
                if (target && *target) properties = (*target)->as_dictionary();
            }
        } else if (last->kind == OperandKind::Dictionary) {
            inline_properties = pdf::Object{read_properties(op.operands, static_cast<size_t>(last - op.operands))};
            properties = inline_properties.as_dictionary();
        }
        // The tag stands before the properties; alone, it is both.
        const Operand* tag = op.from_last(1);
        if (!tag) tag = op.first();
        const bool is_artifact = name_is(*tag, "Artifact");
        record_artifact_if_nested(is_artifact, run.stream_id, run.marked, run.label);

        if (begins) {
            const bool is_span = name_is(*tag, "Span");
            bool has_actual_text = false, alt_is_string = false, e_is_string = false, actual_text_is_string = false,
                 has_lang = false;
            std::optional<int64_t> mcid;
            if (properties) {
                has_actual_text = object_resolution::contains_key(*properties, "ActualText");
                alt_is_string = resolves_to_string(*properties, "Alt");
                e_is_string = resolves_to_string(*properties, "E");
                const pdf::Object* actual = properties->get("ActualText");
                actual_text_is_string = actual && actual->as_string();
                has_lang = object_resolution::contains_key(*properties, "Lang");
                const pdf::Object* mcid_entry = properties->get("MCID");
                if (mcid_entry && mcid_entry->as_integer()) mcid = *mcid_entry->as_integer();
            }
            const bool enclosing_tagged = run.marked.referenced > 0;
            if (is_span && !has_lang && run.marked.with_lang == 0 && !enclosing_tagged) {
                if (has_actual_text)
                    note(Finding::SpanActualTextWithoutLanguage, run.stream_id, [&] {
                        return run.label + " Span marked content /ActualText has no local, inherited, or catalog /Lang";
                    });
                if (alt_is_string)
                    note(Finding::SpanAltWithoutLanguage, run.stream_id, [&] {
                        return run.label + " Span marked content /Alt has no local, inherited, or catalog /Lang";
                    });
                if (e_is_string)
                    note(Finding::SpanEWithoutLanguage, run.stream_id, [&] {
                        return run.label + " Span marked content /E has no local, inherited, or catalog /Lang";
                    });
            }
            if (mcid) {
                // Whether the structure refers to it depends on the page.
                mark_page_specific();
                record_form_mcid();
            }
            record_tagged_content_if_nested_in_artifact(mcid.has_value(), run.stream_id, run.marked, run.label);
            MarkedContentEntry entry;
            entry.mcid = mcid;
            entry.in_actual_text = actual_text_is_string;
            entry.has_lang = has_lang;
            entry.is_artifact = is_artifact;
            entry.has_mcid = mcid.has_value();
            entry.referenced = mcid && structure_refers_to(*mcid);
            if (mcid && recording) {
                // Held with the page's record to the end of the pass.
                const uint64_t held = recording->mcid_bytes();
                recording->mcids.push_back(*mcid);
                recording->mcids_referenced.push_back(entry.referenced);
                hold_kept(recording->mcid_bytes() - held);
            }
            if (auto r = open_marked_content(entry, run); !r) return r;
        }
        if (properties) {
            const std::string subject = run.label + " marked-content property list";
            // Resolved when some list still reads it; a /Lang that cannot
            // be resolved is not judged.
            std::optional<const pdf::Object*> lang;
            auto lang_value = [&]() -> const pdf::Object* {
                const pdf::Object* entry = properties->get("Lang");
                if (!entry) return nullptr;
                auto target = resolved(*entry);
                return target ? *target : nullptr;
            };
            const std::pair<Finding, bool (*)(std::string_view)> checks[] = {
                {Finding::LanguageTagsPdfa1, language::is_language_tag},
                {Finding::LanguageTagsPdfa23, language::is_language_tag_pdfa23},
                {Finding::LanguageTagsPdfua1, language::is_language_tag_pdfua1}};
            for (const auto& [which, valid] : checks) {
                touch(which);
                if (decided(which)) continue;
                if (!lang) lang = lang_value();
                if (auto f = language::inspect_language_value(*lang, std::nullopt, subject, valid))
                    note(which, f->object_id, [&] { return std::move(f->message); });
            }
        }
        return kDone;
    }

    bool resolves_to_string(const pdf::Dictionary& d, std::string_view key) {
        const pdf::Object* entry = d.get(key);
        if (!entry) return false;
        auto target = resolved(*entry);
        return target && *target && (*target)->as_string();
    }

    void check_text_language(const StreamRun& run) {
        if (run.marked.with_lang > 0 || run.marked.referenced > 0) return;
        note(Finding::TextWithoutLanguage, run.stream_id,
             [&] { return run.label + " text has no local, inherited, or catalog /Lang"; });
    }

    void record_untagged_content(std::optional<PdfObjectId> stream_id, const MarkedContentStack& marked,
                                 const std::string& label, std::string_view kind) {
        if (marked.tagged() || marked.inside_artifact()) return;
        note(Finding::UntaggedContent, stream_id, [&] {
            return label + " contains " + std::string(kind) + " that is neither /Artifact nor tagged real content";
        });
    }

    void record_artifact_if_nested(bool is_artifact, std::optional<PdfObjectId> stream_id,
                                   const MarkedContentStack& marked, const std::string& label) {
        if (is_artifact && marked.tagged())
            note(Finding::ArtifactInsideTagged, stream_id,
                 [&] { return label + " contains /Artifact marked content inside tagged content"; });
    }

    void record_tagged_content_if_nested_in_artifact(bool has_mcid, std::optional<PdfObjectId> stream_id,
                                                     const MarkedContentStack& marked, const std::string& label) {
        if (has_mcid && marked.inside_artifact())
            note(Finding::TaggedInsideArtifact, stream_id,
                 [&] { return label + " contains tagged content inside /Artifact marked content"; });
    }

    void record_form_mcid() {
        for (const PdfObjectId& id : owner_stack) {
            auto it = summary.form_mcid_uses.find(id);
            if (it != summary.form_mcid_uses.end()) it->second.has_mcid = true;
        }
    }

    // -- colour spaces ------------------------------------------------------

    Result<RecordedColorSpace, PdfError> record_color_space(const pdf::Object& value, const ResourceScope& scope,
                                                            const std::string& label, std::set<std::string>* inherited,
                                                            DefaultSpaces followed = 0) {
        std::set<std::string> discarded;
        auto space = resolve_color_space(value, scope, inherited ? inherited : &discarded, 0, followed);
        if (!space) return fail(std::move(space).error());
        RecordedColorSpace recorded;
        const pdf::Object& result = **space;
        const pdf::Array* array = result.as_array();
        recorded.is_pattern = result.is_name("Pattern") || (array && !array->empty() && (*array)[0].is_name("Pattern"));
        auto again = resolved(result);
        if (!again) return fail(std::move(again).error());
        const pdf::Array* resolved_array = *again ? (*again)->as_array() : nullptr;
        if (resolved_array && resolved_array->size() >= 2 && (*resolved_array)[0].is_name("ICCBased")) {
            auto stream = resolved((*resolved_array)[1]);
            if (!stream) return fail(std::move(stream).error());
            const pdf::StreamBody* body = *stream ? (*stream)->as_stream() : nullptr;
            if (body) {
                auto n = entry_integer(body->dictionary, "N");
                if (!n) return fail(std::move(n).error());
                recorded.is_icc_cmyk = *n && **n == 4;
            }
        }
        // A colour space other than a name is inspected at its location,
        // which names the page. Of a space given by name the colour checks
        // read only where its device family is first used, so later uses of
        // a family, and names of no device family, add nothing.
        if (const pdf::Name* name = result.as_name()) {
            if (!is_device_name(name->bytes) || !named_device_families.insert(canonical_device(name->bytes)).second)
                return recorded;
        } else {
            mark_located_run();
            if (recording) {
                // The label starts with the page's, or with a font's known
                // by reference; a replay puts in its own page's.
                if (page_label_length(label) || label.starts_with(kIndirectFontLabel))
                    recording->color_spaces.push_back(summary.color_spaces.size());
                else
                    recording->replayable = false;
            }
        }
        // Copied only when kept: the label may be long, and most uses keep
        // nothing. Held to the report, in a list that grows by doubling.
        hold_kept(3 * sizeof(SelectedColorSpace) + heap_bytes(label));
        summary.color_spaces.push_back({std::move(space).value(), label});
        return recorded;
    }

    static SharedObject shared_name(std::string bytes) {
        return std::make_shared<const pdf::Object>(pdf::Object{pdf::Name{std::move(bytes)}});
    }

    // Whether two resolved parts are the same: one copy, or equal names.
    static bool same_part(const SharedObject& a, const SharedObject& b) {
        if (a == b) return true;
        if (!a || !b) return false;
        const pdf::Name* x = a->as_name();
        const pdf::Name* y = b->as_name();
        return x && y && x->bytes == y->bytes;
    }

    // `value` lives in the document (or is a name), so an array is known by
    // its address; its resolved copy is made again only when the part that
    // resolution replaces comes out differently. `followed` holds the Default
    // spaces that the chain leading here already stands in: a device space
    // met again inside its own Default is that device space, so defaults
    // that name themselves or each other end instead of looping.
    Result<SharedObject, PdfError> resolve_color_space(const pdf::Object& value, const ResourceScope& scope,
                                                       std::set<std::string>* inherited, uint64_t depth,
                                                       DefaultSpaces followed) {
        if (depth > max_depth()) return fail(too_deep());
        auto target = resolved(value);
        if (!target) return fail(std::move(target).error());
        const pdf::Object& v = *target ? **target : value;
        if (const pdf::Name* name = v.as_name()) {
            const std::string& n = name->bytes;
            if (is_device_name(n)) {
                std::string canonical = canonical_device(n);
                const DefaultSpaces own = default_space_bit(canonical);
                if (followed & own) return shared_name(std::move(canonical));
                auto found = lookup(scope, "ColorSpace", default_key_of(canonical), nullptr);
                if (!found) return fail(std::move(found).error());
                if (*found) return resolve_color_space(**found, scope, inherited, depth + 1,
                                                        static_cast<DefaultSpaces>(followed | own));
                return shared_name(std::move(canonical));
            }
            auto found = lookup(scope, "ColorSpace", n, inherited);
            if (!found) return fail(std::move(found).error());
            if (!*found) return shared_name(n);
            auto device = resolves_to_device_space(**found);
            if (!device) return fail(std::move(device).error());
            if (*device && inherited) inherited->erase(utf8::lossy(n));
            return resolve_color_space(**found, scope, inherited, depth + 1, followed);
        }
        if (const pdf::Array* array = v.as_array()) {
            size_t index = 0;
            if (!array->empty() && (*array)[0].as_name()) {
                const std::string& family = (*array)[0].as_name()->bytes;
                if (family == "Indexed") index = 1;
                else if (family == "Separation" || family == "DeviceN") index = 2;
            }
            SharedObject part;
            if (index && index < array->size()) {
                auto inner = resolve_color_space((*array)[index], scope, inherited, depth + 1, followed);
                if (!inner) return inner;
                part = std::move(inner).value();
            }
            ResolvedArray& known = resolved_arrays[array];
            if (known.copy && same_part(known.part, part)) return known.copy;
            pdf::Array copy = *array;
            if (part) copy[index] = *part;
            known = {part, std::make_shared<const pdf::Object>(pdf::Object{std::move(copy)})};
            // Kept to the report by the uses that share it: the copy, its
            // shared block and its entry here.
            hold_kept(copied_bytes(*known.copy) + kResolvedArrayCost);
            return known.copy;
        }
        SharedObject& copy = other_spaces[&v];
        if (!copy) copy = std::make_shared<const pdf::Object>(v);
        return copy;
    }

    Status record_default_color_space(const char* key, const char* device, const ResourceScope& scope,
                                      const std::string& label) {
        auto found = resource_in(scope.resources, "ColorSpace", key);
        if (!found) return fail(std::move(found).error());
        if (!*found) {
            found = resource_in(scope.page_resources, "ColorSpace", key);
            if (!found) return fail(std::move(found).error());
            depend_on_page_resource(scope.page_resources, "ColorSpace", key, *found);
        }
        const pdf::Object device_name{pdf::Name{device}};
        const pdf::Object& space = *found ? **found : device_name;
        const ResourceScope plain{scope.resources, scope.page_resources, false, scope.tagged_content};
        auto r = record_color_space(space, plain, label + "/" + key, nullptr, default_space_bit(device));
        if (!r) return fail(std::move(r).error());
        return kDone;
    }

    // The group's colour space is recorded under "{owner's label}/Group".
    Status record_group_color_space(const pdf::Dictionary& owner, const pdf::Dictionary* resources,
                                    const pdf::Dictionary* fallback, const std::string& owner_label) {
        const pdf::Object* entry = owner.get("Group");
        if (!entry) return kDone;
        auto group = resolved(*entry);
        if (!group) return fail(std::move(group).error());
        const pdf::Dictionary* g = *group ? (*group)->as_dictionary() : nullptr;
        if (!g) return kDone;
        auto s = entry_name(*g, "S");
        if (!s) return fail(std::move(s).error());
        if (*s && **s == "Transparency") mark_transparency_page();
        if (const pdf::Object* cs = g->get("CS")) {
            const ResourceScope scope{resources, fallback, false, false};
            auto r = record_color_space(*cs, scope, owner_label + "/Group", nullptr);
            if (!r) return fail(std::move(r).error());
        }
        return kDone;
    }

    Result<bool, PdfError> transparency_group_present(const pdf::Dictionary& form) {
        const pdf::Object* entry = form.get("Group");
        if (!entry) return false;
        auto group = resolved(*entry);
        if (!group) return fail(std::move(group).error());
        const pdf::Dictionary* g = *group ? (*group)->as_dictionary() : nullptr;
        if (!g) return false;
        auto s = entry_name(*g, "S");
        if (!s) return fail(std::move(s).error());
        return *s && **s == "Transparency";
    }

    Result<bool, PdfError> extgstate_has_transparency(const pdf::Dictionary& d) {
        for (const char* key : {"CA", "ca"}) {
            const pdf::Object* entry = d.get(key);
            if (!entry) continue;
            auto target = resolved(*entry);
            if (!target) return fail(std::move(target).error());
            if (!*target) continue;
            const std::optional<double> number = (*target)->as_number();
            if (number && static_cast<float>(*number) < 1.0f) return true;
        }
        if (const pdf::Object* entry = d.get("SMask")) {
            auto target = resolved(*entry);
            if (!target) return fail(std::move(target).error());
            if (*target && !(*target)->is_null() && !(*target)->is_name("None")) return true;
        }
        auto bm = entry_name(d, "BM");
        if (!bm) return fail(std::move(bm).error());
        return *bm && **bm != "Normal" && **bm != "Compatible";
    }

    // -- nested content -----------------------------------------------------

    // Runs a nested stream with a copy of the caller's state and a stack of
    // its own; the marked-content stack is the caller's.
    Status run_nested(const pdf::Object& stream, const ResourceScope& scope, const GraphicsState& caller_state,
                      MarkedContentStack& marked, ExecutingObjects& executing, PageContext& context,
                      const std::string& label, uint64_t depth) {
        // A label holds its caller's, so a long resource name makes every
        // label below it long: copying the label into the memo key and
        // hashing it cost its length, on repeats too.
        if (auto r = charge(label.size()); !r) return r;
        const std::optional<PdfObjectId> id = id_of(stream);
        if (!bounded || !id) {
            if (auto r = charge(kNestedRunCost); !r) return r;
            return run_literally(stream, scope, caller_state, marked, executing, context, label, depth);
        }

        auto reads = stream_reads_marked.find(*id);
        const bool reads_marked = reads == stream_reads_marked.end() ||
                                  reads->second[scope.tagged_content].value_or(true);
        const uint64_t caller_marks =
            reads_marked ? mix(marked.fingerprint(), owner_hashes.empty() ? 0 : owner_hashes.back()) : 0;
        const uint64_t state = nested_state(scope, caller_state, executing, depth);
        MemoKey key{*id, label,
                    mix(mix(mix(state, reinterpret_cast<uintptr_t>(scope.page_resources)), page_number),
                        page_id ? id_bits(*page_id) : UINT64_MAX)};
        if (reads_marked) key.state = mix(key.state, caller_marks);
        if (auto hit = memo.find(key); hit != memo.end()) return replay(*hit->second);
        MemoKey unlocated_key{*id, {}, key.state};
        if (auto hit = unlocated_memo.find(unlocated_key); hit != unlocated_memo.end() && replays_elsewhere(*hit->second))
            return replay(*hit->second);
        std::optional<MemoKey> cross_key = cross_page_key(*id, label, scope, state, caller_marks);
        if (cross_key) {
            if (auto r = charge(cross_key->label.size()); !r) return r;
            if (auto hit = cross_page_memo.find(*cross_key); hit != cross_page_memo.end() && replays_here(*hit->second))
                return replay(*hit->second);
        }
        if (auto r = charge(kNestedRunCost); !r) return r;
        std::optional<RunEffects> repeatable;
        Status r = run_collecting_effects(marked, repeatable, [&] {
            return run_literally(stream, scope, caller_state, marked, executing, context, label, depth);
        });
        // What the memos keep is charged by its size (runs that differ only
        // by their labels each keep an entry), and counted in the memory
        // account while there is room beside what the checks need: past
        // half of it a run is not kept, and runs again where it repeats.
        const uint64_t memo_bytes = 2 * key.label.size() + kMemoEntryCost;
        if (r && repeatable && bounded && !work_budget::hold_memory_within(kept_memory, memo_bytes, kMemoShare))
            repeatable.reset();
        if (r && repeatable) {
            if (auto c = charge(memo_bytes); !c) return c;
            (cross_key && !repeatable->page_specific ? cross_page_memo_bytes : page_memo_bytes) += memo_bytes;
            auto kept = std::make_shared<const RunEffects>(std::move(*repeatable));
            if (cross_key && !kept->page_specific) cross_page_memo.insert_or_assign(std::move(*cross_key), kept);
            if (!kept->location_specific) unlocated_memo.insert_or_assign(std::move(unlocated_key), kept);
            memo.emplace(std::move(key), std::move(kept));
        }
        return r;
    }

    // Runs `body` in an effects frame of its own, then charges its effects
    // and merges them into the caller's. They are handed back in
    // `repeatable` when the run left the marked content as it found it: a
    // run that leaves marked content open changes what follows it, so it is
    // not a repeat that can be skipped.
    template <class Body>
    Status run_collecting_effects(MarkedContentStack& marked, std::optional<RunEffects>& repeatable, Body body) {
        const uint64_t marked_size = marked.size();
        const uint64_t marked_fingerprint = marked.fingerprint();
        effect_stack.emplace_back();
        Status r = body();
        RunEffects effects = std::move(effect_stack.back());
        effect_stack.pop_back();
        if (!r) return r;
        if (auto c = charge(effects_cost(effects)); !c) return c;
        merge_into_parent(effects);
        if (marked.size() == marked_size && marked.fingerprint() == marked_fingerprint)
            repeatable = std::move(effects);
        return r;
    }

    // The key of a run for replay on other pages: its label must start with
    // the page's, or be a glyph procedure's of a font known by reference,
    // which names no page; the page's resources enter through the lookups
    // the run made (checked by `replays_here`), so only whether they are a
    // pattern's view of them is part of the key.
    std::optional<MemoKey> cross_page_key(PdfObjectId id, const std::string& label, const ResourceScope& scope,
                                               uint64_t state, uint64_t caller_marks) const {
        const bool through_fallback = scope.page_resources && fallback_dictionaries.count(scope.page_resources);
        const uint64_t key_state = mix(mix(state, caller_marks), through_fallback);
        if (label.starts_with(kIndirectFontLabel)) return MemoKey{id, label, key_state};
        const std::string prefix = "page " + std::to_string(page_number);
        if (!label.starts_with(prefix) || (label.size() > prefix.size() && label[prefix.size()] != '/'))
            return std::nullopt;
        return MemoKey{id, label.substr(prefix.size()), key_state};
    }

    // Whether a run made on an earlier page leaves the report as running it
    // here would: what it looked up in its page's resources is the same
    // here, and every finding list it adds to is already decided (see
    // `note`), so that its findings, which name their page, change nothing.
    // Runs that recorded anything else of their page are never kept.
    bool replays_here(const RunEffects& effects) {
        if (!findings_decided(effects)) return false;
        for (const auto& [lookup, identity] : effects.page_lookups) {
            auto found = resource_in(current_page_resources, lookup.first, lookup.second);
            if (!found || !(identity_of(*found) == identity)) return false;
        }
        return true;
    }

    // Whether every finding list the run added to is decided, so that its
    // findings, which name where they were made, would change nothing here.
    bool findings_decided(const RunEffects& effects) { return lists_decided(effects.findings); }

    // Whether a run made at another place of this page, which recorded
    // nothing of its location, leaves the report as running it here would:
    // every list it added findings naming its location to is decided. Its
    // other findings, the same wherever it runs, were noted when it ran.
    bool replays_elsewhere(const RunEffects& effects) { return lists_decided(effects.located_findings); }

    bool lists_decided(FindingMask lists) {
        for (unsigned which = 0; which < static_cast<unsigned>(Finding::Count); ++which)
            if ((lists >> which & 1) && !decided(static_cast<Finding>(which))) return false;
        return true;
    }

    Status run_literally(const pdf::Object& stream, const ResourceScope& scope, const GraphicsState& caller_state,
                         MarkedContentStack& marked, ExecutingObjects& executing, PageContext& context,
                         const std::string& label, uint64_t depth) {
        GraphicsState state = caller_state;
        GraphicsStateStack state_stack;
        return execute_contents(stream, scope, state, state_stack, marked, executing, context, label, depth);
    }

    // Everything besides the stream, its label, its page and the marked
    // content that a nested run reads. The page's resources count by
    // address here; across pages they count through the lookups made.
    uint64_t nested_state(const ResourceScope& scope, const GraphicsState& s, const ExecutingObjects& executing,
                          uint64_t depth) const {
        uint64_t h = mix(0, reinterpret_cast<uintptr_t>(scope.resources));
        h = mix(h, uint64_t{scope.resources_inherited} | uint64_t{scope.tagged_content} << 1);
        h = mix(h, s.font ? s.font->fingerprint : 1);
        h = mix(h, static_cast<uint64_t>(s.text_rendering_mode));
        h = mix(h, static_cast<uint64_t>(s.overprint_mode));
        h = mix(h, uint64_t{s.stroke_pattern} | uint64_t{s.fill_pattern} << 1 | uint64_t{s.stroke_overprint} << 2 |
                       uint64_t{s.fill_overprint} << 3 | uint64_t{s.stroke_icc_cmyk} << 4 |
                       uint64_t{s.fill_icc_cmyk} << 5 | uint64_t{s.stroke_color_set} << 6 |
                       uint64_t{s.fill_color_set} << 7);
        h = mix(h, executing.hash);
        return mix(h, depth);
    }

    Status execute_xobject(const pdf::Object& value, XObjectInvocation invocation, const ResourceScope& scope,
                           const GraphicsState& state, MarkedContentStack& marked, ExecutingObjects& executing,
                           PageContext& context, const std::string& label, uint64_t depth) {
        if (depth > max_depth()) return fail(too_deep());
        // Each arrival's label was built for it.
        if (auto r = charge(label.size()); !r) return r;
        const std::optional<PdfObjectId> id = id_of(value);
        ResourceKey key = resource_key(value, label);
        auto target = resolved(value);
        if (!target) return fail(std::move(target).error());
        if (!*target) return kDone;
        const pdf::Object& object = **target;
        // A direct XObject is known by its location (see `execute_extgstate`).
        if (is_direct(key)) mark_location_specific();
        auto [it, inserted] = summary.xobject_uses.try_emplace(key);
        XObjectUse& use = it->second;
        if (inserted) {
            use.object = object;
            use.key = std::move(key);
        }
        ++use.use_count;
        count_xobject_use(use.key);
        switch (invocation) {
        case XObjectInvocation::Do: use.invoked_by_do = true; break;
        case XObjectInvocation::Appearance: use.as_appearance = true; break;
        case XObjectInvocation::AlternateImage: use.as_alternate_image = true; break;
        case XObjectInvocation::Mask: use.as_mask = true; break;
        case XObjectInvocation::SoftMask: use.as_soft_mask = true; break;
        }
        const pdf::Dictionary* d = object.dictionary_or_stream();
        if (!d) return kDone;
        auto subtype_name = entry_name(*d, "Subtype");
        if (!subtype_name) return fail(std::move(subtype_name).error());
        std::string_view subtype = *subtype_name ? **subtype_name : std::string_view();
        if (invocation == XObjectInvocation::Appearance && object.as_stream()) subtype = "Form";
        if (subtype == "Form") return execute_form(value, id, object, *d, scope, state, marked, executing, context,
                                                   label, depth);
        if (subtype == "Image") {
            // Masks, soft masks and alternates can lead back to an image on
            // the chain: its arrival is counted above, and following it again
            // would only repeat what this visit records.
            if (id && !executing.insert(*id)) return kDone;
            Status r = id && invocation != XObjectInvocation::Do
                           ? judge_reached_image(*id, *d, invocation, scope, state, marked, executing, context,
                                                 label, depth)
                           : execute_image(id, *d, invocation, scope, state, marked, executing, context, label, depth);
            if (id) executing.erase(*id);
            return r;
        }
        return kDone;
    }

    Status execute_form(const pdf::Object& value, std::optional<PdfObjectId> id, const pdf::Object& object,
                        const pdf::Dictionary& d, const ResourceScope& scope, const GraphicsState& state,
                        MarkedContentStack& marked, ExecutingObjects& executing, PageContext& context,
                        const std::string& label, uint64_t depth) {
        if (id) {
            ++summary.form_mcid_uses[*id].reference_count;
            count_form_reference(*id);
        }
        auto group = transparency_group_present(d);
        if (!group) return fail(std::move(group).error());
        if (*group) mark_transparency_page();
        if (id && !executing.insert(*id)) return kDone;
        auto status = [&]() -> Status {
            auto resources = own_resources(d);
            if (!resources) return fail(std::move(resources).error());
            if (auto r = record_group_color_space(d, *resources, scope.page_resources, label); !r)
                return r;
            if (!object.as_stream()) return kDone;
            if (id) push_owner(*id);
            const ResourceScope inner{*resources, scope.page_resources, false, scope.tagged_content};
            Status r = run_nested(value, inner, state, marked, executing, context, label, depth);
            if (id) pop_owner();
            return r;
        }();
        if (id) executing.erase(*id);
        return status;
    }

    // The /Resources of a form, pattern or glyph when it is a dictionary.
    Result<const pdf::Dictionary*, PdfError> own_resources(const pdf::Dictionary& d) {
        const pdf::Object* entry = d.get("Resources");
        if (!entry) return static_cast<const pdf::Dictionary*>(nullptr);
        auto target = resolved(*entry);
        if (!target) return fail(std::move(target).error());
        return *target ? (*target)->as_dictionary() : nullptr;
    }

    // An image reached from another image's /Mask, /SMask or /Alternates is
    // judged alike whatever path led to it, unless what it records holds its
    // location: so a chain of images that each name the next twice is
    // judged once per image, not once per path. Replayed as forms are.
    Status judge_reached_image(PdfObjectId id, const pdf::Dictionary& d, XObjectInvocation invocation,
                               const ResourceScope& scope, const GraphicsState& state, MarkedContentStack& marked,
                               ExecutingObjects& executing, PageContext& context, const std::string& label,
                               uint64_t depth) {
        if (!bounded) return execute_image(id, d, invocation, scope, state, marked, executing, context, label, depth);
        // Only an alternate records its colour space; the marked content and
        // the forms being run count for a form reached as a mask.
        const uint64_t marks = mix(marked.fingerprint(), owner_hashes.empty() ? 0 : owner_hashes.back());
        uint64_t visit = nested_state(scope, state, executing, depth);
        visit = mix(mix(visit, reinterpret_cast<uintptr_t>(scope.page_resources)), marks);
        visit = mix(visit, invocation == XObjectInvocation::AlternateImage);
        // No run has an empty label, so image visits keep to themselves.
        MemoKey key{id, {}, visit};
        if (auto hit = memo.find(key); hit != memo.end() && findings_decided(*hit->second)) return replay(*hit->second);
        std::optional<RunEffects> repeatable;
        Status r = run_collecting_effects(marked, repeatable, [&] {
            return execute_image(id, d, invocation, scope, state, marked, executing, context, label, depth);
        });
        if (r && repeatable && !repeatable->location_specific)
            memo.insert_or_assign(std::move(key), std::make_shared<const RunEffects>(std::move(*repeatable)));
        return r;
    }

    Status execute_image(std::optional<PdfObjectId> id, const pdf::Dictionary& d, XObjectInvocation invocation,
                         const ResourceScope& scope, const GraphicsState& state, MarkedContentStack& marked,
                         ExecutingObjects& executing, PageContext& context, const std::string& label,
                         uint64_t depth) {
        // An image painted by `Do` runs nothing: the operator's bytes and its
        // label pay for it, so that a document may paint images as often as
        // its content says. A mask, soft mask or alternate is reached from
        // the image's dictionary with no content bytes behind it, so each
        // judged is charged as a nested run.
        if (invocation != XObjectInvocation::Do)
            if (auto r = charge(kNestedRunCost); !r) return r;
        if (invocation == XObjectInvocation::Do && scope.tagged_content)
            record_untagged_content(id, marked, label, "image XObject");
        if (const pdf::Object* smask = d.get("SMask")) {
            auto target = resolved(*smask);
            if (!target) return fail(std::move(target).error());
            if (*target && !(*target)->is_null()) mark_transparency_page();
        }
        if (invocation == XObjectInvocation::Do || invocation == XObjectInvocation::AlternateImage) {
            const pdf::Object* image_mask = d.get("ImageMask");
            const bool is_mask = image_mask && image_mask->as_bool() && *image_mask->as_bool();
            const pdf::Object* space = d.get("ColorSpace");
            if (!is_mask && space) {
                auto r = record_color_space(*space, scope, label, nullptr);
                if (!r) return fail(std::move(r).error());
            }
        }
        if (const pdf::Object* mask = d.get("Mask"))
            if (auto r = execute_xobject(*mask, XObjectInvocation::Mask, scope, state, marked, executing, context,
                                         label + "/Mask", depth + 1);
                !r)
                return r;
        if (const pdf::Object* smask = d.get("SMask"))
            if (auto r = execute_xobject(*smask, XObjectInvocation::SoftMask, scope, state, marked, executing,
                                         context, label + "/SMask", depth + 1);
                !r)
                return r;
        if (const pdf::Object* alternates_entry = d.get("Alternates")) {
            auto alternates = resolved(*alternates_entry);
            if (!alternates) return fail(std::move(alternates).error());
            const pdf::Array* array = *alternates ? (*alternates)->as_array() : nullptr;
            for (size_t position = 0; array && position < array->size(); ++position) {
                auto element = resolved((*array)[position]);
                if (!element) return fail(std::move(element).error());
                const pdf::Dictionary* alternate = *element ? (*element)->as_dictionary() : nullptr;
                const pdf::Object* image = alternate ? alternate->get("Image") : nullptr;
                if (!image) continue;
                if (auto r = execute_xobject(*image, XObjectInvocation::AlternateImage, scope, state, marked,
                                             executing, context, label + "/Alternate " + std::to_string(position),
                                             depth + 1);
                    !r)
                    return r;
            }
        }
        return kDone;
    }

    Status execute_pattern(const pdf::Object& value, const ResourceScope& scope, const GraphicsState& state,
                           MarkedContentStack& marked, ExecutingObjects& executing, PageContext& context,
                           const std::string& label, uint64_t depth) {
        if (depth > max_depth()) return fail(too_deep());
        // Each arrival's label was built for it.
        if (auto r = charge(label.size()); !r) return r;
        const std::optional<PdfObjectId> id = id_of(value);
        if (id && !executing.insert(*id)) return kDone;
        auto status = [&]() -> Status {
            auto target = resolved(value);
            if (!target) return fail(std::move(target).error());
            if (!*target) return kDone;
            const pdf::Dictionary* d = (*target)->dictionary_or_stream();
            if (!d) return kDone;
            const pdf::Dictionary* fallback_ptr = pattern_fallback(scope.page_resources);
            auto type = entry_integer(*d, "PatternType");
            if (!type) return fail(std::move(type).error());
            if (*type && **type == 2) return execute_shading_pattern(*d, scope.resources, fallback_ptr,
                                                                     scope.resources_inherited, label);
            if (*type && **type == 1 && (*target)->as_stream()) {
                auto resources = own_resources(*d);
                if (!resources) return fail(std::move(resources).error());
                const ResourceScope inner{*resources, fallback_ptr, false, false};
                return run_nested(value, inner, state, marked, executing, context, label, depth);
            }
            return kDone;
        }();
        if (id) executing.erase(*id);
        return status;
    }

    // The caller's page resources without /ColorSpace, built once per
    // dictionary: patterns never find colour spaces through the page.
    const pdf::Dictionary* pattern_fallback(const pdf::Dictionary* page_resources) {
        if (!page_resources) return nullptr;
        std::unique_ptr<pdf::Dictionary>& fallback = pattern_fallbacks[page_resources];
        if (!fallback) {
            fallback = std::make_unique<pdf::Dictionary>();
            fallback_dictionaries.insert(fallback.get());
            for (const pdf::DictEntry& entry : page_resources->entries)
                if (entry.key != "ColorSpace") fallback->entries.push_back(entry);
            fallback->index_keys();
        }
        return fallback.get();
    }

    Status execute_shading_pattern(const pdf::Dictionary& pattern, const pdf::Dictionary* resources,
                                   const pdf::Dictionary* fallback, bool resources_inherited,
                                   const std::string& label) {
        const pdf::Object* entry = pattern.get("Shading");
        if (!entry) return kDone;
        auto shading = resolved(*entry);
        if (!shading) return fail(std::move(shading).error());
        const pdf::Dictionary* d = *shading ? (*shading)->dictionary_or_stream() : nullptr;
        const pdf::Object* space = d ? d->get("ColorSpace") : nullptr;
        if (!space) return kDone;
        const ResourceScope scope{resources, fallback, resources_inherited, false};
        auto r = record_color_space(*space, scope, label + "/Shading", nullptr);
        if (!r) return fail(std::move(r).error());
        return kDone;
    }

    Status execute_type3_glyphs(const std::shared_ptr<const SelectedFont>& selected, const std::string& shown,
                                const pdf::Dictionary* page_resources, const GraphicsState& state,
                                MarkedContentStack& marked, ExecutingObjects& executing, PageContext& context,
                                uint64_t depth) {
        const SelectedFont& font = *selected;
        auto target = resolved(*font.font_object);
        if (!target) return fail(std::move(target).error());
        const pdf::Dictionary* f = *target ? (*target)->as_dictionary() : nullptr;
        auto glyphs = f ? type3_glyphs_of(*f) : Result<const Type3Glyphs*, PdfError>(nullptr);
        if (!glyphs) return fail(std::move(glyphs).error());
        if (!*glyphs || !(*glyphs)->has_procs) {
            // A font with no glyph procedures reads the same for every string.
            font_without_glyph_procs = selected;
            return kDone;
        }
        const Type3Glyphs& g = **glyphs;
        // The procedures of the distinct names shown, in name order.
        std::vector<int16_t> shown_names;
        std::array<bool, 256> seen{};
        for (const unsigned char code : shown) {
            if (std::exchange(seen[code], true) || g.name_of_code[code] < 0) continue;
            shown_names.push_back(g.name_of_code[code]);
        }
        std::sort(shown_names.begin(), shown_names.end());
        shown_names.erase(std::unique(shown_names.begin(), shown_names.end()), shown_names.end());
        for (const int16_t index : shown_names) {
            const Type3Glyphs::Glyph& glyph = g.glyphs[static_cast<size_t>(index)];
            if (!glyph.proc) continue;
            const std::optional<PdfObjectId> id = id_of(*glyph.proc);
            if (id && !executing.insert(*id)) continue;
            Status r = execute_standalone_stream(*glyph.proc, g.resources, page_resources, state, marked, executing,
                                                 context, nested_label(font.label, "/CharProc /", g.name(glyph)), depth);
            if (id) executing.erase(*id);
            if (!r) return r;
        }
        return kDone;
    }

    // The glyph procedures of a font dictionary by code; null when it is
    // not a Type 3 font. Kept from the first show of the font.
    Result<const Type3Glyphs*, PdfError> type3_glyphs_of(const pdf::Dictionary& f) {
        if (auto known = type3_glyphs.find(&f); known != type3_glyphs.end()) return known->second;
        auto subtype = entry_name(f, "Subtype");
        if (!subtype) return fail(std::move(subtype).error());
        // What the glyphs are made of: the encoding as /Encoding resolves,
        // the /CharProcs dictionary and the font's resources.
        Type3GlyphsSource source{};
        if (*subtype && **subtype == "Type3") {
            if (const pdf::Object* procs_entry = f.get("CharProcs")) {
                auto procs_target = resolved(*procs_entry);
                if (!procs_target) return fail(std::move(procs_target).error());
                if (const pdf::Dictionary* procs = *procs_target ? (*procs_target)->as_dictionary() : nullptr) {
                    auto font_resources = own_resources(f);
                    if (!font_resources) return fail(std::move(font_resources).error());
                    const pdf::Object* encoding_entry = f.get("Encoding");
                    auto encoding = encoding_entry ? resolved(*encoding_entry)
                                                   : Result<const pdf::Object*, PdfError>(nullptr);
                    if (!encoding) return fail(std::move(encoding).error());
                    source = {*encoding, procs, *font_resources};
                }
            }
        }
        auto made = type3_glyphs_made.find(source);
        if (made == type3_glyphs_made.end()) {
            auto glyphs = make_type3_glyphs(f, source);
            if (!glyphs) return fail(std::move(glyphs).error());
            // Kept to the end of the pass, as the other records of fonts are.
            hold_kept(sizeof(Type3Glyphs) + (*glyphs)->glyphs.capacity() * sizeof(Type3Glyphs::Glyph) +
                      (*glyphs)->names.capacity() + kType3GlyphsEntryCost);
            made = type3_glyphs_made.emplace(source, std::move(glyphs).value()).first;
        }
        return type3_glyphs.emplace(&f, made->second.get()).first->second;
    }

    Result<std::unique_ptr<Type3Glyphs>, PdfError> make_type3_glyphs(const pdf::Dictionary& f,
                                                                     const Type3GlyphsSource& source) {
        auto glyphs = std::make_unique<Type3Glyphs>();
        glyphs->name_of_code.fill(-1);
        const pdf::Dictionary* procs = std::get<1>(source);
        if (!procs) return glyphs;
        auto encoding = font_embedding::simple_font_encoding(document, f, max_depth(), &differences_read);
        if (!encoding) return fail(std::move(encoding).error());
        if (auto filled = fill_type3_glyphs(*glyphs, *encoding, *procs); !filled) return fail(std::move(filled).error());
        glyphs->has_procs = true;
        glyphs->resources = std::get<2>(source);
        return glyphs;
    }

    Result<std::monostate, PdfError> fill_type3_glyphs(Type3Glyphs& glyphs,
                                                      const font_embedding::SimpleFontEncoding& encoding,
                                                      const pdf::Dictionary& procs) {
        std::array<std::string, 256> code_names;
        std::array<bool, 256> named{};
        for (int code = 0; code < 256; ++code) {
            const char byte = static_cast<char>(code);
            auto names = font_embedding::encoded_glyph_names(encoding, std::string_view(&byte, 1));
            if (names.empty()) continue;
            code_names[code] = std::move(names.front());
            named[code] = true;
        }
        std::vector<std::string> names;
        for (int code = 0; code < 256; ++code)
            if (named[code]) names.push_back(code_names[code]);
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        for (int code = 0; code < 256; ++code) {
            if (!named[code]) continue;
            const auto at = std::lower_bound(names.begin(), names.end(), code_names[code]);
            glyphs.name_of_code[code] = static_cast<int16_t>(at - names.begin());
        }
        glyphs.glyphs.reserve(names.size());
        for (const std::string& name : names) {
            const pdf::Object* proc = procs.get(name);
            glyphs.glyphs.push_back({proc, static_cast<uint32_t>(glyphs.names.size()),
                                     static_cast<uint32_t>(proc ? name.size() : 0)});
            if (proc) glyphs.names += name;
        }
        glyphs.names.shrink_to_fit();
        return std::monostate{};
    }

    Status execute_standalone_stream(const pdf::Object& value, const pdf::Dictionary* font_resources,
                                     const pdf::Dictionary* page_resources, const GraphicsState& state,
                                     MarkedContentStack& marked, ExecutingObjects& executing, PageContext& context,
                                     const std::string& label, uint64_t depth) {
        auto target = resolved(value);
        if (!target) return fail(std::move(target).error());
        const pdf::StreamBody* body = *target ? (*target)->as_stream() : nullptr;
        if (!body) return kDone;
        const pdf::Dictionary* resources = font_resources;
        if (body->dictionary.get("Resources")) {
            auto own = own_resources(body->dictionary);
            if (!own) return fail(std::move(own).error());
            resources = *own;
        }
        const ResourceScope scope{resources, page_resources, false, false};
        return run_nested(value, scope, state, marked, executing, context, label, depth);
    }

    Status execute_appearance_entry(const pdf::Object& value, const pdf::Dictionary* page_resources,
                                    ExecutingObjects& executing, PageContext& context, const std::string& label,
                                    uint64_t level) {
        if (level > max_depth()) return fail(too_deep());
        auto target = resolved(value);
        if (!target) return fail(std::move(target).error());
        if (!*target) return kDone;
        if ((*target)->as_stream()) {
            const ResourceScope scope{page_resources, page_resources, false, false};
            MarkedContentStack marked;
            return execute_xobject(value, XObjectInvocation::Appearance, scope, GraphicsState{}, marked, executing,
                                   context, label, level + 1);
        }
        const pdf::Dictionary* states = (*target)->as_dictionary();
        if (!states || level != 0) return kDone;
        // Only the states that are streams run; the others are passed as
        // the search of each state would pass them.
        auto [known, first] = appearance_states.try_emplace(states);
        AppearanceStates& found = known->second;
        if (first)
            for (size_t i = 0; i < states->entries.size(); ++i) {
                auto state = resolved(states->entries[i].value);
                if (!state) {
                    found.error.emplace(i, std::move(state).error());
                    break;
                }
                if (*state && (*state)->as_stream()) found.streams.push_back(i);
            }
        for (size_t i : found.streams) {
            if (found.error && found.error->first < i) break;
            const pdf::DictEntry& entry = states->entries[i];
            if (auto r = execute_appearance_entry(entry.value, page_resources, executing, context,
                                                  label + "/" + utf8::lossy(entry.key), 1);
                !r)
                return r;
        }
        if (found.error) return fail(found.error->second);
        return kDone;
    }
};

}  // namespace

namespace {

Result<ContentExecutionSummary, PdfError> run_pass(const pdf::Document& document,
                                                   const std::vector<page_tree::PageEntry>& pages,
                                                   DecodedStreamCache& decoded_streams,
                                                   const MarkedContentReferences& marked_content_references,
                                                   const model::SafetyLimits& limits, bool bounded) {
    // Called alone (not from a validation), the pass has a run of its own.
    const work_budget::Scope run(limits);
    ContentExecutor executor{{}, {}, document, limits, decoded_streams, marked_content_references, {}, {}, 0};
    executor.bounded = bounded;
    executor.find_shared_contents(pages);
    PageContext context;
    for (const page_tree::PageEntry& entry : pages) {
        ++executor.page_number;
        // Runs of one page are keyed by it; across pages only runs that
        // recorded nothing of their page are replayed (`cross_page_memo`).
        executor.forget_page_memos();
        if (auto r = executor.execute_page(entry, context); !r) return fail(std::move(r).error());
    }
    // The memos and the places' index go with the pass; what the summary
    // keeps stays counted while it lives.
    executor.drop_page_places();
    executor.forget_page_memos();
    work_budget::release_memory(executor.kept_memory, executor.cross_page_memo_bytes);
    executor.summary.memory_held = std::move(executor.kept_memory);
    return std::move(executor.summary);
}

}  // namespace

Result<ContentExecutionSummary, PdfError> execute_content(const pdf::Document& document,
                                                          const std::vector<page_tree::PageEntry>& pages,
                                                          DecodedStreamCache& decoded_streams,
                                                          const MarkedContentReferences& marked_content_references,
                                                          const model::SafetyLimits& limits) {
    return run_pass(document, pages, decoded_streams, marked_content_references, limits, true);
}

Result<ContentExecutionSummary, PdfError> execute_content_literally(
    const pdf::Document& document, const std::vector<page_tree::PageEntry>& pages,
    DecodedStreamCache& decoded_streams, const MarkedContentReferences& marked_content_references,
    const model::SafetyLimits& limits) {
    return run_pass(document, pages, decoded_streams, marked_content_references, limits, false);
}

std::span<const std::string_view> executed_operators() { return kOperatorNames; }

std::optional<error::PdfError> for_each_page_annotation(const pdf::Document& document,
                                                        const std::vector<page_tree::PageEntry>& pages,
                                                        const model::SafetyLimits& limits,
                                                        std::set<model::PdfObjectId>& visited,
                                                        const AnnotationVisitor& visitor) {
    const uint64_t depth = limits.max_reference_depth;
    // Annotations written in place in an /Annots array that many pages share
    // are visited once per page: each visit is charged to the work budget.
    // Those known by reference are visited once: an array walked again
    // visits only the positions written in place, without reading the rest.
    std::unordered_map<const pdf::Array*, std::vector<size_t>> in_place_positions;
    uint32_t page_number = 0;
    for (const page_tree::PageEntry& entry : pages) {
        ++page_number;
        const pdf::Dictionary* page = entry.resolve(document);
        if (page == nullptr) continue;
        auto annots = object_resolution::resolved_array(document, *page, "Annots", depth);
        if (!annots) return std::move(annots).error();
        const pdf::Array* array = *annots;
        if (array == nullptr) continue;
        auto visit_at = [&](size_t position) -> std::optional<error::PdfError> {
            const pdf::Object& element = (*array)[position];
            std::optional<model::PdfObjectId> id;
            if (const pdf::ObjectRef* ref = element.as_reference()) {
                id = model::PdfObjectId{ref->number, ref->generation};
                if (!visited.insert(*id).second) return std::nullopt;
            }
            auto resolved = object_resolution::resolve_optional(document, element, depth);
            if (!resolved) return std::move(resolved).error();
            const pdf::Dictionary* annotation = *resolved ? (*resolved)->as_dictionary() : nullptr;
            if (annotation == nullptr) return std::nullopt;
            if (auto error = work_budget::charge(work_budget::Pass::Annotations, work_budget::kInspectionCost))
                return error;
            AnnotationVisit visit{page, position, id, page_number, annotation,
                                  "annotation " + std::to_string(position) + " on page " +
                                      std::to_string(page_number)};
            return visitor(visit);
        };
        auto [walked, first] = in_place_positions.try_emplace(array);
        if (!first) {
            for (size_t position : walked->second)
                if (auto error = visit_at(position)) return error;
            continue;
        }
        for (size_t position = 0; position < array->size(); ++position) {
            if (!(*array)[position].is_reference()) walked->second.push_back(position);
            if (auto error = visit_at(position)) return error;
        }
    }
    return std::nullopt;
}

}  // namespace lumret::content_support
