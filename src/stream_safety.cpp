/*
 * Checks the stream objects and signature dictionaries of a parsed PDF against the raw input bytes
 * and records each fault by object id in a StreamSafetySummary. inspect walks every document
 * object. Dictionaries whose Type is Sig get a ByteRange coverage check and a shallow DER read of
 * Contents. Streams are located in the input, their /Length is measured against the EOL before
 * endstream, and their external-file keys and filters are checked. A StreamContext shared across
 * the walk holds one EndstreamIndex, the data starts already claimed and a FilterReadings cache
 * keyed by array address. Every reference resolution is bounded by limits.max_reference_depth, and
 * the first resolution error ends the whole inspection.
 */
#include "stream_safety.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <string>

#include "object_resolution.h"
#include "platform/pdf.h"

namespace lumret::stream_safety {

namespace {

using error::PdfError;

bool is_eol_byte(unsigned char c) { return c == '\r' || c == '\n'; }

// Start of the EOL marker that ends right before `position`, when there is one.
std::optional<size_t> eol_start_before(std::string_view input, size_t position) {
    // CR LF counts as one two-byte marker: with input "ab\r\n" and position 4 the result is 2,
    // while a lone CR or LF gives position - 1.
    if (position == 0 || position > input.size() || !is_eol_byte(input[position - 1])) return std::nullopt;
    if (input[position - 1] == '\n' && position >= 2 && input[position - 2] == '\r') return position - 2;
    return position - 1;
}

// The first test keeps the subtraction from wrapping, so a position past the end yields false
// instead of reading out of range.
bool holds_at(std::string_view input, size_t position, std::string_view text) {
    return position <= input.size() && input.size() - position >= text.size() &&
           input.compare(position, text.size(), text) == 0;
}

// The bounded `endstream` keywords of the input, found once per inspection
// so that measuring many streams never rescans the file.
struct EndstreamIndex {
    // first_at_or_after and measure search this with lower_bound and binary_search, so it must be
    // in ascending order.
    std::vector<size_t> all;
    // The positions from all with no CR or LF right before the keyword, in the same order; measure
    // falls back to them when the declared length cannot be added to the data start.
    std::vector<size_t> without_eol_before;

    explicit EndstreamIndex(std::string_view input) : all(syntax::bounded_keyword_positions(input, "endstream")) {
        for (size_t position : all)
            if (!eol_start_before(input, position)) without_eol_before.push_back(position);
    }
};

// Binary search that returns the smallest offset not below from, or nothing when every offset is
// smaller.
std::optional<size_t> first_at_or_after(const std::vector<size_t>& positions, size_t from) {
    const auto it = std::lower_bound(positions.begin(), positions.end(), from);
    if (it == positions.end()) return std::nullopt;
    return *it;
}

// Needs LF or CR LF right before data_start and the six bytes "stream" right before that EOL.
// Example: "stream\r\n" with data at 8 gives eol 6, and bytes 0 to 6 hold the keyword. Unlike
// raw_stream_data_starts, no spaces or tabs may stand between keyword and EOL, so such data can
// still be located but is reported as an EOL violation.
bool framed_after_stream_keyword(std::string_view input, size_t data_start) {
    const auto eol = eol_start_before(input, data_start);
    if (!eol) return false;
    // A lone CR does not frame the data.
    if (data_start - *eol == 1 && input[*eol] == '\r') return false;
    return *eol >= 6 && input.compare(*eol - 6, 6, "stream") == 0;
}

bool bounded_endstream_at(std::string_view input, size_t position) {
    if (!holds_at(input, position, "endstream")) return false;
    // The keyword must have a delimiter, whitespace or the file edge on both sides; 9 is the
    // length of "endstream".
    if (position > 0 && !syntax::is_delimiter_or_whitespace(input[position - 1])) return false;
    const size_t after = position + 9;
    return after == input.size() || syntax::is_delimiter_or_whitespace(input[after]);
}

// The endstream right at the declared end (after at most one EOL), when the
// declared length leads there exactly.
std::optional<size_t> endstream_at_declared_end(std::string_view input, size_t data_start, uint64_t length) {
    // Written as two comparisons so that data_start + length cannot overflow; a length reaching
    // past the input gives nothing.
    if (length > input.size() || data_start > input.size() - length) return std::nullopt;
    const size_t end = data_start + length;
    // Fewer than 9 bytes after the declared end cannot hold the keyword.
    if (input.size() - end < 9) return std::nullopt;
    // Tried in order: the keyword right at the end, after one CR or LF, then after CR LF; the
    // first one that is bounded and passes declared_stream_end_matches wins.
    std::array<std::optional<size_t>, 3> candidates{end, std::nullopt, std::nullopt};
    if (input[end] == '\n' || input[end] == '\r') candidates[1] = end + 1;
    if (input[end] == '\r' && end + 1 < input.size() && input[end + 1] == '\n') candidates[2] = end + 2;
    for (const auto& candidate : candidates) {
        if (!candidate) continue;
        if (bounded_endstream_at(input, *candidate) && declared_stream_end_matches(input, data_start, length, *candidate))
            return candidate;
    }
    return std::nullopt;
}

// The end is chosen by precedence: an endstream at the declared end, then the endstream_offset the
// caller gives, then a search of the index from data_start. The data is taken to run to the EOL
// before that endstream, and the declared length must equal that count.
void measure(PdfObjectId id, size_t data_start, std::optional<uint64_t> declared_length,
             std::optional<size_t> endstream_offset, std::string_view input, const EndstreamIndex& index,
             StreamSafetySummary& summary) {
    const bool framed = framed_after_stream_keyword(input, data_start);
    // length_fits guards the data_start + declared_length sums below from size_t overflow.
    const bool length_fits = declared_length && *declared_length <= std::numeric_limits<size_t>::max() - data_start;
    // An endstream standing exactly where the declared length ends wins over
    // the first one after the data: stream data (an embedded PDF file, say)
    // may hold the keyword itself.
    std::optional<size_t> end;
    if (declared_length) end = endstream_at_declared_end(input, data_start, *declared_length);
    if (!end) end = endstream_offset;
    if (!end) {
        const auto first = first_at_or_after(index.all, data_start);
        // No endstream anywhere after the data: both faults are reported, the length one only when
        // a length was declared.
        if (!first) {
            summary.eol_violations.push_back(id);
            if (declared_length) summary.length_mismatches.push_back(id);
            return;
        }
        end = first;
        // Among several endstreams the first one after the data may lie inside it, so one that the
        // declared length leads to is preferred.
        if (declared_length && length_fits) {
            // The candidate whose preceding EOL starts exactly at the declared
            // end, or follows one EOL byte standing there.
            const size_t declared_end = data_start + *declared_length;
            // Example: data_start 100 and length 50 give declared_end 150. An endstream at 151 is
            // taken when byte 150 is CR or LF, and one at 152 when bytes 150 and 151 are CR LF.
            for (size_t candidate : {declared_end + 1, declared_end + 2}) {
                // candidate < declared_end catches the additions wrapping when declared_end is
                // near the top of size_t.
                if (candidate < declared_end || !std::binary_search(index.all.begin(), index.all.end(), candidate))
                    continue;
                const auto eol = eol_start_before(input, candidate);
                if ((eol && *eol == declared_end) || (candidate == declared_end + 1 && is_eol_byte(input[declared_end]))) {
                    end = candidate;
                    break;
                }
            }
        } else if (declared_length) {
            // With a length that does not fit, an endstream with no EOL before it is preferred
            // when there is one, so the fault below is reported against it.
            if (auto bare = first_at_or_after(index.without_eol_before, data_start)) end = bare;
        }
    }
    const size_t e = *end;
    const auto eol = eol_start_before(input, e);
    // Without an EOL before endstream the data's end cannot be measured, so both faults are
    // reported.
    if (!eol) {
        summary.eol_violations.push_back(id);
        if (declared_length) summary.length_mismatches.push_back(id);
        return;
    }
    if (!framed) summary.eol_violations.push_back(id);
    // Bytes from data_start up to the EOL; an EOL at or before data_start gives 0.
    const uint64_t written = *eol > data_start ? *eol - data_start : 0;
    // Data whose own last byte is CR, followed by a LF end-of-line, reads as
    // CR LF too: a length that stops before that single LF (or CR) is as
    // right as one that stops before the pair.
    const bool ends_before_single_eol =
        declared_length && length_fits && e >= 1 && e - 1 >= data_start && *declared_length == e - 1 - data_start;
    if (!declared_length || (*declared_length != written && !ends_before_single_eol))
        summary.length_mismatches.push_back(id);
}

// ---------------------------------------------------------------------------
// Filters

bool is_pdfa2_filter_name(std::string_view name) {
    // Crypt is absent here because invalid_filter_name judges it by its parameters.
    static constexpr std::array<std::string_view, 8> allowed{"ASCIIHexDecode", "ASCII85Decode", "FlateDecode",
                                                             "RunLengthDecode", "CCITTFaxDecode", "JBIG2Decode",
                                                             "DCTDecode", "JPXDecode"};
    return std::find(allowed.begin(), allowed.end(), name) != allowed.end();
}

// Whether one filter name is outside the PDF/A-2 set, given its parameters.
Result<bool, PdfError> invalid_filter_name(const pdf::Document& document, std::string_view name,
                                           const pdf::Object* parms, uint64_t limit) {
    // Crypt passes only when its parameters resolve to a dictionary whose Name is Identity.
    // Missing, null or non-dictionary parameters, and every other unlisted name, count as invalid,
    // while resolution errors propagate.
    if (is_pdfa2_filter_name(name)) return false;
    if (name != "Crypt") return true;
    if (!parms) return true;
    auto resolved = object_resolution::resolve_optional(document, *parms, limit);
    if (!resolved) return fail(std::move(resolved).error());
    const pdf::Dictionary* dictionary = *resolved ? (*resolved)->as_dictionary() : nullptr;
    if (!dictionary) return true;
    const pdf::Object* crypt_name = dictionary->get("Name");
    return !(crypt_name && crypt_name->is_name("Identity"));
}

// ---------------------------------------------------------------------------
// Signatures

constexpr std::string_view kSignedDataOid{"\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 11};

// True only when ByteRange resolves to exactly four integers [0 b c d], none negative, with c not
// below b and c + d reaching input_size. A non-integer element gives false, but the remaining
// elements are still resolved first, so their errors propagate.
Result<bool, PdfError> byte_range_covers_file(const pdf::Document& document, const pdf::Dictionary& signature,
                                              uint64_t limit, size_t input_size) {
    const pdf::Object* stored = signature.get("ByteRange");
    if (!stored) return false;
    auto resolved = object_resolution::resolve_optional(document, *stored, limit);
    if (!resolved) return fail(std::move(resolved).error());
    const pdf::Array* array = *resolved ? (*resolved)->as_array() : nullptr;
    if (!array) return false;
    std::vector<int64_t> values;
    bool all_integers = true;
    for (const pdf::Object& element : *array) {
        auto item = object_resolution::resolve_optional(document, element, limit);
        if (!item) return fail(std::move(item).error());
        const int64_t* integer = *item ? (*item)->as_integer() : nullptr;
        if (!integer) {
            all_integers = false;
            continue;
        }
        values.push_back(*integer);
    }
    if (!all_integers || values.size() != 4) return false;
    const int64_t a = values[0], b = values[1], c = values[2], d = values[3];
    if (a != 0 || b < 0 || c < 0 || d < 0 || c < b) return false;
    // c + d saturates at INT64_MAX instead of overflowing. Example: [0 100 200 50] reaches 250,
    // which covers a 250-byte file but not a 251-byte one.
    const int64_t reach = c > std::numeric_limits<int64_t>::max() - d ? std::numeric_limits<int64_t>::max() : c + d;
    return static_cast<uint64_t>(reach) >= input_size;
}

// has_certificate is set by any [0]-tagged field of SignedData; signer_count is the child count of
// the last SET field.
struct SignerFacts {
    bool has_certificate = false;
    size_t signer_count = 0;
};

// The certificate and signer facts of a PKCS#7 SignedData; nothing when the
// value is not recognisably one.
std::optional<SignerFacts> read_signed_data(std::string_view bytes) {
    // Each step parses one TLV with der_tlv and its direct children with der_children, and any
    // malformed step gives nothing. The path runs from the outer SEQUENCE, whose first child must
    // equal kSignedDataOid byte for byte, header included, and whose second must be a [0] wrapper,
    // to the wrapper's first SEQUENCE child.
    if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != 0x30) return std::nullopt;
    const auto content_info = der_tlv(bytes, 0);
    if (!content_info) return std::nullopt;
    const auto parts = der_children(bytes, content_info->content_start, content_info->content_end);
    if (!parts || parts->size() < 2) return std::nullopt;
    const auto [oid_start, oid_end] = (*parts)[0];
    // Child pairs start at the tag byte, so the comparison also covers the tag and length of the
    // OID.
    if (bytes.substr(oid_start, oid_end - oid_start) != kSignedDataOid) return std::nullopt;
    const size_t wrapper_start = (*parts)[1].first;
    if (wrapper_start >= bytes.size() || static_cast<uint8_t>(bytes[wrapper_start]) != 0xA0) return std::nullopt;
    const auto wrapper = der_tlv(bytes, wrapper_start);
    if (!wrapper) return std::nullopt;
    const auto wrapped = der_children(bytes, wrapper->content_start, wrapper->content_end);
    if (!wrapped) return std::nullopt;
    std::optional<size_t> signed_data_start;
    for (const auto& [start, end] : *wrapped) {
        if (static_cast<uint8_t>(bytes[start]) == 0x30) {
            signed_data_start = start;
            break;
        }
    }
    if (!signed_data_start) return std::nullopt;
    const auto signed_data = der_tlv(bytes, *signed_data_start);
    if (!signed_data) return std::nullopt;
    const auto fields = der_children(bytes, signed_data->content_start, signed_data->content_end);
    if (!fields || fields->empty()) return std::nullopt;
    SignerFacts facts;
    std::optional<size_t> signer_set;
    // Only the first byte of each field is read as its tag; a later SET replaces an earlier one.
    for (const auto& [start, end] : *fields) {
        const uint8_t tag = static_cast<uint8_t>(bytes[start]);
        if (tag == 0xA0) facts.has_certificate = true;
        if (tag == 0x31) signer_set = start;
    }
    if (!signer_set) return std::nullopt;
    const auto set = der_tlv(bytes, *signer_set);
    if (!set) return std::nullopt;
    const auto signers = der_children(bytes, set->content_start, set->content_end);
    if (!signers) return std::nullopt;
    facts.signer_count = signers->size();
    return facts;
}

// The ByteRange gap is recorded first. Contents is then checked for a certificate and exactly one
// signer only when it resolves to a string that read_signed_data recognises; otherwise nothing
// more is added and the result is still true.
Result<bool, PdfError> inspect_signature(const pdf::Document& document, const pdf::Dictionary& signature,
                                         PdfObjectId id, uint64_t limit, size_t input_size,
                                         StreamSafetySummary& summary) {
    auto covered = byte_range_covers_file(document, signature, limit, input_size);
    if (!covered) return fail(std::move(covered).error());
    if (!*covered) summary.signature_byte_range_gaps.push_back(id);

    const pdf::Object* stored = signature.get("Contents");
    if (!stored) return true;
    auto contents = object_resolution::resolve_optional(document, *stored, limit);
    if (!contents) return fail(std::move(contents).error());
    const pdf::String* value = *contents ? (*contents)->as_string() : nullptr;
    if (!value) return true;
    const auto facts = read_signed_data(value->bytes);
    if (!facts) return true;
    if (!facts->has_certificate) summary.signatures_without_certificate.push_back(id);
    if (facts->signer_count != 1) summary.signatures_without_single_signer.push_back(id);
    return true;
}

// ---------------------------------------------------------------------------
// One stream object

struct StreamContext {
    const pdf::Document& document;
    std::string_view input;
    const syntax::SyntaxSummary& syntax;
    uint64_t limit;
    // Data starts found by raw_stream_data_starts; they are used only for a stream with neither a
    // raw location nor a reader offset.
    std::vector<size_t> data_starts;
    // Starts already given to a stream, so two streams with equal stored bytes do not both match
    // the same start.
    std::set<size_t> claimed;
    // Built once per inspect call and shared by every measure call of that call.
    EndstreamIndex endstreams;
    // Shared by the filter checks of all streams, so an array reached from several streams is read
    // once.
    FilterReadings filters;
};

// Where the stream's data starts in the input as read.
std::optional<size_t> locate_data(StreamContext& context, PdfObjectId id, const pdf::StreamBody& stream,
                                  const syntax::RawStreamLocation* raw) {
    // Precedence: the raw location, then the reader's offset, then the first unclaimed scanned
    // start whose bytes equal the stored data. Empty stored data matches the first unclaimed
    // start.
    if (raw) return raw->data_offset;
    // A reader that could not tell the position leaves it at 0, where no
    // stream data can start.
    if (stream.data_offset != 0 && stream.data_offset <= context.input.size())
        return static_cast<size_t>(stream.data_offset);
    for (size_t start : context.data_starts) {
        if (context.claimed.count(start)) continue;
        if (start <= context.input.size() && context.input.size() - start >= stream.stored.size() &&
            context.input.compare(start, stream.stored.size(), stream.stored) == 0)
            return start;
    }
    return std::nullopt;
}

Result<bool, PdfError> inspect_stream(StreamContext& context, PdfObjectId id, const pdf::StreamBody& stream,
                                      StreamSafetySummary& summary) {
    const pdf::Dictionary& dictionary = stream.dictionary;
    const pdf::Object* type = dictionary.get("Type");
    // Recorded whether or not the stream can be located.
    if (type && type->is_name("XRef")) summary.xref_streams.push_back(id);

    const auto raw_it = context.syntax.raw_streams.find(id);
    const syntax::RawStreamLocation* raw = raw_it == context.syntax.raw_streams.end() ? nullptr : &raw_it->second;
    if (const auto data_start = locate_data(context, id, stream, raw)) {
        // Claimed whichever way the start was found, so content matching for later streams skips
        // it.
        context.claimed.insert(*data_start);
        // /Length is resolved even when the raw text gave the length, so
        // that a broken reference chain ends the inspection either way.
        std::optional<uint64_t> resolved_length;
        if (const pdf::Object* length = dictionary.get("Length")) {
            auto resolved = object_resolution::resolve_optional(context.document, *length, context.limit);
            if (!resolved) return fail(std::move(resolved).error());
            const int64_t* integer = *resolved ? (*resolved)->as_integer() : nullptr;
            // A negative or non-integer Length counts as undeclared.
            if (integer && *integer >= 0) resolved_length = static_cast<uint64_t>(*integer);
        }
        // A length read from the raw text takes precedence over the resolved /Length.
        const std::optional<uint64_t> declared = raw && raw->declared_length ? raw->declared_length : resolved_length;
        measure(id, *data_start, declared, raw ? raw->endstream_offset : std::nullopt, context.input,
                context.endstreams, summary);
    }

    // Lists which of F, FFilter and FDecodeParms are present and not null; the stream is reported
    // only when at least one is.
    StreamFailure external{{}, id};
    for (std::string_view key : {std::string_view("F"), std::string_view("FFilter"), std::string_view("FDecodeParms")}) {
        const pdf::Object* value = dictionary.get(key);
        if (value && !value->is_null()) external.keys.push_back(key);
    }
    if (!external.keys.empty()) summary.external_data_streams.push_back(std::move(external));

    // Both filter checks share context.filters, and a resolution error from either ends the
    // inspection.
    const pdf::Object* filter = dictionary.get("Filter");
    if (filter && !filter->is_null()) {
        auto lzw = filter_contains_lzw_decode(context.document, *filter, context.limit, &context.filters);
        if (!lzw) return fail(std::move(lzw).error());
        if (*lzw) summary.lzw_streams.push_back(id);
        auto invalid = filter_contains_invalid_pdfa2_filter(context.document, *filter, dictionary.get("DecodeParms"),
                                                            context.limit, &context.filters);
        if (!invalid) return fail(std::move(invalid).error());
        if (*invalid) summary.non_pdfa2_filter_streams.push_back(id);
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry

Result<StreamSafetySummary, error::PdfError> inspect(const pdf::Document& document, const model::SafetyLimits& limits,
                                                     std::string_view input, const syntax::SyntaxSummary& syntax) {
    StreamSafetySummary summary;
    // The syntax pass's findings are copied through unchanged.
    summary.uses_xref_stream = document.newest_xref_form == pdf::XrefForm::Stream;
    summary.hex_string_odd_length = syntax.hex_string_odd_length;
    summary.hex_string_invalid_character = syntax.hex_string_invalid_character;
    summary.xref_subsection_spacing_invalid = syntax.xref_subsection_spacing_invalid;
    summary.xref_eol_invalid = syntax.xref_eol_invalid;
    summary.indirect_object_syntax_invalid = syntax.indirect_object_syntax_invalid;

    const uint64_t limit = limits.max_reference_depth;
    // The data-start scan and the EndstreamIndex each pass over the input once here, before any
    // object is read.
    StreamContext context{document, input, syntax, limit, raw_stream_data_starts(input), {}, EndstreamIndex(input), {}};
    // Dictionaries whose Type resolves to Sig are checked as signatures and streams as streams;
    // other objects are ignored. The first error returns without a summary.
    for (const auto& [ref, object] : document.objects) {
        const PdfObjectId id{ref.number, ref.generation};
        if (const pdf::Dictionary* dictionary = object.as_dictionary()) {
            auto type = object_resolution::resolved_name(document, *dictionary, "Type", limit);
            if (!type) return fail(std::move(type).error());
            if (*type && **type == "Sig") {
                auto checked = inspect_signature(document, *dictionary, id, limit, input.size(), summary);
                if (!checked) return fail(std::move(checked).error());
            }
        } else if (const pdf::StreamBody* stream = object.as_stream()) {
            auto checked = inspect_stream(context, id, *stream, summary);
            if (!checked) return fail(std::move(checked).error());
        }
    }

    // Raw stream locations whose object is missing from the document or is not a stream are
    // measured from the raw facts alone.
    for (const auto& [id, location] : syntax.raw_streams) {
        const pdf::Object* object = document.find({id.object_number, id.generation});
        if (object && object->as_stream()) continue;
        measure(id, location.data_offset, location.declared_length, location.endstream_offset, input,
                context.endstreams, summary);
    }
    return summary;
}

namespace {

// The LZW walk from one array: depth first, elements in order, each array
// expanded once, until an LZWDecode name or a value that fails to resolve.
// What it learns goes to `readings`, as far as it holds for any walk:
// arrays whose walk found nothing hold nothing wherever they are met (all
// they reach was read); the answer of a walk that met no array on its own
// path is that of every array open at its end; other answers hold only for
// a walk from the same array.
Result<bool, PdfError> lzw_walk(const pdf::Document& document, const pdf::Array& root, uint64_t limit,
                                FilterReadings* readings) {
    // One array on the depth-first stack with the index of its next element.
    struct Open {
        const pdf::Array* array = nullptr;
        size_t next = 0;
    };
    std::vector<Open> open{{&root, 0}};
    // expanded holds every array pushed so far, on_path those still on the stack and done those
    // fully read.
    std::set<const pdf::Array*> expanded{&root};
    std::set<const pdf::Array*> on_path{&root};
    std::vector<const pdf::Array*> done;
    // Set when an already expanded array met again is still open, so that it loops back to an
    // ancestor on the current path.
    bool met_own_path = false;
    Result<bool, PdfError> answer = false;
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next == top.array->size()) {
            on_path.erase(top.array);
            done.push_back(top.array);
            open.pop_back();
            continue;
        }
        const pdf::Object& element = (*top.array)[top.next++];
        auto resolved = object_resolution::resolve_optional(document, element, limit);
        if (!resolved) {
            answer = fail(std::move(resolved).error());
            break;
        }
        // A value that resolves to nothing is skipped.
        if (!*resolved) continue;
        if ((*resolved)->is_name("LZWDecode")) {
            answer = true;
            break;
        }
        const pdf::Array* inner = (*resolved)->as_array();
        if (!inner) continue;
        // A cached false lets the array be skipped; a cached true or error ends the walk with that
        // answer.
        if (readings)
            if (auto known = readings->lzw_from.find(inner); known != readings->lzw_from.end()) {
                if (known->second && !*known->second) continue;
                answer = known->second;
                break;
            }
        // Already expanded arrays are not walked again, which is what stops reference cycles.
        if (!expanded.insert(inner).second) {
            met_own_path = met_own_path || on_path.count(inner) > 0;
            continue;
        }
        on_path.insert(inner);
        open.push_back(Open{inner, 0});
    }
    if (!readings) return answer;
    // found is true for an error as well as for an LZWDecode hit.
    const bool found = !answer || *answer;
    if (!found) {
        // Nothing was found and every array reached was read to its end, so each expanded array
        // gets false.
        for (const pdf::Array* array : expanded) readings->lzw_from.emplace(array, false);
    } else if (!met_own_path) {
        // With no loop back, each finished array held nothing, and each still-open array leads to
        // the stopping element, so it gets the answer; emplace leaves existing entries untouched.
        for (const pdf::Array* array : done) readings->lzw_from.emplace(array, false);
        for (const Open& o : open) readings->lzw_from.emplace(o.array, answer);
    } else {
        // After a loop back, a finished array may have skipped an open ancestor, so the answer is
        // kept only for walks from this root.
        readings->lzw_of_walk.emplace(&root, answer);
    }
    return answer;
}

// Reads the array for the PDF/A-2 list (see `FilterReadings::ListScan`).
FilterReadings::ListScan scan_filter_list(const pdf::Document& document, const pdf::Array& filters,
                                          uint64_t limit) {
    // Stops at the first element that fails to resolve, keeping its index and error, or that is
    // neither an accepted name nor Crypt. Crypt positions are collected for the caller to judge by
    // their parameters. When every element passes, failing keeps the value ListScan gives it,
    // which the caller compares with SIZE_MAX.
    FilterReadings::ListScan scan;
    for (size_t i = 0; i < filters.size(); ++i) {
        auto element = object_resolution::resolve_optional(document, filters[i], limit);
        if (!element) {
            scan.failing = i;
            scan.error = std::move(element).error();
            break;
        }
        const pdf::Name* name = *element ? (*element)->as_name() : nullptr;
        if (name && is_pdfa2_filter_name(name->bytes)) continue;
        if (name && name->bytes == "Crypt") {
            scan.crypt.push_back(i);
            continue;
        }
        scan.failing = i;
        break;
    }
    return scan;
}

}  // namespace

// Arrays of filters may nest and may be reached through references; each
// array is visited once, so a reference cycle cannot loop.
Result<bool, error::PdfError> filter_contains_lzw_decode(const pdf::Document& document, const pdf::Object& filter,
                                                         uint64_t limit, FilterReadings* readings) {
    // A missing value or a single name needs no walk. For an array, lzw_from holds answers valid
    // from any walk and lzw_of_walk holds answers valid only from that root.
    auto resolved = object_resolution::resolve_optional(document, filter, limit);
    if (!resolved) return fail(std::move(resolved).error());
    if (!*resolved) return false;
    if ((*resolved)->is_name("LZWDecode")) return true;
    const pdf::Array* array = (*resolved)->as_array();
    if (!array) return false;
    if (readings) {
        if (auto known = readings->lzw_from.find(array); known != readings->lzw_from.end()) return known->second;
        if (auto known = readings->lzw_of_walk.find(array); known != readings->lzw_of_walk.end())
            return known->second;
    }
    return lzw_walk(document, *array, limit, readings);
}

Result<bool, error::PdfError> filter_contains_invalid_pdfa2_filter(const pdf::Document& document,
                                                                   const pdf::Object& filter,
                                                                   const pdf::Object* decode_parms, uint64_t limit,
                                                                   FilterReadings* readings) {
    // A missing filter, or one that is neither a name nor an array, counts as invalid.
    auto resolved = object_resolution::resolve_optional(document, filter, limit);
    if (!resolved) return fail(std::move(resolved).error());
    if (!*resolved) return true;
    if (const pdf::Name* name = (*resolved)->as_name()) return invalid_filter_name(document, name->bytes, decode_parms, limit);
    const pdf::Array* filters = (*resolved)->as_array();
    if (!filters) return true;

    const pdf::Array* parms_array = nullptr;
    // A DecodeParms that does not resolve to an array leaves parms_array null and is then used
    // whole for the first filter only.
    if (decode_parms) {
        auto parms = object_resolution::resolve_optional(document, *decode_parms, limit);
        if (!parms) return fail(std::move(parms).error());
        if (*parms) parms_array = (*parms)->as_array();
    }
    // The elements that are permitted names pass whatever their parameters;
    // the others are read once per array.
    FilterReadings::ListScan unkept;
    const FilterReadings::ListScan* scan = &unkept;
    // With readings the scan is made once per array and kept; without it, the scan lives in unkept
    // for this call.
    if (readings) {
        auto known = readings->pdfa2_lists.find(filters);
        if (known == readings->pdfa2_lists.end())
            known = readings->pdfa2_lists.emplace(filters, scan_filter_list(document, *filters, limit)).first;
        scan = &known->second;
    } else {
        unkept = scan_filter_list(document, *filters, limit);
    }
    // Example: Filter [/FlateDecode /Crypt] with a non-array DecodeParms gives Crypt at index 1 no
    // parameters, so it is invalid. One invalid Crypt returns true even when the scan later met an
    // error.
    for (size_t i : scan->crypt) {
        const pdf::Object* parms = nullptr;
        if (parms_array) {
            parms = i < parms_array->size() ? &(*parms_array)[i] : nullptr;
        } else if (i == 0) {
            parms = decode_parms;
        }
        auto invalid = invalid_filter_name(document, "Crypt", parms, limit);
        if (!invalid) return fail(std::move(invalid).error());
        if (*invalid) return true;
    }
    // A resolution error from the scan is returned only after the Crypt entries before it were
    // checked; otherwise any failing element makes the list invalid.
    if (scan->error) return fail(*scan->error);
    return scan->failing != SIZE_MAX;
}

void inspect_raw_stream_measurements(PdfObjectId id, size_t data_start, std::optional<uint64_t> declared_length,
                                     std::optional<size_t> endstream_offset, std::string_view input,
                                     StreamSafetySummary& summary) {
    // Builds a fresh EndstreamIndex, so each call scans the whole input, whereas inspect shares
    // one index.
    measure(id, data_start, declared_length, endstream_offset, input, EndstreamIndex(input), summary);
}

bool declared_stream_end_matches(std::string_view input, size_t data_start, uint64_t declared_length,
                                 size_t endstream_offset) {
    // The declared end must sit at the EOL before endstream, at endstream itself or one byte
    // before it, with only nothing, CR, LF or CR LF between, and endstream must follow. Example:
    // data_start 10, length 5, CR LF at 15 and endstream at 17: end 15 equals eol 15, and CR LF
    // lies between, so the result is true.
    if (declared_length > std::numeric_limits<size_t>::max() - data_start) return false;
    const size_t end = data_start + declared_length;
    const size_t e = endstream_offset;
    // Without an EOL before endstream, eol falls back to e itself.
    const size_t eol = eol_start_before(input, e).value_or(e);
    if (end != eol && end != e && !(e > 0 && end == e - 1)) return false;
    // These order checks also keep the substr below in range.
    if (end > e || e > input.size()) return false;
    const std::string_view between = input.substr(end, e - end);
    if (!(between.empty() || between == "\r" || between == "\n" || between == "\r\n")) return false;
    return holds_at(input, e, "endstream");
}

std::vector<size_t> raw_stream_data_starts(std::string_view input) {
    std::vector<size_t> starts;
    // For each bounded "stream" keyword, spaces and tabs are skipped, then CR, LF or CR LF is
    // required; the data starts after it. Unlike framed_after_stream_keyword, a lone CR is
    // accepted here.
    for (size_t keyword : syntax::bounded_keyword_positions(input, "stream")) {
        size_t p = keyword + 6;
        if (p >= input.size()) continue;
        while (p < input.size() && (input[p] == ' ' || input[p] == '\t')) ++p;
        if (p >= input.size() || !is_eol_byte(input[p])) continue;
        p += input[p] == '\r' && p + 1 < input.size() && input[p + 1] == '\n' ? 2 : 1;
        starts.push_back(p);
    }
    return starts;
}

// Reads one DER header with a single tag byte: a short-form length below 0x80, or a long form with
// 1 to 4 length bytes. The indefinite form 0x80 and longer forms give nothing. Example: 30 82 01
// 00 gives length 256 and content at position + 4.
std::optional<DerElement> der_tlv(std::string_view bytes, size_t position) {
    if (position >= bytes.size() || bytes.size() - position < 2) return std::nullopt;
    const uint8_t tag = static_cast<uint8_t>(bytes[position]);
    const uint8_t first = static_cast<uint8_t>(bytes[position + 1]);
    size_t header = 2;
    uint64_t length = 0;
    if (first < 0x80) {
        length = first;
    } else if (first >= 0x81 && first <= 0x84) {
        const size_t count = first - 0x80;
        // The earlier check guarantees at least 2 bytes from position, so this subtraction cannot
        // wrap.
        if (bytes.size() - position - 2 < count) return std::nullopt;
        for (size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<uint8_t>(bytes[position + 2 + i]);
        header += count;
    } else {
        return std::nullopt;
    }
    const size_t content_start = position + header;
    // The content must fit inside bytes, so content_end never passes bytes.size().
    if (length > bytes.size() - content_start) return std::nullopt;
    return DerElement{tag, content_start, content_start + static_cast<size_t>(length)};
}

// Splits [start, end) into consecutive TLVs, each given as (tag position, content end). A child
// crossing end, or bytes that do not parse, fail the whole list, and an empty range gives an empty
// list.
std::optional<std::vector<std::pair<size_t, size_t>>> der_children(std::string_view bytes, size_t start, size_t end) {
    std::vector<std::pair<size_t, size_t>> children;
    if (start == end) return children;
    if (start > end) return std::nullopt;
    size_t position = start;
    while (true) {
        const auto element = der_tlv(bytes, position);
        if (!element || element->content_end > end) return std::nullopt;
        children.emplace_back(position, element->content_end);
        // Children must tile the range exactly; the loop ends only on this match or on a failure
        // above.
        if (element->content_end == end) return children;
        position = element->content_end;
    }
}

}  // namespace lumret::stream_safety
