// Loading a PDF from memory: header, cross-reference chain, indirect
// objects, stream extents, decryption and object streams.
//
// The reader is strict about structure: it follows the cross-reference data
// as written and never rebuilds it by scanning the file. A section or an
// object header that is not where the cross-reference data says fails the
// load with a message naming the offset. It tolerates what does not change
// the meaning of a file: junk before the header, whitespace before `xref`,
// a trailer /Size that disagrees with the entries, a wrong or indirect
// stream /Length, and a missing `endobj`.

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "platform/pdf.h"
#include "platform/pdf_crypt.h"
#include "platform/pdf_parse.h"

namespace lumret::pdf {

namespace {

// The names documents write most, counted over real files: types,
// structure types, keys of pages, fonts, images and structure elements,
// filters, colour spaces. Sorted in byte order; none longer than 15 bytes.
constexpr std::string_view kCommonNames[] = {
    "A", "AIS", "AP", "AcroForm", "Action", "ActualText", "Alpha", "Alt", "Alternate", "Annot",
    "Annots", "Artifact", "Ascent", "BBox", "BM", "BaseEncoding", "BaseFont", "BleedBox", "Block",
    "BlockQuote", "Border", "C", "CA", "CIDFontType0", "CIDFontType0C", "CIDFontType2", "CIDSet",
    "CIDSystemInfo", "CIDToGIDMap", "CMap", "CS", "CalRGB", "CapHeight", "Caption", "Catalog",
    "Center", "CharSet", "Circle", "ColorSpace", "Column", "Columns", "Contents", "Count",
    "Courier", "CropBox", "D", "DCTDecode", "DW", "Decode", "DecodeParms", "DescendantFonts",
    "Descent", "Dest", "DeviceCMYK", "DeviceGray", "DeviceRGB", "Differences", "Disc", "Div",
    "Document", "Domain", "E", "EmbeddedFile", "Encoding", "ExtGState", "F", "Fields", "Figure",
    "Filespec", "Filter", "First", "FirstChar", "Fit", "FitH", "Flags", "FlateDecode", "Font",
    "FontBBox", "FontDescriptor", "FontFamily", "FontFile", "FontFile2", "FontFile3", "FontName",
    "FontStretch", "FontWeight", "Form", "FormType", "FunctionType", "GTS_PDFA1", "GoTo", "Group",
    "H", "H1", "H2", "H3", "H4", "Height", "Helv", "Helvetica", "Helvetica-Bold", "I", "ICCBased",
    "ID", "Identity", "Identity-H", "Image", "ImageB", "ImageC", "ImageI", "ImageMask", "Index",
    "Indexed", "Info", "Inline", "ItalicAngle", "JavaScript", "Justify", "K", "Kids", "L", "LBody",
    "LI", "Lang", "Last", "LastChar", "Layout", "Lbl", "Length", "Length1", "Limits", "Link",
    "List", "ListNumbering", "Luminosity", "M", "MCID", "MCR", "Matrix", "MediaBox", "Metadata",
    "MissingWidth", "Multiply", "N", "Name", "Names", "Next", "NonStruct", "None", "Normal", "Nums",
    "O", "OBJR", "Obj", "ObjStm", "Ordering", "Outlines", "OutputCondition", "OutputIntent",
    "OutputIntents", "P", "PDF", "Page", "Pages", "Pagination", "Parent", "ParentTree", "Pattern",
    "Pg", "Placement", "Predictor", "Prev", "ProcSet", "Properties", "Range", "Rect", "Reference",
    "Registry", "RegistryName", "Resources", "RoleMap", "Rotate", "S", "SMask", "Scope", "Sect",
    "Separation", "Shading", "Size", "SpaceAfter", "SpaceBefore", "Span", "Standard", "StartIndent",
    "StemV", "StructElem", "StructParent", "StructParents", "StructTreeRoot", "Subtype",
    "Supplement", "T", "TBody", "TD", "TFoot", "TH", "THead", "TOC", "TOCI", "TR", "Table", "Tabs",
    "Text", "TextAlign", "Times-Roman", "Title", "ToUnicode", "Transparency", "TrimBox", "TrueType",
    "Type", "Type0", "Type1", "Type1C", "Type3", "URI", "V", "W", "Widget", "Width", "Widths",
    "WinAnsiEncoding", "XHeight", "XML", "XObject", "XRef", "XYZ", "ZaDb", "ZapfDingbats",
};
constexpr size_t kCommonNameCount = std::size(kCommonNames);
static_assert(std::is_sorted(std::begin(kCommonNames), std::end(kCommonNames)));
static_assert(std::adjacent_find(std::begin(kCommonNames), std::end(kCommonNames)) == std::end(kCommonNames));
static_assert(std::all_of(std::begin(kCommonNames), std::end(kCommonNames),
                          [](std::string_view n) { return !n.empty() && n.size() <= 15; }));

// The table's names grouped by first byte and length, for a lookup that
// compares a name with the few of its group alone: group g holds the
// names at `order[start[g]...start[g + 1]]`.
constexpr size_t kNameGroups = 256 * 16;
constexpr size_t group_of(std::string_view name) { return static_cast<unsigned char>(name[0]) * size_t{16} + name.size(); }
struct CommonNameGroups {
    std::array<uint16_t, kNameGroups + 1> start{};
    std::array<uint16_t, kCommonNameCount> order{};
};
constexpr CommonNameGroups kCommonNameGroups = [] {
    CommonNameGroups groups;
    for (std::string_view name : kCommonNames) ++groups.start[group_of(name) + 1];
    for (size_t g = 0; g < kNameGroups; ++g) groups.start[g + 1] += groups.start[g];
    std::array<uint16_t, kNameGroups> next{};
    for (size_t g = 0; g < kNameGroups; ++g) next[g] = groups.start[g];
    for (size_t i = 0; i < kCommonNameCount; ++i)
        groups.order[next[group_of(kCommonNames[i])]++] = static_cast<uint16_t>(i);
    return groups;
}();

// The table's copies: made once, on first use, and never destroyed, since
// values in static objects may point at them until the process ends.
struct CommonNameCopies {
    union {
        Name names[kCommonNameCount];
    };
    template <size_t... I>
    explicit CommonNameCopies(std::index_sequence<I...>) : names{Name{std::string(kCommonNames[I])}...} {}
    ~CommonNameCopies() {}
};

const Name* common_name_copies() {
    static const CommonNameCopies copies(std::make_index_sequence<kCommonNameCount>{});
    return copies.names;
}

}  // namespace

const Name* common_name(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > 15) return nullptr;
    const size_t group = group_of(bytes);
    for (size_t i = kCommonNameGroups.start[group]; i < kCommonNameGroups.start[group + 1]; ++i) {
        const size_t at = kCommonNameGroups.order[i];
        if (std::memcmp(kCommonNames[at].data(), bytes.data(), bytes.size()) == 0) return common_name_copies() + at;
    }
    return nullptr;
}

void Dictionary::index_keys() {
    index = {};
    if (entries.size() <= kIndexedEntries || entries.size() > UINT32_MAX) return;
    index = EntryPositions(static_cast<uint32_t>(entries.size()));
    std::stable_sort(index.begin(), index.end(),
                     [this](uint32_t a, uint32_t b) { return entries[a].key < entries[b].key; });
}

const Object* Document::find(ObjectRef id) const {
    auto it = std::lower_bound(objects.begin(), objects.end(), id,
                               [](const auto& entry, const ObjectRef& key) { return entry.first < key; });
    if (it == objects.end() || it->first != id) return nullptr;
    return &it->second;
}

const Dictionary* Document::encryption_dictionary() const {
    const Object* e = trailer.get("Encrypt");
    if (!e || !e->is_reference()) return nullptr;
    const Object* target = find(*e->as_reference());
    return target ? target->as_dictionary() : nullptr;
}

namespace {

using parse::Lexer;

LoadError error_at(std::string what, uint64_t offset) {
    return LoadError{std::move(what) + " at offset " + std::to_string(offset)};
}

// ---------------------------------------------------------------------------
// Header and startxref

struct Header {
    size_t offset = 0;
    bool found = false;
    std::string version;
};

Header find_header(std::string_view input) {
    Header h;
    const size_t p = input.find("%PDF-");
    if (p == std::string_view::npos) return h;
    h.found = true;
    h.offset = p;
    for (size_t i = p + 5; i < input.size() && i < p + 5 + 16; ++i) {
        const char c = input[i];
        if ((c >= '0' && c <= '9') || c == '.')
            h.version += c;
        else
            break;
    }
    return h;
}

constexpr std::string_view startxref_keyword = "startxref";
constexpr std::string_view eof_marker = "%%EOF";

// The offset written after the startxref keyword at `keyword`.
std::optional<uint64_t> startxref_value(std::string_view input, size_t keyword) {
    Lexer lx{input, keyword + startxref_keyword.size()};
    parse::skip_space(lx);
    uint64_t value = 0;
    if (!parse::read_unsigned(lx, value)) return std::nullopt;
    return value;
}

// The offset written after the final section's startxref keyword.
Result<uint64_t, LoadError> find_startxref(std::string_view input, const std::optional<FinalSection>& final) {
    if (!final) return fail(LoadError{"no startxref keyword"});
    const auto value = startxref_value(input, final->keyword);
    if (!value) return fail(error_at("startxref without an offset", final->keyword));
    return *value;
}

// The marker that closes the startxref section whose keyword stands at
// `keyword`: the first "%%EOF" after the keyword and before `limit` that
// begins a comment. Other comments are passed over whole, so that a marker
// written inside one closes nothing.
std::optional<size_t> closing_marker(std::string_view input, size_t keyword, size_t limit) {
    const std::string_view text = input.substr(0, limit);
    for (size_t p = keyword + startxref_keyword.size(); p < text.size();) {
        p = text.find('%', p);
        if (p == std::string_view::npos) break;
        if (text.substr(p, eof_marker.size()) == eof_marker) return p;
        ++p;
        while (p < text.size() && text[p] != '\r' && text[p] != '\n') ++p;
    }
    return std::nullopt;
}

// Whether a cross-reference stream starts at `pos`: an object header there,
// then a stream keyword before any `endobj`, and /XRef named between them.
bool xref_stream_at(std::string_view input, size_t pos) {
    if (pos >= input.size() || input[pos] < '0' || input[pos] > '9') return false;
    Lexer lx{input, pos};
    parse::ObjectHeader header;
    if (!parse::read_object_header(lx, header)) return false;
    const size_t data = parse::find_text(input, "stream", lx.pos);
    if (data == std::string_view::npos || parse::find_text(input.substr(0, data), "endobj", lx.pos) != std::string_view::npos)
        return false;
    const std::string_view dictionary = input.substr(lx.pos, data - lx.pos);
    constexpr std::string_view type = "/XRef";
    for (size_t p = dictionary.find(type); p != std::string_view::npos; p = dictionary.find(type, p + 1)) {
        const size_t after = p + type.size();
        if (after == dictionary.size() || !parse::is_regular(static_cast<unsigned char>(dictionary[after])))
            return true;
    }
    return false;
}

// Whether the startxref keyword at `keyword` gives the offset of a
// cross-reference section, counted from the header or from the start of
// the file (whitespace before the section is passed over).
bool names_a_section(std::string_view input, size_t keyword) {
    const auto value = startxref_value(input, keyword);
    if (!value) return false;
    const size_t found = parse::find_text(input, "%PDF-");
    const size_t header = found == std::string_view::npos ? 0 : found;
    for (const size_t base : {header, size_t{0}}) {
        if (*value >= input.size() - base) continue;
        size_t p = base + static_cast<size_t>(*value);
        while (p < input.size() && parse::is_whitespace(static_cast<unsigned char>(input[p]))) ++p;
        if (parse::keyword_at(input, p, "xref") || xref_stream_at(input, p)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Cross-reference sections

// An entry as read, packed: files may list millions.
struct RawEntry {
    uint64_t offset = 0;
    uint32_t number = 0;
    uint32_t index_in_stream = 0;
    uint32_t rank = 0;  // order of the section in the chain, newest first
    uint16_t generation = 0;
    XrefKind kind = XrefKind::Free;
};

// The rows of a cross-reference stream, kept as decoded: an entry is made
// from a row only when the merge reaches it, so that millions of rows cost
// their bytes and no more.
struct StreamRows {
    struct Range {
        uint64_t first = 0;  // object number of the first row
        uint64_t count = 0;
        size_t at = 0;       // byte offset of the first row in `data`
    };
    std::string data;
    uint64_t widths[3] = {0, 0, 0};
    uint64_t row = 0;           // bytes per row
    std::vector<Range> ranges;  // in file order
};

struct Section {
    XrefForm form = XrefForm::Table;
    Dictionary trailer;
    std::optional<uint64_t> prev;
    std::optional<uint64_t> xref_stream;  // a table's /XRefStm
    bool hybrid_stream = false;           // read through a table's /XRefStm
    StreamRows rows;                      // a stream's rows
};

struct Chain {
    std::vector<Section> sections;  // newest first
    std::vector<RawEntry> entries;  // the tables' entries
    size_t entry_count = 0;         // entries of tables and streams together
};

std::optional<uint64_t> offset_value(const Object* o) {
    const int64_t* v = o ? o->as_integer() : nullptr;
    if (!v || *v < 0) return std::nullopt;
    return static_cast<uint64_t>(*v);
}

uint64_t big_endian(std::string_view bytes) {
    uint64_t v = 0;
    for (unsigned char c : bytes) v = (v << 8) | c;
    return v;
}

// Bounds the memory the cross-reference data can claim, and still lets
// files with more than the 8,388,607 indirect objects a conforming file may
// have load, so that the excess can be reported.
constexpr size_t kMaxXrefEntries = (size_t{1} << 23) + (size_t{1} << 20);

// The entry a row names; false when it cannot be one (the load fails).
bool make_entry(uint32_t rank, uint64_t number, XrefKind kind, uint64_t generation, uint64_t offset,
                uint64_t index, RawEntry& e) {
    if (number > std::numeric_limits<uint32_t>::max()) return false;
    if (generation > 65535) {
        // No reference can name a generation past 16 bits, so such a row
        // names no object, in use or not: writers mark deleted objects
        // "0000000000 65536 n", and readers open those files.
        kind = XrefKind::Free;
        generation = 65535;
        offset = 0;
    }
    if (index > std::numeric_limits<uint32_t>::max()) return false;
    e.number = static_cast<uint32_t>(number);
    e.kind = kind;
    e.generation = static_cast<uint16_t>(generation);
    e.offset = offset;
    e.index_in_stream = static_cast<uint32_t>(index);
    e.rank = rank;
    return true;
}

// Counts an entry against the bound; a table's entry is also kept.
bool add_entry(Chain& chain, uint32_t rank, uint64_t number, XrefKind kind, uint64_t generation,
               uint64_t offset, uint64_t index, bool keep = true) {
    if (chain.entry_count >= kMaxXrefEntries) return false;
    RawEntry e;
    if (!make_entry(rank, number, kind, generation, offset, index, e)) return false;
    ++chain.entry_count;
    if (keep) chain.entries.push_back(e);
    return true;
}

// The entry of row `i` of a stream range; false for a reserved type or an
// object stream 0, which name no object (rows that cannot make an entry failed the load already).
bool stream_row_entry(const StreamRows& rows, const StreamRows::Range& range, uint64_t i, uint32_t rank,
                      RawEntry& e) {
    const std::string_view r(rows.data.data() + range.at + i * rows.row, rows.row);
    const uint64_t type = rows.widths[0] ? big_endian(r.substr(0, rows.widths[0])) : 1;
    const uint64_t f2 = big_endian(r.substr(rows.widths[0], rows.widths[1]));
    const uint64_t f3 = big_endian(r.substr(rows.widths[0] + rows.widths[1], rows.widths[2]));
    if (type == 0) return make_entry(rank, range.first + i, XrefKind::Free, f3, f2, 0, e);
    if (type == 1) return make_entry(rank, range.first + i, XrefKind::Offset, f3, f2, 0, e);
    // Object 0 heads the free list and is never an object stream: a row
    // naming it is garbled, and like a reserved row it names no object.
    if (type == 2 && f2 != 0) return make_entry(rank, range.first + i, XrefKind::InObjectStream, 0, f2, f3, e);
    return false;
}

std::string entry_error(const Chain& chain) {
    return chain.entry_count >= kMaxXrefEntries
               ? "more than " + std::to_string(kMaxXrefEntries) + " cross-reference entries"
               : std::string("cross-reference entry out of range");
}

// The load's error once the parsed values outgrew their allowance.
std::optional<LoadError> values_exceeded(const parse::ValueAllowance& values) {
    if (!values.exceeded) return std::nullopt;
    LoadError error{"parsed values exceed " + std::to_string(values.limit_exceeded) + " bytes"};
    error.value_memory_limit = values.limit_exceeded;
    return error;
}

// Reads a value whose tokens buy nothing: what the floor holds (trailers,
// the dictionaries of cross-reference streams).
Result<Object, std::string> read_unearned_value(Lexer& lx, parse::ValueAllowance& values) {
    values.earning = false;
    auto value = parse::read_value(lx, values);
    values.earning = true;
    return value;
}

// `xref` at `pos`: subsections of 20-byte entries, then `trailer` and a dictionary.
// Separators between the numbers are read leniently; their exact form is a
// syntax finding elsewhere, not a reason to refuse the file.
Result<Section, LoadError> read_xref_table(std::string_view input, size_t pos, parse::ValueAllowance& values,
                                           Chain& chain, uint32_t rank) {
    Section section;
    section.form = XrefForm::Table;
    Lexer lx{input, pos + 4};
    for (;;) {
        parse::skip_space(lx);
        if (parse::keyword_at(input, lx.pos, "trailer")) {
            lx.pos += 7;
            break;
        }
        const size_t line = lx.pos;
        uint64_t first = 0, count = 0;
        if (!parse::read_unsigned(lx, first)) return fail(error_at("malformed cross-reference subsection", line));
        parse::skip_space(lx);
        if (!parse::read_unsigned(lx, count)) return fail(error_at("malformed cross-reference subsection", line));
        // Each entry takes at least six bytes ("0 0 n "); bounds the loop before it runs.
        if (count > (input.size() - lx.pos) / 6 + 1)
            return fail(error_at("cross-reference subsection longer than the file", line));
        for (uint64_t i = 0; i < count; ++i) {
            parse::skip_space(lx);
            const size_t at = lx.pos;
            uint64_t offset = 0, generation = 0;
            bool ok = parse::read_unsigned(lx, offset);
            parse::skip_space(lx);
            ok = ok && parse::read_unsigned(lx, generation);
            parse::skip_space(lx);
            char type = lx.pos < input.size() ? input[lx.pos] : 0;
            ok = ok && (type == 'n' || type == 'f') && parse::keyword_at(input, lx.pos, std::string_view(&type, 1));
            if (!ok) return fail(error_at("malformed cross-reference entry", at));
            lx.pos += 1;
            const XrefKind kind = type == 'n' ? XrefKind::Offset : XrefKind::Free;
            if (first > std::numeric_limits<uint32_t>::max() - i ||
                !add_entry(chain, rank, first + i, kind, generation, offset, 0))
                return fail(error_at(entry_error(chain), at));
        }
    }
    parse::skip_space(lx);
    const size_t trailer_at = lx.pos;
    // A trailer buys nothing: the floor holds it.
    auto trailer = read_unearned_value(lx, values);
    if (auto exceeded = values_exceeded(values)) return fail(std::move(*exceeded));
    if (!trailer) return fail(LoadError{"unreadable trailer: " + trailer.error()});
    Dictionary* d = trailer->unboxed<Dictionary>();
    if (!d) return fail(error_at("trailer is not a dictionary", trailer_at));
    section.trailer = std::move(*d);
    section.prev = offset_value(section.trailer.get("Prev"));
    section.xref_stream = offset_value(section.trailer.get("XRefStm"));
    return section;
}

// The stored bytes of a stream whose data starts at `data_start`: /Length
// when `endstream` follows it, else up to the first `endstream` before `limit`.
std::string_view stream_extent(std::string_view input, size_t data_start, std::optional<uint64_t> length,
                               size_t limit) {
    if (length && *length <= input.size() - data_start) {
        Lexer lx{input, data_start + static_cast<size_t>(*length)};
        parse::skip_space(lx);
        if (parse::keyword_at(input, lx.pos, "endstream")) return input.substr(data_start, *length);
    }
    limit = std::min(limit, input.size());
    if (data_start <= limit) {
        const size_t e = input.substr(0, limit).find("endstream", data_start);
        if (e != std::string_view::npos) {
            size_t end = e;
            if (end > data_start && input[end - 1] == '\n') --end;
            if (end > data_start && input[end - 1] == '\r') --end;
            return input.substr(data_start, end - data_start);
        }
    }
    // No end keyword: the declared length when it fits, else everything to the limit.
    if (length && *length <= input.size() - data_start) return input.substr(data_start, *length);
    return input.substr(data_start, data_start <= limit ? limit - data_start : 0);
}

// Where data starts after the `stream` keyword at `pos`: after SPACE/TAB
// bytes and one end-of-line.
size_t stream_data_start(std::string_view input, size_t pos) {
    size_t p = pos + 6;
    while (p < input.size() && (input[p] == ' ' || input[p] == '\t')) ++p;
    if (p < input.size() && input[p] == '\r') {
        ++p;
        if (p < input.size() && input[p] == '\n') ++p;
    } else if (p < input.size() && input[p] == '\n') {
        ++p;
    }
    return p;
}

// What one load may still decode. Each stream is decoded within the
// smaller of the per-stream cap and what is left, so that many streams,
// each within the cap, cannot together decode without bound.
struct DecodeBudget {
    uint64_t per_stream = 0;
    uint64_t total = 0;
    uint64_t left = 0;
    // The bytes of the input that carried the values parsed (the tokens
    // of the objects read at their offsets, the stored bytes of the object
    // streams decoded) raise what the tokens may buy (`LoadOptions`).
    parse::ValueAllowance values;

    explicit DecodeBudget(const LoadOptions& options)
        : per_stream(options.max_decoded_stream_size), total(options.max_total_decoded_size),
          left(options.max_total_decoded_size) {
        values.floor = options.max_value_memory;
        values.per_byte_read = options.value_memory_per_byte_read;
        values.cap_base = options.max_bytes_read;
        values.per_byte_carried = options.bytes_read_per_byte_carried;
        values.ceiling = options.value_memory_ceiling;
        values.recap();
    }

    // The most the next stream may decode to.
    uint64_t cap() const { return std::min(left, per_stream); }

    // Decodes `stored` and charges the result; the error text names the
    // bound that stopped it.
    Result<std::string, std::string> decode(std::string_view stored, const Object* filter, const Object* parms,
                                            const Document* document) {
        const bool budget_binds = left < per_stream;
        auto decoded = decode_filters(stored, filter, parms, cap(), document);
        if (!decoded) {
            if (budget_binds && decoded.error().kind == DecodeErrorKind::LimitExceeded)
                return fail("data decoded while loading exceeds the total limit of " + std::to_string(total) +
                            " bytes");
            return fail(std::move(decoded.error().message));
        }
        left -= decoded->size();
        return std::move(decoded).value();
    }
};

Result<Section, LoadError> read_xref_stream(std::string_view input, size_t pos, DecodeBudget& budget,
                                            Chain& chain, uint32_t rank) {
    Lexer lx{input, pos};
    parse::ObjectHeader header;
    if (!parse::read_object_header(lx, header))
        return fail(error_at("no cross-reference table or stream", pos));
    // A cross-reference stream's dictionary and rows buy nothing.
    auto value = read_unearned_value(lx, budget.values);
    if (auto exceeded = values_exceeded(budget.values)) return fail(std::move(*exceeded));
    if (!value) return fail(LoadError{"unreadable cross-reference stream: " + value.error()});
    Dictionary* dict = value->unboxed<Dictionary>();
    parse::skip_space(lx);
    if (!dict || !parse::keyword_at(input, lx.pos, "stream"))
        return fail(error_at("cross-reference stream is not a stream", pos));
    const size_t data_start = stream_data_start(input, lx.pos);
    const std::string_view stored =
        stream_extent(input, data_start, offset_value(dict->get("Length")), input.size());

    auto decoded = budget.decode(stored, dict->get("Filter"), dict->get("DecodeParms"), nullptr);
    if (!decoded) return fail(error_at("cross-reference stream: " + decoded.error(), pos));
    const std::string& data = decoded.value();

    const Array* w = dict->get("W") ? dict->get("W")->as_array() : nullptr;
    if (!w || w->size() != 3) return fail(error_at("cross-reference stream without a usable /W", pos));
    uint64_t widths[3];
    for (int i = 0; i < 3; ++i) {
        const int64_t* v = (*w)[i].as_integer();
        if (!v || *v < 0 || *v > 8) return fail(error_at("cross-reference stream without a usable /W", pos));
        widths[i] = static_cast<uint64_t>(*v);
    }
    const uint64_t row = widths[0] + widths[1] + widths[2];
    if (row == 0) return fail(error_at("cross-reference stream without a usable /W", pos));

    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    if (const Object* index = dict->get("Index")) {
        const Array* a = index->as_array();
        if (!a || a->size() % 2 != 0) return fail(error_at("cross-reference stream with a malformed /Index", pos));
        for (size_t i = 0; i < a->size(); i += 2) {
            auto first = offset_value(&(*a)[i]);
            auto count = offset_value(&(*a)[i + 1]);
            if (!first || !count) return fail(error_at("cross-reference stream with a malformed /Index", pos));
            ranges.emplace_back(*first, *count);
        }
    } else {
        auto size = offset_value(dict->get("Size"));
        if (!size) return fail(error_at("cross-reference stream without /Size", pos));
        ranges.emplace_back(0, *size);
    }

    // Every row is checked now, in file order, and counted; the entries
    // themselves are made again when the sections are merged.
    Section section;
    size_t at = 0;
    for (auto [first, count] : ranges) {
        if (count > (data.size() - at) / row)
            return fail(error_at("cross-reference stream data shorter than its /Index", pos));
        section.rows.ranges.push_back({first, count, at});
        for (uint64_t i = 0; i < count; ++i, at += row) {
            const std::string_view r(data.data() + at, row);
            const uint64_t type = widths[0] ? big_endian(r.substr(0, widths[0])) : 1;
            const uint64_t f2 = big_endian(r.substr(widths[0], widths[1]));
            const uint64_t f3 = big_endian(r.substr(widths[0] + widths[1], widths[2]));
            bool ok = true;
            if (first > std::numeric_limits<uint32_t>::max() - i) ok = false;
            else if (type == 0) ok = add_entry(chain, rank, first + i, XrefKind::Free, f3, f2, 0, false);
            else if (type == 1) ok = add_entry(chain, rank, first + i, XrefKind::Offset, f3, f2, 0, false);
            else if (type == 2) ok = add_entry(chain, rank, first + i, XrefKind::InObjectStream, 0, f2, f3, false);
            // Other types are reserved: such entries name no object.
            if (!ok) return fail(error_at(entry_error(chain), pos));
        }
    }
    section.rows.data = std::move(decoded).value();
    for (int i = 0; i < 3; ++i) section.rows.widths[i] = widths[i];
    section.rows.row = row;

    section.form = XrefForm::Stream;
    section.trailer = std::move(*dict);
    section.prev = offset_value(section.trailer.get("Prev"));
    return section;
}

// Follows startxref, /XRefStm and /Prev, newest section first.
Result<Chain, LoadError> read_xref_chain(std::string_view input, size_t base, uint64_t startxref,
                                         const LoadOptions& options, DecodeBudget& budget) {
    Chain chain;
    std::vector<std::pair<uint64_t, bool>> work{{startxref, false}};  // offset, via /XRefStm
    std::unordered_set<uint64_t> seen;
    while (!work.empty()) {
        const auto [offset, via_stm] = work.back();
        work.pop_back();
        // A section met again closes a loop: what was read so far is complete.
        if (!seen.insert(offset).second) continue;
        if (chain.sections.size() >= options.max_xref_revisions)
            return fail(LoadError{"more than " + std::to_string(options.max_xref_revisions) +
                                  " cross-reference sections", true});
        if (offset > input.size() - base) return fail(error_at("cross-reference section beyond the end of the file", offset));
        Lexer lx{input, base + static_cast<size_t>(offset)};
        parse::skip_space(lx);
        const uint32_t rank = static_cast<uint32_t>(chain.sections.size());
        auto section = parse::keyword_at(input, lx.pos, "xref")
                           ? read_xref_table(input, lx.pos, budget.values, chain, rank)
                           : read_xref_stream(input, lx.pos, budget, chain, rank);
        if (!section) return fail(std::move(section.error()));
        section->hybrid_stream = via_stm;
        if (via_stm && section->form != XrefForm::Stream)
            return fail(error_at("/XRefStm does not point at a cross-reference stream", offset));
        // The /XRefStm section is read right after its table; a hybrid
        // stream's own /Prev is not followed.
        if (section->prev && !via_stm) work.emplace_back(*section->prev, false);
        if (section->xref_stream) work.emplace_back(*section->xref_stream, true);
        chain.sections.push_back(std::move(*section));
    }
    return chain;
}

// One entry per object number, in ascending order, handed to `emit`: the
// newest section wins, except that within a hybrid revision the stream's
// entry replaces the table's free entry. The tables' entries and every
// stream range are merged as sorted runs, so that no list of all rows is
// ever built; the merge can run again when a caller needs a second pass.
template <class Emit>
void for_each_merged_entry(Chain& chain, Emit&& emit) {
    auto& table = chain.entries;
    const auto before = [](const RawEntry& a, const RawEntry& b) {
        return a.number != b.number ? a.number < b.number : a.rank < b.rank;
    };
    if (!std::is_sorted(table.begin(), table.end(), before)) std::stable_sort(table.begin(), table.end(), before);

    // A run: the sorted table entries (source 0), or one stream range.
    struct Run {
        RawEntry current;
        uint32_t order = 0;  // ties of number and rank: the earlier run first
        uint32_t section = 0;
        const StreamRows::Range* range = nullptr;  // null for the table run
        uint64_t next = 0;                         // next row (or table index) to read
    };
    auto advance = [&](Run& run) {
        if (!run.range) {
            if (run.next >= table.size()) return false;
            run.current = table[run.next++];
            return true;
        }
        const StreamRows& rows = chain.sections[run.section].rows;
        while (run.next < run.range->count) {
            if (stream_row_entry(rows, *run.range, run.next++, run.section, run.current)) return true;
        }
        return false;
    };
    const auto later = [](const Run& a, const Run& b) {
        if (a.current.number != b.current.number) return a.current.number > b.current.number;
        if (a.current.rank != b.current.rank) return a.current.rank > b.current.rank;
        return a.order > b.order;
    };
    std::vector<Run> heap;
    {
        Run run;
        if (advance(run)) heap.push_back(run);
    }
    uint32_t order = 1;
    for (uint32_t rank = 0; rank < chain.sections.size(); ++rank)
        for (const StreamRows::Range& range : chain.sections[rank].rows.ranges) {
            Run run;
            run.order = order++;
            run.section = rank;
            run.range = &range;
            if (advance(run)) heap.push_back(run);
        }
    std::make_heap(heap.begin(), heap.end(), later);
    std::vector<RawEntry> candidates;
    while (!heap.empty()) {
        const uint32_t number = heap.front().current.number;
        candidates.clear();
        // Every run at this number, in (rank, order) order.
        while (!heap.empty() && heap.front().current.number == number) {
            std::pop_heap(heap.begin(), heap.end(), later);
            Run& run = heap.back();
            candidates.push_back(run.current);
            if (advance(run)) {
                std::push_heap(heap.begin(), heap.end(), later);
            } else {
                heap.pop_back();
            }
        }
        size_t pick = 0;
        if (candidates[0].kind == XrefKind::Free && candidates.size() > 1 && candidates[1].kind != XrefKind::Free &&
            candidates[1].rank == candidates[0].rank + 1 && chain.sections[candidates[1].rank].hybrid_stream)
            pick = 1;
        const RawEntry& r = candidates[pick];
        XrefEntry e;
        e.number = r.number;
        e.kind = r.kind;
        e.generation = r.generation;
        e.offset = r.offset;
        e.index_in_stream = r.index_in_stream;
        emit(e);
    }
}

// ---------------------------------------------------------------------------
// Indirect objects

struct PendingStream {
    StreamBody* body = nullptr;  // owned by the object; filled in after all objects are read
    ObjectRef id;
    size_t limit = 0;  // the object's extent ends here
    bool xref_stream = false;
};

struct Loaded {
    Document document;
    std::vector<PendingStream> streams;
    // The bytes of the tokens of each object read, at an offset or from an
    // object stream; ascending by id once the object streams are read.
    std::vector<std::pair<ObjectRef, uint64_t>> syntax_bytes;
};

// Objects whose value does not parse become null: the framing around them
// is intact, so the rest of the file still reads, and validation reports on
// what it finds. Framing that is not where the entry says fails the load.
Result<bool, LoadError> read_indirect(std::string_view input, size_t base, const XrefEntry& entry, size_t limit,
                                      DecodeBudget& budget, Loaded& loaded) {
    if (entry.offset >= input.size() - base)
        return fail(LoadError{"object " + std::to_string(entry.number) + " " + std::to_string(entry.generation) +
                              " has an offset beyond the end of the file"});
    const ObjectRef id{entry.number, entry.generation};
    if (entry.offset == 0) {
        // Some writers list unused numbers as in use at offset 0, where the
        // header stands: such an entry names no object, read it as null.
        loaded.document.objects.emplace_back(id, Object{});
        return true;
    }
    const size_t pos = base + static_cast<size_t>(entry.offset);
    // The value is read within the object's extent: an unterminated string
    // or container then ends where the next object starts, instead of
    // reading on to the end of the file once per object.
    Lexer lx{input.substr(0, std::max(limit, pos)), pos};
    parse::ObjectHeader header;
    if (!parse::read_object_header(lx, header) || header.number != entry.number ||
        header.generation != entry.generation)
        return fail(error_at("object " + std::to_string(entry.number) + " " + std::to_string(entry.generation) +
                                 " not found where the cross-reference data points",
                             entry.offset));
    // Text written in the input carries itself: its tokens, not the space
    // or comments between them.
    const uint64_t earned = budget.values.bytes_read;
    budget.values.self_carried = true;
    auto value = parse::read_value(lx, budget.values);
    budget.values.self_carried = false;
    const uint64_t read = budget.values.bytes_read - earned;
    if (auto exceeded = values_exceeded(budget.values)) return fail(std::move(*exceeded));
    loaded.syntax_bytes.emplace_back(id, read);
    Object object;
    if (value) object = std::move(value.value());
    if (Dictionary* dict = object.unboxed<Dictionary>()) {
        parse::skip_space(lx);
        if (parse::keyword_at(input, lx.pos, "stream")) {
            // A stream's dictionary is read with its data: neither buys
            // values here (an object or cross-reference stream's stored
            // bytes do when the load decodes them). What the dictionary
            // holds stays counted for the object, read if it is reached.
            budget.values.bytes_read -= read;
            budget.values.uncarry(read);
            if (!budget.values.take(sizeof(StreamBody) + 2 * parse::kAllocationCost))
                return fail(std::move(*values_exceeded(budget.values)));
            auto body = std::make_shared<StreamBody>();
            body->data_offset = stream_data_start(input, lx.pos);
            body->dictionary = std::move(*dict);
            const Object* type = body->dictionary.get("Type");
            loaded.streams.push_back(PendingStream{body.get(), id, limit, type && type->is_name("XRef")});
            object.value = Stream(std::move(body));
        }
    }
    loaded.document.objects.emplace_back(id, std::move(object));
    return true;
}

std::optional<uint64_t> stream_length(const Document& doc, const Dictionary& dict) {
    const Object* length = dict.get("Length");
    if (length && length->is_reference()) length = doc.find(*length->as_reference());
    return offset_value(length);
}

Result<bool, LoadError> read_objects(std::string_view input, size_t base, DecodeBudget& budget, Loaded& loaded) {
    Document& doc = loaded.document;
    // An object's extent ends where the next one starts: bounds the search
    // for `endstream` when /Length is unusable.
    std::vector<uint64_t> starts;
    for (const XrefEntry& e : doc.xref)
        if (e.kind == XrefKind::Offset) starts.push_back(e.offset);
    std::sort(starts.begin(), starts.end());
    doc.objects.reserve(starts.size());
    for (const XrefEntry& e : doc.xref) {
        if (e.kind != XrefKind::Offset) continue;
        auto next = std::upper_bound(starts.begin(), starts.end(), e.offset);
        size_t limit = input.size();
        if (next != starts.end() && *next <= input.size() - base) limit = base + static_cast<size_t>(*next);
        auto r = read_indirect(input, base, e, limit, budget, loaded);
        if (!r) return fail(std::move(r.error()));
    }
    // Entries ascend by number and one generation is kept per number, so
    // the list is already in identifier order.
    for (PendingStream& s : loaded.streams) {
        s.body->stored = stream_extent(input, s.body->data_offset, stream_length(doc, s.body->dictionary), s.limit);
        s.body->data = s.body->stored;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Encryption

// Strings nested in a value, walked without recursion.
template <class F>
void for_each_string(Object& root, F&& f) {
    std::vector<Object*> stack{&root};
    while (!stack.empty()) {
        Object* o = stack.back();
        stack.pop_back();
        if (String* s = o->unboxed<String>()) {
            f(*s);
        } else if (Array* a = o->unboxed<Array>()) {
            for (Object& item : *a) stack.push_back(&item);
        } else if (Dictionary* d = o->unboxed<Dictionary>()) {
            for (DictEntry& entry : d->entries) stack.push_back(&entry.value);
        }
    }
}

void decrypt_objects(Loaded& loaded, const crypt::Handler& handler, std::optional<ObjectRef> skip) {
    for (auto& [id, object] : loaded.document.objects) {
        if (skip && id == *skip) continue;
        if (object.as_stream()) continue;  // below
        const ObjectRef ref = id;  // a copy: older clang refuses to capture a structured binding
        for_each_string(object, [&](String& s) { s.bytes = crypt::decrypt_string(handler, ref, s.bytes); });
    }
    for (PendingStream& s : loaded.streams) {
        if (s.xref_stream || (skip && s.id == *skip)) continue;
        for (DictEntry& entry : s.body->dictionary.entries)
            for_each_string(entry.value, [&](String& str) { str.bytes = crypt::decrypt_string(handler, s.id, str.bytes); });
        s.body->decrypted = crypt::decrypt_stream(handler, s.id, s.body->dictionary, s.body->stored);
        s.body->data = s.body->decrypted;
    }
}

int small_int(const Dictionary* d, std::string_view key) {
    const Object* o = d ? d->get(key) : nullptr;
    const int64_t* v = o ? o->as_integer() : nullptr;
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) return 0;
    return static_cast<int>(*v);
}

// When the empty password does not open the file, strings and streams stay
// as stored and the state says so.
void open_encryption(Loaded& loaded) {
    Document& doc = loaded.document;
    const Object* e = doc.trailer.get("Encrypt");
    if (!e || e->is_null()) return;
    EncryptionState state;
    const Dictionary* dict = e->as_dictionary();
    if (const ObjectRef* ref = e->as_reference()) {
        state.dictionary_id = *ref;
        const Object* target = doc.find(*ref);
        dict = target ? target->as_dictionary() : nullptr;
    }
    state.version = small_int(dict, "V");
    state.revision = small_int(dict, "R");
    if (const Object* p = dict ? dict->get("P") : nullptr; p && p->as_integer()) state.permissions = *p->as_integer();
    if (dict) {
        std::string_view first_id;
        const Object* id = doc.trailer.get("ID");
        if (id && id->is_reference()) id = doc.find(*id->as_reference());
        if (const Array* a = id ? id->as_array() : nullptr; a && !a->empty() && (*a)[0].as_string())
            first_id = (*a)[0].as_string()->bytes;
        auto handler = crypt::open(*dict, first_id);
        if (handler) {
            state.decrypted = true;
            state.permissions = handler->permissions;
            decrypt_objects(loaded, *handler, state.dictionary_id);
        }
    }
    doc.encryption = state;
}

// ---------------------------------------------------------------------------
// Object streams

// Reads the header of `reading`'s data as `dictionary`'s /N and /First
// place it; the error completes "object stream N".
Result<bool, std::string> read_object_stream_header(ObjectStreamReading& reading, const Dictionary& dictionary) {
    const std::string_view data = reading.data();
    auto n = offset_value(dictionary.get("N"));
    auto first = offset_value(dictionary.get("First"));
    if (!n || !first || *first > data.size() || *n > data.size() / 2)
        return fail(std::string(" has an unusable /N or /First"));
    reading.first = *first;
    reading.listed.reserve(static_cast<size_t>(*n));
    Lexer lx{data.substr(0, static_cast<size_t>(*first)), 0};
    for (uint64_t i = 0; i < *n; ++i) {
        uint64_t number = 0, offset = 0;
        parse::skip_space(lx);
        bool ok = parse::read_unsigned(lx, number);
        parse::skip_space(lx);
        ok = ok && parse::read_unsigned(lx, offset);
        if (!ok || offset > data.size() - *first) return fail(std::string(" has a malformed header"));
        reading.listed.emplace_back(number, offset);
    }
    return true;
}

// Where object `number`, which its entry places at `index` of the header,
// stands in the data: from its offset up to the next listed object's. An
// index that does not match the header is looked up by number; none when
// the header does not list the number.
std::optional<std::pair<size_t, size_t>> object_extent(ObjectStreamReading& reading, uint64_t number, size_t index) {
    const auto& listed = reading.listed;
    if (index >= listed.size() || listed[index].first != number) {
        if (reading.by_number.empty())
            for (size_t i = listed.size(); i-- > 0;) reading.by_number[listed[i].first] = i;
        auto it = reading.by_number.find(number);
        if (it == reading.by_number.end()) return std::nullopt;
        index = it->second;
    }
    const size_t size = reading.data().size();
    const size_t start = static_cast<size_t>(reading.first + listed[index].second);
    size_t end = size;
    if (index + 1 < listed.size() && reading.first + listed[index + 1].second > start)
        end = static_cast<size_t>(reading.first + listed[index + 1].second);
    return std::pair{start, end};
}

// Whether a value holds a reference anywhere within it.
bool holds_reference(const Object* value) {
    std::vector<const Object*> stack;
    if (value) stack.push_back(value);
    while (!stack.empty()) {
        const Object* o = stack.back();
        stack.pop_back();
        if (o->is_reference()) return true;
        if (const Array* a = o->as_array()) {
            for (const Object& item : *a) stack.push_back(&item);
        } else if (const Dictionary* d = o->as_dictionary()) {
            for (const DictEntry& entry : d->entries) stack.push_back(&entry.value);
        }
    }
    return false;
}

// Objects of an object stream that the cross-reference data assigns to it.
// Inner objects the header does not list are skipped; a value that does not
// parse becomes null, as for objects at offsets. The decoded data is counted
// among the values while they are parsed from it, then dropped.
Result<bool, LoadError> read_object_stream(Loaded& loaded, uint32_t number, const XrefEntry* first,
                                           const XrefEntry* last, DecodeBudget& budget,
                                           std::vector<std::pair<ObjectRef, Object>>& out) {
    Document& doc = loaded.document;
    const std::string which = "object stream " + std::to_string(number);
    const XrefEntry* holder = nullptr;
    {
        auto it = std::lower_bound(doc.xref.begin(), doc.xref.end(), number,
                                   [](const XrefEntry& e, uint32_t n) { return e.number < n; });
        if (it != doc.xref.end() && it->number == number && it->kind == XrefKind::Offset) holder = &*it;
    }
    const Object* object = holder ? doc.find(ObjectRef{number, holder->generation}) : nullptr;
    const StreamBody* body = object ? object->as_stream() : nullptr;
    if (!body) return fail(LoadError{which + " is missing or not a stream"});
    ObjectStream stream{ObjectRef{number, holder->generation}, body->data.size(), 0, budget.cap(), std::nullopt};
    auto decoded = budget.decode(body->data, body->dictionary.get("Filter"), body->dictionary.get("DecodeParms"), &doc);
    if (!decoded) return fail(LoadError{which + ": " + decoded.error()});
    ObjectStreamReading reading;
    reading.decoded = std::move(decoded).value();
    const std::string_view data = reading.data();
    stream.decoded_size = data.size();
    const uint64_t held = data.size() + 1 + parse::kAllocationCost;
    if (!budget.values.take(held)) return fail(std::move(*values_exceeded(budget.values)));
    if (auto header = read_object_stream_header(reading, body->dictionary); !header)
        return fail(LoadError{which + header.error()});

    // The stream's stored bytes carry the text of the objects parsed from
    // it, no more: not the bytes after its last object.
    uint64_t stored_left = body->data.size();
    const auto stream_index = static_cast<uint32_t>(doc.object_streams.size());
    for (const XrefEntry* e = first; e != last; ++e) {
        const auto extent = object_extent(reading, e->number, e->index_in_stream);
        if (!extent) continue;
        const auto [start, end] = *extent;
        Lexer inner{data.substr(0, end), start};
        const uint64_t earned = budget.values.bytes_read;
        // What the object's text may carry while it is read, then what it did.
        const uint64_t may_carry = std::min<uint64_t>(stored_left, end - start);
        budget.values.carry(may_carry);
        auto value = parse::read_value(inner, budget.values);
        const uint64_t span = inner.pos - start, carried = std::min(may_carry, span);
        budget.values.uncarry(may_carry - carried);
        stored_left -= carried;
        if (auto exceeded = values_exceeded(budget.values)) return fail(std::move(*exceeded));
        Object o;
        if (value) o = std::move(value.value());
        const ObjectRef id{e->number, 0};
        out.emplace_back(id, std::move(o));
        doc.objects_in_streams.push_back(ObjectInStream{e->number, stream_index, span});
        loaded.syntax_bytes.emplace_back(id, budget.values.bytes_read - earned);
    }
    if (holds_reference(body->dictionary.get("Filter")) || holds_reference(body->dictionary.get("DecodeParms")))
        stream.kept_data = std::move(reading.decoded);
    else
        budget.values.give_back(held);
    doc.object_streams.push_back(std::move(stream));
    return true;
}

// Objects of a file that the empty password does not open are skipped: their
// streams cannot be decoded.
Result<bool, LoadError> read_object_streams(Loaded& loaded, DecodeBudget& budget) {
    Document& doc = loaded.document;
    if (doc.encryption && !doc.encryption->decrypted) return true;
    std::vector<XrefEntry> inner;
    for (const XrefEntry& e : doc.xref)
        if (e.kind == XrefKind::InObjectStream) inner.push_back(e);
    if (inner.empty()) return true;
    std::stable_sort(inner.begin(), inner.end(), [](const XrefEntry& a, const XrefEntry& b) { return a.offset < b.offset; });
    std::vector<std::pair<ObjectRef, Object>> found;
    for (size_t i = 0; i < inner.size();) {
        size_t j = i;
        while (j < inner.size() && inner[j].offset == inner[i].offset) ++j;
        if (inner[i].offset > std::numeric_limits<uint32_t>::max())
            return fail(LoadError{"object stream number out of range"});
        auto r = read_object_stream(loaded, static_cast<uint32_t>(inner[i].offset), inner.data() + i,
                                    inner.data() + j, budget, found);
        if (!r) return fail(std::move(r.error()));
        i = j;
    }
    for (auto& f : found) doc.objects.push_back(std::move(f));
    auto by_id = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::sort(doc.objects.begin(), doc.objects.end(), by_id);
    std::sort(loaded.syntax_bytes.begin(), loaded.syntax_bytes.end(), by_id);
    std::sort(doc.objects_in_streams.begin(), doc.objects_in_streams.end(),
              [](const ObjectInStream& a, const ObjectInStream& b) { return a.number < b.number; });
    return true;
}

// ---------------------------------------------------------------------------

// A file that lists more objects than the load keeps is still read as far
// as loading it would fail: every object at an offset must be framed where
// its entry points, in ascending number, and every object stream that
// entries name must be a stream that decodes and has a usable header, in
// ascending stream number. (Encrypted files are never refused for their
// count, so none comes here.) Nothing read here is kept.
Result<bool, LoadError> check_listed_objects(std::string_view input, size_t base, Chain& chain,
                                             DecodeBudget& budget) {
    std::optional<LoadError> failure;
    std::vector<uint64_t> holders;  // distinct, kept so by sorting whenever it doubles
    size_t distinct = 0;
    for_each_merged_entry(chain, [&](const XrefEntry& e) {
        if (failure) return;
        if (e.kind == XrefKind::InObjectStream) {
            holders.push_back(e.offset);
            if (holders.size() >= 2 * distinct + 1024) {
                std::sort(holders.begin(), holders.end());
                holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
                distinct = holders.size();
            }
            return;
        }
        if (e.kind != XrefKind::Offset) return;
        const std::string name = "object " + std::to_string(e.number) + " " + std::to_string(e.generation);
        if (e.offset >= input.size() - base) {
            failure = LoadError{name + " has an offset beyond the end of the file"};
            return;
        }
        if (e.offset == 0) return;
        Lexer lx{input, base + static_cast<size_t>(e.offset)};
        parse::ObjectHeader header;
        if (!parse::read_object_header(lx, header) || header.number != e.number || header.generation != e.generation)
            failure = error_at(name + " not found where the cross-reference data points", e.offset);
    });
    if (failure) return fail(std::move(*failure));
    if (holders.empty()) return true;

    std::sort(holders.begin(), holders.end());
    holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
    std::vector<XrefEntry> holder_entries;
    for_each_merged_entry(chain, [&](const XrefEntry& e) {
        if (e.kind == XrefKind::Offset && std::binary_search(holders.begin(), holders.end(), e.number))
            holder_entries.push_back(e);
    });
    // A holder's value is read no further than the next holder: hostile
    // values cannot make the holders cost more than one pass together.
    std::vector<uint64_t> holder_starts;
    for (const XrefEntry& e : holder_entries) holder_starts.push_back(e.offset);
    std::sort(holder_starts.begin(), holder_starts.end());
    for (uint64_t number : holders) {
        if (number > std::numeric_limits<uint32_t>::max()) return fail(LoadError{"object stream number out of range"});
        const std::string which = "object stream " + std::to_string(number);
        auto it = std::lower_bound(holder_entries.begin(), holder_entries.end(), number,
                                   [](const XrefEntry& e, uint64_t n) { return e.number < n; });
        std::optional<Object> object;
        if (it != holder_entries.end() && it->number == number && it->offset != 0 &&
            it->offset < input.size() - base) {
            const size_t pos = base + static_cast<size_t>(it->offset);
            size_t limit = input.size();
            if (auto next = std::upper_bound(holder_starts.begin(), holder_starts.end(), it->offset);
                next != holder_starts.end() && *next <= input.size() - base)
                limit = base + static_cast<size_t>(*next);
            Lexer lx{input.substr(0, limit), pos};
            parse::ObjectHeader header;
            if (parse::read_object_header(lx, header) && header.number == number)
                if (auto value = read_unearned_value(lx, budget.values)) object = std::move(value).value();
            if (auto exceeded = values_exceeded(budget.values)) return fail(std::move(*exceeded));
            const Dictionary* dict = object ? object->as_dictionary() : nullptr;
            parse::skip_space(lx);
            if (!dict || !parse::keyword_at(input, lx.pos, "stream") || header.generation != it->generation) {
                object.reset();
            } else {
                const size_t data_start = stream_data_start(input, lx.pos);
                const std::string_view stored =
                    stream_extent(input, data_start, offset_value(dict->get("Length")), input.size());
                auto decoded = budget.decode(stored, dict->get("Filter"), dict->get("DecodeParms"), nullptr);
                if (!decoded) return fail(LoadError{which + ": " + decoded.error()});
                ObjectStreamReading reading;
                reading.decoded = std::move(decoded).value();
                if (auto read = read_object_stream_header(reading, *dict); !read)
                    return fail(LoadError{which + read.error()});
            }
        }
        if (!object) return fail(LoadError{which + " is missing or not a stream"});
    }
    return true;
}

Result<Document, LoadError> load_from(std::string_view input, const std::optional<FinalSection>& final,
                                      size_t base, const Header& header, const LoadOptions& options) {
    auto startxref = find_startxref(input, final);
    if (!startxref) return fail(std::move(startxref.error()));
    DecodeBudget budget(options);
    auto chain = read_xref_chain(input, base, *startxref, options, budget);
    if (!chain) return fail(std::move(chain.error()));

    Loaded loaded;
    Document& doc = loaded.document;
    doc.input = input;
    doc.version = header.version;
    doc.offset_base = base;
    doc.newest_xref_form = chain->sections.front().form;
    // The newest trailer as written: keys an update left out are not taken
    // from older trailers, since whether the trailer has them is checked.
    doc.trailer = std::move(chain->sections.front().trailer);
    // The object count of an encrypted file is not judged: its objects are
    // all kept.
    const Object* encrypt = doc.trailer.get("Encrypt");
    const uint64_t keep = encrypt && !encrypt->is_null() ? UINT64_MAX : options.max_object_count;
    uint64_t listed = 0;
    for_each_merged_entry(*chain, [&](const XrefEntry& e) {
        if (e.kind == XrefKind::Free) return;
        if (++listed <= keep) doc.xref.push_back(e);
    });
    if (listed > keep) {
        std::vector<XrefEntry>().swap(doc.xref);
        if (auto r = check_listed_objects(input, base, *chain, budget); !r)
            return fail(std::move(r.error()));
        LoadError too_many{"more than " + std::to_string(options.max_object_count) + " objects"};
        too_many.listed_objects = listed;
        return fail(std::move(too_many));
    }
    *chain = Chain{};

    if (auto r = read_objects(input, base, budget, loaded); !r) return fail(std::move(r.error()));
    open_encryption(loaded);
    if (auto r = read_object_streams(loaded, budget); !r) return fail(std::move(r.error()));
    doc.value_memory = budget.values.used;
    doc.value_memory_peak = budget.values.peak;
    doc.syntax_bytes.reserve(doc.objects.size());
    auto read = loaded.syntax_bytes.begin();
    for (const auto& [id, object] : doc.objects) {
        while (read != loaded.syntax_bytes.end() && read->first < id) ++read;
        doc.syntax_bytes.push_back(read != loaded.syntax_bytes.end() && read->first == id ? read->second : 0);
    }
    return std::move(loaded.document);
}

}  // namespace

namespace {

// Whether `keyword` stands at `pos` with a delimiter or whitespace (or the
// start) before it: "xref" is not the end of "startxref". Right after an
// end-of-file marker it stands after the end of the file before it, as on
// a line of its own: a file need not end its last line.
bool keyword_begins_at(std::string_view text, size_t pos, std::string_view keyword) {
    const bool after_marker =
        pos >= eof_marker.size() && text.substr(pos - eof_marker.size(), eof_marker.size()) == eof_marker;
    return (pos == 0 || !parse::is_regular(static_cast<unsigned char>(text[pos - 1])) || after_marker) &&
           parse::keyword_at(text, pos, keyword);
}

// Where the last `word` wholly before `end` starts, or npos. Scans for the
// word's last byte: std::string_view::rfind compares at every position,
// and stepping back over a million junk sections calls this for each.
size_t last_before(std::string_view text, std::string_view word, size_t end) {
    const size_t tail = word.size() - 1;
    for (size_t limit = std::min(end, text.size()); limit > tail;) {
        const void* hit = memrchr(text.data() + tail, word.back(), limit - tail);
        if (!hit) break;
        const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
        if (text.compare(at - tail, word.size(), word) == 0) return at - tail;
        limit = at;
    }
    return std::string_view::npos;
}

// The last position in `region` where `keyword` stands bounded, or npos.
size_t last_keyword_in(std::string_view region, std::string_view keyword) {
    for (size_t end = region.size();;) {
        const size_t p = last_before(region, keyword, end);
        if (p == std::string_view::npos || keyword_begins_at(region, p, keyword)) return p;
        end = p + keyword.size() - 1;
    }
}

// The cross-reference section a startxref section holds, written between
// the startxref before it and its own keyword (`region` ends at that
// keyword): the last classic table there that reaches its trailer
// dictionary, or the last cross-reference stream, whichever stands later.
// Only the region is read, so that stepping back over many sections reads
// each byte a bounded number of times.
std::optional<size_t> section_in(std::string_view input, size_t region_start, size_t keyword) {
    const std::string_view region = input.substr(region_start, keyword - region_start);
    std::optional<size_t> found;
    if (const size_t table = last_keyword_in(region, "xref"); table != std::string_view::npos) {
        const size_t trailer = last_keyword_in(region.substr(table), "trailer");
        if (trailer != std::string_view::npos) {
            Lexer lx{region, table + trailer + 7};
            parse::skip_space(lx);
            if (region.substr(lx.pos, 2) == "<<") found = region_start + table;
        }
    }
    // A stream's header stands before its /Type /XRef: the object keyword
    // before the name, and the two numbers before that keyword.
    const size_t name = last_keyword_in(region, "/XRef");
    if (name == std::string_view::npos || (found && *found > region_start + name)) return found;
    const size_t obj = last_before(region, "obj", name);
    if (obj == std::string_view::npos) return found;
    size_t p = obj;
    for (int number = 0; number < 2; ++number) {
        while (p > 0 && parse::is_whitespace(static_cast<unsigned char>(region[p - 1]))) --p;
        const size_t digits_end = p;
        while (p > 0 && region[p - 1] >= '0' && region[p - 1] <= '9') --p;
        if (p == digits_end) return found;
    }
    if (xref_stream_at(input.substr(0, keyword), region_start + p)) return region_start + p;
    return found;
}

}  // namespace

std::optional<FinalSection> final_section(std::string_view input) {
    size_t keyword = last_before(input, startxref_keyword, input.size());
    if (keyword == std::string_view::npos) return std::nullopt;
    const size_t last = keyword;
    const auto closing = [&](size_t at, size_t limit) { return FinalSection{at, closing_marker(input, at, limit)}; };
    if (names_a_section(input, last)) return closing(last, input.size());
    // The last startxref names no section. It closes an update whose offset
    // is wrong when a section stands between it and the startxref before
    // it: it stays the final one, and the load fails at its offset, so that
    // the earlier revision is never judged in place of the update. Otherwise
    // it is junk after the end (there may be many such), and the file ends
    // with the last startxref before it that holds a section, or with the
    // first one when none does.
    size_t limit = input.size();
    for (;;) {
        const size_t before = last_before(input, startxref_keyword, keyword);
        const size_t region_start = before == std::string_view::npos ? 0 : before + startxref_keyword.size();
        if (section_in(input, region_start, keyword)) return closing(keyword, limit);
        // No section anywhere: the file's first startxref section is its
        // own, whatever follows it.
        if (before == std::string_view::npos) return closing(keyword, limit);
        limit = keyword;
        keyword = before;
    }
}

std::optional<size_t> end_marker(std::string_view input) {
    const auto final = final_section(input);
    if (!final) return std::nullopt;
    return final->marker;
}

size_t end_of_marker_line(std::string_view input, size_t marker) {
    size_t end = std::min(input.size(), marker + eof_marker.size());
    if (end < input.size() && input[end] == '\r') ++end;
    if (end < input.size() && input[end] == '\n') ++end;
    return end;
}

std::string_view through_end_marker_line(std::string_view input, const std::optional<FinalSection>& final) {
    if (!final || !final->marker) return input;
    return input.substr(0, end_of_marker_line(input, *final->marker));
}

std::string_view through_end_marker_line(std::string_view input) {
    return through_end_marker_line(input, final_section(input));
}

Result<Document, LoadError> load(std::string_view whole_input, const LoadOptions& options) {
    try {
        const auto final = final_section(whole_input);
        const std::string_view input = through_end_marker_line(whole_input, final);
        const Header header = find_header(input);
        auto result = load_from(input, final, header.offset, header, options);
        // Files with junk before the header count offsets either from the
        // header or from the start of the file; the header is tried first.
        // (A file refused for its object count was read to the end.)
        if (!result && header.offset > 0 && !result.error().listed_objects && !result.error().value_memory_limit) {
            auto absolute = load_from(input, final, 0, header, options);
            if (absolute) return absolute;
        }
        return result;
    } catch (const std::bad_alloc&) {
        return fail(LoadError{"out of memory while loading"});
    } catch (const std::exception& e) {
        return fail(LoadError{std::string("internal error while loading: ") + e.what()});
    }
}

Result<ObjectStreamReading, std::string> reread_object_stream(const Document& document, size_t stream) {
    if (stream >= document.object_streams.size()) return fail(std::string("no such object stream"));
    const ObjectStream& source = document.object_streams[stream];
    const std::string which = "object stream " + std::to_string(source.id.number);
    const Object* object = document.find(source.id);
    const StreamBody* body = object ? object->as_stream() : nullptr;
    if (!body) return fail(which + " is missing or not a stream");
    try {
        ObjectStreamReading reading;
        if (source.kept_data) {
            reading.kept = &*source.kept_data;
        } else {
            auto decoded = decode_filters(body->data, body->dictionary.get("Filter"),
                                          body->dictionary.get("DecodeParms"), source.decode_cap, nullptr);
            if (!decoded) return fail(which + ": " + decoded.error().message);
            reading.decoded = std::move(decoded).value();
        }
        if (auto header = read_object_stream_header(reading, body->dictionary); !header)
            return fail(which + header.error());
        return reading;
    } catch (const std::bad_alloc&) {
        return fail(which + ": out of memory while decoding");
    }
}

std::optional<std::string_view> object_text(ObjectStreamReading& reading, const Document& document,
                                            uint32_t number) {
    auto it = std::lower_bound(document.xref.begin(), document.xref.end(), number,
                               [](const XrefEntry& e, uint32_t n) { return e.number < n; });
    if (it == document.xref.end() || it->number != number || it->kind != XrefKind::InObjectStream)
        return std::nullopt;
    const auto extent = object_extent(reading, number, it->index_in_stream);
    if (!extent) return std::nullopt;
    return reading.data().substr(extent->first, extent->second - extent->first);
}

}  // namespace lumret::pdf
