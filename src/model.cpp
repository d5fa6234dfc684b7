/*
 * Turns input bytes into a validation record. It loads the document, preferring a repaired copy
 * when one loads, then holds and sizes the loaded values under the work budget. For unencrypted
 * files it also checks object counts, resolves the catalog and collects pages before reading Info,
 * XMP metadata and output intents into a PdfDocument. A failure at any step ends the preparation
 * with a PdfError, while a problem confined to one part (an undecodable XMP packet, an unusable
 * Info entry, an unreadable ICC profile) is kept as text on the record instead. The text helpers
 * at the end render PDF strings and objects as UTF-8: strings by their byte-order mark or the
 * PDFDocEncoding tables, other objects in a fixed textual form.
 */
#include "model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "catalog.h"
#include "inspection_summary.h"
#include "object_resolution.h"
#include "page_tree.h"
#include "platform/utf8.h"
#include "syntax.h"
#include "work_budget.h"

namespace lumret::model {

namespace {

using error::PdfError;

// The PDF/A-1 ceiling on indirect objects.
constexpr uint64_t max_indirect_objects = 8388607;

}  // namespace

namespace {

// Only the load step: repair, object counting and error mapping are left to the callers below.
Result<pdf::Document, pdf::LoadError> load_document(std::string_view input, const SafetyLimits& limits) {
    pdf::LoadOptions options;
    options.max_decoded_stream_size = limits.max_decoded_stream_size;
    // The caller's bound on decoded data of the whole document also bounds
    // what loading decodes: cross-reference and object streams together.
    options.max_total_decoded_size = limits.max_total_decoded_content_size;
    // The revision limit is clamped to the 32-bit option, so a limit of 5,000,000,000 becomes
    // 4,294,967,295 rather than wrapping to a small number.
    options.max_xref_revisions = static_cast<uint32_t>(
        std::min<uint64_t>(limits.max_xref_revisions, std::numeric_limits<uint32_t>::max()));
    // The reader keeps no more objects than the count check lets through.
    options.max_object_count = limits.max_object_count;
    // Sized by what the reader reads: junk after the end buys nothing.
    work_budget::set_value_allowance(options, pdf::through_end_marker_line(input).size());
    return pdf::load(input, options);
}

// A chain longer than the revision limit is the depth error the byte scan
// would give for it, not a damaged file.
PdfError load_failure(pdf::LoadError error, const SafetyLimits& limits) {
    // When a load error carries several flags, a reached revision limit wins over the value-memory
    // limit, and the reader's message becomes a parse error only when neither is set.
    if (error.revision_limit_reached) return PdfError::reference_too_deep(limits.max_xref_revisions);
    if (error.value_memory_limit) return PdfError::objects_too_large(*error.value_memory_limit);
    return PdfError::parse(std::move(error.message));
}

// Presence is judged by object_resolution::contains_key on the trailer; both the encrypted early
// return and encrypt_dictionary_present rest on this one test.
bool has_non_null_encrypt(const pdf::Document& document) {
    return object_resolution::contains_key(document.trailer, "Encrypt");
}

// Every entry whose kind is not Free counts, so a table of 10 entries with 3 free gives 7.
uint64_t in_use_xref_entries(const pdf::Document& document) {
    return static_cast<uint64_t>(std::count_if(document.xref.begin(), document.xref.end(), [](const pdf::XrefEntry& e) {
        return e.kind != pdf::XrefKind::Free;
    }));
}

// A file that lists more objects than the limit was read as far as a load
// fails (its parse errors come first), but its objects were not kept: it
// gets the count errors here, in their order. The count is that of the
// listed objects, which the reader did not load.
PdfError too_many_listed(uint64_t listed, const SafetyLimits& limits) {
    // Example: 9,000,000 listed objects exceed 8,388,607 and get the indirect-object error;
    // 100,000 listed with a caller limit of 50,000 get the object-count error.
    if (listed > max_indirect_objects) return PdfError::too_many_indirect_objects(listed, max_indirect_objects);
    return PdfError::too_many_objects(listed, limits.max_object_count);
}

// Loads the repaired copy when the repair made one and it loads, else the
// input as read. The reader's document borrows its input, so the copy moves
// into the preparation beside it.

std::optional<PdfError> load_preferring_repair(std::string_view bytes, const SafetyLimits& limits,
                                               ValidationPreparation& preparation) {
    // A repair that fails to load for any other reason is dropped and the original bytes are
    // loaded instead; only a count or memory verdict from the copy ends the attempt. The copy sits
    // behind a unique_ptr, so its characters keep one address when ownership moves into the
    // preparation, which the loaded document keeps viewing.
    if (auto repaired = syntax::repair_for_reader(bytes)) {
        auto copy = std::make_unique<const std::string>(std::move(*repaired));
        auto attempt = load_document(*copy, limits);
        if (attempt) {
            preparation.pdf = std::move(attempt).value();
            preparation.repaired_input = std::move(copy);
            return std::nullopt;
        }
        // The copy loaded as far as it could: too many objects, or too
        // large, is its verdict.
        if (attempt.error().listed_objects) return too_many_listed(*attempt.error().listed_objects, limits);
        if (attempt.error().value_memory_limit) return load_failure(std::move(attempt).error(), limits);
    }
    // Reached when no repair was made or the repaired copy failed for a reason that does not
    // decide the outcome; here every failure is returned, the listed-count case first.
    auto attempt = load_document(bytes, limits);
    if (!attempt) {
        if (attempt.error().listed_objects) return too_many_listed(*attempt.error().listed_objects, limits);
        return load_failure(std::move(attempt).error(), limits);
    }
    preparation.pdf = std::move(attempt).value();
    return std::nullopt;
}

// The PDF/A ceiling on in-use entries is tested before the caller's object limit, so a file over
// both reports the ceiling.
std::optional<PdfError> check_object_counts(const pdf::Document& document, const SafetyLimits& limits) {
    const uint64_t in_use = in_use_xref_entries(document);
    if (in_use > max_indirect_objects) return PdfError::too_many_indirect_objects(in_use, max_indirect_objects);
    if (document.object_count() > limits.max_object_count)
        return PdfError::too_many_objects(document.object_count(), limits.max_object_count);
    return std::nullopt;
}

// The trailer's own Encrypt entry comes first for both the presence flag and the object id; the
// reader's parsed encryption only fills gaps.
void read_encryption_facts(const pdf::Document& document, PdfDocument& record) {
    record.encrypt_dictionary_present = has_non_null_encrypt(document);
    const pdf::Object* encrypt = document.trailer.get("Encrypt");
    if (encrypt != nullptr) record.encrypt_object_id = id_of(*encrypt);
    // Used when the trailer entry is absent or gives no id, for example when it is a direct
    // dictionary rather than a reference.
    if (!record.encrypt_object_id && document.encryption && document.encryption->dictionary_id) {
        const pdf::ObjectRef& ref = *document.encryption->dictionary_id;
        record.encrypt_object_id = PdfObjectId{ref.number, ref.generation};
    }
    if (const pdf::Dictionary* dictionary = document.encryption_dictionary()) {
        const pdf::Object* p = dictionary->get("P");
        if (p != nullptr && p->as_integer() != nullptr) record.encrypt_permissions = *p->as_integer();
    }
    // A direct integer /P in the encryption dictionary wins; otherwise the reader's parsed
    // permissions are used, if the reader recorded encryption at all.
    if (!record.encrypt_permissions && document.encryption) record.encrypt_permissions = document.encryption->permissions;
}

// The catalog's /Metadata: the structure flags, then the parsed packet or
// the reason there is none.
std::optional<PdfError> read_metadata(const pdf::Document& document, const pdf::Dictionary& catalog,
                                      const SafetyLimits& limits, PdfDocument& record) {
    // Returns an error only for what ends the whole preparation: a resolution failure or a decode
    // over the size limit. A missing entry leaves every flag false, and a dangling reference or a
    // non-stream sets xmp_error before any stream flag is set.
    const pdf::Object* entry = catalog.get("Metadata");
    if (entry == nullptr) return std::nullopt;
    record.metadata_entry_present = true;
    record.metadata_object_id = id_of(*entry);
    auto resolved = object_resolution::resolve_optional(document, *entry, limits.max_reference_depth);
    if (!resolved) return std::move(resolved).error();
    if (*resolved == nullptr) {
        record.xmp_error = error::message(PdfError::unexpected_object_type("Metadata reference does not resolve to an object"));
        return std::nullopt;
    }
    const pdf::StreamBody* stream = (*resolved)->as_stream();
    if (stream == nullptr) {
        record.xmp_error = error::message(PdfError::unexpected_object_type("Metadata is not a stream"));
        return std::nullopt;
    }
    record.metadata_is_stream = true;
    const pdf::Object* type = stream->dictionary.get("Type");
    const pdf::Object* subtype = stream->dictionary.get("Subtype");
    record.metadata_type_is_metadata = type != nullptr && type->is_name("Metadata");
    record.metadata_subtype_is_xml = subtype != nullptr && subtype->is_name("XML");
    record.metadata_has_filter = object_resolution::contains_key(stream->dictionary, "Filter");

    // The budget is earned for the stream before decoding it, the same order decoded_icc_header
    // keeps.
    work_budget::earn(document, *stream);
    auto decoded = pdf::decode_stream(document, *stream, limits.max_decoded_stream_size);
    if (!decoded) {
        // Only a size-limit failure aborts; a broken filter or bad data becomes xmp_error and the
        // record is still built.
        if (decoded.error().kind == pdf::DecodeErrorKind::LimitExceeded)
            return PdfError::xmp_stream_too_large(decoded.error().message);
        record.xmp_error = "could not decode XMP stream: " + decoded.error().message;
        return std::nullopt;
    }
    // The packet takes the decoded bytes over: they are not held beside it.
    auto parsed = metadata::parse_xmp_consuming(std::move(decoded).value());
    if (parsed) {
        record.xmp = std::move(parsed).value();
    } else {
        record.xmp_error = std::move(parsed).error();
    }
    return std::nullopt;
}

}  // namespace

// Steps run in a fixed order: the input size check comes before any parsing, then the load, then
// holding the reached values, which can fail, before anything reads the document. The preparation
// owns both the document and any repaired bytes it views, so it is returned whole.
Result<ValidationPreparation, PdfError> PdfDocument::prepare_for_validation(std::string_view bytes,
                                                                            const SafetyLimits& limits) {
    if (bytes.size() > limits.max_input_size) return fail(PdfError::input_too_large(bytes.size(), limits.max_input_size));

    ValidationPreparation preparation;
    if (auto failure = load_preferring_repair(bytes, limits, preparation)) return fail(std::move(*failure));
    const pdf::Document& document = preparation.pdf;
    const work_budget::ReachedBytes reached = work_budget::reached_bytes(document);
    auto held = work_budget::hold_values(document, reached);
    if (!held) return fail(std::move(held).error());
    preparation.values_held = std::move(held).value();
    work_budget::size_by_document(document, reached);
    PdfDocument& record = preparation.document;

    const pdf::Dictionary* catalog = nullptr;
    std::vector<page_tree::PageEntry> pages;
    // An encrypted file skips the count check, the catalog and the page tree, so none of these can
    // fail for it.
    if (!has_non_null_encrypt(document)) {
        if (auto failure = check_object_counts(document, limits)) return fail(std::move(*failure));
        auto resolved = catalog::resolve_catalog(document, limits);
        if (!resolved) return fail(std::move(resolved).error());
        catalog = *resolved;
        if (catalog != nullptr) {
            auto collected = page_tree::collect_pages(document, *catalog, limits);
            if (!collected) return fail(std::move(collected).error());
            pages = std::move(collected).value();
        }
    }

    // These three are read for encrypted and unencrypted files alike, before the early return
    // below.
    record.root_object_id = catalog::root_reference_id(document);
    read_encryption_facts(document, record);
    record.trailer_id = read_trailer_id(document);

    // The encrypted record stops here with version, object count and encrypted set;
    // catalog_resolved, Info, metadata, output intents and page_count keep their defaults.
    if (record.encrypt_dictionary_present) {
        record.version = document.version;
        record.encrypted = true;
        record.object_count = document.object_count();
        return preparation;
    }

    // The catalog can be null here without encryption; Info is then still read, metadata is
    // skipped, and read_output_intents returns an empty summary.
    record.catalog_resolved = catalog != nullptr;
    auto info = read_info_dictionary(document, limits);
    if (!info) return fail(std::move(info).error());
    record.info_object_id = info->object_id;
    record.info_entries = std::move(info->entries);

    if (catalog != nullptr) {
        if (auto failure = read_metadata(document, *catalog, limits, record)) return fail(std::move(*failure));
    }
    // Decoded headers go into the preparation's icc_headers rather than a local memo, so they
    // outlive this call.
    auto intents = read_output_intents(document, catalog, limits, &preparation.icc_headers);
    if (!intents) return fail(std::move(intents).error());
    record.output_intents = std::move(intents).value();

    record.version = document.version;
    // Unlike the early return, which always sets true, this follows the reader's own encryption
    // record.
    record.encrypted = document.encryption.has_value();
    record.object_count = document.object_count();
    record.page_count = pages.size();
    preparation.pages = std::move(pages);
    return preparation;
}

Result<std::pair<PdfDocument, InspectionSummary>, PdfError> PdfDocument::from_bytes_with_inspections(
    std::string_view bytes, const SafetyLimits& limits) {
    // The syntax scan runs only after a successful preparation; its result and the preparation
    // together go to into_inspections_with_syntax.
    auto preparation = prepare_for_validation(bytes, limits);
    if (!preparation) return fail(std::move(preparation).error());
    // The scan reads the input as read, never the repaired copy.
    auto syntax = syntax::inspect(bytes, preparation->pdf, limits);
    if (!syntax) return fail(std::move(syntax).error());
    return into_inspections_with_syntax(std::move(preparation).value(), bytes, limits, std::move(syntax).value());
}

// ---------------------------------------------------------------------------
// Output intents and ICC headers

std::optional<IccHeader> IccHeader::parse(std::string_view bytes) {
    // Needs the 20 bytes through the colour-space field; a shorter buffer gives no header rather
    // than an error. The major version is byte 8 and the minor is the high nibble of byte 9, so
    // bytes 0x02 and 0x10 give 2.1; the device class is bytes 12 to 15 and the colour space bytes
    // 16 to 19.
    if (bytes.size() < 20) return std::nullopt;
    IccHeader header;
    header.version_major = static_cast<uint8_t>(bytes[8]);
    header.version_minor = static_cast<uint8_t>(static_cast<uint8_t>(bytes[9]) >> 4);
    header.device_class = signature(bytes.substr(12, 4));
    header.color_space = signature(bytes.substr(16, 4));
    return header;
}

namespace {

// Each signature must equal one of four whole strings, trailing space included.
bool input_profile_class_and_space(const IccHeader& header) {
    static constexpr std::string_view classes[] = {"prtr", "mntr", "scnr", "spac"};
    static constexpr std::string_view spaces[] = {"RGB ", "CMYK", "GRAY", "Lab "};
    const bool class_ok = std::find(std::begin(classes), std::end(classes), header.device_class) != std::end(classes);
    const bool space_ok = std::find(std::begin(spaces), std::end(spaces), header.color_space) != std::end(spaces);
    return class_ok && space_ok;
}

}  // namespace

// Example: a version 4 profile of an allowed class and space passes the PDF/A-2 check below but
// not this one.
bool IccHeader::conforms_to_pdfa_1_input_profile() const {
    return input_profile_class_and_space(*this) && version_major < 3;
}

bool IccHeader::conforms_to_pdfa_2_input_profile() const {
    return input_profile_class_and_space(*this) && version_major < 5;
}

// Each byte goes to utf8::append as a code point of the same value, so a signature with bytes
// above 0x7F still becomes text instead of failing.
std::string signature(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) utf8::append(text, static_cast<uint8_t>(c));
    return text;
}

Result<std::optional<std::string>, std::string> decode_ascii_hex_stream(const pdf::StreamBody& stream,
                                                                        uint64_t limit) {
    const pdf::Object* filter = stream.dictionary.get("Filter");
    // Only a single filter name is recognised; an array of filters or any other name gives an
    // empty optional, which callers treat as "not hex" rather than as a failure.
    if (filter == nullptr || !filter->is_name("ASCIIHexDecode")) return std::optional<std::string>{};
    const std::string_view data = stream.data;
    std::string out;
    out.reserve(static_cast<size_t>(std::min<uint64_t>(data.size() / 2, limit)));
    int pending = -1;
    auto append = [&](int high, int low) -> bool {
        // The size is checked before each byte is added, so the output never exceeds limit; a
        // limit of 0 fails on the first pair.
        if (out.size() >= limit) return false;
        out.push_back(static_cast<char>((high << 4) | low));
        return true;
    };
    const std::string limit_message = "decoded stream exceeds configured limit of " + std::to_string(limit) + " bytes";
    for (char c : data) {
        // Whitespace between digits is skipped and '>' ends the data, so anything after it is
        // ignored; any other non-hex byte fails the whole decode.
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') continue;
        if (c == '>') break;
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return fail(std::string("invalid ASCII hexadecimal stream"));
        if (pending < 0) {
            pending = digit;
            continue;
        }
        if (!append(pending, digit)) return fail(limit_message);
        pending = -1;
    }
    // An odd final digit is padded with zero: the data "41 4" decodes to 'A' followed by byte
    // 0x40.
    if (pending >= 0 && !append(pending, 0)) return fail(limit_message);
    return std::optional<std::string>{std::move(out)};
}

namespace {

// What a listed intent's part of the joined profile message takes besides
// its text: the identifier, separators and the longest fixed text.
constexpr uint64_t kIntentMessagePartBytes = 96;

// What an output profile stream gives an intent: its header, or why there is none.
struct OutputProfileFacts {
    // Both fields can be empty at once: a profile that decodes to fewer than 20 bytes gives
    // neither a header nor an error.
    std::optional<IccHeader> icc_header;
    std::optional<std::string> icc_decode_error;
};
// By stream: intents that share a profile read it once, the fallback
// decode included.
using OutputProfiles = std::unordered_map<const pdf::StreamBody*, OutputProfileFacts>;

// One output profile stream decoded into the intent's header or error.
std::optional<PdfError> read_output_profile(const pdf::Document& document, const pdf::StreamBody& stream,
                                            const SafetyLimits& limits, DecodedIccHeaders& memo,
                                            OutputIntentSummary& intent) {
    // decoded_icc_header charges the budget for its decoding, so exhaustion is checked before its
    // result is used.
    const auto& decoded = decoded_icc_header(memo, document, stream, limits.max_decoded_stream_size);
    if (auto exhausted = work_budget::exhausted()) return exhausted;
    if (decoded) {
        intent.icc_header = *decoded;
        return std::nullopt;
    }
    if (decoded.error().kind == pdf::DecodeErrorKind::LimitExceeded)
        return PdfError::icc_stream_too_large(decoded.error().message);
    // Any other decode failure is retried as ASCIIHex data. The fallback's own error wins if it
    // fails, and if the stream is not ASCIIHex the original decoder's message is kept.
    const std::string prefix = "could not decode ICC output profile stream: ";
    auto fallback = decode_ascii_hex_stream(stream, limits.max_decoded_stream_size);
    if (!fallback) {
        intent.icc_decode_error = prefix + fallback.error();
    } else if (fallback->has_value()) {
        intent.icc_header = IccHeader::parse(**fallback);
    } else {
        intent.icc_decode_error = prefix + decoded.error().message;
    }
    return std::nullopt;
}

Result<OutputIntentSummary, PdfError> read_output_intent(const pdf::Document& document, const pdf::Object& element,
                                                         const SafetyLimits& limits, DecodedIccHeaders& memo,
                                                         OutputProfiles& profiles) {
    const uint64_t limit = limits.max_reference_depth;
    OutputIntentSummary intent;
    auto resolved = object_resolution::resolve_optional(document, element, limit);
    if (!resolved) return fail(std::move(resolved).error());
    // An element that resolves to nothing, or to neither a dictionary nor a stream, leaves
    // is_dictionary false and every other field empty.
    const pdf::Dictionary* dictionary = *resolved ? (*resolved)->dictionary_or_stream() : nullptr;
    if (dictionary == nullptr) return intent;
    intent.is_dictionary = true;

    if (const pdf::Object* s = dictionary->get("S")) {
        auto subtype = object_resolution::resolve_optional(document, *s, limit);
        if (!subtype) return fail(std::move(subtype).error());
        // An /S that resolves to a non-name leaves subtype unset.
        if (*subtype != nullptr)
            if (const pdf::Name* name = (*subtype)->as_name()) intent.subtype = signature(name->bytes);
    }
    intent.has_dest_output_profile_ref = object_resolution::contains_key(*dictionary, "DestOutputProfileRef");

    const pdf::Object* profile = dictionary->get("DestOutputProfile");
    if (profile == nullptr) return intent;
    // The id is taken before resolution, so it is recorded even when the target is missing or not
    // a stream.
    intent.dest_output_profile_id = id_of(*profile);
    auto profile_object = object_resolution::resolve_optional(document, *profile, limit);
    if (!profile_object) return fail(std::move(profile_object).error());
    const pdf::StreamBody* stream = *profile_object ? (*profile_object)->as_stream() : nullptr;
    if (stream == nullptr) return intent;
    intent.has_dest_output_profile = true;
    // An intent naming a stream already read copies that stream's header and error without
    // decoding it again.
    if (auto known = profiles.find(stream); known != profiles.end()) {
        intent.icc_header = known->second.icc_header;
        intent.icc_decode_error = known->second.icc_decode_error;
        return intent;
    }
    if (auto failure = read_output_profile(document, *stream, limits, memo, intent))
        return fail(std::move(*failure));
    // Reached only when read_output_profile returned no fatal error, so the cache holds recorded
    // outcomes only.
    profiles.emplace(stream, OutputProfileFacts{intent.icc_header, intent.icc_decode_error});
    return intent;
}

}  // namespace

const Result<std::optional<IccHeader>, pdf::DecodeError>& decoded_icc_header(DecodedIccHeaders& memo,
                                                                            const pdf::Document& document,
                                                                            const pdf::StreamBody& stream,
                                                                            uint64_t limit) {
    // References into an unordered_map stay valid as entries are added, so the reference returned
    // here survives later insertions into the same memo.
    if (auto found = memo.find(&stream); found != memo.end()) return found->second;
    // Only 20 bytes are read, but a profile that decodes past the limit is
    // refused, so the whole profile is decoded: many distinct profiles that
    // unpack a thousandfold cost what they decode.
    work_budget::earn(document, stream);
    uint64_t work = 0;
    auto decoded = pdf::decode_stream(document, stream, limit, &work);
    // The decoder's reported work is multiplied by the per-byte cost and charged before the result
    // is inspected, so failed decodes are paid for too.
    work_budget::charge(work_budget::Pass::StreamData, work * work_budget::kDecodedByteCost);
    // Failures are memoised as well as successes, so a second lookup of a broken profile returns
    // the same error without decoding again.
    if (!decoded) return memo.emplace(&stream, fail(std::move(decoded).error())).first->second;
    return memo.emplace(&stream, IccHeader::parse(*decoded)).first->second;
}

Result<OutputIntentsSummary, PdfError> read_output_intents(const pdf::Document& document,
                                                           const pdf::Dictionary* catalog,
                                                           const SafetyLimits& limits, DecodedIccHeaders* decoded) {
    DecodedIccHeaders local;
    // Without a caller's memo, a local one serves this call only.
    DecodedIccHeaders& memo = decoded ? *decoded : local;
    OutputIntentsSummary summary;
    if (catalog == nullptr) return summary;
    const pdf::Object* value = catalog->get("OutputIntents");
    if (value == nullptr) return summary;
    auto resolved = object_resolution::resolve_optional(document, *value, limits.max_reference_depth);
    if (!resolved) return fail(std::move(resolved).error());
    // A missing catalog, a missing entry, or a value that does not resolve to an array gives an
    // empty summary; only resolution failures fail.
    const pdf::Array* array = *resolved ? (*resolved)->as_array() : nullptr;
    if (array == nullptr) return summary;
    summary.intents.reserve(array->size());
    OutputProfiles profiles;
    for (const pdf::Object& element : *array) {
        auto intent = read_output_intent(document, element, limits, memo, profiles);
        if (!intent) return fail(std::move(intent).error());
        // A short array may name one intent a million times: each listing
        // keeps its record, and its text goes into a joined message.
        const uint64_t kept = sizeof(OutputIntentSummary) + intent->icc_decode_error.value_or("").size() +
                              kIntentMessagePartBytes;
        if (auto error = work_budget::charge(work_budget::Pass::OutputIntents,
                                             work_budget::kInspectionCost + work_budget::kKeptByteCost * kept))
            return fail(std::move(*error));
        summary.intents.push_back(std::move(intent).value());
    }
    return summary;
}

// ---------------------------------------------------------------------------
// Information dictionary, trailer identifier and text strings

namespace {

// date_like marks keys whose non-string values are dropped and whose trailing NUL is kept.
struct InfoKey {
    std::string_view key;
    bool date_like;
};

// Only these nine keys are copied from Info; any other key there is ignored.
constexpr InfoKey info_keys[] = {
    {"Title", false},   {"Author", false},  {"Subject", false},      {"Keywords", false}, {"Creator", false},
    {"Producer", false}, {"CreationDate", true}, {"ModDate", true}, {"Trapped", true},
};

// Returns no text for null, or for a non-string under a date-like key; strings are decoded as PDF
// text strings.
std::optional<std::string> info_value_text(const pdf::Object& value, bool date_like) {
    if (value.is_null()) return std::nullopt;
    if (const pdf::String* s = value.as_string()) {
        std::string text = decode_tolvane_pdf_string(s->bytes);
        // Exactly one trailing NUL is removed from a non-date entry: a title ending in two NULs
        // keeps one.
        if (!date_like && !text.empty() && text.back() == '\0') text.pop_back();
        return text;
    }
    if (date_like) return std::nullopt;
    // A non-string value of a non-date key is rendered as object text, so /Title 5 gives "5".
    return tolvane_object_string(value);
}

}  // namespace

// Unlike the per-entry reads, a failure to resolve /Info itself, or a target that is not a
// dictionary, fails the whole preparation. The object id is taken before resolution.
Result<InfoDictionary, PdfError> read_info_dictionary(const pdf::Document& document, const SafetyLimits& limits) {
    InfoDictionary info;
    const pdf::Object* value = document.trailer.get("Info");
    if (value == nullptr) return info;
    info.object_id = id_of(*value);
    auto resolved = object_resolution::resolve(document, *value, limits.max_reference_depth);
    if (!resolved) return fail(std::move(resolved).error());
    const pdf::Dictionary* dictionary = (*resolved)->as_dictionary();
    if (dictionary == nullptr) return fail(PdfError::unexpected_object_type("Info is not a dictionary"));
    for (const InfoKey& key : info_keys) {
        const pdf::Object* stored = dictionary->get(key.key);
        if (stored == nullptr) continue;
        // A single unusable entry is dropped, whatever went wrong with it.
        auto entry = object_resolution::resolve(document, *stored, limits.max_reference_depth);
        if (!entry) continue;
        if (auto text = info_value_text(**entry, key.date_like))
            info.entries.insert_or_assign(std::string(key.key), std::move(*text));
    }
    return info;
}

// The entry is read as it stands, without resolving: only an array of exactly two strings gives
// ids, and any other shape gives none rather than an error.
std::optional<std::vector<std::string>> read_trailer_id(const pdf::Document& document) {
    const pdf::Object* value = document.trailer.get("ID");
    if (value == nullptr) return std::nullopt;
    const pdf::Array* array = value->as_array();
    if (array == nullptr || array->size() != 2) return std::nullopt;
    std::vector<std::string> ids;
    for (const pdf::Object& element : *array) {
        const pdf::String* s = element.as_string();
        if (s == nullptr) return std::nullopt;
        ids.push_back(s->bytes.str());
    }
    return ids;
}

namespace {

// PDFDocEncoding for 0x18-0x1F and 0x80-0xA0; the rest maps to the code
// point of the same value, except 0x7F and 0x9F.
constexpr char16_t doc_encoding_low[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr char16_t doc_encoding_high[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC,
};

// Bytes 0x18 to 0x1F and 0x80 to 0xA0 index the two tables by their offset from the start of their
// range, 0x7F gives the replacement character, and any other byte, such as 0x41, is returned as
// the code point of the same value.
char32_t pdf_doc_encoding(uint8_t byte) {
    if (byte >= 0x18 && byte <= 0x1F) return doc_encoding_low[byte - 0x18];
    if (byte == 0x7F) return utf8::kReplacement;
    if (byte >= 0x80 && byte <= 0xA0) return doc_encoding_high[byte - 0x80];
    return byte;
}

// The value is narrowed to float, printed with six fixed decimals and then trimmed: 0.1 prints as
// "0.100000" and ends as "0.1".
std::string real_text(double value) {
    const float f = static_cast<float>(value);
    // Because of the narrowing, a value beyond float range such as 1e300 prints as "inf".
    if (std::isnan(f)) return "NaN";
    if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(f), std::chars_format::fixed, 6);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    while (text.size() >= 2 && text.back() == '0' && text.compare(text.size() - 2, 2, ".0") != 0) text.pop_back();
    return text;
}

// Arrays nest as deep as the reader accepted; beyond this the text is cut.
constexpr int max_rendered_array_depth = 64;

// Recurses only into arrays; each element goes one level deeper, and elements are joined by ", ".
void append_object_text(std::string& out, const pdf::Object& object, int depth) {
    switch (object.kind()) {
    case pdf::ObjectKind::Null: out += "null"; return;
    // Booleans print a fixed text, not their value, so true and false render the same.
    case pdf::ObjectKind::Boolean: out += "org.tolvane.cos.COSBoolean@<identity>"; return;
    case pdf::ObjectKind::Integer: out += std::to_string(*object.as_integer()); return;
    case pdf::ObjectKind::Real: out += real_text(object.as_real()->value); return;
    case pdf::ObjectKind::Name:
        out += '/';
        out += utf8::lossy(object.as_name()->bytes);
        return;
    case pdf::ObjectKind::String: out += decode_tolvane_pdf_string(object.as_string()->bytes); return;
    case pdf::ObjectKind::Array: {
        // The top level is depth 0, so arrays at 64 nesting levels are shown in full and an array
        // at depth 64 prints as "[...]" without its elements.
        if (depth >= max_rendered_array_depth) {
            out += "[...]";
            return;
        }
        out += '[';
        bool first = true;
        for (const pdf::Object& element : *object.as_array()) {
            if (!first) out += ", ";
            first = false;
            append_object_text(out, element, depth + 1);
        }
        out += ']';
        return;
    }
    case pdf::ObjectKind::Dictionary:
        // Dictionaries and streams show only their entry count or raw data length, so a 120-byte
        // stream prints "stream(size = 120)".
        out += "dictionary(size = " + std::to_string(object.as_dictionary()->entries.size()) + ")";
        return;
    case pdf::ObjectKind::Stream:
        out += "stream(size = " + std::to_string(object.as_stream()->data.size()) + ")";
        return;
    case pdf::ObjectKind::Reference: {
        const pdf::ObjectRef& ref = *object.as_reference();
        // References print as written, without being resolved.
        out += std::to_string(ref.number) + " " + std::to_string(ref.generation) + " R";
        return;
    }
    }
}

}  // namespace

// The whole object renders into one string, starting at depth 0.
std::string tolvane_object_string(const pdf::Object& object) {
    std::string out;
    append_object_text(out, object, 0);
    return out;
}

// An FE FF mark selects UTF-16 for the bytes after it, an EF BB BF mark selects UTF-8 read through
// utf8::lossy, and anything else is decoded byte by byte through PDFDocEncoding. A lone FE byte is
// not a mark and becomes the code point 0xFE.
std::string decode_tolvane_pdf_string(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE && static_cast<uint8_t>(bytes[1]) == 0xFF)
        return utf8::from_utf16(bytes.substr(2), true);
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return utf8::lossy(bytes.substr(3));
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) utf8::append(out, pdf_doc_encoding(static_cast<uint8_t>(c)));
    return out;
}

}  // namespace lumret::model
