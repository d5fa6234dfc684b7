#pragma once
// Stream facts for the file-structure rules: external data, filters, xref
// streams, /Length against the bytes written, EOL framing around stream
// data, and the structural checks of signature dictionaries. It also
// carries the byte-level flags of the syntax scan so that one record feeds
// the stream and syntax rules.
//
// The signature checks are structural only: the /ByteRange arithmetic and
// the layout of a PKCS#7 SignedData (certificates present, one signer).
// Nothing is verified cryptographically and no certificate is parsed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "error.h"
#include "model.h"
#include "platform/result.h"
#include "syntax.h"

namespace lumret::pdf {
struct Document;
struct Object;
}

namespace lumret::stream_safety {

using model::PdfObjectId;

// One stream whose data lives outside the file.
struct StreamFailure {
    std::vector<std::string_view> keys;  // "F", "FFilter", "FDecodeParms", those present, in that order
    PdfObjectId object_id;
};

struct StreamSafetySummary {
    std::vector<StreamFailure> external_data_streams;
    std::vector<PdfObjectId> lzw_streams;
    std::vector<PdfObjectId> non_pdfa2_filter_streams;
    std::vector<PdfObjectId> xref_streams;
    std::vector<PdfObjectId> length_mismatches;
    std::vector<PdfObjectId> eol_violations;
    std::vector<PdfObjectId> signature_byte_range_gaps;
    std::vector<PdfObjectId> signatures_without_certificate;
    std::vector<PdfObjectId> signatures_without_single_signer;
    bool uses_xref_stream = false;
    bool hex_string_odd_length = false;
    bool hex_string_invalid_character = false;
    bool xref_subsection_spacing_invalid = false;
    bool xref_eol_invalid = false;
    bool indirect_object_syntax_invalid = false;
};

// Inspects every loaded stream and signature dictionary against the bytes
// as read. Fails only when a reference chain cannot be resolved within
// `max_reference_depth`.
Result<StreamSafetySummary, error::PdfError> inspect(const pdf::Document& document,
                                                     const model::SafetyLimits& limits,
                                                     std::string_view input,
                                                     const syntax::SyntaxSummary& syntax);

// What the filter checks read of /Filter arrays, kept for the streams of
// one document: many streams may name one long array, which is then read
// once, not once per stream.
struct FilterReadings {
    // The LZW answer of a walk from each array, for any walk that reaches
    // it; and of the walks that began at an array and whose answer holds
    // only there (one that met an array on its own path before its answer).
    std::unordered_map<const pdf::Array*, Result<bool, error::PdfError>> lzw_from;
    std::unordered_map<const pdf::Array*, Result<bool, error::PdfError>> lzw_of_walk;
    // Of each array read for the PDF/A-2 list: the positions of its Crypt
    // names, which their parameters judge, before `failing`, the first
    // element that is no name or names another filter outside the list, or
    // that does not resolve (`error`).
    struct ListScan {
        std::vector<size_t> crypt;
        size_t failing = SIZE_MAX;
        std::optional<error::PdfError> error;
    };
    std::unordered_map<const pdf::Array*, ListScan> pdfa2_lists;
};

// Whether the /Filter value names LZWDecode, in it or in arrays nested in
// it; the first resolution error met before such a name. `readings` keeps
// what was read for the next stream.
Result<bool, error::PdfError> filter_contains_lzw_decode(const pdf::Document& document,
                                                         const pdf::Object& filter, uint64_t limit,
                                                         FilterReadings* readings = nullptr);
Result<bool, error::PdfError> filter_contains_invalid_pdfa2_filter(const pdf::Document& document,
                                                                   const pdf::Object& filter,
                                                                   const pdf::Object* decode_parms,
                                                                   uint64_t limit,
                                                                   FilterReadings* readings = nullptr);

// Measures one stream: `length_mismatches` when the declared length differs
// from the bytes written, `eol_violations` when the data is not framed by
// the EOL markers required around it.
void inspect_raw_stream_measurements(PdfObjectId id, size_t data_start, std::optional<uint64_t> declared_length,
                                     std::optional<size_t> endstream_offset, std::string_view input,
                                     StreamSafetySummary& summary);

bool declared_stream_end_matches(std::string_view input, size_t data_start, uint64_t declared_length,
                                 size_t endstream_offset);

// Every position where stream data begins after a `stream` keyword, ascending.
std::vector<size_t> raw_stream_data_starts(std::string_view input);

// ---------------------------------------------------------------------------
// Minimal DER reading for signature values (structure only)

struct DerElement {
    uint8_t tag = 0;
    size_t content_start = 0;
    size_t content_end = 0;
};
std::optional<DerElement> der_tlv(std::string_view bytes, size_t position);
// The (start, end) spans of the elements that exactly fill [start, end).
std::optional<std::vector<std::pair<size_t, size_t>>> der_children(std::string_view bytes, size_t start,
                                                                   size_t end);

}  // namespace lumret::stream_safety
