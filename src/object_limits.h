#pragma once
// Objects whose values break the PDF/A implementation limits: integer range,
// real magnitude, string and name lengths, array and dictionary sizes, and
// the count of indirect objects. The walkers record facts; the rule
// catalogue decides which list matters for which profile.

#include <cstdint>
#include <vector>

#include "model.h"

namespace lumret::pdf {
struct Object;
}

namespace lumret::syntax {
struct RawValue;
struct SyntaxSummary;
}

namespace lumret::object_limits {

using model::PdfObjectId;

// The real limits of PDF/A-2 and PDF/A-3, also applied to content operands:
// a larger magnitude, or a non-zero smaller one, is a finding.
inline constexpr double kMaxRealPdfa2 = 3.403e38;
inline constexpr double kMinReal = 1.175e-38;

// One identifier per offending value, in walk order; a trailer's values
// carry the identifier 0 0.
struct ObjectLimitsSummary {
    std::vector<PdfObjectId> integers_out_of_range;     // outside signed 32 bits
    std::vector<PdfObjectId> reals_out_of_pdfa1_range;  // not finite or |x| > 32767.0
    std::vector<PdfObjectId> reals_out_of_pdfa2_range;  // not finite or |x| > 3.403e38
    std::vector<PdfObjectId> reals_below_minimum;       // finite, non-zero, |x| < 1.175e-38
    std::vector<PdfObjectId> strings_over_pdfa1_limit;  // more than 65,535 bytes
    std::vector<PdfObjectId> strings_over_pdfa2_limit;  // 32,768 bytes or more
    std::vector<PdfObjectId> names_too_long;            // 128 bytes or more, decoded
    std::vector<PdfObjectId> arrays_too_long;           // more than 8,191 elements
    std::vector<PdfObjectId> dictionaries_too_long;     // more than 4,095 non-null entries
    bool indirect_object_limit_exceeded = false;        // 2^23 or more in-use xref entries
};

// How many values of one object land in each list, and the two hex-string
// flags. Counting first lets a caller add one object's findings under any
// identifier without walking its value again.
struct ValueFindingCounts {
    uint64_t integers_out_of_range = 0;
    uint64_t reals_out_of_pdfa1_range = 0;
    uint64_t reals_out_of_pdfa2_range = 0;
    uint64_t reals_below_minimum = 0;
    uint64_t strings_over_pdfa1_limit = 0;
    uint64_t strings_over_pdfa2_limit = 0;
    uint64_t names_too_long = 0;
    uint64_t arrays_too_long = 0;
    uint64_t dictionaries_too_long = 0;
    bool hex_string_odd_length = false;
    bool hex_string_invalid_character = false;

    void add(const ValueFindingCounts& other);
    // Whether any list would gain an entry (the hexadecimal flags aside).
    bool any() const;
};

// Walks a raw value (no recursion: the nesting comes from the file).
ValueFindingCounts count_raw_value_findings(const syntax::RawValue& value);
// The findings of one raw value that is neither an array nor a dictionary.
void add_scalar_findings(const syntax::RawValue& value, ValueFindingCounts& counts);
// The container limits: element count of an array, non-null entries of a
// dictionary (one per distinct key).
bool array_too_long(uint64_t elements);
bool dictionary_too_long(uint64_t non_null_entries);
// Walks an object of the reader's model; a stream counts as its dictionary.
// The reader keeps no hexadecimal-digit facts, so both flags stay false.
ValueFindingCounts count_reader_value_findings(const pdf::Object& object);

// Appends `counts` copies of `id` to each list. A list never grows beyond
// `cap` entries: the rules only tell apart an empty list, a single entry
// and several, so the cap bounds memory without changing any result.
void append_findings(ObjectLimitsSummary& summary, const ValueFindingCounts& counts, PdfObjectId id,
                     uint64_t cap = UINT64_MAX);

}  // namespace lumret::object_limits

namespace lumret::syntax {

// Appends the findings of a raw value to `summary.object_limits` and ORs the
// two hexadecimal-string flags of the summary.
void collect_value_findings(const RawValue& value, uint32_t object_number, uint16_t generation,
                            SyntaxSummary& summary);

// Appends the findings of a reader object to the lists; sets no flag.
void collect_reader_value_findings(const pdf::Object& object, uint32_t object_number,
                                   uint16_t generation, object_limits::ObjectLimitsSummary& summary);

}  // namespace lumret::syntax
