/*
 * Checks PDF values against the PDF/A implementation limits in two steps. First, a walker over
 * either the raw syntax values or the reader's objects tallies the offending values into a
 * ValueFindingCounts. Then append_findings turns those tallies into copies of one object
 * identifier in each list of an ObjectLimitsSummary. Both walkers use an explicit stack and push
 * children in reverse so they pop in order, and both share the scalar tests (count_real,
 * count_string_length) and the container tests. The syntax entry points at the end join the two
 * steps for one object, and the raw path also carries the hexadecimal-string flags into the syntax
 * summary.
 */
#include "object_limits.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

#include "platform/pdf.h"
#include "syntax.h"

namespace lumret::object_limits {

namespace {

// Signed 32-bit range: both walkers count an integer outside it in integers_out_of_range.
constexpr int64_t kMinInteger = -2147483648LL;
constexpr int64_t kMaxInteger = 2147483647LL;
// The PDF/A-1 real limit; kMaxRealPdfa2 and kMinReal live in the header because content operands
// are checked against them too.
constexpr double kMaxRealPdfa1 = 32767.0;
constexpr size_t kMaxStringPdfa1 = 65535;  // more is a finding
constexpr size_t kMinStringPdfa2 = 32768;  // this many or more is a finding
// Names of this many bytes or more count; the raw walker measures `bytes`, the reader walker the
// name's bytes.
constexpr size_t kMinLongName = 128;
constexpr size_t kMaxArray = 8191;
constexpr size_t kMaxDictionary = 4095;

// A non-finite value (infinity or NaN) counts against both range limits but never as below the
// minimum, and zero is never below it. For example 40000.0 lands only in the PDF/A-1 list, 4e38 in
// both range lists, and 1e-40 only in reals_below_minimum.
void count_real(double value, ValueFindingCounts& counts) {
    const bool finite = std::isfinite(value);
    const double magnitude = std::fabs(value);
    if (!finite || magnitude > kMaxRealPdfa1) ++counts.reals_out_of_pdfa1_range;
    if (!finite || magnitude > kMaxRealPdfa2) ++counts.reals_out_of_pdfa2_range;
    if (finite && value != 0.0 && magnitude < kMinReal) ++counts.reals_below_minimum;
}

// The two limits compare differently: 65,535 bytes passes PDF/A-1 yet counts for PDF/A-2, so a
// 40,000-byte string is counted once and a 70,000-byte one in both lists.
void count_string_length(size_t length, ValueFindingCounts& counts) {
    if (length > kMaxStringPdfa1) ++counts.strings_over_pdfa1_limit;
    if (length >= kMinStringPdfa2) ++counts.strings_over_pdfa2_limit;
}

// The value as a 32-bit float would hold it: beyond the float range (after
// rounding) it becomes infinite, as the conversion does in IEEE arithmetic.
double as_float_value(double value) {
    // Converting a double outside the float range to float is undefined in C++, so magnitudes that
    // would round past the largest float are mapped to infinity by hand. The cast handles the
    // rest, where tiny values may become subnormal or zero: 1e-50 becomes 0.0 and so no longer
    // counts as below the minimum.
    constexpr double kFloatOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
    if (std::isfinite(value) && std::fabs(value) >= kFloatOverflow)
        return value > 0 ? HUGE_VAL : -HUGE_VAL;
    return static_cast<double>(static_cast<float>(value));
}

// Stops at `cap` entries and drops the copies past it; with cap UINT64_MAX only `copies` bounds
// the loop.
void append_copies(std::vector<PdfObjectId>& list, uint64_t copies, PdfObjectId id, uint64_t cap) {
    while (copies > 0 && list.size() < cap) {
        list.push_back(id);
        --copies;
    }
}

}  // namespace

bool ValueFindingCounts::any() const {
    return integers_out_of_range || reals_out_of_pdfa1_range || reals_out_of_pdfa2_range || reals_below_minimum ||
           strings_over_pdfa1_limit || strings_over_pdfa2_limit || names_too_long || arrays_too_long ||
           dictionaries_too_long;
}

// The counts add up; the two flags combine by OR, so once either side sets one it stays set.
void ValueFindingCounts::add(const ValueFindingCounts& o) {
    integers_out_of_range += o.integers_out_of_range;
    reals_out_of_pdfa1_range += o.reals_out_of_pdfa1_range;
    reals_out_of_pdfa2_range += o.reals_out_of_pdfa2_range;
    reals_below_minimum += o.reals_below_minimum;
    strings_over_pdfa1_limit += o.strings_over_pdfa1_limit;
    strings_over_pdfa2_limit += o.strings_over_pdfa2_limit;
    names_too_long += o.names_too_long;
    arrays_too_long += o.arrays_too_long;
    dictionaries_too_long += o.dictionaries_too_long;
    hex_string_odd_length = hex_string_odd_length || o.hex_string_odd_length;
    hex_string_invalid_character = hex_string_invalid_character || o.hex_string_invalid_character;
}

bool array_too_long(uint64_t elements) { return elements > kMaxArray; }

bool dictionary_too_long(uint64_t non_null_entries) { return non_null_entries > kMaxDictionary; }

// Containers fall to the no-op cases here: their size tests and the walk of their children belong
// to count_raw_value_findings.
void add_scalar_findings(const syntax::RawValue& value, ValueFindingCounts& counts) {
    using Kind = syntax::RawValue::Kind;
    switch (value.kind) {
    case Kind::Integer:
        if (value.integer < kMinInteger || value.integer > kMaxInteger) ++counts.integers_out_of_range;
        break;
    case Kind::Real: count_real(value.real, counts); break;
    case Kind::Name:
        if (value.bytes.size() >= kMinLongName) ++counts.names_too_long;
        break;
    case Kind::String:
        // Strings are measured by `length`, not by the size of `bytes` as names are.
        count_string_length(value.length, counts);
        if (value.hexadecimal) {
            // An odd number of hex digits or any invalid digit only sets a flag; neither ever adds
            // to a list.
            if (value.hex_digit_count % 2 == 1) counts.hex_string_odd_length = true;
            if (!value.hex_digits_valid) counts.hex_string_invalid_character = true;
        }
        break;
    case Kind::Array:
    case Kind::Dictionary:
    case Kind::Null:
    case Kind::Boolean:
    case Kind::Reference:
    case Kind::Other: break;
    }
}

// An explicit stack: the nesting depth of a raw value comes from the file.
ValueFindingCounts count_raw_value_findings(const syntax::RawValue& root) {
    using Kind = syntax::RawValue::Kind;
    ValueFindingCounts counts;
    // Children are pushed in reverse so that they pop in order, which gives a depth-first walk
    // with array elements in the order the file lists them.
    std::vector<const syntax::RawValue*> pending{&root};
    while (!pending.empty()) {
        const syntax::RawValue& value = *pending.back();
        pending.pop_back();
        switch (value.kind) {
        case Kind::Array:
            if (array_too_long(value.items.size())) ++counts.arrays_too_long;
            for (auto it = value.items.rbegin(); it != value.items.rend(); ++it) pending.push_back(&*it);
            break;
        case Kind::Dictionary: {
            // A repeated key counts once, with its last value.
            std::map<std::string_view, const syntax::RawValue*> folded;
            for (const syntax::RawEntry& entry : value.entries) folded[entry.key] = &entry.value;
            size_t non_null = 0;
            // A key whose last value is null does not count toward the size limit; its value is
            // still pushed and yields no finding.
            for (const auto& [key, entry_value] : folded)
                if (entry_value->kind != Kind::Null) ++non_null;
            if (dictionary_too_long(non_null)) ++counts.dictionaries_too_long;
            for (auto it = folded.rbegin(); it != folded.rend(); ++it) pending.push_back(it->second);
            break;
        }
        default: add_scalar_findings(value, counts); break;
        }
    }
    return counts;
}

// The reader's objects nest as the file says; walked with an explicit stack.
ValueFindingCounts count_reader_value_findings(const pdf::Object& root) {
    ValueFindingCounts counts;
    std::vector<const pdf::Object*> pending{&root};
    // Unlike the raw walker, this takes the entries as the reader stores them, without folding
    // repeated keys or sorting.
    auto walk_dictionary = [&](const pdf::Dictionary& dictionary) {
        size_t non_null = 0;
        for (const pdf::DictEntry& entry : dictionary.entries)
            if (!entry.value.is_null()) ++non_null;
        if (dictionary_too_long(non_null)) ++counts.dictionaries_too_long;
        for (auto it = dictionary.entries.rbegin(); it != dictionary.entries.rend(); ++it)
            pending.push_back(&it->value);
    };
    while (!pending.empty()) {
        const pdf::Object& object = *pending.back();
        pending.pop_back();
        switch (object.kind()) {
        case pdf::ObjectKind::Integer: {
            const int64_t value = *object.as_integer();
            if (value < kMinInteger || value > kMaxInteger) ++counts.integers_out_of_range;
            break;
        }
        case pdf::ObjectKind::Real:
            // The reader keeps reals as 32-bit floats: narrow first, so that a
            // value it could only hold as infinite is seen as not finite.
            count_real(as_float_value(object.as_real()->value), counts);
            break;
        case pdf::ObjectKind::Name:
            if (object.as_name()->bytes.size() >= kMinLongName) ++counts.names_too_long;
            break;
        case pdf::ObjectKind::String: count_string_length(object.as_string()->bytes.size(), counts); break;
        case pdf::ObjectKind::Array: {
            const pdf::Array& array = *object.as_array();
            if (array_too_long(array.size())) ++counts.arrays_too_long;
            for (auto it = array.rbegin(); it != array.rend(); ++it) pending.push_back(&*it);
            break;
        }
        case pdf::ObjectKind::Dictionary: walk_dictionary(*object.as_dictionary()); break;
        // Only a stream's dictionary is walked; its data is not examined.
        case pdf::ObjectKind::Stream: walk_dictionary(object.as_stream()->dictionary); break;
        case pdf::ObjectKind::Null:
        case pdf::ObjectKind::Boolean:
        // References are not followed: the object they point to is not walked as part of this
        // value.
        case pdf::ObjectKind::Reference: break;
        }
    }
    return counts;
}

// Every finding of the object gets the same identifier, so an object with three long names appears
// three times in names_too_long; a list already at `cap` takes no more.
void append_findings(ObjectLimitsSummary& summary, const ValueFindingCounts& counts, PdfObjectId id,
                     uint64_t cap) {
    append_copies(summary.integers_out_of_range, counts.integers_out_of_range, id, cap);
    append_copies(summary.reals_out_of_pdfa1_range, counts.reals_out_of_pdfa1_range, id, cap);
    append_copies(summary.reals_out_of_pdfa2_range, counts.reals_out_of_pdfa2_range, id, cap);
    append_copies(summary.reals_below_minimum, counts.reals_below_minimum, id, cap);
    append_copies(summary.strings_over_pdfa1_limit, counts.strings_over_pdfa1_limit, id, cap);
    append_copies(summary.strings_over_pdfa2_limit, counts.strings_over_pdfa2_limit, id, cap);
    append_copies(summary.names_too_long, counts.names_too_long, id, cap);
    append_copies(summary.arrays_too_long, counts.arrays_too_long, id, cap);
    append_copies(summary.dictionaries_too_long, counts.dictionaries_too_long, id, cap);
}

}  // namespace lumret::object_limits

namespace lumret::syntax {

void collect_value_findings(const RawValue& value, uint32_t object_number, uint16_t generation,
                            SyntaxSummary& summary) {
    const object_limits::ValueFindingCounts counts = object_limits::count_raw_value_findings(value);
    // The default cap applies, so these lists are not bounded here.
    object_limits::append_findings(summary.object_limits, counts, {object_number, generation});
    // The hexadecimal flags go to the syntax summary itself, outside object_limits, and can only
    // turn on.
    summary.hex_string_odd_length = summary.hex_string_odd_length || counts.hex_string_odd_length;
    summary.hex_string_invalid_character = summary.hex_string_invalid_character || counts.hex_string_invalid_character;
}

void collect_reader_value_findings(const pdf::Object& object, uint32_t object_number, uint16_t generation,
                                   object_limits::ObjectLimitsSummary& summary) {
    object_limits::append_findings(summary, object_limits::count_reader_value_findings(object),
                                   {object_number, generation});
}

}  // namespace lumret::syntax
