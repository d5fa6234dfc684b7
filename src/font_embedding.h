#pragma once
// Font inspection: the fonts that content used, their dictionaries, embedded
// programs, encodings, CMaps and Unicode mappings.

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "content_support.h"
#include "error.h"
#include "font_encodings.h"
#include "model.h"
#include "object_resolution.h"
#include "platform/cff.h"
#include "platform/pdf.h"
#include "platform/sfnt.h"
#include "platform/type1.h"
#include "platform/result.h"
#include "report.h"
#include "work_budget.h"

namespace lumret::font_embedding {

using report::RuleFailure;

// Every finding's message is the font's label, one blank and the finding
// text; the lists keep this order.
struct FontEmbeddingSummary {
    report::FindingList unembedded_fonts;
    report::FindingList font_type;
    report::FindingList font_subtype;
    report::FindingList base_font;
    report::FindingList first_char;
    report::FindingList last_char;
    report::FindingList widths;
    report::FindingList font_file_subtype_pdfa1;
    report::FindingList font_file_subtype;
    report::FindingList cid_system_info_pdfa1;
    report::FindingList cid_system_info;
    report::FindingList cid_system_info_pdfua1;
    report::FindingList cid_to_gid_map_pdfa1;
    report::FindingList cid_to_gid_map;
    report::FindingList cmap_not_embedded;
    report::FindingList predefined_cmap_not_embedded;
    report::FindingList cmap_wmode;
    report::FindingList cmap_cid_range{report::FindingList::Order::Least};
    report::FindingList cmap_reference;
    report::FindingList cmap_max_cid;
    // A rendered glyph absent from the /CharSet, for every profile; a subset
    // without a /CharSet at all, for PDF/A-1 only (later parts require the
    // list only when one is given).
    report::FindingList type1_subset_charset;
    report::FindingList type1_subset_charset_pdfa1;
    report::FindingList type1_charset_pdfua1;
    report::FindingList cid_subset_cidset;
    report::FindingList cid_subset_cidset_pdfua1;
    report::FindingList cid_subset_cidset_pdfa1;
    report::FindingList truetype_nonsymbolic_encoding_pdfa1;
    report::FindingList truetype_nonsymbolic_encoding;
    report::FindingList truetype_nonsymbolic_encoding_pdfua1;
    report::FindingList truetype_nonsymbolic_cmap;
    report::FindingList truetype_symbolic_encoding;
    report::FindingList truetype_symbolic_cmap;
    // Every ToUnicode finding, and those that count beyond PDF/A-1a.
    report::FindingList unicode_mapping;
    report::FindingList unicode_mapping_pdfa23;
    report::FindingList unicode_value;
    report::FindingList unicode_value_pdfua1;
    report::FindingList unicode_pua_actual_text;
    report::FindingList notdef_glyph{report::FindingList::Order::Least};
    report::FindingList notdef_glyph_pdfua1{report::FindingList::Order::Least};
    report::FindingList truetype_glyph_presence{report::FindingList::Order::Least};
    report::FindingList type1_glyph_presence{report::FindingList::Order::Least};
    report::FindingList glyph_width;
    report::FindingList graphics_state_nesting;
};

struct FontProgramCache;
// `programs`, when given, receives the font programs the inspection read
// (so that a caller can see each was read once); by default they are the
// inspection's own.
Result<FontEmbeddingSummary, error::PdfError> inspect(const pdf::Document& document,
                                                      const content_support::ContentExecutionSummary& content,
                                                      const model::SafetyLimits& limits,
                                                      FontProgramCache* programs = nullptr);

// ---------------------------------------------------------------------------
// CMaps: the tokenizer and parsers of ToUnicode and encoding CMaps, the
// decoder of shown bytes into codes and CIDs, and the scanners of CMap text
// that the CMap rules use. The readers never report: a defect gives an
// absent result or a skipped entry, and the checking code decides whether
// that is a finding.

// Registry, ordering and optional supplement of a CIDFont or a CMap.
struct CidSystemInfo {
    std::string registry;
    std::string ordering;
    std::optional<int64_t> supplement;
    friend bool operator==(const CidSystemInfo&, const CidSystemInfo&) = default;
};

// (byte length, code value).
using CmapCodeKey = std::pair<size_t, uint32_t>;

// A parsed ToUnicode CMap. bfrange entries stay ranges: a lookup finds the
// run holding a code, so a CMap costs its text, never the codes it covers.
struct UnicodeCmap {
    // Consecutive source codes from a run's low value to `high`: the code at
    // offset j maps to destination `destination` of the CMap counted up by
    // `offset + j` in its last min(size, 4) bytes. A bfchar entry is a run of
    // one code; later entries replace the parts of earlier runs they cover.
    struct Run {
        uint32_t high = 0;
        uint32_t destination = 0;  // index of a destination
        uint32_t offset = 0;
        // A run of an array's codes: the code at offset j maps to destination
        // `destination + offset + j` as written, each member its own, so an
        // array costs its text and one run.
        bool listed = false;
    };
    // Source codes are grouped by their length and the bytes before their
    // last min(length, 4), which a range copies from its low code unchanged;
    // within a group runs are keyed by the value of those last bytes.
    using Group = std::pair<size_t, std::string>;
    std::map<Group, std::map<uint32_t, Run>> runs;
    // The destinations as written, one per entry or array member, end to
    // end: destination i ends at destination_ends[i].
    std::string destination_bytes;
    std::vector<uint32_t> destination_ends;
    std::string_view destination(uint32_t index) const {
        const uint32_t start = index == 0 ? 0 : destination_ends[index - 1];
        return std::string_view(destination_bytes).substr(start, destination_ends[index] - start);
    }
    // Some code maps to text holding the code unit 0x0000, 0xFEFF or 0xFFFE.
    bool has_disallowed_value = false;

    // The UTF-16BE text of a source code (its exact bytes), if mapped.
    std::optional<std::string> lookup(std::string_view code) const;
    bool contains(std::string_view code) const;
    // The same for a code of one to four bytes given as (length, value);
    // contains builds no text.
    std::optional<std::string> lookup(CmapCodeKey code) const;
    bool contains(CmapCodeKey code) const;
    // Every mapping written out; for small CMaps only (tests, tools).
    std::map<std::string, std::string> expanded() const;

    // Absent when the text is malformed: no entry, or an entry that cannot
    // be read. A code whose destination is not valid UTF-16BE (an empty or
    // odd-sized string, an unpaired surrogate, one a range counts up into)
    // is left unmapped; the other codes keep their mappings.
    static std::optional<UnicodeCmap> parse(std::string_view text);
};

struct CmapCodeSpace {
    size_t byte_length = 0;  // 1 to 4
    uint32_t low = 0;
    uint32_t high = 0;
    friend bool operator==(const CmapCodeSpace&, const CmapCodeSpace&) = default;
};

// Code c of the range maps to first_cid + (c - low); the last CID is at most 65535.
struct CmapCidRange {
    size_t byte_length = 0;
    uint32_t low = 0;
    uint32_t high = 0;
    uint16_t first_cid = 0;
    friend bool operator==(const CmapCidRange&, const CmapCidRange&) = default;
};

// Every code of the range maps to `cid`.
struct CmapNotDefRange {
    size_t byte_length = 0;
    uint32_t low = 0;
    uint32_t high = 0;
    uint16_t cid = 0;
    friend bool operator==(const CmapNotDefRange&, const CmapNotDefRange&) = default;
};

// A parsed encoding CMap; never all five collections empty.
struct ParsedCmap {
    std::vector<CmapCodeSpace> code_spaces;  // shortest first, text order within a length
    std::map<CmapCodeKey, uint16_t> cid_chars;
    std::vector<CmapCidRange> cid_ranges;    // own ranges first, then those of the base
    std::map<CmapCodeKey, uint16_t> notdef_chars;
    std::vector<CmapNotDefRange> notdef_ranges;

    // Merges a usecmap base into this CMap; own entries win.
    void inherit(ParsedCmap base);
    friend bool operator==(const ParsedCmap&, const ParsedCmap&) = default;
};

// The first-match answer of a CMap's cid and notdef ranges, precomputed as
// disjoint pieces so that a look-up is a binary search, not a scan of every
// range (a CMap may hold millions).
struct CmapRangeIndex;

// Splits shown bytes into character codes and CIDs.
struct CmapDecoder {
    struct Identity {
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    struct Unavailable {
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };
    std::variant<Identity, ParsedCmap, Unavailable> value;
    // Built by from_parsed; a decoder without it scans the range lists.
    std::shared_ptr<const CmapRangeIndex> range_index;
    // The usecmap base that the parsed entries are layered over, a parsed
    // decoder shared by every CMap built on it; null when the entries are
    // the whole CMap. The code spaces are always the whole CMap's.
    std::shared_ptr<const CmapDecoder> base;

    static CmapDecoder identity() { return {Identity{}, nullptr, nullptr}; }
    static CmapDecoder unavailable() { return {Unavailable{}, nullptr, nullptr}; }
    // A decoder for a parsed CMap, with its range index.
    static CmapDecoder from_parsed(ParsedCmap cmap);
    // A decoder for a CMap's own entries over a parsed base decoder, which
    // answers as the merged CMap (ParsedCmap::inherit) does without a copy
    // of the base's entries.
    static CmapDecoder layered(ParsedCmap own, std::shared_ptr<const CmapDecoder> base);

    bool is_identity() const { return std::holds_alternative<Identity>(value); }
    bool is_unavailable() const { return std::holds_alternative<Unavailable>(value); }
    // The parsed entries: with a base, only the CMap's own (and the merged
    // code spaces).
    const ParsedCmap* parsed() const { return std::get_if<ParsedCmap>(&value); }
    // What the decoder holds apart from its base, roughly, in bytes.
    uint64_t own_bytes() const;

    // The character codes of the bytes, in order; none when they cannot be split.
    std::optional<std::vector<std::string>> codes(std::string_view bytes) const;
    // The CIDs of the bytes, in order; none when some code has no CID.
    std::optional<std::vector<uint16_t>> decode(std::string_view bytes) const;
    // The distinct CIDs of the bytes, ascending; none when decode has none.
    std::optional<std::vector<uint16_t>> distinct_cids(std::string_view bytes) const;

    // Calls visit(CmapCodeKey) for each code that codes() gives, in order,
    // without building them; false (after visiting the codes before the
    // fault) when codes() has none.
    template <class Visit>
    bool each_code(std::string_view bytes, Visit&& visit) const;
    // Calls visit(uint16_t) for each CID that decode() gives, in order;
    // false (after visiting the CIDs before the fault) when decode() has none.
    template <class Visit>
    bool each_cid(std::string_view bytes, Visit&& visit) const;

    // The code at `offset` of the bytes, as codes() splits them; none when
    // the bytes cannot be split there. Not for the identity decoder.
    std::optional<CmapCodeKey> code_at(std::string_view bytes, size_t offset) const;
    // The length and CID of the code at `offset`, as decode() reads them.
    // Not for the identity decoder.
    std::optional<std::pair<size_t, uint16_t>> cid_at(std::string_view bytes, size_t offset) const;
};

template <class Visit>
bool CmapDecoder::each_code(std::string_view bytes, Visit&& visit) const {
    if (is_identity()) {
        // A trailing odd byte is dropped, but a text of one byte has no code.
        if (bytes.size() < 2) return false;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            visit(CmapCodeKey{2, (uint32_t{static_cast<unsigned char>(bytes[i])} << 8) |
                                     static_cast<unsigned char>(bytes[i + 1])});
        return true;
    }
    if (!parsed()) return false;
    for (size_t offset = 0; offset < bytes.size();) {
        std::optional<CmapCodeKey> code = code_at(bytes, offset);
        if (!code) return false;
        visit(*code);
        offset += code->first;
    }
    return true;
}

template <class Visit>
bool CmapDecoder::each_cid(std::string_view bytes, Visit&& visit) const {
    if (is_identity()) {
        // A trailing odd byte is a CID of its own value.
        size_t i = 0;
        for (; i + 1 < bytes.size(); i += 2)
            visit(static_cast<uint16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                        static_cast<unsigned char>(bytes[i + 1])));
        if (i < bytes.size()) visit(static_cast<uint16_t>(static_cast<unsigned char>(bytes[i])));
        return true;
    }
    if (!parsed()) return false;
    for (size_t offset = 0; offset < bytes.size();) {
        std::optional<std::pair<size_t, uint16_t>> code = cid_at(bytes, offset);
        if (!code) return false;
        visit(code->second);
        offset += code->first;
    }
    return true;
}

// What a check learned about each character code of one to four bytes, so
// that a text asks about each distinct code once however often it shows it:
// bits for the 1- and 2-byte codes, a hash map for the longer ones.
struct CodeMemo {
    std::array<uint64_t, 4> known1{}, answer1{};
    std::vector<uint64_t> known2, answer2;  // 65,536 bits each from the first 2-byte code
    std::unordered_map<uint64_t, bool> longer;  // by length << 32 | value

    std::optional<bool> find(CmapCodeKey code) const;
    void remember(CmapCodeKey code, bool answer);
};

// Tokens of CMap text: comments cut at "%"; tokens end at HT, LF, FF, CR, SP
// and at delimiters. Strings, names and brackets are tokens of their own.
// Views into `text`.
std::vector<std::string_view> cmap_tokens(std::string_view text);
std::optional<uint32_t> parse_cmap_integer(std::string_view token);
std::optional<int64_t> parse_ascii_integer(std::string_view text);
// The bytes of a hexadecimal string token; white space between its digits
// is ignored.
std::optional<std::string> parse_cmap_bytes(std::string_view token);
// A hexadecimal string of one to four bytes: its length and value.
std::optional<CmapCodeKey> parse_cmap_code(std::string_view token);
std::string value_bytes(uint32_t value, size_t length);
bool valid_unicode_bytes(std::string_view bytes);

// The own content of an encoding CMap; usecmap is not followed.
std::optional<ParsedCmap> parse_cmap(std::string_view text);
// The content with its usecmap bases merged. `names` holds the chain being
// resolved; callers start with an empty set and depth 0.
std::optional<ParsedCmap> parse_cmap_with_bases(std::string_view text, std::set<std::string, std::less<>>& names,
                                                size_t depth);
std::optional<std::string_view> cmap_usecmap_name(std::string_view text);
// The number after the first /WMode token, read with the tokens of
// cmap_tokens but with comments kept.
std::optional<int64_t> cmap_content_wmode(std::string_view text);

ParsedCmap identity_parsed_cmap();

// What the CMap decoders of streams that a validation keeps may hold.
uint64_t cmap_decoder_cache_bound(const model::SafetyLimits& limits);

// The decoder for a composite font's /Encoding entry (may be null). Only an
// over-long reference chain and a CMap stream over the decoded-size limit are
// errors. A decoder is immutable: the font inspection builds one per CMap
// (see CmapDecoderCache) and shares it.
Result<CmapDecoder, error::PdfError> resolve_cmap_decoder(const pdf::Document& document, const pdf::Object* encoding,
                                                          uint64_t max_decoded_stream_size, uint64_t max_reference_depth);

// Decoders built once per validation: keyed by the CMap stream's object
// identifier or by the predefined name, so that a CMap shared by many fonts
// (or a predefined one named by many) is parsed once. A predefined CMap that
// embedded CMaps name with usecmap is one of `by_name` too, and each of them
// is layered over it. `by_name` holds at most the predefined CMaps there
// are; `by_object` at most `max_bytes` of decoders apart from their bases,
// the least recently used dropped first (a CMap asked for again after that
// is read again).
struct CmapDecoderCache {
    struct Entry {
        std::shared_ptr<const CmapDecoder> decoder;
        std::list<pdf::ObjectRef>::iterator use;  // its place in `recent`
    };
    std::map<pdf::ObjectRef, Entry> by_object;
    std::list<pdf::ObjectRef> recent;  // most recently used first
    std::map<std::string, std::shared_ptr<const CmapDecoder>, std::less<>> by_name;
    uint64_t max_bytes = cmap_decoder_cache_bound(model::SafetyLimits{});
    uint64_t held_bytes = 0;  // own_bytes of the decoders in `by_object`
    uint64_t stream_builds = 0;  // decoders built for CMap streams
};

// resolve_cmap_decoder through the cache. Direct CMap streams are not cached.
Result<std::shared_ptr<const CmapDecoder>, error::PdfError> cached_cmap_decoder(
    CmapDecoderCache& cache, const pdf::Document& document, const pdf::Object* encoding,
    uint64_t max_decoded_stream_size, uint64_t max_reference_depth);

// The largest CID the text names (may exceed 65535), none when it names none;
// read with the tokens of cmap_tokens but with comments kept.
std::optional<uint32_t> cmap_maximal_cid(std::string_view text);
bool cmap_has_explicit_mappings(std::string_view text);
// The name a CMap stream's dictionary refers to through /UseCMap.
Result<std::optional<std::string>, error::PdfError> resolved_cmap_reference_name(const pdf::Document& document,
                                                                                 const pdf::Dictionary& dictionary,
                                                                                 uint64_t max_reference_depth);

// Whether the name is one of the predefined CMaps that a PDF/A-2 or PDF/A-3
// file may name without embedding it.
bool is_pdfa_2_3_predefined_cmap(std::string_view name);
// The CIDSystemInfo a CMap text declares itself (usecmap is not followed).
std::optional<CidSystemInfo> cmap_bytes_system_info(std::string_view text);


// ---------------------------------------------------------------------------
// Findings

// "{subject} {message}" with a copy of the identifier.
RuleFailure font_failure(const std::optional<model::PdfObjectId>& object_id, std::string_view subject,
                         std::string_view message);
// The key of a font object that has none of its own yet: a reference gives
// the referenced identifier, anything else "direct/{label}".
object_resolution::ResourceKey object_key(const pdf::Object& object, std::string_view label);
// Findings without identifier first, then by identifier and message bytes,
// repeats dropped: the least finding reads first from now on.
void sort_findings(report::FindingList& findings);

// ---------------------------------------------------------------------------
// Font dictionaries: descriptors, font files and the typed getters of the
// font code. Only ReferenceTooDeep and FontProgramTooLarge are errors; a
// missing target or a value of another type reads as absent.

// The /FontDescriptor dictionary (a stream does not count); nullptr for none.
Result<const pdf::Dictionary*, error::PdfError> font_descriptor_dictionary(const pdf::Document& document,
                                                                          const pdf::Dictionary& font,
                                                                          uint64_t max_reference_depth);
// Decoded bytes within the limit; an undecodable stream reads as its stored
// bytes, a stream over the limit is FontProgramTooLarge.
Result<std::string, error::PdfError> decode_font_stream(const pdf::Document& document,
                                                        const pdf::StreamBody& stream, uint64_t limit);
// Whether the font-file stream under `key` (FontFile, FontFile2, FontFile3)
// holds a program of the form the key calls for.
Result<bool, error::PdfError> valid_font_program(const pdf::Document& document, std::string_view key,
                                                 const pdf::StreamBody& stream, uint64_t max_decoded_stream_size,
                                                 uint64_t max_reference_depth);
// Some font file of the descriptor holds a valid program.
Result<bool, error::PdfError> font_is_embedded(const pdf::Document& document, const pdf::Dictionary& font,
                                               uint64_t max_decoded_stream_size, uint64_t max_reference_depth);
Result<std::optional<std::string>, error::PdfError> resolved_string(const pdf::Document& document,
                                                                    const pdf::Dictionary& dictionary,
                                                                    std::string_view key,
                                                                    uint64_t max_reference_depth);
// A value already looked up (may be null), resolved and read.
Result<std::optional<int64_t>, error::PdfError> resolved_integer(const pdf::Document& document,
                                                                 uint64_t max_reference_depth,
                                                                 const pdf::Object* value);
Result<std::optional<float>, error::PdfError> resolved_float(const pdf::Document& document,
                                                             uint64_t max_reference_depth, const pdf::Object* value);

// ---------------------------------------------------------------------------
// Composite fonts: the descendant CIDFont, its CIDToGIDMap and widths.

// How the CIDs of a TrueType-based CIDFont select glyphs.
struct CidToGidMap {
    enum class Form : uint8_t { Identity, Table, Unusable };
    Form form = Form::Unusable;
    std::string table;  // Table: two bytes per CID, big-endian glyph indexes

    std::optional<uint16_t> glyph_for(uint16_t cid) const;
};

// One group of a /W array: "first last width" or "first [w1 w2 ...]".
struct WGroup {
    uint16_t first = 0;
    uint16_t last = 0;                         // ranges only
    double width = 0;                          // ranges only
    bool is_list = false;
    std::vector<std::optional<double>> widths;  // lists only; a non-number is absent
};

struct CidWidths {
    // CIDs first to last take their width from `groups[group]`.
    struct Piece {
        uint16_t first = 0;
        uint16_t last = 0;
        uint32_t group = 0;
    };
    std::optional<double> default_width;  // /DW
    std::vector<WGroup> groups;
    bool malformed = false;  // reading /W stopped at an element it cannot use
    // Disjoint, ascending: each CID in the piece of the first group naming
    // it, so that a look-up is a binary search. Built by `index_groups`.
    std::vector<Piece> pieces;

    void index_groups();
    std::optional<double> width_for(uint16_t cid) const;
};

// The first /DescendantFonts entry when it resolves to a dictionary.
Result<const pdf::Dictionary*, error::PdfError> first_descendant_dictionary(const pdf::Document& document,
                                                                           const pdf::Dictionary& type0_font,
                                                                           uint64_t max_reference_depth);
// The label of a Type0 font's descendant, from the /DescendantFonts element as found.
std::string describe_descendant(const pdf::Object& element, std::string_view type0_label);
// Six capital letters and a plus sign.
bool is_subset_font_name(std::string_view name);
Result<std::optional<CidSystemInfo>, error::PdfError> cid_system_info(const pdf::Document& document,
                                                                      const pdf::Dictionary& dictionary,
                                                                      uint64_t max_reference_depth);
Result<bool, error::PdfError> valid_cid_to_gid_map(const pdf::Document& document, const pdf::Object& value,
                                                   uint64_t max_reference_depth);
// A missing or null entry is the default, Identity; a value of any other
// kind than the name Identity or a stream is unusable.
Result<CidToGidMap, error::PdfError> resolve_cid_to_gid_map(const pdf::Document& document, const pdf::Object* value,
                                                            uint64_t max_decoded_stream_size,
                                                            uint64_t max_reference_depth);
Result<CidWidths, error::PdfError> parse_cid_widths(const pdf::Document& document, const pdf::Dictionary& cid_font,
                                                    uint64_t max_reference_depth);

// The CIDs other than 0 that a CIDFont's embedded program holds (through its
// CIDToGIDMap for a TrueType program), ascending and each once; none when the
// program or the map cannot be read. `library` opens CFF programs.
Result<std::optional<std::vector<uint16_t>>, error::PdfError> cid_font_program_cids(
    const pdf::Document& document, const pdf::Dictionary& cid_font, std::string_view subtype,
    const cff::Library* library, uint64_t max_decoded_stream_size, uint64_t max_reference_depth,
    FontProgramCache* programs = nullptr);

// ---------------------------------------------------------------------------
// Glyphs of Type 3 fonts

// The first operand of a glyph procedure's d0 or d1 operator, when it is one
// of the first seven tokens where that operator belongs.
std::optional<double> type3_charproc_width(std::string_view bytes);

// ---------------------------------------------------------------------------
// Unicode mappings of shown text

// Whether the code point lies in one of the Private Use Areas.
bool is_private_use(char32_t code_point);
// Whether UTF-16BE text holds such a code point; an unpaired surrogate
// stands for itself and an odd last byte is ignored.
bool has_private_use(std::string_view utf16);

// The codes of shown bytes are those of `decoder` for a composite font, the
// single bytes for a simple font (decoder nullptr). Each answer below is
// none when the decoder cannot split the bytes.
// Whether some code of the bytes is missing from the ToUnicode CMap.
std::optional<bool> shows_unmapped_code(const UnicodeCmap& cmap, const CmapDecoder* decoder, std::string_view bytes);
// Whether some code of the bytes maps to text in the Private Use Area;
// `memo` keeps the answer of each code for the font's other texts.
std::optional<bool> shows_private_use(const UnicodeCmap& cmap, const CmapDecoder* decoder, std::string_view bytes,
                                      CodeMemo& memo);
// (page, MCID) pairs that a structure element with /ActualText claims.
using ActualTextCoverage = std::set<std::pair<model::PdfObjectId, int64_t>>;
ActualTextCoverage actual_text_mcid_coverage(const pdf::Document& document);
// MCIDs of a /K value: integers, arrays of them, dictionaries with a direct /MCID.
void collect_marked_content_ids(const pdf::Object& kids, std::vector<int64_t>& out);

// ---------------------------------------------------------------------------
// What content execution asks of the fonts.

// The bytes one text-showing operator shows: every string operand in order,
// strings inside arrays included at any depth; other operands are skipped.
std::string shown_text_bytes(const std::vector<pdf::Object>& operands);
// Appends the string bytes of `objects` to `output`, flattening arrays.
void collect_shown_text_bytes(const std::vector<pdf::Object>& objects, std::string& output);

// The distinct glyph names, ascending by bytes, that a Type 3 font's simple
// encoding (its /Differences, else its base encoding) gives the shown codes;
// codes without a name are dropped. Only a reference chain beyond the limit
// is an error.
Result<std::vector<std::string>, error::PdfError> type3_glyph_names(const pdf::Document& document,
                                                                   const model::SafetyLimits& limits,
                                                                   const pdf::Dictionary& font,
                                                                   std::string_view shown_bytes);

// ---------------------------------------------------------------------------
// Simple-font encodings and the remaining typed getters.

// As the getters above: the entry looked up, then resolved within `depth`;
// absent, missing or of another type gives none.
Result<std::optional<std::string_view>, error::PdfError> resolved_name(const pdf::Document& document,
                                                                       const pdf::Dictionary& dictionary,
                                                                       std::string_view key, uint64_t depth);
// The /Widths array.
Result<const pdf::Array*, error::PdfError> resolved_array(const pdf::Document& document,
                                                          const pdf::Dictionary& dictionary, uint64_t depth);
// A simple font's code-to-name map: its /Differences over an optional base.
struct SimpleFontEncoding {
    std::map<uint8_t, std::string> differences;
    // Never Standard: no PDF name selects it.
    std::optional<font_encodings::PredefinedEncoding> base_encoding;
    friend bool operator==(const SimpleFontEncoding&, const SimpleFontEncoding&) = default;
};

// The /Differences arrays already read, by array, so that the fonts sharing
// one encoding read it once. Owned by one pass; never shared between threads.
struct DifferencesMemo {
    std::map<const pdf::Array*, std::map<uint8_t, std::string>> codes;
    // Whether the array names something, and only Adobe or Symbol names or
    // .notdef (differences_are_unicode_compliant).
    std::map<const pdf::Array*, bool> unicode_names;
};

// Each element of a /Differences array is charged to the work budget as it
// is read; with `memo`, an array is read once.
Result<SimpleFontEncoding, error::PdfError> simple_font_encoding(const pdf::Document& document,
                                                                 const pdf::Dictionary& font,
                                                                 uint64_t max_reference_depth,
                                                                 DifferencesMemo* memo = nullptr);
// The distinct glyph names, ascending by bytes, that the encoding gives the
// codes: a /Differences name first, else the base encoding's; codes without
// either give none.
std::vector<std::string> encoded_glyph_names(const SimpleFontEncoding& encoding, std::string_view codes);
// Whether some code of some predefined encoding has exactly this name.
bool is_adobe_glyph_name(std::string_view name);
// Whether the name belongs to the Symbol names that map to Unicode without a
// private-use value.
bool is_symbol_glyph_name(std::string_view name);

// ---------------------------------------------------------------------------
// Embedded programs: sfnt, Type 1 and CFF readings for the font checks.

// The tables of an sfnt program that the font checks read. Borrows the
// program bytes. A short or inconsistent table leaves its field absent.
struct RawTrueType {
    std::optional<uint32_t> number_of_h_metrics;  // 'hhea', when not 0
    std::optional<uint32_t> glyph_count;
    std::optional<sfnt::CmapTable> cmap;
    std::optional<std::string_view> hmtx;
    std::optional<uint16_t> units_per_em;  // 'head', when not 0
    std::optional<std::string_view> cff;   // 'CFF ': the program an OpenType wrapper holds

    // None when the bytes are not an sfnt font file.
    static std::optional<RawTrueType> parse(std::string_view program);
    // The glyph of a code through the Unicode, Macintosh and Windows
    // subtables other than (3,0), in table order; the first answer wins.
    std::optional<uint16_t> glyph_index(uint32_t code) const;
    // The glyph of a non-symbolic font's glyph name: through the Unicode
    // and Windows subtables other than (3,0) by the name's Unicode value,
    // and through the Macintosh ones by its Mac OS Roman code. The first
    // answer in table order wins, a Unicode one before a Macintosh one.
    std::optional<uint16_t> glyph_of_name(std::string_view name) const;

    // The advance in font units; glyphs past the last long metric share it.
    std::optional<uint16_t> glyph_hor_advance(uint16_t glyph) const;
};

// The built-in encoding of a Type 1 program's clear text.
struct Type1ProgramEncoding {
    // From "dup code /name put", or the names of a literal array but .notdef.
    std::map<uint8_t, std::string> codes;
    bool standard = false;                 // the definition names StandardEncoding
    friend bool operator==(const Type1ProgramEncoding&, const Type1ProgramEncoding&) = default;
};

// What the CMap checks read from an embedded encoding CMap's text.
struct EmbeddedCmapText {
    std::optional<std::string> usecmap;       // cmap_usecmap_name
    std::optional<uint32_t> maximal_cid;      // cmap_maximal_cid
    std::optional<int64_t> wmode;             // cmap_content_wmode
};

// The bytes of decoded font programs that one inspection keeps between
// passes.
uint64_t font_program_cache_bound(const model::SafetyLimits& limits);

// The font program streams of one inspection, each decoded once and read as
// sfnt tables or opened as a CFF face at most once, whichever passes ask,
// while it stays in the cache. The cache holds `max_bytes` of program bytes
// and spare readings, and past that, with a `memory` hold, programs that the
// run's memory account has room for (half of it, each byte counted with
// what is read from it): the
// passes read every font in turn, so a document whose programs outgrow the
// bound (a merged volume, each part with fonts of its own) would otherwise
// decode and read each program again in every pass, at the budget's price.
// Where the account has no room, spare readings are dropped first, then
// the least recently used programs, and a program asked for again after
// that is decoded again. A program is handed out shared, so one in use
// outlives its eviction.
// Owned by one inspection; never shared between threads.
struct FontProgramCache {
    struct Program;
    // A reading kept besides the programs, which a second pass would
    // otherwise make again: a Type 1 program's decrypted private part, or the
    // names of a font descriptor's /CharSet string.
    using Spare = std::variant<Program*, const pdf::String*>;
    struct Program {
        bool decoded = false;  // false: the filters failed, and `bytes` is the raw data
        bool held = false;     // in `programs`, its bytes counted in `held_bytes`
        // Set for a program held past the cache's bound: the account its
        // readings by glyph (names, widths, CIDs) are counted in as made.
        work_budget::MemoryHold memory;
        std::string_view bytes;
        std::string storage;  // the decoded bytes that `bytes` views
        bool sfnt_read = false;
        std::optional<RawTrueType> sfnt;  // borrows `storage`
        bool face_opened = false;
        std::optional<cff::Face> face;  // borrows `storage`
        bool widths_read = false;
        std::optional<cff::WidthReader> widths;  // borrows `storage`
        // What the passes read from the bytes, each read once while the
        // program stays cached: whether the program has the form each
        // font-file key (FontFile, FontFile2, FontFile3) calls for, ...
        std::array<std::optional<bool>, 3> valid_as;
        // ... a Type 1 program's glyph names, widths and built-in encoding, ...
        std::optional<std::set<std::string>> type1_names;
        std::optional<std::map<std::string, double>> type1_widths;
        std::optional<Type1ProgramEncoding> type1_encoding;
        // ... its decrypted private part, which both the names and the widths
        // are read from, kept spare from the first of those readings to the
        // second (empty when not kept), ...
        std::string type1_plain;
        std::list<Spare>::iterator type1_plain_spare;  // its place in `spares`
        // ... whether an sfnt program's readable 'cmap' subtables (those
        // before the first that cannot be read) include (3,0) and (3,1), the
        // glyph each byte value of a symbolic font looks up to through them
        // (-1 none, -2 not looked up yet), and the glyph of each glyph name
        // a non-symbolic font looked up, ...
        std::optional<std::array<bool, 2>> cmap_microsoft;
        std::optional<std::array<int32_t, 256>> symbolic_glyphs;
        std::map<std::string, std::optional<uint16_t>, std::less<>> named_glyphs;
        // ... a CFF face's first glyph of each name and CID of each glyph, ...
        std::optional<std::map<std::string, uint32_t, std::less<>>> glyph_of_name;
        std::optional<std::vector<std::optional<uint32_t>>> cid_of_glyph;
        std::optional<std::unordered_map<uint32_t, uint32_t>> glyph_of_cid;  // the first glyph of each CID
        // ... the advances of the CFF glyphs walked so far, ...
        std::unordered_map<uint32_t, std::optional<double>> advances;
        // ... and the stream read as a ToUnicode CMap (none: malformed) or
        // as an encoding CMap's text.
        std::optional<std::optional<UnicodeCmap>> unicode_cmap;
        std::optional<EmbeddedCmapText> cmap_text;
    };
    // Whether a Type 1 subset's descriptor has a /CharSet that omits a glyph
    // of its program, judged once per descriptor.
    std::map<const pdf::Dictionary*, bool> charset_omissions;
    // The encodings' /Differences arrays read so far (not counted in
    // `held_bytes`: at most 256 names each, one per array of the document).
    DifferencesMemo differences;
    struct Entry {
        std::shared_ptr<Program> program;
        std::list<const pdf::StreamBody*>::iterator use;  // its place in `recent`
    };
    // By stream: an indirect stream has one body per object id.
    std::map<const pdf::StreamBody*, Entry> programs;
    std::list<const pdf::StreamBody*> recent;  // most recently used first
    // The names of each /CharSet string (type1_charset_name_views), viewing
    // the document's string, while they stay spare.
    struct Charset {
        std::shared_ptr<const std::vector<std::string_view>> names;
        uint64_t bytes = 0;
        std::list<Spare>::iterator spare;  // its place in `spares`
    };
    std::map<const pdf::String*, Charset> charsets;
    // The spare readings, oldest first. One is kept only where it fits
    // beside what the cache holds, and all go before any program is evicted:
    // making one again costs what it saves, and less than decoding a program.
    std::list<Spare> spares;
    uint64_t max_bytes = font_program_cache_bound(model::SafetyLimits{});
    uint64_t held_bytes = 0;  // of the programs in `programs` and the spare readings
    // The account the programs held past `max_bytes` are counted in (none:
    // the cache keeps to `max_bytes`), and the bytes held past it, each
    // counted there with what is read from it.
    work_budget::MemoryHold memory;
    uint64_t counted_bytes = 0;
    uint64_t decodes = 0;  // streams decoded
    uint64_t parses = 0;   // sfnt readings and CFF faces opened
    uint64_t width_readers = 0;  // CFF width readers opened
    uint64_t private_parts = 0;  // Type 1 private parts decrypted
};
// The program of a font-file stream, decoded on first use or when it was
// evicted. Only a program over `max_decoded_stream_size` is an error
// (`FontProgramTooLarge`), and it is not kept; nor is one larger than the
// cache's bound, which serves only the caller that asked.
Result<std::shared_ptr<FontProgramCache::Program>, error::PdfError> cached_font_program(
    FontProgramCache& cache, const pdf::Document& document, const pdf::StreamBody& stream,
    uint64_t max_decoded_stream_size);
// How a font-file stream holds the CFF program the checks read: as it
// stands (/Subtype /Type1C or /CIDFontType0C), or as the 'CFF ' table of an
// OpenType file (/Subtype /OpenType). A stream's /Subtype decides it, so
// every pass asks of one program alike.
enum class ProgramWrapper : uint8_t { None, OpenType };
// The program's sfnt tables, read on first use; nullptr when not sfnt.
const RawTrueType* program_sfnt(FontProgramCache& cache, FontProgramCache::Program& program);
// The bare CFF data of the program: its bytes, or its wrapper's 'CFF '
// table; none when the wrapper holds no such table.
std::optional<std::string_view> program_cff(FontProgramCache& cache, FontProgramCache::Program& program,
                                            ProgramWrapper wrapper);
// The program's CFF data opened as a face on first use; nullptr when it is
// not a bare CFF program or there is no library.
const cff::Face* program_face(FontProgramCache& cache, FontProgramCache::Program& program,
                              const cff::Library* library, ProgramWrapper wrapper = ProgramWrapper::None);
// The CFF width reader of the program's CFF data, opened on first use;
// nullptr when its structures cannot be read.
const cff::WidthReader* program_widths(FontProgramCache& cache, FontProgramCache::Program& program,
                                       ProgramWrapper wrapper = ProgramWrapper::None);

// What a TrueType font's /Encoding says.
struct TrueTypeEncoding {
    std::optional<std::string> name;  // the name, or a dictionary's /BaseEncoding
    bool has_differences = false;
    bool differences_unicode_compliant = true;
};

// The encoding records of an embedded TrueType program's 'cmap' table.
struct TrueTypeCmapSummary {
    uint16_t subtable_count = 0;
    bool has_microsoft_symbol = false;   // (3,0)
    bool has_microsoft_unicode = false;  // (3,1)
};

Result<TrueTypeEncoding, error::PdfError> truetype_encoding(const pdf::Document& document,
                                                            const pdf::Dictionary& font,
                                                            uint64_t max_decoded_stream_size,
                                                            uint64_t max_reference_depth,
                                                            FontProgramCache* programs = nullptr);
// None when there is no /FontFile2 program with a readable 'cmap' table.
Result<std::optional<TrueTypeCmapSummary>, error::PdfError> truetype_cmap_summary(
    const pdf::Document& document, const pdf::Dictionary* descriptor, uint64_t max_decoded_stream_size,
    uint64_t max_reference_depth, FontProgramCache* programs = nullptr);
// Whether every /Differences name of the encoding dictionary maps to Unicode
// and the font's TrueType program has a (3,1) cmap subtable to look it up.
Result<bool, error::PdfError> differences_are_unicode_compliant(const pdf::Document& document,
                                                                const pdf::Dictionary& font,
                                                                const pdf::Dictionary& encoding,
                                                                const model::SafetyLimits& limits,
                                                                FontProgramCache* programs = nullptr);

using type1::type1_charset_names;
using type1::type1_decrypt;
using type1::type1_eexec_ciphertext;
using type1::type1_pfb_payload;
using type1::type1_program_char_names;
Type1ProgramEncoding type1_program_encoding(std::string_view program);
// The program encoding of the font's /FontFile, decoded within the limit.
Result<std::optional<Type1ProgramEncoding>, error::PdfError> embedded_type1_program_encoding(
    const pdf::Document& document, const pdf::Dictionary& font, uint64_t max_decoded_stream_size,
    uint64_t max_reference_depth, FontProgramCache* programs = nullptr);
// Glyph name to the width its charstring's hsbw or sbw gives.
std::map<std::string, double> type1_width_map(std::string_view program);
// The same from the program's private part already decrypted
// (type1_private_plaintext).
std::map<std::string, double> type1_width_map(std::string_view program, std::string_view private_part);

using cff::cff_charstring_width;
using cff::cff_cid_glyph_width;
using cff::cff_dict;
using cff::cff_dict_offset;
using cff::cff_fd_select;
using cff::cff_index;
using cff::type1c_program_char_names;

// The checks of a TrueType font's symbolic flag against its /Encoding and
// its program's 'cmap' table, appended to `lists`.
Result<std::monostate, error::PdfError> inspect_truetype_font(const pdf::Document& document,
                                                              const model::SafetyLimits& limits,
                                                              const pdf::Dictionary& font,
                                                              const std::optional<model::PdfObjectId>& id,
                                                              std::string_view label, FontEmbeddingSummary& lists,
                                                              FontProgramCache* programs = nullptr);
// The /CharSet of a Type 1 subset font against its program's glyph names,
// appended to `lists`. `fonts` opens a Type1C program.
Result<std::monostate, error::PdfError> inspect_type1_subset_font(const pdf::Document& document,
                                                                  const model::SafetyLimits& limits,
                                                                  const cff::Library* fonts,
                                                                  const pdf::Dictionary& font,
                                                                  const std::optional<model::PdfObjectId>& id,
                                                                  std::string_view label,
                                                                  FontEmbeddingSummary& lists,
                                                                  FontProgramCache* programs = nullptr);

}  // namespace lumret::font_embedding
