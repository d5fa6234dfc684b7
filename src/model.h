#pragma once
// The document model: identifiers, limits, and the records built by loading.

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "error.h"
#include "metadata.h"
#include "platform/pdf.h"
#include "platform/result.h"

namespace lumret::page_tree {
struct PageEntry;
}

namespace lumret::model {

struct PdfObjectId {
    uint32_t object_number = 0;
    uint16_t generation = 0;
    friend auto operator<=>(const PdfObjectId&, const PdfObjectId&) = default;
};

// The identifier a value refers to, when it is a reference.
inline std::optional<PdfObjectId> id_of(const pdf::Object& value) {
    if (const pdf::ObjectRef* ref = value.as_reference()) return PdfObjectId{ref->number, ref->generation};
    return std::nullopt;
}

// Bounds on the work one validation may do; passed by value to every call.
//
// With `max_object_count`, `max_total_decoded_content_size` also sets the
// floor of the work budget of a whole validation, embedded documents
// included; the document validated adds to it by the bytes read from it:
// `work_budget::budget_for` tells how, and what each pass charges.
// Exhausting it ends the validation with `PdfErrorKind::WorkBudgetExceeded`.
struct SafetyLimits {
    uint64_t max_input_size = 268435456;
    uint64_t max_decoded_stream_size = 33554432;
    // Also the budget's units for content: one per byte of content executed
    // (every run of a form, pattern, glyph procedure or appearance that is
    // not replayed, with what it builds and keeps besides).
    uint64_t max_total_decoded_content_size = 268435456;
    // Also 64 units of the budget per object: two visits of each.
    uint64_t max_object_count = 1000000;
    uint64_t max_reference_depth = 256;
    uint64_t max_xref_revisions = 1024;
};

// What the parsed objects of the documents loaded at once in a validation
// (an embedded document loads while those that embed it stay loaded) may
// occupy together, in bytes as the reader counts them: a floor, and a share
// for every byte their loads read (the bytes of the tokens parsed into
// values, in the file and in decoded object streams; for the objects that
// the trailer reaches, once loaded). Objects written out in a file take at
// most a few times their bytes; what object streams decode to may take a
// thousand times more, and is refused past this with
// `PdfErrorKind::ObjectsTooLarge`. Ordinary documents use a small part:
// their objects take a few bytes for each byte of the file.
// `work_budget::set_value_allowance` and `work_budget::hold_values` keep
// the count.
constexpr uint64_t kValueMemoryFloor = uint64_t{64} << 20;
constexpr uint64_t kValueMemoryPerByteRead = 16;
// The bytes read count at most this many for each byte of the file that
// carried them, as the work budget counts them: text written in the file
// carries itself, an object stream's stored bytes carry its decoded text.
constexpr uint64_t kBytesReadPerByteCarried = 2;
// The same for the values' allowance. Sound object streams unpack to up to
// about 13 times their stored bytes (the structure elements and parent tree
// of a generated tagged book; the LaTeX3 sources, four times), hostile ones
// a thousand times: text unpacked past 16 times its carriers buys nothing.
// For all the documents of a validation, the outermost file's bytes are the
// carriers: an embedded document's text, however it unpacks, buys no more
// than they allow.
constexpr uint64_t kValueBytesReadPerByteCarried = 16;
// Whatever the bytes read buy, the values of a validation's documents
// occupy at most a ceiling set by the length of the outermost input: so
// that, with the input itself and what the passes build besides, a
// validation stays within 256 MB and ten times its input (what the content
// pass holds is bounded within the same promise, less the values held:
// `work_budget::memory_allowance`). Dense tokens
// written plainly buy about 13 bytes of values for each byte of the file,
// and dense object streams up to 256: the ceiling binds them. Real
// documents stay under it: the LaTeX3 sources use 60%, a generated tagged
// book of 10,000 pages (15 MB, 100,000 structure elements and a parent
// tree of a million references in object streams) 54%.
constexpr uint64_t kValueMemoryCeilingFloor = uint64_t{128} << 20;
constexpr uint64_t kValueMemoryCeilingPerInputByte = 8;

// ---------------------------------------------------------------------------
// Document model: the facts loading gathers once, read by the rule catalogue,
// the report and the Python summary.

// The head of an ICC profile: the few header fields the colour rules need.
struct IccHeader {
    std::string device_class;  // bytes 12-15, one character per byte, e.g. "mntr"
    std::string color_space;   // bytes 16-19, e.g. "RGB " with its trailing space
    uint8_t version_major = 0;  // byte 8
    uint8_t version_minor = 0;  // high nibble of byte 9

    // None for fewer than 20 bytes.
    static std::optional<IccHeader> parse(std::string_view bytes);
    bool conforms_to_pdfa_1_input_profile() const;
    bool conforms_to_pdfa_2_input_profile() const;

    friend bool operator==(const IccHeader&, const IccHeader&) = default;
};

// One element of the catalog's /OutputIntents, whatever it is.
struct OutputIntentSummary {
    std::optional<std::string> subtype;  // /S as a name, through `signature`
    std::optional<IccHeader> icc_header;
    std::optional<std::string> icc_decode_error;
    std::optional<PdfObjectId> dest_output_profile_id;
    bool is_dictionary = false;
    bool has_dest_output_profile_ref = false;
    bool has_dest_output_profile = false;

    friend bool operator==(const OutputIntentSummary&, const OutputIntentSummary&) = default;
};

struct OutputIntentsSummary {
    std::vector<OutputIntentSummary> intents;  // in array order

    friend bool operator==(const OutputIntentsSummary&, const OutputIntentsSummary&) = default;
};

// ICC profile streams as decoded once per validation, by the stream they
// come from: the header, or none below 20 bytes, or why they do not decode.
// The output intents fill it and the colour-space inspection reads it, so a
// profile that both use is decoded once.
using DecodedIccHeaders =
    std::unordered_map<const pdf::StreamBody*, Result<std::optional<IccHeader>, pdf::DecodeError>>;
// The entry of `stream` in `memo`, decoded and added when it is not there.
// A decode is charged to the work budget (its stored bytes count as read):
// past the budget the entry is still made, and the caller finds the
// budget's error with `work_budget::exhausted()`.
const Result<std::optional<IccHeader>, pdf::DecodeError>& decoded_icc_header(DecodedIccHeaders& memo,
                                                                            const pdf::Document& document,
                                                                            const pdf::StreamBody& stream,
                                                                            uint64_t limit);

// Inspection summary and loop: defined, with `into_inspections_with_syntax`,
// in inspection_summary.h (it gathers every inspection's header).
struct InspectionSummary;
struct ValidationPreparation;

struct PdfDocument {
    std::string version;
    bool encrypted = false;
    bool encrypt_dictionary_present = false;
    std::optional<PdfObjectId> encrypt_object_id;
    std::optional<int64_t> encrypt_permissions;
    uint64_t object_count = 0;
    uint64_t page_count = 0;
    std::optional<PdfObjectId> root_object_id;
    bool catalog_resolved = false;
    std::optional<std::vector<std::string>> trailer_id;
    std::optional<PdfObjectId> info_object_id;
    std::map<std::string, std::string> info_entries;  // key text -> value text
    std::optional<PdfObjectId> metadata_object_id;
    bool metadata_entry_present = false;
    bool metadata_is_stream = false;
    bool metadata_type_is_metadata = false;
    bool metadata_subtype_is_xml = false;
    bool metadata_has_filter = false;
    std::optional<metadata::XmpMetadata> xmp;
    std::optional<std::string> xmp_error;
    OutputIntentsSummary output_intents;

    // Loads `bytes` (borrowed) within `limits` and gathers the record.
    static Result<ValidationPreparation, error::PdfError> prepare_for_validation(std::string_view bytes,
                                                                                 const SafetyLimits& limits);

    // Prepares, scans the bytes as read for syntax findings, and runs every
    // inspection: the record with its inspection summary.
    static Result<std::pair<PdfDocument, InspectionSummary>, error::PdfError> from_bytes_with_inspections(
        std::string_view bytes, const SafetyLimits& limits);
};

// Reads the catalog's /OutputIntents. Errors: ReferenceTooDeep, and
// IccStreamTooLarge when a profile decodes beyond the stream cap.
Result<OutputIntentsSummary, error::PdfError> read_output_intents(const pdf::Document& document,
                                                                  const pdf::Dictionary* catalog,
                                                                  const SafetyLimits& limits,
                                                                  DecodedIccHeaders* decoded = nullptr);

// Bytes as text, one character per byte (ISO 8859-1).
std::string signature(std::string_view bytes);

// Decodes a stream whose /Filter is the direct name ASCIIHexDecode; none for
// any other stream; an error text for bad data or more than `limit` bytes.
Result<std::optional<std::string>, std::string> decode_ascii_hex_stream(const pdf::StreamBody& stream,
                                                                        uint64_t limit);

// Information dictionary: its identifier and its entries rendered as text.
struct InfoDictionary {
    std::optional<PdfObjectId> object_id;
    std::map<std::string, std::string> entries;
};
Result<InfoDictionary, error::PdfError> read_info_dictionary(const pdf::Document& document,
                                                             const SafetyLimits& limits);

// The trailer's /ID when it is a direct array of exactly two direct strings.
std::optional<std::vector<std::string>> read_trailer_id(const pdf::Document& document);

// Any object as text in the information-entry notation. Never fails.
std::string tolvane_object_string(const pdf::Object& object);

// A PDF text string as UTF-8: UTF-16BE after FE FF, UTF-8 after EF BB BF,
// otherwise PDFDocEncoding. Never fails; bad data becomes U+FFFD.
std::string decode_tolvane_pdf_string(std::string_view bytes);

// The loaded document with its model, handed from loading to the inspections.
struct ValidationPreparation {
    PdfDocument document;
    // The reader's document borrows its input: the repaired copy, when that
    // is what loaded, is kept here for as long as `pdf` lives.
    std::unique_ptr<const std::string> repaired_input;
    pdf::Document pdf;
    // None when the trailer has a non-null /Encrypt; empty without a catalog.
    std::optional<std::vector<page_tree::PageEntry>> pages;
    DecodedIccHeaders icc_headers;
    // Counts `pdf`'s values in the run's value allowance while it lives.
    std::shared_ptr<const void> values_held;
};

}  // namespace lumret::model

// PageEntry needs PdfObjectId from above; included last so that it is
// complete wherever the document model is.
#include "page_tree.h"
