#pragma once
// Byte-level view of the file as read: a forgiving parser of single values,
// the scan for header, cross-reference, object-spacing and stream-framing
// facts, and the minimal repair that lets the reader load slightly damaged
// files. Everything here reads the bytes exactly as written; findings are
// facts, never rule failures.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "model.h"
#include "object_limits.h"
#include "platform/result.h"

namespace lumret::pdf {
struct Document;
}

namespace lumret::syntax {

using model::PdfObjectId;

// ---------------------------------------------------------------------------
// Character classes

inline bool is_whitespace(unsigned char c) {
    return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}
inline bool is_delimiter(unsigned char c) {
    return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' ||
           c == ']' || c == '{' || c == '}';
}
inline bool is_delimiter_or_whitespace(unsigned char c) { return is_whitespace(c) || is_delimiter(c); }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------------------
// Raw values

struct RawEntry;

// One parsed value. It owns its payload and never borrows the input.
// Move-only: nested values are released without recursion.
struct RawValue {
    enum class Kind : uint8_t {
        Null, Boolean, Integer, Real, Name, String, Array, Dictionary, Reference, Other
    };

    Kind kind = Kind::Null;
    __int128 integer = 0;             // Integer
    double real = 0;                  // Real
    std::string bytes;                // Name (without slash, escapes decoded) or String (decoded)
    size_t length = 0;                // String: bytes.size()
    size_t hex_digit_count = 0;       // String: non-whitespace characters between < and >
    bool hexadecimal = false;         // String
    bool hex_digits_valid = true;     // String: false when a character was not a hex digit
    std::vector<RawValue> items;      // Array, file order
    std::vector<RawEntry> entries;    // Dictionary, file order, duplicates kept

    RawValue() = default;
    explicit RawValue(Kind k);
    RawValue(RawValue&&) noexcept = default;
    RawValue& operator=(RawValue&& other) noexcept;
    RawValue(const RawValue&) = delete;
    RawValue& operator=(const RawValue&) = delete;
    ~RawValue();

    // The value of the last pair with this key; nullptr when this is not a
    // dictionary or the key is absent.
    const RawValue* dictionary_value(std::string_view key) const;
};

struct RawEntry {
    std::string key;
    RawValue value;
};

// Defined here, where RawEntry is complete: the member vectors are built in it.
inline RawValue::RawValue(Kind k) : kind(k) {}

// Where hexadecimal strings of the input end and what they hold, measured
// from counts taken once per block of the input. A string that runs far
// (no `>` for a long way, as when many objects each open one) then costs a
// few blocks' worth of reading instead of its whole length, so that a scan
// over many objects stays linear in the input. Built at the first long
// string; one index serves every parser of one scan.
struct HexStringIndex {
    static constexpr size_t kBlock = 256;

    struct Span {
        size_t close = 0;        // position of the closing `>`
        size_t characters = 0;   // non-whitespace characters between the brackets
        bool all_hex = true;     // every one of them a hexadecimal digit
    };

    std::string_view input;
    // Per block: the first `>` at or after its start (npos when none), and
    // the non-whitespace and non-hexadecimal characters before its start.
    std::vector<size_t> next_close;
    std::vector<uint64_t> characters_before;
    std::vector<uint64_t> invalid_before;

    explicit HexStringIndex(std::string_view in) : input(in) {}
    // The string whose `<` stands at `open`; nothing when no `>` follows.
    std::optional<Span> measure(size_t open);

private:
    void build();
};

// Parser of one value over the input as read. It never reports errors: a
// parse yields a value or nothing. `max_depth` bounds nesting of containers
// and of parentheses in literal strings; `max_values` bounds the values
// started over the parser's life. A parser serves one value and is dropped.
struct RawParser {
    std::string_view input;
    size_t position = 0;
    size_t max_depth = 128;
    size_t max_values = 32768;
    size_t values_parsed = 0;
    // Optional: shared measurements of hexadecimal strings (see above).
    HexStringIndex* hex_strings = nullptr;
    // False when the caller needs only the facts of strings: their bytes
    // are then not kept (`length` and the digit facts still are).
    bool keep_string_bytes = true;

    RawParser(std::string_view in, size_t start, size_t depth_budget, size_t value_budget)
        : input(in), position(start), max_depth(depth_budget), max_values(value_budget) {}

    std::optional<RawValue> parse_value(size_t depth);
    // Parses one value exactly as parse_value does (same budgets, same end
    // position, same failures) but keeps only its value-limit findings, as
    // the value-limit walk would count them: no value is built, so a value
    // of many elements costs only its dictionaries' distinct keys.
    std::optional<object_limits::ValueFindingCounts> parse_value_findings(size_t depth);
    std::optional<std::string> parse_name();
    std::optional<RawValue> parse_array(size_t depth);
    std::optional<RawValue> parse_dictionary(size_t depth);
    std::optional<RawValue> parse_hex_string();
    std::optional<RawValue> parse_literal_string();
    bool consume_keyword(std::string_view keyword);
    void skip_space_and_comments();
};

// ---------------------------------------------------------------------------
// Inspection records

// The header line, the binary comment, the tail after the end marker
// (pdf::end_marker) and the trailer identifiers.
struct HeaderSummary {
    std::optional<std::string> first_page_trailer_id;  // linearized files only
    std::optional<std::string> last_trailer_id;
    uint64_t header_offset = 0;  // position of the first "%PDF-", 0 when none
    bool header_valid = false;
    bool header_version_valid = false;
    bool binary_comment_valid = false;
    bool data_after_eof = false;
    bool linearized = false;
    bool first_page_trailer_has_id = false;
};

// Where one stream's data stands in the input as read.
struct RawStreamLocation {
    std::optional<size_t> endstream_offset;   // first bounded endstream at or after the data
    std::optional<uint64_t> declared_length;  // /Length as written (or through its reference)
    size_t data_offset = 0;                   // after "stream", SPACE/TAB bytes and one EOL
};

struct SyntaxSummary {
    object_limits::ObjectLimitsSummary object_limits;
    HeaderSummary header;
    std::map<PdfObjectId, RawStreamLocation> raw_streams;
    bool hex_string_odd_length = false;
    bool hex_string_invalid_character = false;
    bool xref_subsection_spacing_invalid = false;
    bool xref_eol_invalid = false;
    bool indirect_object_syntax_invalid = false;
};

// ---------------------------------------------------------------------------
// Entries

// Scans the input as read, up to the end of its end marker's line: the bytes
// after it are read by nothing. `data_after_eof` tells whether anything but
// one end-of-line follows the input's last "%%EOF" (true without one). Fails
// only when the cross-reference chain holds more sections than
// `max_xref_revisions`.
Result<SyntaxSummary, error::PdfError> inspect(std::string_view input, const pdf::Document& document,
                                               const model::SafetyLimits& limits);

// A copy of the input patched in place (same length, so every offset keeps
// its meaning) when the reader would otherwise trip over a byte-level
// detail; nothing when no byte needed a change. The caller loads the copy
// and must keep the returned string alive, unchanged, for as long as the
// document loaded from it: the reader's document borrows its input.
std::optional<std::string> repair_for_reader(std::string_view input);

// ---------------------------------------------------------------------------
// Helpers shared by the byte-level scans

struct StartxrefParts {
    size_t digits_start = 0;
    size_t digits_end = 0;
    uint64_t value = 0;
};
// The number after the startxref of the file's final section
// (pdf::final_section), the one the reader follows, with or without an end
// marker after it; nothing when the file has none or its digits do not make
// a number.
std::optional<StartxrefParts> final_startxref_parts(std::string_view input);

enum class SubsectionSpacing : uint8_t { Malformed, Ok, NotOk };
struct SubsectionHeader {
    uint64_t count = 0;
    SubsectionSpacing spacing = SubsectionSpacing::Malformed;
};
// A subsection header line without its EOL: digits, a non-digit run, digits.
SubsectionHeader parse_subsection_header(std::string_view line);

// The first p >= from where the keyword stands with a delimiter or
// whitespace (or the start) before it and after it (or the end).
std::optional<size_t> find_bounded_keyword(std::string_view input, std::string_view keyword, size_t from);

// Every bounded occurrence of the keyword, ascending; one pass over the
// input, so that later searches are binary searches.
std::vector<size_t> bounded_keyword_positions(std::string_view input, std::string_view keyword);

// All /ID strings of a raw trailer dictionary, concatenated.
std::optional<std::string> trailer_id(const RawValue& trailer);

// The /Length written in the dictionary text `text` before a stream keyword,
// resolved through the document when written as a reference.
std::optional<uint64_t> raw_stream_declared_length(std::string_view text, const pdf::Document& document);

}  // namespace lumret::syntax
