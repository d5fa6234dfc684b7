#include "font_embedding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <tuple>
#include <unordered_map>

#include "object_resolution.h"
#include "platform/utf8.h"
#include "predefined_cmaps.h"
#include "work_budget.h"

// ---------------------------------------------------------------------------
// The font inspection: every font that content used is recorded once, its
// dictionary and kind-specific checks run while recording, and the passes
// over the recorded fonts follow in a fixed order.

namespace lumret::font_embedding {

using error::PdfError;
using model::PdfObjectId;
using object_resolution::ResourceKey;

namespace {

// Nothing, or the error that ends the inspection.
using Stop = std::optional<PdfError>;

bool is_nothing(const pdf::Object* object) { return object == nullptr || object->is_null(); }

// The entry resolved; nullptr when absent or missing.
Result<const pdf::Object*, PdfError> resolved_entry(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                                     std::string_view key, uint64_t depth) {
    const pdf::Object* value = dictionary.get(key);
    if (!value) return static_cast<const pdf::Object*>(nullptr);
    return object_resolution::resolve_optional(document, *value, depth);
}

std::optional<PdfObjectId> id_of(const ResourceKey& key) {
    if (const auto* indirect = std::get_if<ResourceKey::Indirect>(&key.value)) return indirect->id;
    return std::nullopt;
}

// The text form starts with one of three headers: Adobe's "%!PS-AdobeFont";
// "%!FontType1", which LibreOffice and other producers write; or the header
// of a PostScript font resource, which font editors write.
bool type1_program_shape(std::string_view bytes) {
    if ((bytes.starts_with("%!PS-AdobeFont") || bytes.starts_with("%!FontType1") ||
         bytes.starts_with("%!PS-Adobe-3.0 Resource-Font")) &&
        bytes.find("eexec") != std::string_view::npos)
        return true;
    return bytes.size() >= 2 && bytes.starts_with("\x80\x01") && bytes.find("\x80\x02") != std::string_view::npos;
}

constexpr std::string_view kFontFileKeys[] = {"FontFile", "FontFile2", "FontFile3"};

constexpr std::string_view kStandard14[] = {
    "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "Helvetica", "Helvetica-Bold",
    "Helvetica-Oblique", "Helvetica-BoldOblique", "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
    "Symbol", "ZapfDingbats"};

bool is_standard_14(std::string_view name) {
    return std::find(std::begin(kStandard14), std::end(kStandard14), name) != std::end(kStandard14);
}

constexpr std::string_view kRecordedSubtypes[] = {"Type1", "MMType1", "Type3", "TrueType",
                                                  "Type0", "CIDFontType0", "CIDFontType2"};

// A CIDSet stream as bits: the high-order bit of the first byte is CID 0.
bool cid_set_has(std::string_view bits, uint16_t cid) {
    size_t byte = cid / 8;
    return byte < bits.size() && (static_cast<unsigned char>(bits[byte]) >> (7 - cid % 8)) & 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Findings

RuleFailure font_failure(const std::optional<PdfObjectId>& object_id, std::string_view subject,
                         std::string_view message) {
    std::string text;
    text.reserve(subject.size() + 1 + message.size());
    text.append(subject).append(" ").append(message);
    return RuleFailure{std::move(text), object_id};
}

namespace {

// Adds to `list` a finding of `font_failure`'s form whose message `build()`
// makes only when the list may keep it: a font showing thousands of codes
// finds as many times, and the report keeps one finding per list.
template <class Build>
void add_font_failure(report::FindingList& list, const std::optional<PdfObjectId>& object_id,
                      std::string_view subject, Build&& build) {
    list.add(object_id, [&] { return font_failure(object_id, subject, build()).message; });
}

}  // namespace

ResourceKey object_key(const pdf::Object& object, std::string_view label) {
    if (const pdf::ObjectRef* reference = object.as_reference())
        return ResourceKey::indirect(PdfObjectId{reference->number, reference->generation});
    return ResourceKey::direct("direct/" + std::string(label));
}

void sort_findings(report::FindingList& findings) { findings = report::sorted_by_object(findings); }

// ---------------------------------------------------------------------------
// Font dictionaries

Result<const pdf::Dictionary*, PdfError> font_descriptor_dictionary(const pdf::Document& document,
                                                                   const pdf::Dictionary& font,
                                                                   uint64_t max_reference_depth) {
    auto descriptor = resolved_entry(document, font, "FontDescriptor", max_reference_depth);
    if (!descriptor) return fail(std::move(descriptor).error());
    return *descriptor ? (*descriptor)->as_dictionary() : nullptr;
}

// Charges a font stream's decoding to the work budget: the bytes decoded, or
// read as they stand when they do not decode, and at least what every step
// of its filters produced (`work`, from decode_stream): a chain may unpack
// to far more than its last step gives. Its stored bytes are read.
std::optional<PdfError> charge_decoded(const pdf::Document& document,
                                       const Result<std::string, pdf::DecodeError>& decoded,
                                       const pdf::StreamBody& stream, uint64_t work) {
    work_budget::earn(document, stream);
    return work_budget::charge(work_budget::Pass::FontStreams,
                               std::max<uint64_t>(work, decoded ? decoded->size() : stream.data.size()));
}

Result<std::string, PdfError> decode_font_stream(const pdf::Document& document, const pdf::StreamBody& stream,
                                                 uint64_t limit) {
    uint64_t work = 0;
    auto decoded = pdf::decode_stream(document, stream, limit, &work);
    if (auto error = charge_decoded(document, decoded, stream, work)) return fail(std::move(*error));
    if (decoded) return std::move(decoded).value();
    if (decoded.error().kind == pdf::DecodeErrorKind::LimitExceeded)
        return fail(PdfError::font_program_too_large(limit));
    return std::string(stream.data);
}

Result<bool, PdfError> valid_font_program(const pdf::Document& document, std::string_view key,
                                          const pdf::StreamBody& stream, uint64_t max_decoded_stream_size,
                                          uint64_t max_reference_depth) {
    uint64_t work = 0;
    auto decoded = pdf::decode_stream(document, stream, max_decoded_stream_size, &work);
    if (auto error = charge_decoded(document, decoded, stream, work)) return fail(std::move(*error));
    if (!decoded) {
        if (decoded.error().kind == pdf::DecodeErrorKind::LimitExceeded)
            return fail(PdfError::font_program_too_large(max_decoded_stream_size));
        return false;
    }
    const std::string& bytes = *decoded;
    if (key == "FontFile") return type1_program_shape(bytes);
    if (key == "FontFile2") return sfnt::read_font_file(bytes).has_value();
    if (key != "FontFile3") return false;
    auto subtype = object_resolution::resolved_name(document, stream.dictionary, "Subtype", max_reference_depth);
    if (!subtype) return fail(std::move(subtype).error());
    if (!*subtype) return false;
    if (**subtype == "Type1C" || **subtype == "CIDFontType0C") return cff::is_bare_cff(bytes);
    if (**subtype == "OpenType") return sfnt::read_font_file(bytes).has_value();
    return false;
}

// One program as large as a stream may decode to fits, so that the passes,
// which each read the fonts in turn, decode a font of any allowed size once;
// the programs of ordinary documents, a few megabytes together, all stay.
// Only files whose programs add up to more pay with decoding again, which
// each program's decoded-size limit bounds, instead of memory that grows
// with the number of fonts.
uint64_t font_program_cache_bound(const model::SafetyLimits& limits) { return limits.max_decoded_stream_size; }

namespace {

// The part of the run's memory account that the programs held past the
// cache's bound may take: what is read from a program is a reading worth
// keeping, but not at the cost of the text and records the checks need.
constexpr double kProgramMemoryShare = 0.5;
// What a program held past the bound is counted at, for each of its bytes:
// the byte and what is read from it besides its readings by glyph (which
// are counted as made, `count_reading`): its tables, a face, a built-in
// encoding, which come to well under its size.
constexpr uint64_t kHeldProgramWeight = 2;

void drop_spare(FontProgramCache& cache, std::list<FontProgramCache::Spare>::iterator spare) {
    if (FontProgramCache::Program** program = std::get_if<FontProgramCache::Program*>(&*spare)) {
        cache.held_bytes -= (*program)->type1_plain.size();
        (*program)->type1_plain = std::string();
    } else {
        auto entry = cache.charsets.find(std::get<const pdf::String*>(*spare));
        cache.held_bytes -= entry->second.bytes;
        cache.charsets.erase(entry);
    }
    cache.spares.erase(spare);
}

void evict_least_recent(FontProgramCache& cache) {
    auto entry = cache.programs.find(cache.recent.back());
    FontProgramCache::Program& program = *entry->second.program;
    if (!program.type1_plain.empty()) drop_spare(cache, program.type1_plain_spare);
    cache.held_bytes -= program.bytes.size();
    program.held = false;
    cache.programs.erase(entry);
    cache.recent.pop_back();
}

// Counts a program of `size` bytes past the cache's bound in the run's
// memory account, when it has room for it: whether the program may stay.
bool hold_past_bound(FontProgramCache& cache, uint64_t size) {
    const uint64_t bound = cache.max_bytes + cache.counted_bytes;
    if (cache.held_bytes + size <= bound) return true;
    if (!cache.memory) return false;
    const uint64_t more = cache.held_bytes + size - bound;
    if (!work_budget::hold_memory_within(cache.memory, more * kHeldProgramWeight, kProgramMemoryShare)) return false;
    cache.counted_bytes += more;
    return true;
}

}  // namespace

Result<std::shared_ptr<FontProgramCache::Program>, PdfError> cached_font_program(
    FontProgramCache& cache, const pdf::Document& document, const pdf::StreamBody& stream,
    uint64_t max_decoded_stream_size) {
    if (auto it = cache.programs.find(&stream); it != cache.programs.end()) {
        cache.recent.splice(cache.recent.begin(), cache.recent, it->second.use);
        return it->second.program;
    }
    uint64_t work = 0;
    auto decoded = pdf::decode_stream(document, stream, max_decoded_stream_size, &work);
    if (auto error = charge_decoded(document, decoded, stream, work)) return fail(std::move(*error));
    ++cache.decodes;
    if (!decoded && decoded.error().kind == pdf::DecodeErrorKind::LimitExceeded)
        return fail(PdfError::font_program_too_large(max_decoded_stream_size));
    auto program = std::make_shared<FontProgramCache::Program>();
    if (decoded) {
        program->decoded = true;
        program->storage = std::move(decoded).value();
        program->bytes = program->storage;
    } else {
        program->bytes = stream.data;
    }
    // A program's weight is its bytes: what is read from it (tables, a face,
    // a width reader) is smaller and lives as long.
    const uint64_t size = program->bytes.size();
    if (size > cache.max_bytes) return program;
    while (cache.held_bytes + size > cache.max_bytes && !cache.spares.empty()) drop_spare(cache, cache.spares.begin());
    const bool past_bound = cache.held_bytes + size > cache.max_bytes;
    if (!hold_past_bound(cache, size))
        while (cache.held_bytes + size > cache.max_bytes + cache.counted_bytes) evict_least_recent(cache);
    else if (past_bound)
        program->memory = cache.memory;
    cache.recent.push_front(&stream);
    cache.programs.emplace(&stream, FontProgramCache::Entry{program, cache.recent.begin()});
    cache.held_bytes += size;
    program->held = true;
    return program;
}

const RawTrueType* program_sfnt(FontProgramCache& cache, FontProgramCache::Program& program) {
    if (!program.sfnt_read) {
        program.sfnt_read = true;
        ++cache.parses;
        program.sfnt = RawTrueType::parse(program.bytes);
    }
    return program.sfnt ? &*program.sfnt : nullptr;
}

std::optional<std::string_view> program_cff(FontProgramCache& cache, FontProgramCache::Program& program,
                                            ProgramWrapper wrapper) {
    if (wrapper == ProgramWrapper::None) return program.bytes;
    const RawTrueType* tables = program_sfnt(cache, program);
    return tables ? tables->cff : std::nullopt;
}

const cff::Face* program_face(FontProgramCache& cache, FontProgramCache::Program& program,
                              const cff::Library* library, ProgramWrapper wrapper) {
    if (!library) return nullptr;
    if (!program.face_opened) {
        program.face_opened = true;
        if (std::optional<std::string_view> data = program_cff(cache, program, wrapper)) {
            ++cache.parses;
            program.face = cff::Face::open(*library, *data);
        }
    }
    return program.face ? &*program.face : nullptr;
}

const cff::WidthReader* program_widths(FontProgramCache& cache, FontProgramCache::Program& program,
                                       ProgramWrapper wrapper) {
    if (!program.widths_read) {
        program.widths_read = true;
        if (std::optional<std::string_view> data = program_cff(cache, program, wrapper)) {
            ++cache.width_readers;
            program.widths = cff::WidthReader::open(*data);
        }
    }
    return program.widths ? &*program.widths : nullptr;
}

namespace {

// What one unit of each reading of a font program costs, in budget units.
constexpr uint64_t kGlyphNameCost = 16;    // one CFF glyph's name read and indexed
constexpr uint64_t kGlyphCidCost = 2;      // one CFF glyph's CID read
constexpr uint64_t kCidCost = 1;           // one CID a CIDFont's program may hold, judged
constexpr uint64_t kWidthWalkCost = 2048;  // one CFF charstring walked to its width, at most its bound

// The readings below are made once per cached program, and each is charged
// to the work budget before it is made.
Stop charge_reading(uint64_t units) { return work_budget::charge(work_budget::Pass::FontData, units); }

// What one entry of a reading by glyph holds: a map or set node with a
// short name, or a hash node.
constexpr uint64_t kReadingEntryBytes = 80;

// Counts a reading of `entries` made of a program held past the cache's
// bound in the run's memory account: a program whose glyphs take a few
// bytes each reads into entries many times that. (The bound's programs are
// what the reserve allows for.)
Stop count_reading(const FontProgramCache::Program& program, uint64_t entries) {
    return program.memory ? work_budget::hold_memory(program.memory, entries * kReadingEntryBytes) : std::nullopt;
}

// What reading one 'cmap' encoding record and its subtable's header costs,
// in budget units; a look-up through it costs half as much again.
constexpr uint64_t kCmapRecordCost = 4;

// Calls visit(subtable) for each readable 'cmap' subtable in table order, up
// to the first that cannot be read, until it returns true; without a list
// of them, which may run to 65,535.
template <class Visit>
void each_readable_subtable(const sfnt::CmapTable& cmap, Visit&& visit) {
    for (uint32_t i = 0; i < cmap.record_count; ++i) {
        std::optional<sfnt::CmapSubtable> subtable = sfnt::cmap_subtable(cmap, uint16_t(i));
        if (!subtable || visit(*subtable)) return;
    }
}

// Whether the readable subtables include (3,0) and (3,1), read once per program.
Result<std::array<bool, 2>, PdfError> program_cmap_microsoft(FontProgramCache::Program& program,
                                                            const sfnt::CmapTable& cmap) {
    if (!program.cmap_microsoft) {
        if (Stop stop = charge_reading(uint64_t{cmap.record_count} * kCmapRecordCost)) return fail(std::move(*stop));
        std::array<bool, 2> found{};
        each_readable_subtable(cmap, [&](const sfnt::CmapSubtable& subtable) {
            if (subtable.platform_id == 3 && subtable.encoding_id <= 1) found[subtable.encoding_id] = true;
            return false;
        });
        program.cmap_microsoft = found;
    }
    return *program.cmap_microsoft;
}

// What looking one code or name up through every subtable costs.
Stop charge_lookup(const RawTrueType& tables) {
    return charge_reading(kCmapRecordCost / 2 * (uint64_t{tables.cmap->record_count} + 1));
}

// The glyph that byte `b` of a symbolic TrueType font looks up to through
// the program's subtables in turn, as a (3,0) code at 0xF000 and as the byte
// itself. Looked up once per program, however many fonts share it: a
// look-up may try every subtable.
Result<std::optional<uint16_t>, PdfError> program_symbolic_glyph(FontProgramCache::Program& program,
                                                                 const RawTrueType& tables, uint8_t b) {
    if (!program.symbolic_glyphs) program.symbolic_glyphs.emplace().fill(-2);
    int32_t& known = (*program.symbolic_glyphs)[b];
    if (known == -2) {
        std::optional<uint16_t> glyph;
        if (tables.cmap) {
            if (Stop stop = charge_lookup(tables)) return fail(std::move(*stop));
            each_readable_subtable(*tables.cmap, [&](const sfnt::CmapSubtable& subtable) {
                if (subtable.platform_id == 3 && subtable.encoding_id == 0)
                    glyph = sfnt::cmap_lookup(subtable, 0xF000u + b);
                if (!glyph) glyph = sfnt::cmap_lookup(subtable, b);
                return glyph.has_value();
            });
        }
        known = glyph ? int32_t{*glyph} : -1;
    }
    return known < 0 ? std::optional<uint16_t>() : std::optional<uint16_t>(static_cast<uint16_t>(known));
}

// The glyph of a non-symbolic TrueType font's glyph name, as
// RawTrueType::glyph_of_name finds it; looked up once per program.
Result<std::optional<uint16_t>, PdfError> program_named_glyph(FontProgramCache::Program& program,
                                                              const RawTrueType& tables, std::string_view name) {
    if (auto known = program.named_glyphs.find(name); known != program.named_glyphs.end()) return known->second;
    std::optional<uint16_t> glyph;
    if (tables.cmap) {
        if (Stop stop = charge_lookup(tables)) return fail(std::move(*stop));
        glyph = tables.glyph_of_name(name);
    }
    program.named_glyphs.emplace(std::string(name), glyph);
    return glyph;
}

// Whether a spare reading of `bytes` fits beside what the cache holds.
bool spare_fits(const FontProgramCache& cache, uint64_t bytes) {
    return cache.held_bytes <= cache.max_bytes && bytes <= cache.max_bytes - cache.held_bytes;
}

// A Type 1 program's decrypted private part: the spare one, taken back, or
// decrypted now.
std::string take_type1_plain(FontProgramCache& cache, FontProgramCache::Program& program) {
    if (program.type1_plain.empty()) {
        ++cache.private_parts;
        return type1::type1_private_plaintext(program.bytes);
    }
    cache.held_bytes -= program.type1_plain.size();
    cache.spares.erase(program.type1_plain_spare);
    return std::exchange(program.type1_plain, std::string());
}

// Keeps the private part spare for the other reading, when the program is
// in the cache and there is room.
void keep_type1_plain(FontProgramCache& cache, FontProgramCache::Program& program, std::string plain) {
    if (!program.held || plain.empty() || !spare_fits(cache, plain.size())) return;
    cache.held_bytes += plain.size();
    program.type1_plain = std::move(plain);
    program.type1_plain_spare = cache.spares.insert(cache.spares.end(), &program);
}

Result<const std::set<std::string>*, PdfError> program_type1_names(FontProgramCache& cache,
                                                                   FontProgramCache::Program& program) {
    if (!program.type1_names) {
        if (Stop stop = charge_reading(program.bytes.size())) return fail(std::move(*stop));
        std::string plain = take_type1_plain(cache, program);
        program.type1_names = type1::type1_char_names(plain);
        if (Stop stop = count_reading(program, program.type1_names->size())) return fail(std::move(*stop));
        if (!program.type1_widths) keep_type1_plain(cache, program, std::move(plain));
    }
    return &*program.type1_names;
}

// Every charstring and subroutine is decrypted on top of the private part,
// and the clear part is read for the font matrix.
Result<const std::map<std::string, double>*, PdfError> program_type1_widths(FontProgramCache& cache,
                                                                          FontProgramCache::Program& program) {
    if (!program.type1_widths) {
        if (Stop stop = charge_reading(3 * program.bytes.size())) return fail(std::move(*stop));
        std::string plain = take_type1_plain(cache, program);
        program.type1_widths = type1_width_map(program.bytes, plain);
        if (Stop stop = count_reading(program, program.type1_widths->size())) return fail(std::move(*stop));
        if (!program.type1_names) keep_type1_plain(cache, program, std::move(plain));
    }
    return &*program.type1_widths;
}

// What a spare /CharSet reading holds besides its names: its map and list
// nodes and the vector's header, about.
constexpr uint64_t kCharsetEntryBytes = 192;

// The names of a font descriptor's /CharSet string, sorted and distinct, read
// once per string while they stay spare; nullptr when the entry is no string.
Result<std::shared_ptr<const std::vector<std::string_view>>, PdfError> descriptor_charset(
    FontProgramCache& cache, const pdf::Document& document, const pdf::Dictionary& descriptor, uint64_t depth) {
    auto value = resolved_entry(document, descriptor, "CharSet", depth);
    if (!value) return fail(std::move(value).error());
    const pdf::String* text = *value ? (*value)->as_string() : nullptr;
    if (!text) return std::shared_ptr<const std::vector<std::string_view>>();
    if (auto known = cache.charsets.find(text); known != cache.charsets.end()) return known->second.names;
    auto names = std::make_shared<const std::vector<std::string_view>>(type1::type1_charset_name_views(text->bytes));
    const uint64_t bytes = kCharsetEntryBytes + names->capacity() * sizeof(std::string_view);
    if (spare_fits(cache, bytes)) {
        cache.held_bytes += bytes;
        auto spare = cache.spares.insert(cache.spares.end(), text);
        cache.charsets.emplace(text, FontProgramCache::Charset{names, bytes, spare});
    }
    return names;
}

Result<const Type1ProgramEncoding*, PdfError> program_type1_encoding(FontProgramCache::Program& program) {
    if (!program.type1_encoding) {
        if (Stop stop = charge_reading(program.bytes.size())) return fail(std::move(*stop));
        program.type1_encoding = type1_program_encoding(program.bytes);
    }
    return &*program.type1_encoding;
}

// The first glyph of each name the face gives its glyphs.
Result<const std::map<std::string, uint32_t, std::less<>>*, PdfError> program_glyph_names(
    FontProgramCache::Program& program, const cff::Face& face) {
    if (!program.glyph_of_name) {
        if (Stop stop = charge_reading(uint64_t{face.glyph_count()} * kGlyphNameCost)) return fail(std::move(*stop));
        std::map<std::string, uint32_t, std::less<>> names;
        for (uint32_t glyph = 0; glyph < face.glyph_count(); ++glyph)
            if (std::optional<std::string> name = face.glyph_name(glyph)) names.emplace(std::move(*name), glyph);
        program.glyph_of_name = std::move(names);
        if (Stop stop = count_reading(program, program.glyph_of_name->size())) return fail(std::move(*stop));
    }
    return &*program.glyph_of_name;
}

Result<const std::vector<std::optional<uint32_t>>*, PdfError> program_cids(FontProgramCache::Program& program,
                                                                           const cff::Face& face) {
    if (!program.cid_of_glyph) {
        if (Stop stop = charge_reading(uint64_t{face.glyph_count()} * kGlyphCidCost)) return fail(std::move(*stop));
        std::vector<std::optional<uint32_t>> cids(face.glyph_count());
        for (uint32_t glyph = 0; glyph < cids.size(); ++glyph) cids[glyph] = face.cid_of_glyph(glyph);
        program.cid_of_glyph = std::move(cids);
        if (Stop stop = count_reading(program, program.cid_of_glyph->size() / 8)) return fail(std::move(*stop));
    }
    return &*program.cid_of_glyph;
}

Result<const std::unordered_map<uint32_t, uint32_t>*, PdfError> program_glyph_of_cid(
    FontProgramCache::Program& program, const cff::Face& face) {
    if (!program.glyph_of_cid) {
        auto cids = program_cids(program, face);
        if (!cids) return fail(std::move(cids).error());
        std::unordered_map<uint32_t, uint32_t> glyphs;
        for (uint32_t glyph = 0; glyph < (*cids)->size(); ++glyph)
            if (const std::optional<uint32_t>& cid = (**cids)[glyph]) glyphs.emplace(*cid, glyph);
        program.glyph_of_cid = std::move(glyphs);
        if (Stop stop = count_reading(program, program.glyph_of_cid->size() / 2)) return fail(std::move(*stop));
    }
    return &*program.glyph_of_cid;
}

// The advance of a glyph in font units, walked once per program.
Result<std::optional<double>, PdfError> program_advance(FontProgramCache::Program& program,
                                                        const cff::WidthReader& reader, uint32_t glyph) {
    if (auto known = program.advances.find(glyph); known != program.advances.end()) return known->second;
    if (Stop stop = charge_reading(kWidthWalkCost)) return fail(std::move(*stop));
    std::optional<double> advance = reader.advance(glyph);
    program.advances.emplace(glyph, advance);
    return advance;
}

// The advance in thousandths of text space, as WidthReader::width gives it.
Result<std::optional<double>, PdfError> program_width(FontProgramCache::Program& program,
                                                      const cff::WidthReader& reader, uint32_t glyph) {
    auto advance = program_advance(program, reader, glyph);
    if (!advance || !*advance) return advance;
    return std::optional<double>(reader.thousandths(**advance));
}

// The stream's bytes read as a ToUnicode CMap. Parsing reads every byte,
// and judges each destination once and each piece of a range in constant
// time: linear in the bytes.
Result<const std::optional<UnicodeCmap>*, PdfError> program_unicode_cmap(FontProgramCache::Program& program) {
    if (!program.unicode_cmap) {
        if (auto error =
                work_budget::charge(work_budget::Pass::ToUnicode, program.bytes.size() * work_budget::kCmapByteCost))
            return fail(std::move(*error));
        program.unicode_cmap = UnicodeCmap::parse(program.bytes);
    }
    return &*program.unicode_cmap;
}

Result<const EmbeddedCmapText*, PdfError> program_cmap_text(FontProgramCache::Program& program) {
    if (!program.cmap_text) {
        if (Stop stop = charge_reading(program.bytes.size() * work_budget::kCmapByteCost)) return fail(std::move(*stop));
        const std::string_view text = program.bytes;
        std::optional<std::string_view> usecmap = cmap_usecmap_name(text);
        program.cmap_text = EmbeddedCmapText{usecmap ? std::optional<std::string>(*usecmap) : std::nullopt,
                                             cmap_maximal_cid(text), cmap_content_wmode(text)};
    }
    return &*program.cmap_text;
}

// valid_font_program over a cached program.
Result<bool, PdfError> judge_cached_program(FontProgramCache& cache, const pdf::Document& document,
                                            std::string_view key, const pdf::StreamBody& stream,
                                            FontProgramCache::Program& program, uint64_t max_reference_depth) {
    if (!program.decoded) return false;
    const std::string_view bytes = program.bytes;
    if (key == "FontFile") return type1_program_shape(bytes);
    if (key == "FontFile2") return program_sfnt(cache, program) != nullptr;
    if (key != "FontFile3") return false;
    auto subtype = object_resolution::resolved_name(document, stream.dictionary, "Subtype", max_reference_depth);
    if (!subtype) return fail(std::move(subtype).error());
    if (!*subtype) return false;
    if (**subtype == "Type1C" || **subtype == "CIDFontType0C") return cff::is_bare_cff(bytes);
    if (**subtype == "OpenType") return program_sfnt(cache, program) != nullptr;
    return false;
}

// valid_font_program over a cached program, judged once per key while the
// program stays cached.
Result<bool, PdfError> valid_cached_program(FontProgramCache& cache, const pdf::Document& document,
                                            std::string_view key, const pdf::StreamBody& stream,
                                            uint64_t max_decoded_stream_size, uint64_t max_reference_depth) {
    auto program = cached_font_program(cache, document, stream, max_decoded_stream_size);
    if (!program) return fail(std::move(program).error());
    const auto slot = std::find(std::begin(kFontFileKeys), std::end(kFontFileKeys), key);
    if (slot == std::end(kFontFileKeys)) return false;
    std::optional<bool>& known = (*program)->valid_as[size_t(slot - std::begin(kFontFileKeys))];
    if (!known) {
        auto valid = judge_cached_program(cache, document, key, stream, **program, max_reference_depth);
        if (!valid) return fail(std::move(valid).error());
        known = *valid;
    }
    return *known;
}

// A descriptor's /FontFile3 stream with its /Subtype; no stream when absent
// or not a stream.
struct FontFile3Entry {
    const pdf::StreamBody* stream = nullptr;
    std::optional<std::string_view> subtype;
};

Result<FontFile3Entry, PdfError> font_file3(const pdf::Document& document, const pdf::Dictionary& descriptor,
                                       uint64_t depth) {
    auto file = resolved_entry(document, descriptor, "FontFile3", depth);
    if (!file) return fail(std::move(file).error());
    const pdf::StreamBody* stream = *file ? (*file)->as_stream() : nullptr;
    if (!stream) return FontFile3Entry{};
    auto subtype = object_resolution::resolved_name(document, stream->dictionary, "Subtype", depth);
    if (!subtype) return fail(std::move(subtype).error());
    return FontFile3Entry{stream, *subtype};
}

// A descriptor's program for the CFF checks: a /FontFile3 of /Subtype
// `bare_subtype` (Type1C or CIDFontType0C), or of /Subtype /OpenType read
// through its 'CFF ' table. No stream for any other.
struct CffFontFile {
    const pdf::StreamBody* stream = nullptr;
    ProgramWrapper wrapper = ProgramWrapper::None;
};

Result<CffFontFile, PdfError> cff_font_file(const pdf::Document& document, const pdf::Dictionary& descriptor,
                                            std::string_view bare_subtype, uint64_t depth) {
    auto file = font_file3(document, descriptor, depth);
    if (!file) return fail(std::move(file).error());
    if (file->subtype == bare_subtype) return CffFontFile{file->stream, ProgramWrapper::None};
    if (file->subtype == "OpenType") return CffFontFile{file->stream, ProgramWrapper::OpenType};
    return CffFontFile{};
}

// A descriptor's program for the TrueType checks: /FontFile2, else a
// /FontFile3 of /Subtype /OpenType, whose tables are read alike; nullptr
// for neither.
Result<const pdf::StreamBody*, PdfError> truetype_font_file(const pdf::Document& document,
                                                            const pdf::Dictionary& descriptor, uint64_t depth) {
    auto file = resolved_entry(document, descriptor, "FontFile2", depth);
    if (!file) return fail(std::move(file).error());
    if (const pdf::StreamBody* stream = *file ? (*file)->as_stream() : nullptr) return stream;
    auto wrapped = font_file3(document, descriptor, depth);
    if (!wrapped) return fail(std::move(wrapped).error());
    return wrapped->subtype == "OpenType" ? wrapped->stream : nullptr;
}

// Answers of valid_font_program by font-file stream, so that a font shared
// by many resources (or a Type0 font and its descendant) is judged once.
using ProgramValidity = std::map<std::pair<std::string_view, const pdf::StreamBody*>, bool>;

Result<bool, PdfError> embedded_program(const pdf::Document& document, const pdf::Dictionary& font,
                                        uint64_t max_decoded_stream_size, uint64_t max_reference_depth,
                                        ProgramValidity* known, FontProgramCache& programs) {
    auto descriptor = font_descriptor_dictionary(document, font, max_reference_depth);
    if (!descriptor) return fail(std::move(descriptor).error());
    if (!*descriptor) return false;
    for (std::string_view key : kFontFileKeys) {
        auto file = resolved_entry(document, **descriptor, key, max_reference_depth);
        if (!file) return fail(std::move(file).error());
        const pdf::StreamBody* stream = *file ? (*file)->as_stream() : nullptr;
        if (!stream) continue;
        if (known) {
            if (auto it = known->find({key, stream}); it != known->end()) {
                if (it->second) return true;
                continue;
            }
        }
        auto valid = valid_cached_program(programs, document, key, *stream, max_decoded_stream_size,
                                          max_reference_depth);
        if (!valid) return fail(std::move(valid).error());
        if (known) known->emplace(std::pair{key, stream}, *valid);
        if (*valid) return true;
    }
    return false;
}

}  // namespace

Result<bool, PdfError> font_is_embedded(const pdf::Document& document, const pdf::Dictionary& font,
                                        uint64_t max_decoded_stream_size, uint64_t max_reference_depth) {
    FontProgramCache programs;
    return embedded_program(document, font, max_decoded_stream_size, max_reference_depth, nullptr, programs);
}

Result<std::optional<std::string>, PdfError> resolved_string(const pdf::Document& document,
                                                             const pdf::Dictionary& dictionary, std::string_view key,
                                                             uint64_t max_reference_depth) {
    using Answer = std::optional<std::string>;
    auto value = resolved_entry(document, dictionary, key, max_reference_depth);
    if (!value) return fail(std::move(value).error());
    if (!*value || !(*value)->as_string()) return Answer();
    return Answer((*value)->as_string()->bytes);
}

Result<std::optional<int64_t>, PdfError> resolved_integer(const pdf::Document& document, uint64_t max_reference_depth,
                                                          const pdf::Object* value) {
    using Answer = std::optional<int64_t>;
    if (!value) return Answer();
    auto resolved = object_resolution::resolve_optional(document, *value, max_reference_depth);
    if (!resolved) return fail(std::move(resolved).error());
    if (!*resolved || !(*resolved)->as_integer()) return Answer();
    return Answer(*(*resolved)->as_integer());
}

Result<std::optional<float>, PdfError> resolved_float(const pdf::Document& document, uint64_t max_reference_depth,
                                                      const pdf::Object* value) {
    using Answer = std::optional<float>;
    if (!value) return Answer();
    auto resolved = object_resolution::resolve_optional(document, *value, max_reference_depth);
    if (!resolved) return fail(std::move(resolved).error());
    if (!*resolved) return Answer();
    std::optional<double> number = (*resolved)->as_number();
    if (!number) return Answer();
    return Answer(static_cast<float>(*number));
}

// ---------------------------------------------------------------------------
// Composite fonts

std::optional<uint16_t> CidToGidMap::glyph_for(uint16_t cid) const {
    switch (form) {
        case Form::Identity: return cid;
        case Form::Table: {
            size_t at = size_t{cid} * 2;
            if (at + 1 >= table.size()) return std::nullopt;
            return static_cast<uint16_t>((static_cast<unsigned char>(table[at]) << 8) |
                                         static_cast<unsigned char>(table[at + 1]));
        }
        case Form::Unusable: break;
    }
    return std::nullopt;
}

void CidWidths::index_groups() {
    pieces.clear();
    // The CIDs the groups so far name, as disjoint ranges merged where they
    // touch: a group takes the gaps between those it overlaps, which merge
    // into one range, so each group costs a logarithm besides the ranges it
    // removes.
    std::map<uint32_t, uint32_t> named;  // first -> last
    for (uint32_t g = 0; g < groups.size(); ++g) {
        const WGroup& group = groups[g];
        uint32_t first = group.first, last = group.last;
        if (group.is_list) {
            if (group.widths.empty()) continue;
            last = std::min<uint32_t>(first + uint32_t(group.widths.size()) - 1, 0xFFFF);
        }
        if (first > last) continue;
        uint32_t merged_first = first, merged_last = last, next_free = first;
        auto it = named.upper_bound(first);
        if (it != named.begin() && std::prev(it)->second + 1 >= first) --it;
        while (it != named.end() && it->first <= last + 1) {
            if (it->first > next_free) pieces.push_back({uint16_t(next_free), uint16_t(it->first - 1), g});
            next_free = std::max(next_free, it->second + 1);
            merged_first = std::min(merged_first, it->first);
            merged_last = std::max(merged_last, it->second);
            it = named.erase(it);
        }
        if (next_free <= last) pieces.push_back({uint16_t(next_free), uint16_t(last), g});
        named.emplace(merged_first, merged_last);
    }
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.first < b.first; });
}

std::optional<double> CidWidths::width_for(uint16_t cid) const {
    auto after = std::upper_bound(pieces.begin(), pieces.end(), cid,
                                  [](uint16_t c, const Piece& piece) { return c < piece.first; });
    if (after != pieces.begin() && cid <= std::prev(after)->last) {
        const WGroup& group = groups[std::prev(after)->group];
        return group.is_list ? group.widths[cid - group.first] : std::optional<double>(group.width);
    }
    if (malformed) return std::nullopt;
    return default_width;
}

Result<const pdf::Dictionary*, PdfError> first_descendant_dictionary(const pdf::Document& document,
                                                                    const pdf::Dictionary& type0_font,
                                                                    uint64_t max_reference_depth) {
    auto descendants = resolved_entry(document, type0_font, "DescendantFonts", max_reference_depth);
    if (!descendants) return fail(std::move(descendants).error());
    const pdf::Array* array = *descendants ? (*descendants)->as_array() : nullptr;
    if (!array || array->empty()) return static_cast<const pdf::Dictionary*>(nullptr);
    auto first = object_resolution::resolve_optional(document, array->front(), max_reference_depth);
    if (!first) return fail(std::move(first).error());
    return *first ? (*first)->as_dictionary() : nullptr;
}

std::string describe_descendant(const pdf::Object& element, std::string_view type0_label) {
    if (const pdf::ObjectRef* reference = element.as_reference())
        return "descendant font object " + std::to_string(reference->number) + " " +
               std::to_string(reference->generation);
    return "direct descendant font of " + std::string(type0_label);
}

bool is_subset_font_name(std::string_view name) {
    if (name.size() < 7 || name[6] != '+') return false;
    return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

Result<std::optional<CidSystemInfo>, PdfError> cid_system_info(const pdf::Document& document,
                                                               const pdf::Dictionary& dictionary,
                                                               uint64_t max_reference_depth) {
    using Answer = std::optional<CidSystemInfo>;
    auto entry = resolved_entry(document, dictionary, "CIDSystemInfo", max_reference_depth);
    if (!entry) return fail(std::move(entry).error());
    const pdf::Dictionary* info = *entry ? (*entry)->as_dictionary() : nullptr;
    if (!info) return Answer();
    auto registry = resolved_string(document, *info, "Registry", max_reference_depth);
    if (!registry) return fail(std::move(registry).error());
    if (!*registry) return Answer();
    auto ordering = resolved_string(document, *info, "Ordering", max_reference_depth);
    if (!ordering) return fail(std::move(ordering).error());
    if (!*ordering) return Answer();
    auto supplement = resolved_integer(document, max_reference_depth, info->get("Supplement"));
    if (!supplement) return fail(std::move(supplement).error());
    return Answer(CidSystemInfo{std::move(**registry), std::move(**ordering), *supplement});
}

Result<bool, PdfError> valid_cid_to_gid_map(const pdf::Document& document, const pdf::Object& value,
                                            uint64_t max_reference_depth) {
    auto resolved = object_resolution::resolve_optional(document, value, max_reference_depth);
    if (!resolved) return fail(std::move(resolved).error());
    if (!*resolved) return false;
    return (*resolved)->is_name("Identity") || (*resolved)->as_stream() != nullptr;
}

Result<CidToGidMap, PdfError> resolve_cid_to_gid_map(const pdf::Document& document, const pdf::Object* value,
                                                     uint64_t max_decoded_stream_size, uint64_t max_reference_depth) {
    CidToGidMap map;
    const pdf::Object* resolved_value = nullptr;
    if (value) {
        auto resolved = object_resolution::resolve_optional(document, *value, max_reference_depth);
        if (!resolved) return fail(std::move(resolved).error());
        resolved_value = *resolved;
    }
    if (!resolved_value || resolved_value->is_null()) {
        map.form = CidToGidMap::Form::Identity;
        return map;
    }
    if (resolved_value->is_name("Identity")) {
        map.form = CidToGidMap::Form::Identity;
    } else if (const pdf::StreamBody* stream = resolved_value->as_stream()) {
        auto bytes = decode_font_stream(document, *stream, max_decoded_stream_size);
        if (!bytes) return fail(std::move(bytes).error());
        map.form = CidToGidMap::Form::Table;
        map.table = std::move(*bytes);
    }
    return map;
}

// What one element of a /W array costs to read, in budget units: resolved,
// checked and kept in its group.
constexpr uint64_t kWidthsElementCost = 8;

Result<CidWidths, PdfError> parse_cid_widths(const pdf::Document& document, const pdf::Dictionary& cid_font,
                                             uint64_t max_reference_depth) {
    CidWidths widths;
    if (const pdf::Object* dw = cid_font.get("DW")) {
        auto value = resolved_float(document, max_reference_depth, dw);
        if (!value) return fail(std::move(value).error());
        if (*value) widths.default_width = **value;
    }
    auto w = resolved_entry(document, cid_font, "W", max_reference_depth);
    if (!w) return fail(std::move(w).error());
    const pdf::Array* array = *w ? (*w)->as_array() : nullptr;
    if (!array) return widths;
    // Every element is read once, and each list's elements as it is reached.
    if (auto error = work_budget::charge(work_budget::Pass::FontData, array->size() * kWidthsElementCost))
        return fail(std::move(*error));
    auto cid_at = [&](size_t i) -> Result<std::optional<uint16_t>, PdfError> {
        auto value = object_resolution::resolve_optional(document, (*array)[i], max_reference_depth);
        if (!value) return fail(std::move(value).error());
        const int64_t* integer = *value ? (*value)->as_integer() : nullptr;
        if (!integer || *integer < 0 || *integer > 65535) return std::optional<uint16_t>();
        return std::optional<uint16_t>(static_cast<uint16_t>(*integer));
    };
    size_t i = 0;
    while (i < array->size()) {
        auto first = cid_at(i);
        if (!first) return fail(std::move(first).error());
        if (!*first || i + 1 >= array->size()) {
            widths.malformed = true;
            break;
        }
        auto next = object_resolution::resolve_optional(document, (*array)[i + 1], max_reference_depth);
        if (!next) return fail(std::move(next).error());
        if (is_nothing(*next)) {
            widths.malformed = true;
            break;
        }
        if (const pdf::Array* list = (*next)->as_array()) {
            WGroup group;
            group.is_list = true;
            group.first = **first;
            size_t count = std::min<size_t>(list->size(), 65536);
            if (auto error = work_budget::charge(work_budget::Pass::FontData, count * kWidthsElementCost))
                return fail(std::move(*error));
            group.widths.reserve(count);
            for (size_t k = 0; k < count; ++k) {
                auto value = resolved_float(document, max_reference_depth, &(*list)[k]);
                if (!value) return fail(std::move(value).error());
                group.widths.push_back(*value ? std::optional<double>(**value) : std::nullopt);
            }
            widths.groups.push_back(std::move(group));
            if (list->size() > 65536) {
                widths.malformed = true;
                break;
            }
            i += 2;
            continue;
        }
        if ((*next)->as_integer()) {
            auto last = cid_at(i + 1);
            if (!last) return fail(std::move(last).error());
            if (!*last || i + 2 >= array->size()) {
                widths.malformed = true;
                break;
            }
            auto width = resolved_float(document, max_reference_depth, &(*array)[i + 2]);
            if (!width) return fail(std::move(width).error());
            if (!*width) {
                widths.malformed = true;
                break;
            }
            WGroup group;
            group.first = **first;
            group.last = **last;
            group.width = **width;
            widths.groups.push_back(std::move(group));
            i += 3;
            continue;
        }
        widths.malformed = true;
        break;
    }
    widths.index_groups();
    return widths;
}

// ---------------------------------------------------------------------------
// Unicode mappings

bool is_private_use(char32_t c) {
    return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

bool has_private_use(std::string_view utf16) {
    auto unit_at = [&](size_t i) -> char32_t {
        return (char32_t{static_cast<unsigned char>(utf16[i])} << 8) | static_cast<unsigned char>(utf16[i + 1]);
    };
    for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
        char32_t point = unit_at(i);
        if (point >= 0xD800 && point < 0xDC00 && i + 3 < utf16.size()) {
            char32_t low = unit_at(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (is_private_use(point)) return true;
    }
    return false;
}

std::optional<bool> CodeMemo::find(CmapCodeKey code) const {
    const auto [length, value] = code;
    auto bit = [&](const auto& bits) { return (bits[value / 64] >> (value % 64)) & 1; };
    if (length == 1 && value < 256) {
        if (!bit(known1)) return std::nullopt;
        return bit(answer1) != 0;
    }
    if (length == 2 && value < 65536) {
        if (known2.empty() || !bit(known2)) return std::nullopt;
        return bit(answer2) != 0;
    }
    auto it = longer.find(uint64_t{length} << 32 | value);
    if (it == longer.end()) return std::nullopt;
    return it->second;
}

void CodeMemo::remember(CmapCodeKey code, bool answer) {
    const auto [length, value] = code;
    auto set = [&](auto& known, auto& answers) {
        known[value / 64] |= uint64_t{1} << (value % 64);
        if (answer) answers[value / 64] |= uint64_t{1} << (value % 64);
    };
    if (length == 1 && value < 256) {
        set(known1, answer1);
    } else if (length == 2 && value < 65536) {
        if (known2.empty()) {
            known2.assign(65536 / 64, 0);
            answer2.assign(65536 / 64, 0);
        }
        set(known2, answer2);
    } else {
        longer.emplace(uint64_t{length} << 32 | value, answer);
    }
}

namespace {

// The codes of shown bytes: the decoder's, or each byte when there is none.
template <class Visit>
bool each_font_code(const CmapDecoder* decoder, std::string_view bytes, Visit&& visit) {
    if (decoder) return decoder->each_code(bytes, visit);
    for (unsigned char byte : bytes) visit(CmapCodeKey{1, byte});
    return true;
}

}  // namespace

std::optional<bool> shows_unmapped_code(const UnicodeCmap& cmap, const CmapDecoder* decoder, std::string_view bytes) {
    CodeMemo seen;
    bool missing = false;
    // The bytes are split to the end all the same: a text that cannot be
    // split has no answer.
    bool split = each_font_code(decoder, bytes, [&](CmapCodeKey code) {
        if (missing || seen.find(code)) return;
        seen.remember(code, true);
        missing = !cmap.contains(code);
    });
    if (!split) return std::nullopt;
    return missing;
}

std::optional<bool> shows_private_use(const UnicodeCmap& cmap, const CmapDecoder* decoder, std::string_view bytes,
                                      CodeMemo& memo) {
    bool found = false;
    bool split = each_font_code(decoder, bytes, [&](CmapCodeKey code) {
        if (found) return;
        std::optional<bool> known = memo.find(code);
        if (!known) {
            std::optional<std::string> text = cmap.lookup(code);
            known = text && has_private_use(*text);
            memo.remember(code, *known);
        }
        found = *known;
    });
    if (!split) return std::nullopt;
    return found;
}

void collect_marked_content_ids(const pdf::Object& kids, std::vector<int64_t>& out) {
    // Arrays nest only as deep as the reader allows; walk them with a stack
    // of our own all the same.
    std::vector<const pdf::Object*> pending{&kids};
    while (!pending.empty()) {
        const pdf::Object* object = pending.back();
        pending.pop_back();
        if (const int64_t* mcid = object->as_integer()) {
            out.push_back(*mcid);
        } else if (const pdf::Array* array = object->as_array()) {
            for (auto it = array->rbegin(); it != array->rend(); ++it) pending.push_back(&*it);
        } else if (const pdf::Dictionary* dictionary = object->as_dictionary()) {
            const pdf::Object* mcid = dictionary->get("MCID");
            if (mcid && mcid->as_integer()) out.push_back(*mcid->as_integer());
        }
    }
}

ActualTextCoverage actual_text_mcid_coverage(const pdf::Document& document) {
    ActualTextCoverage coverage;
    std::vector<int64_t> mcids;
    for (const auto& [id, object] : document.objects) {
        const pdf::Dictionary* element = object.as_dictionary();
        if (!element) continue;
        // Most objects are not structure elements with /ActualText: the
        // rarest key is asked first.
        const pdf::Object* actual_text = element->get("ActualText");
        if (!actual_text || !actual_text->as_string()) continue;
        const pdf::Object* type = element->get("Type");
        const pdf::Object* page = element->get("Pg");
        const pdf::Object* kids = element->get("K");
        if (!type || !type->is_name("StructElem") || !page || !page->as_reference() || !kids) continue;
        mcids.clear();
        collect_marked_content_ids(*kids, mcids);
        PdfObjectId page_id{page->as_reference()->number, page->as_reference()->generation};
        for (int64_t mcid : mcids) coverage.emplace(page_id, mcid);
    }
    return coverage;
}

// ---------------------------------------------------------------------------
// Rendered glyphs: helpers

namespace {

constexpr bool is_simple_subtype(std::string_view subtype) {
    return subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType" || subtype == "Type3";
}

// The /Differences name of the code, else the base encoding's.
std::optional<std::string> encoded_glyph_name(const SimpleFontEncoding& encoding, uint8_t code) {
    if (auto it = encoding.differences.find(code); it != encoding.differences.end()) return it->second;
    if (encoding.base_encoding)
        if (auto name = font_encodings::glyph_name(*encoding.base_encoding, code)) return std::string(*name);
    return std::nullopt;
}

// The glyph name of a byte of a non-symbolic TrueType font: its encoding's,
// and for a code the encoding leaves empty, StandardEncoding's.
std::optional<std::string> truetype_glyph_name(const SimpleFontEncoding& encoding, uint8_t code) {
    if (std::optional<std::string> name = encoded_glyph_name(encoding, code)) return name;
    if (auto standard = font_encodings::glyph_name(font_encodings::PredefinedEncoding::Standard, code))
        return std::string(*standard);
    return std::nullopt;
}

// The glyph name of a byte of a simple font: the /Differences name, else
// the base encoding's; for a Type 1 font whose program is read (`builtin`),
// else the program's own name for it, else StandardEncoding's when the
// program uses that, else .notdef. None when nothing names the byte.
std::optional<std::string_view> byte_glyph_name(const SimpleFontEncoding& encoding,
                                                const Type1ProgramEncoding* builtin, uint8_t code) {
    if (auto it = encoding.differences.find(code); it != encoding.differences.end()) return it->second;
    if (encoding.base_encoding)
        if (auto name = font_encodings::glyph_name(*encoding.base_encoding, code)) return name;
    if (!builtin) return std::nullopt;
    if (auto it = builtin->codes.find(code); it != builtin->codes.end()) return it->second;
    if (builtin->standard)
        if (auto name = font_encodings::glyph_name(font_encodings::PredefinedEncoding::Standard, code)) return name;
    return ".notdef";
}

// Which codes name .notdef (as byte_glyph_name reads them).
std::array<bool, 256> notdef_codes(const SimpleFontEncoding& encoding, const Type1ProgramEncoding* builtin) {
    std::array<bool, 256> notdef{};
    for (size_t b = 0; b < notdef.size(); ++b)
        notdef[b] = byte_glyph_name(encoding, builtin, static_cast<uint8_t>(b)) == ".notdef";
    return notdef;
}

// The distinct bytes, ascending.
std::vector<uint8_t> distinct_bytes(std::string_view bytes) {
    std::array<bool, 256> seen{};
    for (unsigned char b : bytes) seen[b] = true;
    std::vector<uint8_t> out;
    for (size_t b = 0; b < seen.size(); ++b)
        if (seen[b]) out.push_back(static_cast<uint8_t>(b));
    return out;
}

std::string three_decimals(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    return buffer;
}

// A difference of more than one unit; NaN never differs. Neither side is
// exact: a /Widths element is read at single precision, and a program's
// width is its units scaled by a FontMatrix or an em size that a double
// holds only to its last bit. Widths written one unit apart therefore come
// out up to a few parts in 10^8 of their size further apart, on either side:
// a slack of 2^-22 of the larger width keeps them passing both ways, and is
// far below anything a glyph shows.
bool widths_differ(double program, double dictionary) {
    const double larger = std::max(std::fabs(program), std::fabs(dictionary));
    const double slack = std::isfinite(larger) ? std::ldexp(std::max(larger, 1.0), -22) : 0.0;
    return std::fabs(program - dictionary) > 1.0 + slack;
}

// Whether `test` holds for some run of `lists`, asked in order until it does.
template <class Test>
bool any_run(const std::vector<const content_support::FontTextRuns*>& lists, Test&& test) {
    for (const content_support::FontTextRuns* runs : lists)
        for (const content_support::FontTextRun& run : *runs)
            if (test(run)) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The scanner

// One recorded font.
struct FontUse {
    // The resource value of the first use, unresolved: in the content pass's
    // font use or in the document, which outlive the scanner.
    const pdf::Object* font_object = nullptr;
    std::string label;
    std::string subtype;
    // The bytes shown, where the content pass keeps them (they outlive the
    // scanner, and may be hundreds of megabytes); or in `joined_shown`, when
    // a font is recorded again with more.
    std::string_view shown_bytes;
    std::string joined_shown;
    // The runs as the content pass recorded them, which outlive the
    // scanner: the lists that hold any, not each run (a long book keeps
    // millions).
    std::vector<const content_support::FontTextRuns*> text_runs;
    std::optional<PdfObjectId> object_id;
    bool embedded = false;
    bool rendered = false;
    // The content font uses whose runs later pages replay.
    std::vector<const content_support::FontUse*> replayed_from{};
};

struct SelectedFont {
    const pdf::Object* font_object = nullptr;
    std::string label;
    ResourceKey key;
};

// The allocator's words around each block, and a map node's links and colour
// with them.
constexpr uint64_t kAllocatorWords = 16;
constexpr uint64_t kTreeNodeCost = 32 + kAllocatorWords;
// What the scanner keeps for each font it records (and for what it reads
// once for a font: its encoding, its shown CIDs, a CIDFont's widths and
// glyph map), counted in the run's memory account while it runs, as the
// content pass counts its font uses. A recorded font: the entry in
// `font_uses` (node, key and record) and the first blocks of the record's
// two lists; besides what its label, subtype and key hold and the bytes
// joined for it.
constexpr uint64_t kFontRecordCost =
    sizeof(std::pair<const ResourceKey, FontUse>) + kTreeNodeCost + 2 * (sizeof(void*) + kAllocatorWords);
// An encoding read once, for all the fonts that name it: its entry in
// `encodings_read`; and each of its differences, a node of a code and its
// glyph name.
constexpr uint64_t kEncodingRecordCost =
    sizeof(std::pair<const pdf::Object* const, SimpleFontEncoding>) + kTreeNodeCost;
constexpr uint64_t kDifferenceCost = sizeof(std::pair<const uint8_t, std::string>) + kTreeNodeCost;
// A font's entry that leads to what it shares with others (its encoding,
// its widths, its glyph map): a node of two pointers.
constexpr uint64_t kSharedRecordCost = sizeof(std::pair<const pdf::Dictionary* const, const void*>) + kTreeNodeCost;
// The distinct CIDs of a font's shown bytes: the entry in
// `distinct_shown_cids` and the block of its list.
constexpr uint64_t kShownCidsCost =
    sizeof(std::pair<const FontUse* const, std::optional<std::vector<uint16_t>>>) + kTreeNodeCost + kAllocatorWords;
// What a CIDFont's widths are read from: its /W as resolved and the bits
// of its /DW (none where absent or not a number).
struct WidthsSource {
    const pdf::Object* w = nullptr;
    std::optional<uint32_t> default_width;
    friend auto operator<=>(const WidthsSource&, const WidthsSource&) = default;
};
// A CIDFont's widths and glyph map read once, for all the CIDFonts that
// name the same: the entries in `widths_read` (with the blocks of its two
// lists) and `gid_maps_read`, besides the groups, their lists of widths and
// the table they hold.
constexpr uint64_t kWidthsRecordCost =
    sizeof(std::pair<const WidthsSource, CidWidths>) + kTreeNodeCost + 2 * kAllocatorWords;
constexpr uint64_t kGidMapRecordCost = sizeof(std::pair<const pdf::Object* const, CidToGidMap>) + kTreeNodeCost;

// The heap block a string holds, with its terminator; none for one held in
// place.
uint64_t string_heap_bytes(const std::string& text) {
    static const size_t in_place = std::string().capacity();
    return text.capacity() > in_place ? text.capacity() + 1 : 0;
}

struct Scanner {
    const pdf::Document& document;
    const model::SafetyLimits& limits;
    FontEmbeddingSummary lists;  // every list but unembedded_fonts, which is built last
    // Encoding CMaps by reference and by predefined name, built once per run.
    CmapDecoderCache cmap_decoders;
    std::map<ResourceKey, FontUse> font_uses;
    ProgramValidity program_validity;
    // FreeType for CFF programs, made on first use and kept for the run.
    std::optional<cff::Library> font_library;
    bool font_library_tried = false;
    // Every pass reads embedded programs through this.
    FontProgramCache& programs;
    // ToUnicode and encoding CMap streams, each decoded and read once while
    // it stays here.
    FontProgramCache cmap_streams;
    // The distinct CIDs of each composite font's shown bytes (none when they
    // cannot be decoded), which several passes ask for.
    std::map<const FontUse*, std::optional<std::vector<uint16_t>>> distinct_shown_cids;
    // The encoding of each simple font dictionary, which most passes ask
    // for; and the encodings read, by what the fonts' /Encoding resolves to
    // (none where absent): thousands of fonts may name one encoding object
    // of hundreds of differences, which is read and kept once.
    std::map<const pdf::Dictionary*, const SimpleFontEncoding*> simple_encodings;
    std::map<const pdf::Object*, SimpleFontEncoding> encodings_read;
    // The /W and /DW of each CIDFont, and its /CIDToGIDMap when no larger
    // than one that maps every CID, each read once for all the CIDFonts
    // that name the same objects (and the Type 0 fonts that share them).
    std::map<const pdf::Dictionary*, const CidWidths*> cid_widths;
    std::map<WidthsSource, CidWidths> widths_read;
    std::map<const pdf::Dictionary*, const CidToGidMap*> cid_to_gid_maps;
    std::map<const pdf::Object*, CidToGidMap> gid_maps_read;

    Result<const CidWidths*, PdfError> widths_of(const pdf::Dictionary& descendant) {
        if (auto known = cid_widths.find(&descendant); known != cid_widths.end()) return known->second;
        auto source = widths_source(descendant);
        if (!source) return fail(std::move(source).error());
        auto read = widths_read.find(*source);
        if (read == widths_read.end()) {
            auto widths = parse_cid_widths(document, descendant, depth());
            if (!widths) return fail(std::move(widths).error());
            uint64_t bytes = kWidthsRecordCost + widths->groups.capacity() * sizeof(WGroup) +
                             widths->pieces.capacity() * sizeof(CidWidths::Piece);
            for (const WGroup& group : widths->groups)
                if (group.widths.capacity() != 0)
                    bytes += group.widths.capacity() * sizeof(group.widths.front()) + kAllocatorWords;
            if (Stop stop = hold(bytes)) return fail(std::move(*stop));
            read = widths_read.emplace(*source, std::move(widths).value()).first;
        }
        if (Stop stop = hold(kSharedRecordCost)) return fail(std::move(*stop));
        return cid_widths.emplace(&descendant, &read->second).first->second;
    }
    // The objects a CIDFont's widths are read from, resolved in the order
    // `parse_cid_widths` resolves them (so that a chain too deep fails alike).
    Result<WidthsSource, PdfError> widths_source(const pdf::Dictionary& descendant) const {
        WidthsSource source;
        auto dw = resolved_float(document, depth(), descendant.get("DW"));
        if (!dw) return fail(std::move(dw).error());
        if (*dw) source.default_width = std::bit_cast<uint32_t>(**dw);
        auto w = resolved_entry(document, descendant, "W", depth());
        if (!w) return fail(std::move(w).error());
        source.w = *w;
        return source;
    }
    Result<const CidToGidMap*, PdfError> cid_to_gid_map_of(const pdf::Dictionary& descendant) {
        if (auto known = cid_to_gid_maps.find(&descendant); known != cid_to_gid_maps.end()) return known->second;
        const pdf::Object* entry = descendant.get("CIDToGIDMap");
        auto source = entry ? object_resolution::resolve_optional(document, *entry, depth())
                            : Result<const pdf::Object*, PdfError>(nullptr);
        if (!source) return fail(std::move(source).error());
        auto read = gid_maps_read.find(*source);
        if (read == gid_maps_read.end()) {
            auto map = resolve_cid_to_gid_map(document, entry, cap(), depth());
            if (!map) return fail(std::move(map).error());
            // A larger one is read again when asked: it is no map a real font has.
            if (map->table.size() > 2 * 0x10000) {
                last_large_map = std::move(map).value();
                return &last_large_map;
            }
            if (Stop stop = hold(kGidMapRecordCost + string_heap_bytes(map->table))) return fail(std::move(*stop));
            read = gid_maps_read.emplace(*source, std::move(map).value()).first;
        }
        if (Stop stop = hold(kSharedRecordCost)) return fail(std::move(*stop));
        return cid_to_gid_maps.emplace(&descendant, &read->second).first->second;
    }
    CidToGidMap last_large_map;
    // What the records above hold (see kFontRecordCost), given back when
    // the scanner ends.
    work_budget::MemoryHold kept_memory = work_budget::open_memory_hold();
    Stop hold(uint64_t bytes) { return work_budget::hold_memory(kept_memory, bytes); }
    static uint64_t list_bytes(const FontUse& use) {
        return (use.text_runs.capacity() + use.replayed_from.capacity()) * sizeof(void*);
    }

    uint64_t depth() const { return limits.max_reference_depth; }
    uint64_t cap() const { return limits.max_decoded_stream_size; }

    Stop record_font(SelectedFont selected, int64_t mode, std::string_view shown_bytes,
                     const content_support::FontTextRuns& runs,
                     const content_support::FontUse* replayed = nullptr);
    Stop inspect_font_dictionary(const pdf::Dictionary& font, const std::optional<PdfObjectId>& id,
                                 const std::string& label, std::string_view subtype);
    Stop inspect_composite_font(const pdf::Dictionary& font, const std::optional<PdfObjectId>& id,
                                const std::string& label, int64_t mode);
    void record_type0_system_info(const std::optional<PdfObjectId>& id, const std::string& label,
                                  const std::optional<CidSystemInfo>& cid_font,
                                  const std::optional<CidSystemInfo>& cmap);
    Stop inspect_embedded_cmap_streams();
    Result<std::shared_ptr<const CmapDecoder>, PdfError> decoder_for(const pdf::Object& encoding);
    Result<const std::optional<std::vector<uint16_t>>*, PdfError> shown_cids(const FontUse& use,
                                                                            const pdf::Object& encoding);
    Result<const SimpleFontEncoding*, PdfError> font_encoding(const pdf::Dictionary& font);
    Result<std::shared_ptr<const Type1ProgramEncoding>, PdfError> builtin_encoding(const FontUse& use,
                                                                                   const pdf::Dictionary& font);
    Stop inspect_shown_notdef();
    Stop inspect_pdfua1_notdef_glyphs();
    Stop inspect_rendered_truetype_glyphs();
    Stop inspect_rendered_type1_glyphs();
    Stop inspect_rendered_type3_glyphs();
    Stop inspect_rendered_type1c_glyphs();
    Stop inspect_rendered_type0_glyphs();
    Stop inspect_rendered_cff_cidfont_glyphs(const FontUse& use, const pdf::Dictionary& descendant,
                                             const std::vector<uint16_t>& cids);
    Stop inspect_rendered_unicode_mappings();
    Stop inspect_unicode_values();
    Stop inspect_unicode_pua_actual_text();
    Stop inspect_rendered_type1_subset_charsets();
    Stop inspect_rendered_cid_subset_sets();
    Stop inspect_cid_subset_sets_pdfua1();
    Result<bool, PdfError> type1_names_need_no_mapping(const pdf::Dictionary& font, const FontUse& use,
                                                       const SimpleFontEncoding& encoding);
    Result<std::optional<std::pair<std::string, const pdf::Dictionary*>>, PdfError> subset_cid_set(
        const pdf::Dictionary& font);
    Result<std::optional<float>, PdfError> widths_entry(std::optional<int64_t> first_char, const pdf::Array* widths,
                                                        uint8_t code) const;
    Result<const pdf::StreamBody*, PdfError> font_file(const pdf::Dictionary& descriptor, std::string_view key) const;
    Result<const pdf::StreamBody*, PdfError> descriptor_font_file(const pdf::Dictionary& font,
                                                                  std::string_view key) const;
    Result<CffFontFile, PdfError> descriptor_cff_file(const pdf::Dictionary& font,
                                                      std::string_view bare_subtype) const;

    Result<std::shared_ptr<FontProgramCache::Program>, PdfError> cached_program(const pdf::StreamBody& stream) {
        return cached_font_program(programs, document, stream, cap());
    }
    Result<std::shared_ptr<FontProgramCache::Program>, PdfError> cached_cmap(const pdf::StreamBody& stream) {
        return cached_font_program(cmap_streams, document, stream, cap());
    }

    const cff::Library* library() {
        if (!font_library_tried) {
            font_library_tried = true;
            font_library = cff::Library::create();
        }
        return font_library ? &*font_library : nullptr;
    }

    // The font resource of a recorded font as a dictionary, or nullptr.
    Result<const pdf::Dictionary*, PdfError> font_dictionary(const FontUse& use) const {
        auto resolved = object_resolution::resolve_optional(document, *use.font_object, depth());
        if (!resolved) return fail(std::move(resolved).error());
        return *resolved ? (*resolved)->as_dictionary() : nullptr;
    }
    // A decoded ToUnicode stream parsed, or none when it is malformed; read
    // once for all the fonts that share it. The pointer keeps it.
    Result<std::shared_ptr<const std::optional<UnicodeCmap>>, PdfError> unicode_cmap(const pdf::StreamBody& stream) {
        auto program = cached_cmap(stream);
        if (!program) return fail(std::move(program).error());
        auto cmap = program_unicode_cmap(**program);
        if (!cmap) return fail(std::move(cmap).error());
        return std::shared_ptr<const std::optional<UnicodeCmap>>(*program, *cmap);
    }
};

Stop Scanner::record_font(SelectedFont selected, int64_t mode, std::string_view shown_bytes,
                          const content_support::FontTextRuns& runs,
                          const content_support::FontUse* replayed) {
    static const content_support::FontTextRuns no_runs;
    // A Type0 font records its first descendant after itself, with the same
    // mode and nothing shown; descendants that are Type0 fonts again are
    // followed in this loop, never by recursion.
    std::optional<SelectedFont> next = std::move(selected);
    const content_support::FontTextRuns* current_runs = &runs;
    while (next) {
        SelectedFont current = std::move(*next);
        next.reset();
        if (auto it = font_uses.find(current.key); it != font_uses.end()) {
            FontUse& use = it->second;
            // What the record's lists and joined bytes grow by.
            const uint64_t held = list_bytes(use) + string_heap_bytes(use.joined_shown);
            if (!current_runs->empty()) use.text_runs.push_back(current_runs);
            if (replayed && !replayed->replayed_runs.empty()) use.replayed_from.push_back(replayed);
            if (mode != 3 && !shown_bytes.empty()) {
                if (use.joined_shown.empty()) use.joined_shown = use.shown_bytes;
                use.joined_shown.append(shown_bytes);
                use.shown_bytes = use.joined_shown;
            }
            return hold(list_bytes(use) + string_heap_bytes(use.joined_shown) - held);
        }
        auto resolved = object_resolution::resolve_optional(document, *current.font_object, depth());
        if (!resolved) return std::move(resolved).error();
        const pdf::Dictionary* font = *resolved ? (*resolved)->as_dictionary() : nullptr;
        if (!font) return std::nullopt;
        auto subtype_name = object_resolution::resolved_name(document, *font, "Subtype", depth());
        if (!subtype_name) return std::move(subtype_name).error();
        if (!*subtype_name) return std::nullopt;
        std::string subtype = utf8::lossy(**subtype_name);
        if (std::find(std::begin(kRecordedSubtypes), std::end(kRecordedSubtypes), subtype) ==
            std::end(kRecordedSubtypes))
            return std::nullopt;
        std::optional<PdfObjectId> id = id_of(current.key);
        if (Stop stop = inspect_font_dictionary(*font, id, current.label, subtype)) return stop;
        if (subtype == "TrueType") {
            auto done = inspect_truetype_font(document, limits, *font, id, current.label, lists, &programs);
            if (!done) return std::move(done).error();
        } else if (subtype == "Type1" || subtype == "MMType1") {
            auto done =
                inspect_type1_subset_font(document, limits, library(), *font, id, current.label, lists, &programs);
            if (!done) return std::move(done).error();
        } else if (subtype == "Type0") {
            if (Stop stop = inspect_composite_font(*font, id, current.label, mode)) return stop;
        }
        bool embedded = false;
        if (subtype != "Type3" && subtype != "Type0") {
            auto answer = embedded_program(document, *font, cap(), depth(), &program_validity, programs);
            if (!answer) return std::move(answer).error();
            embedded = *answer;
        }
        FontUse use{current.font_object, current.label, subtype, shown_bytes, {}, {}, id, embedded,
                    mode != 3};
        if (!current_runs->empty()) use.text_runs.push_back(current_runs);
        if (replayed && !replayed->replayed_runs.empty()) use.replayed_from.push_back(replayed);
        const auto* direct = std::get_if<ResourceKey::Direct>(&current.key.value);
        if (Stop stop = hold(kFontRecordCost + string_heap_bytes(use.label) + string_heap_bytes(use.subtype) +
                             (direct ? string_heap_bytes(direct->name) : 0)))
            return stop;
        font_uses.emplace(current.key, std::move(use));
        if (subtype != "Type0") return std::nullopt;

        const pdf::Object* descendants = font->get("DescendantFonts");
        if (!descendants) return std::nullopt;
        auto array = object_resolution::resolve_optional(document, *descendants, depth());
        if (!array) return std::move(array).error();
        if (!*array || !(*array)->as_array() || (*array)->as_array()->empty()) return std::nullopt;
        const pdf::Object& element = (*array)->as_array()->front();
        std::string label = describe_descendant(element, current.label);
        ResourceKey key = object_key(element, current.label + "/descendant 0");
        next = SelectedFont{&element, std::move(label), std::move(key)};
        shown_bytes = {};
        current_runs = &no_runs;
        replayed = nullptr;
    }
    return std::nullopt;
}

Stop Scanner::inspect_font_dictionary(const pdf::Dictionary& font, const std::optional<PdfObjectId>& id,
                                      const std::string& label, std::string_view subtype) {
    auto type = object_resolution::resolved_name(document, font, "Type", depth());
    if (!type) return std::move(type).error();
    if (!*type || **type != "Font")
        lists.font_type.push_back(font_failure(id, label, "has a missing or invalid /Type instead of /Font"));
    auto base_font = object_resolution::resolved_name(document, font, "BaseFont", depth());
    if (!base_font) return std::move(base_font).error();
    if (!*base_font && subtype != "Type3")
        lists.base_font.push_back(font_failure(id, label, "has a missing or invalid /BaseFont"));

    bool simple_widths = subtype == "TrueType" || subtype == "Type3" ||
                         ((subtype == "Type1" || subtype == "MMType1") && (!*base_font || !is_standard_14(**base_font)));
    if (simple_widths) {
        auto first = resolved_integer(document, depth(), font.get("FirstChar"));
        if (!first) return std::move(first).error();
        if (!*first) lists.first_char.push_back(font_failure(id, label, "has a missing or invalid /FirstChar"));
        auto last = resolved_integer(document, depth(), font.get("LastChar"));
        if (!last) return std::move(last).error();
        if (!*last) lists.last_char.push_back(font_failure(id, label, "has a missing or invalid /LastChar"));
        auto widths = resolved_entry(document, font, "Widths", depth());
        if (!widths) return std::move(widths).error();
        const pdf::Array* array = *widths ? (*widths)->as_array() : nullptr;
        bool bad = !*first || !*last || !array;
        if (!bad) {
            int64_t span = 0;
            int64_t count = 0;
            bad = __builtin_sub_overflow(**last, **first, &span) || __builtin_add_overflow(span, int64_t{1}, &count) ||
                  count < 0 || static_cast<uint64_t>(count) != array->size();
        }
        if (bad)
            lists.widths.push_back(font_failure(
                id, label, "has a missing /Widths array or a size different from /LastChar - /FirstChar + 1"));
    }

    auto descriptor = font_descriptor_dictionary(document, font, depth());
    if (!descriptor) return std::move(descriptor).error();
    if (!*descriptor) return std::nullopt;
    for (std::string_view key : kFontFileKeys) {
        auto file = resolved_entry(document, **descriptor, key, depth());
        if (!file) return std::move(file).error();
        const pdf::StreamBody* stream = *file ? (*file)->as_stream() : nullptr;
        if (!stream) continue;
        auto file_subtype = object_resolution::resolved_name(document, stream->dictionary, "Subtype", depth());
        if (!file_subtype) return std::move(file_subtype).error();
        if (!*file_subtype || **file_subtype == "Type1C" || **file_subtype == "CIDFontType0C") continue;
        std::string message = "uses unsupported embedded font subtype /" + utf8::lossy(**file_subtype);
        lists.font_file_subtype_pdfa1.push_back(font_failure(id, label, message));
        if (**file_subtype != "OpenType") lists.font_file_subtype.push_back(font_failure(id, label, message));
        break;
    }
    return std::nullopt;
}

Stop Scanner::inspect_composite_font(const pdf::Dictionary& font, const std::optional<PdfObjectId>& id,
                                     const std::string& label, int64_t mode) {
    auto descendant_result = first_descendant_dictionary(document, font, depth());
    if (!descendant_result) return std::move(descendant_result).error();
    const pdf::Dictionary* descendant = *descendant_result;
    if (descendant) {
        auto base_font = object_resolution::resolved_name(document, *descendant, "BaseFont", depth());
        if (!base_font) return std::move(base_font).error();
        if (*base_font && is_subset_font_name(**base_font)) {
            auto descriptor = font_descriptor_dictionary(document, *descendant, depth());
            if (!descriptor) return std::move(descriptor).error();
            bool has_cid_set = false;
            if (*descriptor) {
                auto cid_set = resolved_entry(document, **descriptor, "CIDSet", depth());
                if (!cid_set) return std::move(cid_set).error();
                has_cid_set = *cid_set && (*cid_set)->as_stream();
            }
            if (!has_cid_set)
                lists.cid_subset_cidset_pdfa1.push_back(
                    font_failure(id, label, "has a CIDFont subset without a descriptor /CIDSet stream"));
        }
        auto subtype = object_resolution::resolved_name(document, *descendant, "Subtype", depth());
        if (!subtype) return std::move(subtype).error();
        if (*subtype && **subtype == "CIDFontType2") {
            auto embedded = embedded_program(document, *descendant, cap(), depth(), &program_validity, programs);
            if (!embedded) return std::move(embedded).error();
            if (*embedded) {
                bool valid = false;
                if (const pdf::Object* map = descendant->get("CIDToGIDMap")) {
                    auto answer = valid_cid_to_gid_map(document, *map, depth());
                    if (!answer) return std::move(answer).error();
                    valid = *answer;
                }
                if (!valid) {
                    constexpr std::string_view message =
                        "has a used Type 2 CIDFont descendant without a valid /CIDToGIDMap";
                    lists.cid_to_gid_map.push_back(font_failure(id, label, message));
                    if (mode != 3) lists.cid_to_gid_map_pdfa1.push_back(font_failure(id, label, message));
                }
            }
        }
    }

    constexpr std::string_view not_embedded = "uses a non-Identity CMap that is not embedded";
    const pdf::Object* encoding_entry = font.get("Encoding");
    if (!encoding_entry) return std::nullopt;
    auto encoding = object_resolution::resolve_optional(document, *encoding_entry, depth());
    if (!encoding) return std::move(encoding).error();
    if (is_nothing(*encoding)) {
        lists.cmap_not_embedded.push_back(font_failure(id, label, not_embedded));
        return std::nullopt;
    }
    if (const pdf::Name* name = (*encoding)->as_name()) {
        if (name->bytes == "Identity-H" || name->bytes == "Identity-V") return std::nullopt;
        if (is_pdfa_2_3_predefined_cmap(name->bytes))
            lists.predefined_cmap_not_embedded.push_back(font_failure(id, label, not_embedded));
        else
            lists.cmap_not_embedded.push_back(font_failure(id, label, not_embedded));
        if (descendant) {
            if (std::optional<std::string_view> text = predefined_cmaps::get(name->bytes)) {
                auto info = cid_system_info(document, *descendant, depth());
                if (!info) return std::move(info).error();
                record_type0_system_info(id, label, *info, cmap_bytes_system_info(*text));
            }
        }
        return std::nullopt;
    }
    const pdf::StreamBody* stream = (*encoding)->as_stream();
    if (!stream) {
        lists.cmap_not_embedded.push_back(font_failure(id, label, not_embedded));
        return std::nullopt;
    }
    auto cmap_name = object_resolution::resolved_name(document, stream->dictionary, "CMapName", depth());
    if (!cmap_name) return std::move(cmap_name).error();
    if (*cmap_name && (**cmap_name == "Identity-H" || **cmap_name == "Identity-V")) return std::nullopt;
    if (descendant) {
        auto cid_font_info = cid_system_info(document, *descendant, depth());
        if (!cid_font_info) return std::move(cid_font_info).error();
        auto cmap_info = cid_system_info(document, stream->dictionary, depth());
        if (!cmap_info) return std::move(cmap_info).error();
        record_type0_system_info(id, label, *cid_font_info, *cmap_info);
    }
    auto dictionary_wmode = resolved_integer(document, depth(), stream->dictionary.get("WMode"));
    if (!dictionary_wmode) return std::move(dictionary_wmode).error();
    // The text is read once for every font that shares the stream.
    auto program = cached_cmap(*stream);
    if (!program) return std::move(program).error();
    auto text = program_cmap_text(**program);
    if (!text) return std::move(text).error();
    auto referenced = resolved_cmap_reference_name(document, stream->dictionary, depth());
    if (!referenced) return std::move(referenced).error();
    const std::optional<std::string>& used = (*text)->usecmap;
    if ((*referenced && !is_pdfa_2_3_predefined_cmap(**referenced)) || (used && !is_pdfa_2_3_predefined_cmap(*used)))
        lists.cmap_reference.push_back(font_failure(
            id, label, "references a CMap outside the ISO 32000-1:2008 Table 118 predefined CMap set"));
    if (const std::optional<uint32_t>& largest = (*text)->maximal_cid; largest && *largest > 0xFFFF)
        lists.cmap_cid_range.push_back(font_failure(id, label, "uses an embedded CMap with a CID greater than 65,535"));
    int64_t text_wmode = (*text)->wmode.value_or(0);
    int64_t declared_wmode = dictionary_wmode->value_or(0);
    if (text_wmode != declared_wmode)
        lists.cmap_wmode.push_back(font_failure(id, label,
                                                "has embedded CMap WMode " + std::to_string(text_wmode) +
                                                    " but dictionary /WMode " + std::to_string(declared_wmode)));
    return std::nullopt;
}

void Scanner::record_type0_system_info(const std::optional<PdfObjectId>& id, const std::string& label,
                                       const std::optional<CidSystemInfo>& cid_font,
                                       const std::optional<CidSystemInfo>& cmap) {
    bool collection_differs =
        !cid_font || !cmap || cid_font->registry != cmap->registry || cid_font->ordering != cmap->ordering;
    if (collection_differs)
        lists.cid_system_info_pdfa1.push_back(font_failure(
            id, label, "has incompatible CIDSystemInfo Registry or Ordering values in its CIDFont and CMap"));
    if (collection_differs || !cid_font->supplement || !cmap->supplement || *cid_font->supplement > *cmap->supplement) {
        RuleFailure finding = font_failure(
            id, label, "has incompatible CIDSystemInfo Registry, Ordering, or Supplement values in its CIDFont and CMap");
        lists.cid_system_info.push_back(finding);
        lists.cid_system_info_pdfua1.push_back(std::move(finding));
    }
}

Stop Scanner::inspect_embedded_cmap_streams() {
    for (const auto& [ref, object] : document.objects) {
        const pdf::StreamBody* stream = object.as_stream();
        if (!stream || !stream->dictionary.has("CMapName")) continue;
        auto program = cached_cmap(*stream);
        if (!program) return std::move(program).error();
        auto text = program_cmap_text(**program);
        if (!text) return std::move(text).error();
        const std::optional<uint32_t>& largest = (*text)->maximal_cid;
        if (!largest || *largest <= 0xFFFF) continue;
        PdfObjectId id{ref.number, ref.generation};
        lists.cmap_max_cid.push_back(font_failure(
            id, "embedded CMap stream " + std::to_string(ref.number) + " " + std::to_string(ref.generation),
            "contains a CID greater than 65,535"));
    }
    return std::nullopt;
}

Result<std::shared_ptr<const CmapDecoder>, PdfError> Scanner::decoder_for(const pdf::Object& encoding) {
    return cached_cmap_decoder(cmap_decoders, document, &encoding, cap(), depth());
}

// `encoding` is the /Encoding of the font of `use`. The decoder is asked
// for each time all the same, so that what it costs and its errors stay
// those of every caller.
Result<const std::optional<std::vector<uint16_t>>*, PdfError> Scanner::shown_cids(const FontUse& use,
                                                                                 const pdf::Object& encoding) {
    auto decoder = decoder_for(encoding);
    if (!decoder) return fail(std::move(decoder).error());
    if (auto it = distinct_shown_cids.find(&use); it != distinct_shown_cids.end()) return &it->second;
    std::optional<std::vector<uint16_t>> cids = (*decoder)->distinct_cids(use.shown_bytes);
    if (Stop stop = hold(kShownCidsCost + (cids ? cids->capacity() * sizeof(uint16_t) : 0))) return fail(std::move(*stop));
    return &distinct_shown_cids.emplace(&use, std::move(cids)).first->second;
}

// The simple_font_encoding of the font, read once.
Result<const SimpleFontEncoding*, PdfError> Scanner::font_encoding(const pdf::Dictionary& font) {
    if (auto it = simple_encodings.find(&font); it != simple_encodings.end()) return it->second;
    // The encoding follows from what /Encoding resolves to alone.
    auto source = resolved_entry(document, font, "Encoding", depth());
    if (!source) return fail(std::move(source).error());
    auto read = encodings_read.find(*source);
    if (read == encodings_read.end()) {
        auto encoding = simple_font_encoding(document, font, depth(), &programs.differences);
        if (!encoding) return fail(std::move(encoding).error());
        uint64_t bytes = kEncodingRecordCost + encoding->differences.size() * kDifferenceCost;
        for (const auto& [code, name] : encoding->differences) bytes += string_heap_bytes(name);
        if (Stop stop = hold(bytes)) return fail(std::move(*stop));
        read = encodings_read.emplace(*source, std::move(encoding).value()).first;
    }
    if (Stop stop = hold(kSharedRecordCost)) return fail(std::move(*stop));
    return simple_encodings.emplace(&font, &read->second).first->second;
}

// The built-in encoding of a Type 1 font's program, where the Type 1 glyph
// check reads the font's bytes through it: an embedded /FontFile program
// that defines glyphs. Null for any other font, whose bytes only its
// dictionary names.
Result<std::shared_ptr<const Type1ProgramEncoding>, PdfError> Scanner::builtin_encoding(const FontUse& use,
                                                                                        const pdf::Dictionary& font) {
    using Answer = std::shared_ptr<const Type1ProgramEncoding>;
    if (!use.embedded || (use.subtype != "Type1" && use.subtype != "MMType1")) return Answer();
    auto file = descriptor_font_file(font, "FontFile");
    if (!file) return fail(std::move(file).error());
    if (!*file) return Answer();
    auto cached = cached_program(**file);
    if (!cached) return fail(std::move(cached).error());
    auto names = program_type1_names(programs, **cached);
    if (!names) return fail(std::move(names).error());
    if ((*names)->empty()) return Answer();
    auto encoding = program_type1_encoding(**cached);
    if (!encoding) return fail(std::move(encoding).error());
    // Shares the cached program's life: the cache may drop it meanwhile.
    return Answer(*cached, *encoding);
}

Stop Scanner::inspect_rendered_unicode_mappings() {
    // A finding that counts beyond PDF/A-1a goes to both lists.
    auto counted = [&](RuleFailure finding) {
        lists.unicode_mapping_pdfa23.push_back(finding);
        lists.unicode_mapping.push_back(std::move(finding));
    };
    for (const auto& [key, use] : font_uses) {
        if (!use.rendered || use.shown_bytes.empty()) continue;
        auto font_result = font_dictionary(use);
        if (!font_result) return std::move(font_result).error();
        const pdf::Dictionary* font = *font_result;
        if (!font) continue;

        // Fonts whose codes have a known meaning need no ToUnicode CMap.
        const std::string& subtype = use.subtype;
        bool exempt = false;
        if (is_simple_subtype(subtype)) {
            auto font_encoding_read = font_encoding(*font);
            if (!font_encoding_read) return std::move(font_encoding_read).error();
            const SimpleFontEncoding* encoding = *font_encoding_read;
            using font_encodings::PredefinedEncoding;
            exempt = encoding->differences.empty() && encoding->base_encoding &&
                     (*encoding->base_encoding == PredefinedEncoding::MacRoman ||
                      *encoding->base_encoding == PredefinedEncoding::MacExpert ||
                      *encoding->base_encoding == PredefinedEncoding::WinAnsi);
            if (!exempt && (subtype == "Type1" || subtype == "MMType1")) {
                auto known = type1_names_need_no_mapping(*font, use, *encoding);
                if (!known) return std::move(known).error();
                exempt = *known;
            }
        } else if (subtype == "Type0") {
            auto descendant = first_descendant_dictionary(document, *font, depth());
            if (!descendant) return std::move(descendant).error();
            if (*descendant) {
                auto info = cid_system_info(document, **descendant, depth());
                if (!info) return std::move(info).error();
                if (*info && (*info)->registry == "Adobe") {
                    const std::string& ordering = (*info)->ordering;
                    exempt = ordering == "GB1" || ordering == "CNS1" || ordering == "Japan1" || ordering == "Korea1";
                }
            }
        }
        if (exempt) continue;

        const pdf::Object* entry = font->get("ToUnicode");
        if (!entry) {
            RuleFailure finding =
                font_failure(use.object_id, use.label, "does not define a ToUnicode CMap for rendered text");
            if (subtype == "Type3") {
                // Only an encoding built from an encoding dictionary counts.
                auto encoding = resolved_entry(document, *font, "Encoding", depth());
                if (!encoding) return std::move(encoding).error();
                if (*encoding && (*encoding)->as_dictionary()) {
                    lists.unicode_mapping.push_back(std::move(finding));
                    continue;
                }
            }
            counted(std::move(finding));
            continue;
        }
        auto resolved = object_resolution::resolve_optional(document, *entry, depth());
        if (!resolved) return std::move(resolved).error();
        // Only a missing object is unresolved; a null is a value that is not a stream.
        if (!*resolved) {
            counted(font_failure(use.object_id, use.label, "has an unresolved ToUnicode entry"));
            continue;
        }
        const pdf::StreamBody* stream = (*resolved)->as_stream();
        if (!stream) {
            counted(font_failure(use.object_id, use.label, "has a ToUnicode entry that is not a CMap stream"));
            continue;
        }
        auto read = unicode_cmap(*stream);
        if (!read) return std::move(read).error();
        const std::optional<UnicodeCmap>& cmap = **read;
        if (!cmap) {
            counted(font_failure(use.object_id, use.label, "has a malformed ToUnicode CMap"));
            continue;
        }
        if (cmap->has_disallowed_value) {
            RuleFailure finding =
                font_failure(use.object_id, use.label, "has a ToUnicode CMap value of U+0000, U+FEFF, or U+FFFE");
            lists.unicode_value.push_back(finding);
            lists.unicode_value_pdfua1.push_back(std::move(finding));
        }

        std::shared_ptr<const CmapDecoder> decoder;
        if (subtype == "Type0") {
            const pdf::Object* encoding = font->get("Encoding");
            if (!encoding) continue;
            auto built = decoder_for(*encoding);
            if (!built) return std::move(built).error();
            decoder = std::move(built).value();
        }
        if (shows_unmapped_code(*cmap, decoder.get(), use.shown_bytes).value_or(false))
            counted(font_failure(use.object_id, use.label,
                                 "has rendered character codes missing from or invalid in its ToUnicode CMap"));
    }
    return std::nullopt;
}

Stop Scanner::inspect_unicode_values() {
    for (const auto& [key, use] : font_uses) {
        if (use.rendered && !use.shown_bytes.empty()) continue;
        auto font = font_dictionary(use);
        if (!font) return std::move(font).error();
        if (!*font) continue;
        const pdf::Object* entry = (*font)->get("ToUnicode");
        if (!entry) continue;
        auto resolved = object_resolution::resolve_optional(document, *entry, depth());
        if (!resolved) return std::move(resolved).error();
        const pdf::StreamBody* stream = *resolved ? (*resolved)->as_stream() : nullptr;
        if (!stream) continue;
        auto cmap = unicode_cmap(*stream);
        if (!cmap) return std::move(cmap).error();
        if (**cmap && (**cmap)->has_disallowed_value)
            lists.unicode_value_pdfua1.push_back(
                font_failure(use.object_id, use.label, "has a ToUnicode CMap value of U+0000, U+FEFF, or U+FFFE"));
    }
    return std::nullopt;
}

Stop Scanner::inspect_unicode_pua_actual_text() {
    // Read when some font's runs are asked about.
    std::optional<ActualTextCoverage> coverage;
    for (const auto& [key, use] : font_uses) {
        if (use.text_runs.empty() && use.replayed_from.empty()) continue;
        auto font = font_dictionary(use);
        if (!font) return std::move(font).error();
        if (!*font) continue;
        const pdf::Object* entry = (*font)->get("ToUnicode");
        if (!entry) continue;
        auto resolved = object_resolution::resolve_optional(document, *entry, depth());
        if (!resolved) return std::move(resolved).error();
        const pdf::StreamBody* stream = *resolved ? (*resolved)->as_stream() : nullptr;
        if (!stream) continue;
        auto cmap = unicode_cmap(*stream);
        if (!cmap) return std::move(cmap).error();
        if (!**cmap) continue;
        const UnicodeCmap& mappings = ***cmap;
        // One decoder per font serves every run: the same codes as building
        // it again for each run, at linear cost.
        std::shared_ptr<const CmapDecoder> decoder;
        const pdf::Object* encoding = use.subtype == "Type0" ? (*font)->get("Encoding") : nullptr;
        if (encoding) {
            auto built = decoder_for(*encoding);
            if (!built) return std::move(built).error();
            decoder = std::move(built).value();
        }
        if (use.subtype == "Type0" && !decoder) continue;
        if (!coverage) coverage = actual_text_mcid_coverage(document);
        // Each run is split on its own; the codes' answers serve them all.
        CodeMemo memo;
        bool found = any_run(use.text_runs, [&](const content_support::FontTextRun& run) {
            const std::optional<int64_t> mcid = run.mcid();
            const std::optional<PdfObjectId> owner = run.owner();
            if (run.in_actual_text() || (owner && mcid && coverage->contains({*owner, *mcid}))) return false;
            return shows_private_use(mappings, decoder.get(), run.bytes, memo).value_or(false);
        });
        // Runs that later pages replay are the recorded ones owned by each
        // such page: only whether /ActualText covers them there is new, so
        // each run's bytes are read once.
        for (const content_support::FontUse* source : use.replayed_from) {
            std::vector<std::optional<bool>> shows(source->text_runs.size());
            for (auto replay = source->replayed_runs.begin(); !found && replay != source->replayed_runs.end(); ++replay)
                for (const content_support::RunSpan& span : *replay->runs)
                    for (size_t index = span.first; !found && index < span.first + span.count; ++index) {
                        const content_support::FontTextRun& run = source->text_runs[index];
                        const std::optional<int64_t> mcid = run.mcid();
                        if (run.in_actual_text() || (mcid && coverage->contains({replay->page, *mcid}))) continue;
                        if (!shows[index])
                            shows[index] = shows_private_use(mappings, decoder.get(), run.bytes, memo).value_or(false);
                        found = *shows[index];
                    }
            if (found) break;
        }
        if (found)
            lists.unicode_pua_actual_text.push_back(font_failure(
                use.object_id, use.label, "maps rendered text to the Unicode Private Use Area without enclosing /ActualText"));
    }
    return std::nullopt;
}

Stop Scanner::inspect_rendered_cid_subset_sets() {
    for (const auto& [key, use] : font_uses) {
        if (!use.rendered || use.subtype != "Type0" || use.shown_bytes.empty()) continue;
        auto font = font_dictionary(use);
        if (!font) return std::move(font).error();
        if (!*font) continue;
        const pdf::Object* encoding = (*font)->get("Encoding");
        if (!encoding) continue;
        auto shown = shown_cids(use, *encoding);
        if (!shown) return std::move(shown).error();
        const std::optional<std::vector<uint16_t>>& cids = **shown;
        if (!cids) continue;
        auto descendant = first_descendant_dictionary(document, **font, depth());
        if (!descendant) return std::move(descendant).error();
        if (!*descendant) continue;
        auto subtype = object_resolution::resolved_name(document, **descendant, "Subtype", depth());
        if (!subtype) return std::move(subtype).error();
        if (!*subtype || (**subtype != "CIDFontType0" && **subtype != "CIDFontType2")) continue;
        auto base_font = object_resolution::resolved_name(document, **descendant, "BaseFont", depth());
        if (!base_font) return std::move(base_font).error();
        if (!*base_font || !is_subset_font_name(**base_font)) continue;
        auto descriptor = font_descriptor_dictionary(document, **descendant, depth());
        if (!descriptor) return std::move(descriptor).error();
        if (!*descriptor) continue;
        auto cid_set = resolved_entry(document, **descriptor, "CIDSet", depth());
        if (!cid_set) return std::move(cid_set).error();
        const pdf::StreamBody* stream = *cid_set ? (*cid_set)->as_stream() : nullptr;
        if (!stream) continue;
        auto bits = decode_font_stream(document, *stream, cap());
        if (!bits) return std::move(bits).error();
        if (std::any_of(cids->begin(), cids->end(), [&](uint16_t cid) { return cid != 0 && !cid_set_has(*bits, cid); }))
            lists.cid_subset_cidset.push_back(
                font_failure(use.object_id, use.label, "has a rendered CID absent from its descriptor /CIDSet"));
    }
    return std::nullopt;
}

// The /Widths element of a code: none below /FirstChar, past the array, or
// when the element is not a number.
Result<std::optional<float>, PdfError> Scanner::widths_entry(std::optional<int64_t> first_char,
                                                             const pdf::Array* widths, uint8_t code) const {
    using Answer = std::optional<float>;
    int64_t index = 0;
    if (!first_char || !widths || __builtin_sub_overflow(int64_t{code}, *first_char, &index) || index < 0 ||
        static_cast<uint64_t>(index) >= widths->size())
        return Answer();
    return resolved_float(document, depth(), &(*widths)[static_cast<size_t>(index)]);
}

// The font-file stream under `key` of a descriptor, or nullptr.
Result<const pdf::StreamBody*, PdfError> Scanner::font_file(const pdf::Dictionary& descriptor,
                                                            std::string_view key) const {
    auto file = resolved_entry(document, descriptor, key, depth());
    if (!file) return fail(std::move(file).error());
    return *file ? (*file)->as_stream() : nullptr;
}

// The font-file stream under `key` of the font's descriptor, or nullptr when
// either is missing.
Result<const pdf::StreamBody*, PdfError> Scanner::descriptor_font_file(const pdf::Dictionary& font,
                                                                       std::string_view key) const {
    auto descriptor = font_descriptor_dictionary(document, font, depth());
    if (!descriptor) return fail(std::move(descriptor).error());
    if (!*descriptor) return nullptr;
    return font_file(**descriptor, key);
}

// The CFF program of the font's descriptor (see cff_font_file); no stream
// when either is missing.
Result<CffFontFile, PdfError> Scanner::descriptor_cff_file(const pdf::Dictionary& font,
                                                           std::string_view bare_subtype) const {
    auto descriptor = font_descriptor_dictionary(document, font, depth());
    if (!descriptor) return fail(std::move(descriptor).error());
    if (!*descriptor) return CffFontFile{};
    return cff_font_file(document, **descriptor, bare_subtype, depth());
}

// The .notdef checks of shown bytes (one finding per font at most).
Stop Scanner::inspect_shown_notdef() {
    for (const auto& [key, use] : font_uses) {
        if (use.shown_bytes.empty()) continue;
        bool simple = is_simple_subtype(use.subtype);
        if (!simple && use.subtype != "Type0") continue;
        auto font = font_dictionary(use);
        if (!font) return std::move(font).error();
        if (!*font) continue;
        if (simple) {
            auto font_encoding_read = font_encoding(**font);
            if (!font_encoding_read) return std::move(font_encoding_read).error();
            const SimpleFontEncoding* encoding = *font_encoding_read;
            auto builtin = builtin_encoding(use, **font);
            if (!builtin) return std::move(builtin).error();
            if (!encoding->base_encoding && encoding->differences.empty() && !*builtin) continue;
            const std::array<bool, 256> notdef = notdef_codes(*encoding, builtin->get());
            for (unsigned char b : use.shown_bytes) {
                if (notdef[b]) {
                    lists.notdef_glyph.push_back(
                        font_failure(use.object_id, use.label, "references the .notdef glyph for a rendered byte"));
                    break;
                }
            }
            continue;
        }
        const pdf::Object* encoding = (*font)->get("Encoding");
        if (!encoding) continue;
        auto shown = shown_cids(use, *encoding);
        if (!shown) return std::move(shown).error();
        const std::optional<std::vector<uint16_t>>& cids = **shown;
        if (cids && !cids->empty() && cids->front() == 0)
            lists.notdef_glyph.push_back(
                font_failure(use.object_id, use.label, "references the .notdef glyph for a rendered CID"));
    }
    return std::nullopt;
}

Stop Scanner::inspect_pdfua1_notdef_glyphs() {
    constexpr std::string_view message = "references the .notdef glyph from a PDF/UA-1 text showing operator";
    for (const auto& [key, use] : font_uses) {
        if (use.text_runs.empty()) continue;
        bool simple = is_simple_subtype(use.subtype);
        if (!simple && use.subtype != "Type0") continue;
        auto font = font_dictionary(use);
        if (!font) return std::move(font).error();
        if (!*font) continue;
        bool found = false;
        if (simple) {
            auto font_encoding_read = font_encoding(**font);
            if (!font_encoding_read) return std::move(font_encoding_read).error();
            const SimpleFontEncoding* encoding = *font_encoding_read;
            auto builtin = builtin_encoding(use, **font);
            if (!builtin) return std::move(builtin).error();
            const std::array<bool, 256> notdef = notdef_codes(*encoding, builtin->get());
            found = any_run(use.text_runs, [&](const content_support::FontTextRun& run) {
                return std::any_of(run.bytes.begin(), run.bytes.end(), [&](unsigned char b) { return notdef[b]; });
            });
        } else {
            const pdf::Object* encoding = (*font)->get("Encoding");
            if (!encoding) continue;
            auto decoder = decoder_for(*encoding);
            if (!decoder) return std::move(decoder).error();
            found = any_run(use.text_runs, [&](const content_support::FontTextRun& run) {
                bool shows_zero = false;
                bool decoded = (*decoder)->each_cid(run.bytes, [&](uint16_t cid) { shows_zero |= cid == 0; });
                return decoded && shows_zero;
            });
        }
        if (found) lists.notdef_glyph_pdfua1.push_back(font_failure(use.object_id, use.label, message));
    }
    return std::nullopt;
}

Stop Scanner::inspect_rendered_truetype_glyphs() {
    for (const auto& [key, use] : font_uses) {
        if (!use.embedded || use.subtype != "TrueType" || use.shown_bytes.empty()) continue;
        auto font_result = font_dictionary(use);
        if (!font_result) return std::move(font_result).error();
        const pdf::Dictionary* font = *font_result;
        if (!font) continue;
        auto descriptor = font_descriptor_dictionary(document, *font, depth());
        if (!descriptor) return std::move(descriptor).error();
        if (!*descriptor) continue;
        auto flags = resolved_integer(document, depth(), (*descriptor)->get("Flags"));
        if (!flags) return std::move(flags).error();
        const bool symbolic = *flags && (**flags & 4) != 0;
        auto encoding = truetype_encoding(document, *font, cap(), depth(), &programs);
        if (!encoding) return std::move(encoding).error();
        if (symbolic) {
            if (encoding->name) continue;
        } else {
            bool standard = encoding->name == "WinAnsiEncoding" || encoding->name == "MacRomanEncoding";
            if (!standard || (encoding->has_differences && !encoding->differences_unicode_compliant)) continue;
        }
        auto file = truetype_font_file(document, **descriptor, depth());
        if (!file) return std::move(file).error();
        if (!*file) continue;
        auto cached = cached_program(**file);
        if (!cached) return std::move(cached).error();
        const RawTrueType* truetype = program_sfnt(programs, **cached);
        if (!truetype) continue;
        auto first_char = resolved_integer(document, depth(), font->get("FirstChar"));
        if (!first_char) return std::move(first_char).error();
        auto widths = resolved_array(document, *font, depth());
        if (!widths) return std::move(widths).error();
        // A non-symbolic font's bytes name glyphs through its encoding, its
        // /Differences included, which the program's subtables are asked for.
        const SimpleFontEncoding* names = nullptr;
        if (!symbolic) {
            auto names_read = font_encoding(*font);
            if (!names_read) return std::move(names_read).error();
            names = *names_read;
        }

        for (uint8_t b : distinct_bytes(use.shown_bytes)) {
            std::optional<uint16_t> glyph;
            if (symbolic) {
                auto found = program_symbolic_glyph(**cached, *truetype, b);
                if (!found) return std::move(found).error();
                glyph = *found;
            } else if (std::optional<std::string> name = truetype_glyph_name(*names, b)) {
                // The .notdef glyph of a TrueType program is its first.
                if (*name == ".notdef") {
                    glyph = 0;
                } else {
                    auto found = program_named_glyph(**cached, *truetype, *name);
                    if (!found) return std::move(found).error();
                    glyph = *found;
                }
            }
            if (!glyph) {
                lists.truetype_glyph_presence.push_back(font_failure(
                    use.object_id, use.label, "has no embedded TrueType glyph for rendered byte " + std::to_string(b)));
                continue;
            }
            if (*glyph == 0)
                lists.notdef_glyph.push_back(
                    font_failure(use.object_id, use.label, "references the .notdef glyph for a rendered byte"));
            if (!truetype->glyph_count || *truetype->glyph_count <= *glyph || !truetype->units_per_em) continue;
            std::optional<uint16_t> advance = truetype->glyph_hor_advance(*glyph);
            if (!advance) continue;
            auto entry = widths_entry(*first_char, *widths, b);
            if (!entry) return std::move(entry).error();
            if (!*entry) continue;
            double program_width = static_cast<double>(*advance) * 1000.0 / *truetype->units_per_em;
            if (widths_differ(program_width, **entry))
                lists.glyph_width.push_back(font_failure(
                    use.object_id, use.label,
                    "has rendered byte " + std::to_string(b) + " width " + three_decimals(program_width) +
                        " in its embedded TrueType program but " + three_decimals(**entry) + " in /Widths"));
        }
    }
    return std::nullopt;
}

Stop Scanner::inspect_rendered_type1_glyphs() {
    for (const auto& [key, use] : font_uses) {
        if (!use.embedded || (use.subtype != "Type1" && use.subtype != "MMType1") || use.shown_bytes.empty())
            continue;
        auto font_result = font_dictionary(use);
        if (!font_result) return std::move(font_result).error();
        const pdf::Dictionary* font = *font_result;
        if (!font) continue;
        auto file = descriptor_font_file(*font, "FontFile");
        if (!file) return std::move(file).error();
        if (!*file) continue;
        auto cached = cached_program(**file);
        if (!cached) return std::move(cached).error();
        auto read_names = program_type1_names(programs, **cached);
        if (!read_names) return std::move(read_names).error();
        const std::set<std::string>& names = **read_names;
        if (names.empty()) continue;
        auto read_widths = program_type1_widths(programs, **cached);
        if (!read_widths) return std::move(read_widths).error();
        const std::map<std::string, double>& program_widths = **read_widths;
        auto read_encoding = program_type1_encoding(**cached);
        if (!read_encoding) return std::move(read_encoding).error();
        const Type1ProgramEncoding* builtin = *read_encoding;
        auto font_encoding_read = font_encoding(*font);
        if (!font_encoding_read) return std::move(font_encoding_read).error();
        const SimpleFontEncoding* encoding = *font_encoding_read;
        auto first_char = resolved_integer(document, depth(), font->get("FirstChar"));
        if (!first_char) return std::move(first_char).error();
        auto widths = resolved_array(document, *font, depth());
        if (!widths) return std::move(widths).error();

        for (uint8_t b : distinct_bytes(use.shown_bytes)) {
            const std::string name(*byte_glyph_name(*encoding, builtin, b));
            if (name == ".notdef")
                lists.notdef_glyph.push_back(
                    font_failure(use.object_id, use.label, "references the .notdef glyph for a rendered byte"));
            if (!names.contains(name))
                lists.type1_glyph_presence.push_back(font_failure(
                    use.object_id, use.label, "has no embedded Type1 glyph for rendered byte " + std::to_string(b)));
            if (!*first_char || !*widths) continue;
            auto program_width = program_widths.find(name);
            double from_program = program_width == program_widths.end() ? 0.0 : program_width->second;
            auto entry = widths_entry(*first_char, *widths, b);
            if (!entry) return std::move(entry).error();
            double from_dictionary = entry->value_or(0.0f);
            if (widths_differ(from_program, from_dictionary))
                lists.glyph_width.push_back(font_failure(
                    use.object_id, use.label,
                    "has rendered byte " + std::to_string(b) + " width " + three_decimals(from_program) +
                        " in its embedded Type1 program but " + three_decimals(from_dictionary) + " in /Widths"));
        }
    }
    return std::nullopt;
}

std::optional<double> type3_charproc_width(std::string_view bytes) {
    std::vector<std::string_view> tokens;
    size_t line_start = 0;
    while (line_start <= bytes.size() && tokens.size() < 7) {
        size_t line_end = bytes.find_first_of("\r\n", line_start);
        if (line_end == std::string_view::npos) line_end = bytes.size();
        std::string_view line = bytes.substr(line_start, line_end - line_start);
        line = line.substr(0, line.find('%'));
        size_t i = 0;
        while (i < line.size() && tokens.size() < 7) {
            while (i < line.size() && type1::is_space(line[i])) ++i;
            size_t start = i;
            while (i < line.size() && !type1::is_space(line[i])) ++i;
            if (i > start) tokens.push_back(line.substr(start, i - start));
        }
        line_start = line_end + 1;
    }
    bool d0 = tokens.size() >= 3 && tokens[2] == "d0";
    bool d1 = tokens.size() >= 7 && tokens[6] == "d1";
    if (!d0 && !d1) return std::nullopt;
    std::string_view number = tokens[0];
    if (!utf8::is_valid(number)) return std::nullopt;
    if (number.starts_with('+')) number.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                     std::chars_format::fixed);
    if (ec != std::errc() || end != number.data() + number.size() || number.empty()) return std::nullopt;
    return value;
}

Stop Scanner::inspect_rendered_type3_glyphs() {
    for (const auto& [key, use] : font_uses) {
        if (use.subtype != "Type3" || use.shown_bytes.empty()) continue;
        auto font_result = font_dictionary(use);
        if (!font_result) return std::move(font_result).error();
        const pdf::Dictionary* font = *font_result;
        if (!font) continue;
        auto procs_entry = resolved_entry(document, *font, "CharProcs", depth());
        if (!procs_entry) return std::move(procs_entry).error();
        const pdf::Dictionary* procs = *procs_entry ? (*procs_entry)->as_dictionary() : nullptr;
        if (!procs) continue;
        auto font_encoding_read = font_encoding(*font);
        if (!font_encoding_read) return std::move(font_encoding_read).error();
        const SimpleFontEncoding* encoding = *font_encoding_read;
        auto first_char = resolved_integer(document, depth(), font->get("FirstChar"));
        if (!first_char) return std::move(first_char).error();
        auto widths = resolved_array(document, *font, depth());
        if (!widths) return std::move(widths).error();

        for (uint8_t b : distinct_bytes(use.shown_bytes)) {
            std::optional<std::string> name = encoded_glyph_name(*encoding, b);
            if (!name) continue;
            if (*name == ".notdef") {
                lists.notdef_glyph.push_back(
                    font_failure(use.object_id, use.label, "references the .notdef glyph for a rendered byte"));
                continue;
            }
            double program_width = 0;
            const pdf::Object* proc_entry = procs->get(*name);
            const pdf::Object* proc = nullptr;
            if (proc_entry) {
                auto resolved = object_resolution::resolve_optional(document, *proc_entry, depth());
                if (!resolved) return std::move(resolved).error();
                proc = *resolved;
            }
            if (!proc) {
                lists.type1_glyph_presence.push_back(font_failure(
                    use.object_id, use.label, "has no Type3 /CharProcs entry for rendered byte " + std::to_string(b)));
            } else if (const pdf::StreamBody* stream = proc->as_stream()) {
                auto bytes = decode_font_stream(document, *stream, cap());
                if (!bytes) return std::move(bytes).error();
                program_width = type3_charproc_width(*bytes).value_or(0.0);
            }
            auto entry = widths_entry(*first_char, *widths, b);
            if (!entry) return std::move(entry).error();
            if (!*entry) continue;
            if (widths_differ(program_width, **entry))
                lists.glyph_width.push_back(font_failure(
                    use.object_id, use.label,
                    "has rendered Type3 byte " + std::to_string(b) + " width " + three_decimals(program_width) +
                        " in its /CharProc but " + three_decimals(**entry) + " in /Widths"));
        }
    }
    return std::nullopt;
}

namespace {

// The glyph of a name in a CFF program: the parser's look-up, else the first
// glyph whose charset name is the name. Both find the first glyph the face
// names so, which the program's name index answers; only a name the index
// cannot hold (empty, or as long as a name read is cut) takes the walk,
// charged each time.
Result<std::optional<uint32_t>, PdfError> cff_glyph_of_name(FontProgramCache::Program& program,
                                                            const cff::Face& face, const std::string& name) {
    if (name.empty() || name.size() >= cff::kMaxGlyphNameSize) {
        if (Stop stop = charge_reading(uint64_t{face.glyph_count()} * kGlyphNameCost)) return fail(std::move(*stop));
        if (std::optional<uint32_t> glyph = face.glyph_of_name(name)) return glyph;
        for (uint32_t glyph = 0; glyph < face.glyph_count(); ++glyph)
            if (face.glyph_name(glyph) == name) return std::optional<uint32_t>(glyph);
        return std::optional<uint32_t>();
    }
    auto names = program_glyph_names(program, face);
    if (!names) return fail(std::move(names).error());
    if (auto it = (*names)->find(name); it != (*names)->end()) return std::optional<uint32_t>(it->second);
    return std::optional<uint32_t>();
}

}  // namespace

Stop Scanner::inspect_rendered_type1c_glyphs() {
    for (const auto& [key, use] : font_uses) {
        if (!use.embedded || (use.subtype != "Type1" && use.subtype != "MMType1") || use.shown_bytes.empty())
            continue;
        auto font_result = font_dictionary(use);
        if (!font_result) return std::move(font_result).error();
        const pdf::Dictionary* font = *font_result;
        if (!font) continue;
        auto file = descriptor_cff_file(*font, "Type1C");
        if (!file) return std::move(file).error();
        if (!file->stream) continue;
        auto cached = cached_program(*file->stream);
        if (!cached) return std::move(cached).error();
        const cff::Library* fonts = library();
        if (!fonts) continue;
        const cff::Face* face = program_face(programs, **cached, fonts, file->wrapper);
        if (!face) continue;
        // The reader opens where the program's scale reads: without it no
        // glyph has a width to compare.
        const cff::WidthReader* advances = program_widths(programs, **cached, file->wrapper);
        auto font_encoding_read = font_encoding(*font);
        if (!font_encoding_read) return std::move(font_encoding_read).error();
        const SimpleFontEncoding* encoding = *font_encoding_read;
        auto first_char = resolved_integer(document, depth(), font->get("FirstChar"));
        if (!first_char) return std::move(first_char).error();
        auto widths = resolved_array(document, *font, depth());
        if (!widths) return std::move(widths).error();

        for (uint8_t b : distinct_bytes(use.shown_bytes)) {
            std::optional<uint32_t> glyph;
            if (std::optional<std::string> name = encoded_glyph_name(*encoding, b)) {
                auto found = cff_glyph_of_name(**cached, *face, *name);
                if (!found) return std::move(found).error();
                glyph = *found;
            } else {
                glyph = face->glyph_of_code(b);
            }
            if (!glyph) {
                lists.type1_glyph_presence.push_back(font_failure(
                    use.object_id, use.label, "has no embedded Type1C glyph for rendered byte " + std::to_string(b)));
                continue;
            }
            if (*glyph == 0)
                lists.notdef_glyph.push_back(
                    font_failure(use.object_id, use.label, "references the .notdef glyph for a rendered byte"));
            if (!advances) continue;
            auto advance = program_advance(**cached, *advances, *glyph);
            if (!advance) return std::move(advance).error();
            if (!*advance) continue;
            auto entry = widths_entry(*first_char, *widths, b);
            if (!entry) return std::move(entry).error();
            if (!*entry) continue;
            double program_width = advances->thousandths(**advance);
            if (widths_differ(program_width, **entry))
                lists.glyph_width.push_back(font_failure(
                    use.object_id, use.label,
                    "has rendered byte " + std::to_string(b) + " width " + three_decimals(program_width) +
                        " in its embedded Type1C program but " + three_decimals(**entry) + " in /Widths"));
        }
    }
    return std::nullopt;
}

Stop Scanner::inspect_rendered_cff_cidfont_glyphs(const FontUse& use, const pdf::Dictionary& descendant,
                                                  const std::vector<uint16_t>& cids) {
    auto file = descriptor_cff_file(descendant, "CIDFontType0C");
    if (!file) return std::move(file).error();
    if (!file->stream) return std::nullopt;
    auto cached = cached_program(*file->stream);
    if (!cached) return std::move(cached).error();
    const cff::Library* fonts = library();
    if (!fonts) return std::nullopt;
    const cff::Face* face = program_face(programs, **cached, fonts, file->wrapper);
    if (!face) return std::nullopt;
    // A program that is not CID-keyed has no CIDs of its own: a CID is then
    // the glyph index, as readers take it.
    const bool cid_keyed = face->is_cid_keyed();
    const std::unordered_map<uint32_t, uint32_t>* glyph_of_cid = nullptr;
    if (cid_keyed) {
        auto read = program_glyph_of_cid(**cached, *face);
        if (!read) return std::move(read).error();
        glyph_of_cid = *read;
    }
    const cff::WidthReader* advances = program_widths(programs, **cached, file->wrapper);
    auto widths = widths_of(descendant);
    if (!widths) return std::move(widths).error();
    for (uint16_t cid : cids) {
        if (cid == 0) {
            lists.notdef_glyph.push_back(
                font_failure(use.object_id, use.label, "references the .notdef glyph for a rendered CID"));
            continue;
        }
        std::optional<uint32_t> glyph;
        if (!cid_keyed) {
            if (cid < face->glyph_count()) glyph = cid;
        } else if (auto it = glyph_of_cid->find(cid); it != glyph_of_cid->end()) {
            glyph = it->second;
        }
        if (!glyph) {
            add_font_failure(lists.truetype_glyph_presence, use.object_id, use.label, [&] {
                return "has no embedded CIDFontType0C glyph for rendered CID " + std::to_string(cid);
            });
            continue;
        }
        if (!advances) continue;
        auto program_width_of = program_width(**cached, *advances, *glyph);
        if (!program_width_of) return std::move(program_width_of).error();
        std::optional<double> from_program = *program_width_of;
        std::optional<double> from_dictionary = (*widths)->width_for(cid);
        if (from_program && from_dictionary && widths_differ(*from_program, *from_dictionary))
            add_font_failure(lists.glyph_width, use.object_id, use.label, [&] {
                return "has rendered CID " + std::to_string(cid) + " width " + three_decimals(*from_program) +
                       " in its embedded CIDFontType0C program but " + three_decimals(*from_dictionary) +
                       " in /W or /DW";
            });
    }
    return std::nullopt;
}

Stop Scanner::inspect_rendered_type0_glyphs() {
    for (const auto& [key, use] : font_uses) {
        if (use.subtype != "Type0" || use.shown_bytes.empty()) continue;
        auto font_result = font_dictionary(use);
        if (!font_result) return std::move(font_result).error();
        const pdf::Dictionary* font = *font_result;
        if (!font) continue;
        const pdf::Object* encoding = font->get("Encoding");
        if (!encoding) continue;
        auto decoded = shown_cids(use, *encoding);
        if (!decoded) return std::move(decoded).error();
        if (!**decoded) continue;
        const std::vector<uint16_t>& cids = ***decoded;
        auto descendant_result = first_descendant_dictionary(document, *font, depth());
        if (!descendant_result) return std::move(descendant_result).error();
        const pdf::Dictionary* descendant = *descendant_result;
        if (!descendant) continue;
        auto subtype = object_resolution::resolved_name(document, *descendant, "Subtype", depth());
        if (!subtype) return std::move(subtype).error();
        if (!*subtype) continue;
        if (**subtype == "CIDFontType0") {
            if (Stop stop = inspect_rendered_cff_cidfont_glyphs(use, *descendant, cids)) return stop;
            continue;
        }
        if (**subtype != "CIDFontType2") continue;
        auto descriptor = font_descriptor_dictionary(document, *descendant, depth());
        if (!descriptor) return std::move(descriptor).error();
        if (!*descriptor) continue;
        auto file = truetype_font_file(document, **descriptor, depth());
        if (!file) return std::move(file).error();
        if (!*file) continue;
        auto cached = cached_program(**file);
        if (!cached) return std::move(cached).error();
        const RawTrueType* truetype = program_sfnt(programs, **cached);
        if (!truetype) continue;
        auto map = cid_to_gid_map_of(*descendant);
        if (!map) return std::move(map).error();
        auto widths = widths_of(*descendant);
        if (!widths) return std::move(widths).error();
        for (uint16_t cid : cids) {
            if (cid == 0) {
                lists.notdef_glyph.push_back(
                    font_failure(use.object_id, use.label, "references the .notdef glyph for a rendered CID"));
                continue;
            }
            std::optional<uint16_t> glyph = (*map)->glyph_for(cid);
            if (!glyph) continue;
            if (!truetype->glyph_count || *glyph >= *truetype->glyph_count) {
                add_font_failure(lists.truetype_glyph_presence, use.object_id, use.label, [&] {
                    return "has no embedded CIDFontType2 glyph for rendered CID " + std::to_string(cid);
                });
                continue;
            }
            std::optional<uint16_t> advance = truetype->glyph_hor_advance(*glyph);
            std::optional<double> from_dictionary = (*widths)->width_for(cid);
            if (!advance || !truetype->units_per_em || !from_dictionary) continue;
            double from_program = static_cast<double>(*advance) * 1000.0 / *truetype->units_per_em;
            if (widths_differ(from_program, *from_dictionary))
                add_font_failure(lists.glyph_width, use.object_id, use.label, [&] {
                    return "has rendered CID " + std::to_string(cid) + " width " + three_decimals(from_program) +
                           " in its embedded CIDFontType2 program but " + three_decimals(*from_dictionary) + " in /DW";
                });
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Subset character sets (remaining passes)

Stop Scanner::inspect_rendered_type1_subset_charsets() {
    constexpr std::string_view message = "has a rendered Type1 glyph absent from its descriptor /CharSet";
    for (const auto& [key, use] : font_uses) {
        if ((use.subtype != "Type1" && use.subtype != "MMType1") || use.shown_bytes.empty()) continue;
        auto font_result = font_dictionary(use);
        if (!font_result) return std::move(font_result).error();
        const pdf::Dictionary* font = *font_result;
        if (!font) continue;
        auto base_font = object_resolution::resolved_name(document, *font, "BaseFont", depth());
        if (!base_font) return std::move(base_font).error();
        if (!*base_font || !is_subset_font_name(**base_font)) continue;
        auto descriptor = font_descriptor_dictionary(document, *font, depth());
        if (!descriptor) return std::move(descriptor).error();
        if (!*descriptor) continue;
        auto charset_read = descriptor_charset(programs, document, **descriptor, depth());
        if (!charset_read) return std::move(charset_read).error();
        if (!*charset_read) continue;
        const std::vector<std::string_view>& charset = **charset_read;
        auto in_charset = [&](std::string_view name) {
            return std::binary_search(charset.begin(), charset.end(), name);
        };
        auto font_encoding_read = font_encoding(*font);
        if (!font_encoding_read) return std::move(font_encoding_read).error();
        const SimpleFontEncoding* encoding = *font_encoding_read;
        // A /CharSet lists the glyphs a subset adds to .notdef, which every
        // program has: a byte shown as .notdef asks nothing of it.
        std::vector<std::string> shown_names;
        for (uint8_t b : distinct_bytes(use.shown_bytes))
            if (std::optional<std::string> name = encoded_glyph_name(*encoding, b); name && *name != ".notdef")
                shown_names.push_back(*name);

        bool finding = false;
        auto type1_file = font_file(**descriptor, "FontFile");
        if (!type1_file) return std::move(type1_file).error();
        if (*type1_file) {
            auto cached = cached_program(**type1_file);
            if (!cached) return std::move(cached).error();
            auto read_names = program_type1_names(programs, **cached);
            if (!read_names) return std::move(read_names).error();
            const std::set<std::string>& defined = **read_names;
            finding = defined.empty() || std::any_of(shown_names.begin(), shown_names.end(), [&](const std::string& n) {
                          return defined.contains(n) && !in_charset(n);
                      });
        } else {
            const cff::Face* face = nullptr;
            std::shared_ptr<FontProgramCache::Program> program;  // holds `face`
            auto cff_file = cff_font_file(document, **descriptor, "Type1C", depth());
            if (!cff_file) return std::move(cff_file).error();
            if (cff_file->stream) {
                auto cached = cached_program(*cff_file->stream);
                if (!cached) return std::move(cached).error();
                program = std::move(cached).value();
                face = program_face(programs, *program, library(), cff_file->wrapper);
            }
            finding = !face;
            for (auto name = shown_names.begin(); face && !finding && name != shown_names.end(); ++name) {
                auto glyph = cff_glyph_of_name(*program, *face, *name);
                if (!glyph) return std::move(glyph).error();
                if (!*glyph) continue;
                std::optional<std::string> program_name = face->glyph_name(**glyph);
                finding = !program_name || (*program_name != ".notdef" && !in_charset(*program_name));
            }
        }
        if (finding) lists.type1_subset_charset.push_back(font_failure(use.object_id, use.label, message));
    }
    return std::nullopt;
}

// The CIDSet stream of a Type0 font's subset CIDFont, decoded; none when the
// font has no such stream.
Result<std::optional<std::pair<std::string, const pdf::Dictionary*>>, PdfError> Scanner::subset_cid_set(
    const pdf::Dictionary& font) {
    using Answer = std::optional<std::pair<std::string, const pdf::Dictionary*>>;
    auto descendant = first_descendant_dictionary(document, font, depth());
    if (!descendant) return fail(std::move(descendant).error());
    if (!*descendant) return Answer();
    auto subtype = object_resolution::resolved_name(document, **descendant, "Subtype", depth());
    if (!subtype) return fail(std::move(subtype).error());
    if (!*subtype || (**subtype != "CIDFontType0" && **subtype != "CIDFontType2")) return Answer();
    auto base_font = object_resolution::resolved_name(document, **descendant, "BaseFont", depth());
    if (!base_font) return fail(std::move(base_font).error());
    if (!*base_font || !is_subset_font_name(**base_font)) return Answer();
    auto descriptor = font_descriptor_dictionary(document, **descendant, depth());
    if (!descriptor) return fail(std::move(descriptor).error());
    if (!*descriptor) return Answer();
    auto cid_set = font_file(**descriptor, "CIDSet");
    if (!cid_set) return fail(std::move(cid_set).error());
    if (!*cid_set) return Answer();
    auto bits = decode_font_stream(document, **cid_set, cap());
    if (!bits) return fail(std::move(bits).error());
    return Answer(std::pair{std::move(*bits), *descendant});
}

Result<std::optional<std::vector<uint16_t>>, PdfError> cid_font_program_cids(const pdf::Document& document,
                                                                          const pdf::Dictionary& cid_font,
                                                                          std::string_view subtype,
                                                                          const cff::Library* library,
                                                                          uint64_t max_decoded_stream_size,
                                                                          uint64_t max_reference_depth,
                                                                          FontProgramCache* programs) {
    using Answer = std::optional<std::vector<uint16_t>>;
    FontProgramCache own_programs;
    FontProgramCache& cache = programs ? *programs : own_programs;
    auto descriptor = font_descriptor_dictionary(document, cid_font, max_reference_depth);
    if (!descriptor) return fail(std::move(descriptor).error());
    if (!*descriptor) return Answer();
    bool cff_program = subtype == "CIDFontType0";
    if (!cff_program && subtype != "CIDFontType2") return Answer();
    CffFontFile file;
    if (cff_program) {
        auto found = cff_font_file(document, **descriptor, "CIDFontType0C", max_reference_depth);
        if (!found) return fail(std::move(found).error());
        file = *found;
    } else {
        auto found = truetype_font_file(document, **descriptor, max_reference_depth);
        if (!found) return fail(std::move(found).error());
        file.stream = *found;
    }
    if (!file.stream) return Answer();
    auto program = cached_font_program(cache, document, *file.stream, max_decoded_stream_size);
    if (!program) return fail(std::move(program).error());
    std::vector<uint16_t> cids;
    if (cff_program) {
        const cff::Face* face = program_face(cache, **program, library, file.wrapper);
        if (!face) return Answer();
        // A program that is not CID-keyed has no CIDs of its own: its glyph
        // indexes serve as CIDs, as for its glyphs and widths.
        if (face->is_cid_keyed()) {
            auto of_glyph = program_cids(**program, *face);
            if (!of_glyph) return fail(std::move(of_glyph).error());
            if (Stop stop = charge_reading((*of_glyph)->size() * kCidCost)) return fail(std::move(*stop));
            for (uint32_t glyph = 1; glyph < (*of_glyph)->size(); ++glyph)
                if (const std::optional<uint32_t>& cid = (**of_glyph)[glyph]; cid && *cid != 0 && *cid <= 0xFFFF)
                    cids.push_back(static_cast<uint16_t>(*cid));
            std::sort(cids.begin(), cids.end());
            cids.erase(std::unique(cids.begin(), cids.end()), cids.end());
        } else {
            if (Stop stop = charge_reading(uint64_t{face->glyph_count()} * kCidCost)) return fail(std::move(*stop));
            for (uint32_t glyph = 1; glyph < face->glyph_count() && glyph <= 0xFFFF; ++glyph)
                cids.push_back(static_cast<uint16_t>(glyph));
        }
        return Answer(std::move(cids));
    }
    const RawTrueType* truetype = program_sfnt(cache, **program);
    if (!truetype) return Answer();
    // Without a /CIDToGIDMap (its own rule's failure) the program's CIDs are
    // not told: Identity would count every glyph slot, outline or not, and a
    // subset that keeps its slots empty would be reported for each.
    const pdf::Object* map_entry = cid_font.get("CIDToGIDMap");
    if (!map_entry) return Answer();
    auto map_value = object_resolution::resolve_optional(document, *map_entry, max_reference_depth);
    if (!map_value) return fail(std::move(map_value).error());
    if (!*map_value || (*map_value)->is_null()) return Answer();
    auto map = resolve_cid_to_gid_map(document, map_entry, max_decoded_stream_size, max_reference_depth);
    if (!map) return fail(std::move(map).error());
    if (map->form == CidToGidMap::Form::Unusable) return Answer();
    if (!truetype->glyph_count) return Answer(std::move(cids));
    const uint64_t glyphs = *truetype->glyph_count;
    // Each CID the program may hold costs a constant look-up.
    if (Stop stop = charge_reading(std::min<uint64_t>(map->form == CidToGidMap::Form::Identity ? glyphs
                                                                                                : map->table.size() / 2,
                                                      0x10000) *
                                   kCidCost))
        return fail(std::move(*stop));
    if (map->form == CidToGidMap::Form::Identity) {
        for (uint64_t cid = 1; cid < std::min<uint64_t>(glyphs, 65536); ++cid) cids.push_back(static_cast<uint16_t>(cid));
    } else if (map->table.size() >= 4) {
        for (uint32_t cid = 1; cid <= 0xFFFF && size_t{cid} * 2 + 1 < map->table.size(); ++cid) {
            std::optional<uint16_t> glyph = map->glyph_for(static_cast<uint16_t>(cid));
            if (glyph && *glyph != 0 && *glyph < glyphs) cids.push_back(static_cast<uint16_t>(cid));
        }
    }
    return Answer(std::move(cids));
}

Stop Scanner::inspect_cid_subset_sets_pdfua1() {
    // The answer is the descendant's: read once for all the fonts that share one.
    std::map<const pdf::Dictionary*, bool> omits_of_descendant;
    for (const auto& [key, use] : font_uses) {
        if (use.subtype != "Type0") continue;
        auto font = font_dictionary(use);
        if (!font) return std::move(font).error();
        if (!*font) continue;
        auto first = first_descendant_dictionary(document, **font, depth());
        if (!first) return std::move(first).error();
        if (!*first) continue;
        auto [known, fresh] = omits_of_descendant.try_emplace(*first, false);
        if (fresh) {
            auto cid_set = subset_cid_set(**font);
            if (!cid_set) return std::move(cid_set).error();
            if (!*cid_set) continue;
            const auto& [bits, descendant] = **cid_set;
            auto subtype = object_resolution::resolved_name(document, *descendant, "Subtype", depth());
            if (!subtype) return std::move(subtype).error();
            auto cids = cid_font_program_cids(document, *descendant, subtype->value_or(""), library(), cap(),
                                              depth(), &programs);
            if (!cids) return std::move(cids).error();
            if (!*cids) continue;
            known->second = std::any_of((*cids)->begin(), (*cids)->end(),
                                        [&](uint16_t cid) { return !cid_set_has(bits, cid); });
        }
        if (known->second)
            lists.cid_subset_cidset_pdfua1.push_back(
                font_failure(use.object_id, use.label, "does not identify every CID present in its embedded font program"));
    }
    return std::nullopt;
}

// A Type 1 font whose glyph names all come from the standard Latin character
// set, or all from the Symbol set, has codes of known meaning. Either of two
// name lists shows it: the names of the glyphs the font shows, or the names
// its /CharSet lists when it lists any (they include those shown). A subset's
// /CharSet may list a glyph it never shows (a ligature beside the one bullet
// shown), so a /CharSet with other names takes nothing from the shown ones.
Result<bool, PdfError> Scanner::type1_names_need_no_mapping(const pdf::Dictionary& font, const FontUse& use,
                                                            const SimpleFontEncoding& encoding) {
    auto descriptor = font_descriptor_dictionary(document, font, depth());
    if (!descriptor) return fail(std::move(descriptor).error());
    std::shared_ptr<const std::vector<std::string_view>> charset;
    if (*descriptor) {
        auto names = descriptor_charset(programs, document, **descriptor, depth());
        if (!names) return fail(std::move(names).error());
        charset = std::move(*names);
    }
    auto builtin = embedded_type1_program_encoding(document, font, cap(), depth(), &programs);
    if (!builtin) return fail(std::move(builtin).error());
    std::vector<std::string> shown;
    for (uint8_t b : distinct_bytes(use.shown_bytes)) {
        std::optional<std::string> name = encoded_glyph_name(encoding, b);
        if (!name && *builtin) {
            if (auto it = (*builtin)->codes.find(b); it != (*builtin)->codes.end()) {
                name = it->second;
            } else if ((*builtin)->standard) {
                if (auto standard = font_encodings::glyph_name(font_encodings::PredefinedEncoding::Standard, b))
                    name = std::string(*standard);
            }
        }
        if (name) shown.push_back(std::move(*name));
    }
    auto all_in = [](const auto& names, font_encodings::CharacterSet set) {
        return !names.empty() && std::all_of(names.begin(), names.end(), [set](std::string_view name) {
            return font_encodings::in_character_set(set, name);
        });
    };
    auto known = [&](const auto& names) {
        return all_in(names, font_encodings::CharacterSet::StandardLatin) ||
               all_in(names, font_encodings::CharacterSet::Symbol);
    };
    return known(shown) || (charset && known(*charset));
}

Result<FontEmbeddingSummary, PdfError> inspect(const pdf::Document& document,
                                               const content_support::ContentExecutionSummary& content,
                                               const model::SafetyLimits& limits, FontProgramCache* programs) {
    FontProgramCache own_programs;
    own_programs.max_bytes = font_program_cache_bound(limits);
    own_programs.memory = work_budget::open_memory_hold();
    Scanner scanner{document, limits, {}, {}, {}, {}, {}, false, programs ? *programs : own_programs, {}};
    scanner.cmap_streams.max_bytes = font_program_cache_bound(limits);
    scanner.cmap_decoders.max_bytes = cmap_decoder_cache_bound(limits);
    scanner.lists.graphics_state_nesting = content.graphics_state_nesting;
    for (const content_support::FontUse& use : content.font_uses) {
        SelectedFont selected{&use.font_object, use.label, use.key};
        if (Stop stop = scanner.record_font(std::move(selected), use.text_rendering_mode, use.shown_bytes,
                                            use.text_runs, &use))
            return fail(std::move(*stop));
    }
    if (Stop stop = scanner.inspect_embedded_cmap_streams()) return fail(std::move(*stop));

    FontEmbeddingSummary& lists = scanner.lists;
    for (auto pass : {&Scanner::inspect_shown_notdef, &Scanner::inspect_pdfua1_notdef_glyphs})
        if (Stop stop = (scanner.*pass)()) return fail(std::move(*stop));
    sort_findings(lists.cmap_cid_range);
    for (auto pass : {&Scanner::inspect_rendered_truetype_glyphs, &Scanner::inspect_rendered_type1_glyphs,
                      &Scanner::inspect_rendered_type3_glyphs})
        if (Stop stop = (scanner.*pass)()) return fail(std::move(*stop));
    // Later .notdef findings of the Type1C and composite checks stay behind
    // the sorted part, in the order they are found.
    sort_findings(lists.notdef_glyph);
    sort_findings(lists.notdef_glyph_pdfua1);
    for (auto pass : {&Scanner::inspect_rendered_type1c_glyphs, &Scanner::inspect_rendered_type0_glyphs,
                      &Scanner::inspect_rendered_unicode_mappings, &Scanner::inspect_unicode_values,
                      &Scanner::inspect_unicode_pua_actual_text, &Scanner::inspect_rendered_type1_subset_charsets,
                      &Scanner::inspect_rendered_cid_subset_sets, &Scanner::inspect_cid_subset_sets_pdfua1})
        if (Stop stop = (scanner.*pass)()) return fail(std::move(*stop));

    for (auto& [key, use] : scanner.font_uses)
        if (!use.embedded && use.rendered && use.subtype != "Type3" && use.subtype != "Type0")
            lists.unembedded_fonts.push_back(RuleFailure{use.label, use.object_id});
    return std::move(scanner.lists);
}

}  // namespace lumret::font_embedding

// ---------------------------------------------------------------------------
// CMaps: tokenizer, token parsers, ToUnicode and encoding CMap parsers, the
// decoder of shown bytes, and the scanners of CMap text.

namespace lumret::font_embedding {

namespace {

bool is_cmap_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_cmap_digit(char c) { return c >= '0' && c <= '9'; }

int cmap_hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of a hexadecimal string token, white space between its digits
// ignored, and whether its last digit was left without a pair; none when the
// token is no such string.
struct HexString {
    std::string bytes;
    bool unpaired = false;
};

std::optional<HexString> read_hex_string(std::string_view token) {
    if (token.size() < 2 || token.front() != '<' || token.back() != '>') return std::nullopt;
    HexString out;
    out.bytes.reserve((token.size() - 2) / 2);
    int high = -1;  // the first digit of a pair, while the second is awaited
    for (char c : token.substr(1, token.size() - 2)) {
        if (is_cmap_space(c)) continue;
        const int digit = cmap_hex_value(c);
        if (digit < 0) return std::nullopt;
        if (high < 0) {
            high = digit;
        } else {
            out.bytes.push_back(static_cast<char>(high * 16 + digit));
            high = -1;
        }
    }
    out.unpaired = high >= 0;
    return out;
}

bool is_cmap_delimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

// How text is cut into tokens. CMap text follows the language's lexical
// rules: delimiters end a token as white space does, so "<41><0041>" is two
// strings and "[<41>" an opening bracket and a string. The scans for the
// writing mode and the largest CID read the same tokens but keep comments
// (a "%" is a token of its own). A Type 1 program's clear text is
// PostScript too, read as CMap text is: "dup 110/filledbox put" is four
// tokens.
enum class CmapLexing : uint8_t { Syntax, Bare };

// Reads CMap tokens one at a time, so that no parser needs the whole token
// list in memory.
struct CmapTokenReader {
    std::string_view text;
    CmapLexing lexing = CmapLexing::Syntax;
    size_t pos = 0;
    uint64_t taken = 0;  // tokens returned so far

    std::optional<std::string_view> next() {
        while (pos < text.size()) {
            const char c = text[pos];
            if (is_cmap_space(c)) {
                ++pos;
            } else if (c == '%' && lexing != CmapLexing::Bare) {
                while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n') ++pos;
            } else {
                const size_t start = pos;
                skip_syntax_token();
                ++taken;
                return text.substr(start, pos - start);
            }
        }
        return std::nullopt;
    }

   private:
    // Moves past the token starting at `pos`, which is neither white space
    // nor a comment.
    void skip_syntax_token() {
        const char c = text[pos++];
        const char following = pos < text.size() ? text[pos] : '\0';
        if (c == '(') {
            skip_literal_string();
        } else if ((c == '<' || c == '>') && following == c) {
            ++pos;  // a dictionary bracket
        } else if (c == '<') {
            // A hexadecimal string runs to its ">", white space inside it
            // included; anything else inside ends it early, and the
            // unclosed token reads as no string.
            while (pos < text.size() && (cmap_hex_value(text[pos]) >= 0 || is_cmap_space(text[pos]))) ++pos;
            if (pos < text.size() && text[pos] == '>') ++pos;
        } else if (c == '/' || !is_cmap_delimiter(c)) {
            while (pos < text.size() && !is_cmap_space(text[pos]) && !is_cmap_delimiter(text[pos])) ++pos;
        }
        // Any other delimiter is a token of its own.
    }

    // Past the ")" that balances the "(" just read, or to the end of the
    // text; a backslash takes the next byte literally.
    void skip_literal_string() {
        size_t depth = 1;
        while (pos < text.size() && depth > 0) {
            const char c = text[pos++];
            if (c == '\\') {
                if (pos < text.size()) ++pos;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            }
        }
    }
};

std::vector<std::string_view> tokens_of(std::string_view text, CmapLexing lexing) {
    std::vector<std::string_view> tokens;
    CmapTokenReader reader{text, lexing};
    while (auto token = reader.next()) tokens.push_back(*token);
    return tokens;
}

uint64_t count_cmap_tokens(std::string_view text, CmapLexing lexing) {
    CmapTokenReader reader{text, lexing};
    uint64_t count = 0;
    while (reader.next()) ++count;
    return count;
}

// A count before a section keyword of an encoding CMap: ASCII digits only.
std::optional<uint64_t> cmap_section_count(std::string_view token) {
    if (token.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : token) {
        if (!is_cmap_digit(c)) return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

enum class CmapSection : uint8_t { CodeSpace, CidChar, CidRange, NotDefChar, NotDefRange };

std::optional<CmapSection> cmap_section_keyword(std::string_view token) {
    if (token == "begincodespacerange") return CmapSection::CodeSpace;
    if (token == "begincidchar") return CmapSection::CidChar;
    if (token == "begincidrange") return CmapSection::CidRange;
    if (token == "beginnotdefchar") return CmapSection::NotDefChar;
    if (token == "beginnotdefrange") return CmapSection::NotDefRange;
    return std::nullopt;
}

size_t cmap_section_width(CmapSection section) {
    return section == CmapSection::CidRange || section == CmapSection::NotDefRange ? 3 : 2;
}

// Walks the sections of an encoding CMap: a count of digits, a section
// keyword, then that many entries (clamped to the tokens left). Each entry is
// handed to `on_entry(section, tokens)`; the token after the entries is the
// next count candidate.
template <class OnEntry>
void walk_cmap_sections(std::string_view text, CmapLexing lexing, OnEntry&& on_entry) {
    uint64_t total = count_cmap_tokens(text, lexing);
    CmapTokenReader reader{text, lexing};
    std::optional<std::string_view> previous = reader.next();
    std::optional<std::string_view> current = reader.next();
    uint64_t d = 1;
    while (d < total && previous && current) {
        std::optional<uint64_t> count = cmap_section_count(*previous);
        std::optional<CmapSection> section = count ? cmap_section_keyword(*current) : std::nullopt;
        if (!section) {
            previous = current;
            current = reader.next();
            ++d;
            continue;
        }
        size_t width = cmap_section_width(*section);
        uint64_t left = total - (d + 1);
        uint64_t entries = std::min<uint64_t>(*count, left / width);
        for (uint64_t e = 0; e < entries; ++e) {
            std::array<std::string_view, 3> entry{};
            for (size_t k = 0; k < width; ++k) entry[k] = reader.next().value_or(std::string_view());
            on_entry(*section, entry);
        }
        d = d + 1 + width * entries + 1;
        previous = reader.next();
        current = reader.next();
    }
}

uint32_t cmap_code_value(std::string_view bytes) {
    uint32_t value = 0;
    for (char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
    return value;
}

uint16_t utf16_unit_at(std::string_view bytes, size_t i) {
    return static_cast<uint16_t>((static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]));
}

// The string with its last `count` bytes replaced by `value`, big-endian.
std::string with_last_bytes_counted(std::string_view bytes, size_t count, uint32_t value) {
    std::string out(bytes.substr(0, bytes.size() - count));
    out += value_bytes(value, count);
    return out;
}

uint32_t wrap_to_byte_count(uint64_t value, size_t count) {
    return count >= 4 ? static_cast<uint32_t>(value) : static_cast<uint32_t>(value & ((uint64_t{1} << (8 * count)) - 1));
}

bool is_disallowed_unit(uint64_t unit) { return unit == 0x0000 || unit == 0xFEFF || unit == 0xFFFE; }
bool is_high_surrogate(uint64_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(uint64_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// What a destination as written says, the same for every run that maps to
// it, so it is worked out once per destination however many pieces later
// mappings cut its runs into. Its last min(size, 4) bytes vary along a
// range; the units before them are fixed.
struct DestinationFacts {
    bool usable = false;        // valid UTF-16BE as written
    bool disallowed = false;    // a fixed unit is 0x0000, 0xFEFF or 0xFFFE
    bool pending_high = false;  // the fixed units end in a high surrogate, which the first varying unit must pair
};

DestinationFacts judge_destination(std::string_view destination) {
    DestinationFacts facts;
    facts.usable = valid_unicode_bytes(destination);
    if (!facts.usable) return facts;
    const std::string_view fixed = destination.substr(0, destination.size() - std::min<size_t>(destination.size(), 4));
    for (size_t i = 0; i < fixed.size(); i += 2)
        if (is_disallowed_unit(utf16_unit_at(fixed, i))) facts.disallowed = true;
    facts.pending_high = !fixed.empty() && is_high_surrogate(utf16_unit_at(fixed, fixed.size() - 2));
    return facts;
}

// The values the varying last bytes of a run's destinations take: `count`
// consecutive values from the destination's own plus `offset`, wrapping at
// their width. At most two spans without wrap-around, each with the offset
// in the run of its first code, so a run is judged by intervals of values,
// never code by code.
struct VaryingSpan {
    uint64_t low = 0;
    uint64_t high = 0;
    uint32_t at = 0;
};

struct VaryingSpans {
    std::array<VaryingSpan, 2> spans{};
    size_t count = 0;
    size_t width = 0;  // varying bytes: 2, or 4 for a lead and a last unit
};

VaryingSpans varying_spans(std::string_view destination, uint32_t offset, uint32_t count) {
    const size_t n = destination.size();
    const size_t t = std::min<size_t>(n, 4);
    const uint64_t modulus = uint64_t{1} << (8 * t);
    const uint64_t first = (cmap_code_value(destination.substr(n - t)) + uint64_t{offset}) % modulus;
    const uint64_t last = first + count - 1;
    if (last < modulus) return {{VaryingSpan{first, last, 0}}, 1, t};
    return {{VaryingSpan{first, modulus - 1, 0}, VaryingSpan{0, last - modulus, static_cast<uint32_t>(modulus - first)}},
            2,
            t};
}

// Calls `on_lead(lead, low, high)` for each lead unit of a span of four
// varying bytes with the span's values under it; a span of at most 65,536
// values crosses at most one change of the lead unit.
template <class OnLead>
void each_lead(const VaryingSpan& span, OnLead&& on_lead) {
    for (uint64_t lead = span.low >> 16; lead <= (span.high >> 16); ++lead)
        on_lead(lead, std::max(span.low, lead << 16), std::min(span.high, (lead << 16) | 0xFFFF));
}

// Inclusive offsets of codes in a run, ascending.
using OffsetInterval = std::pair<uint32_t, uint32_t>;

// The codes of a run (of a usable destination or not) whose destinations
// are not valid UTF-16BE: every code when the destination as written is
// not, else those it counts up into unpaired surrogates.
std::vector<OffsetInterval> unusable_offsets(std::string_view destination, const DestinationFacts& facts,
                                             uint32_t offset, uint32_t count) {
    std::vector<OffsetInterval> out;
    if (!facts.usable) {
        out.push_back({0, count - 1});
        return out;
    }
    const VaryingSpans varying = varying_spans(destination, offset, count);
    for (size_t k = 0; k < varying.count; ++k) {
        const VaryingSpan& span = varying.spans[k];
        // The span's values from lo to hi that lie in [bad_low, bad_high].
        auto mark = [&](uint64_t lo, uint64_t hi, uint64_t bad_low, uint64_t bad_high) {
            const uint64_t a = std::max(lo, bad_low), b = std::min(hi, bad_high);
            if (a <= b) out.push_back({static_cast<uint32_t>(span.at + (a - span.low)),
                                       static_cast<uint32_t>(span.at + (b - span.low))});
        };
        if (varying.width == 2) {
            mark(span.low, span.high, 0xD800, 0xDFFF);
            continue;
        }
        each_lead(span, [&](uint64_t lead, uint64_t lo, uint64_t hi) {
            const uint64_t base = lead << 16;
            if (facts.pending_high != is_low_surrogate(lead)) {
                mark(lo, hi, lo, hi);  // a lead that pairs with nothing, or an unpaired fixed high surrogate
            } else if (is_high_surrogate(lead)) {
                mark(lo, hi, base, base | 0xDBFF);  // the last unit must be a low surrogate
                mark(lo, hi, base | 0xE000, base | 0xFFFF);
            } else {
                mark(lo, hi, base | 0xD800, base | 0xDFFF);  // the last unit stands alone
            }
        });
    }
    return out;
}

// Whether a destination of a run whose destinations are all valid holds a
// disallowed code unit.
bool run_has_disallowed_unit(std::string_view destination, const DestinationFacts& facts, uint32_t offset,
                             uint32_t count) {
    if (facts.disallowed) return true;
    auto holds_disallowed = [](uint64_t lo, uint64_t hi) {
        constexpr std::array<uint64_t, 3> disallowed{0x0000, 0xFEFF, 0xFFFE};
        return std::any_of(disallowed.begin(), disallowed.end(), [&](uint64_t unit) { return lo <= unit && unit <= hi; });
    };
    const VaryingSpans varying = varying_spans(destination, offset, count);
    bool found = false;
    for (size_t k = 0; k < varying.count; ++k) {
        const VaryingSpan& span = varying.spans[k];
        if (varying.width == 2) {
            found |= holds_disallowed(span.low, span.high);
            continue;
        }
        each_lead(span, [&](uint64_t lead, uint64_t lo, uint64_t hi) {
            found |= is_disallowed_unit(lead) || holds_disallowed(lo & 0xFFFF, hi & 0xFFFF);
        });
    }
    return found;
}

// Leaves out the codes whose destinations are not valid UTF-16BE: they map
// to nothing, as if no entry had named them, while every other code keeps
// its mapping. A run whose high value wrapped below its low one maps no code
// and goes too.
template <class FactsOf>
void drop_unusable_codes(UnicodeCmap& cmap, FactsOf&& facts_of) {
    for (auto group = cmap.runs.begin(); group != cmap.runs.end();) {
        std::map<uint32_t, UnicodeCmap::Run> kept;
        for (const auto& [low, run] : group->second) {
            if (run.high < low) continue;
            const uint32_t count = run.high - low + 1;
            if (run.listed) {
                // Each code has a destination of its own; consecutive usable
                // codes stay one run.
                std::optional<uint32_t> start;  // offset of the first code of the usable codes so far
                for (uint32_t j = 0; j <= count; ++j) {
                    const uint32_t d = run.destination + run.offset + j;
                    const bool usable =
                        j < count && unusable_offsets(cmap.destination(d), facts_of(d), 0, 1).empty();
                    if (usable && !start) start = j;
                    if (!usable && start) {
                        kept.emplace_hint(kept.end(), low + *start,
                                          UnicodeCmap::Run{low + j - 1, run.destination, run.offset + *start, true});
                        start.reset();
                    }
                }
                continue;
            }
            uint32_t next = 0;  // the first offset not yet kept or dropped
            for (const auto& [a, b] : unusable_offsets(cmap.destination(run.destination), facts_of(run.destination),
                                                       run.offset, count)) {
                if (a > next) kept.emplace_hint(kept.end(), low + next, UnicodeCmap::Run{low + a - 1, run.destination,
                                                                                         run.offset + next});
                next = std::max(next, b + 1);
            }
            if (next < count)
                kept.emplace_hint(kept.end(), low + next, UnicodeCmap::Run{run.high, run.destination, run.offset + next});
        }
        if (kept.empty()) {
            group = cmap.runs.erase(group);
        } else {
            group->second = std::move(kept);
            ++group;
        }
    }
}

// Source codes of one group from `low` to `high` now map to `run`'s
// destinations: the parts of earlier runs they cover are cut away.
void assign_run(std::map<uint32_t, UnicodeCmap::Run>& group, uint32_t low, UnicodeCmap::Run run) {
    const uint32_t high = run.high;
    auto it = group.upper_bound(low);
    if (it != group.begin() && std::prev(it)->second.high >= low) --it;
    // Only the first run covered can keep a part before `low`, and only the
    // last a part after `high`.
    std::optional<std::pair<uint32_t, UnicodeCmap::Run>> before, after;
    while (it != group.end() && it->first <= high) {
        const uint32_t old_low = it->first;
        const UnicodeCmap::Run old = it->second;
        if (old_low < low) before = {old_low, {low - 1, old.destination, old.offset, old.listed}};
        if (old.high > high)
            after = {high + 1, {old.high, old.destination, old.offset + (high + 1 - old_low), old.listed}};
        it = group.erase(it);
    }
    if (before) group.emplace(before->first, before->second);
    if (after) group.emplace(after->first, after->second);
    group.emplace(low, run);
}

// The source codes of a bfchar or bfrange entry: codes of one group whose
// last `suffix` bytes count from `first` through `first + span`.
struct UnicodeSources {
    UnicodeCmap::Group group;
    size_t suffix = 0;
    uint32_t first = 0;
    uint32_t span = 0;
};

std::optional<UnicodeSources> unicode_sources(std::string_view low_token, std::string_view high_token) {
    std::optional<std::string> low = parse_cmap_bytes(low_token);
    std::optional<std::string> high = parse_cmap_bytes(high_token);
    if (!low || !high || low->size() != high->size() || *low > *high) return std::nullopt;
    const size_t s = std::min<size_t>(low->size(), 4);
    const uint32_t first = cmap_code_value(std::string_view(*low).substr(low->size() - s));
    const uint32_t last = cmap_code_value(std::string_view(*high).substr(high->size() - s));
    const uint32_t span = last - first;
    if (span > 65535) return std::nullopt;
    return UnicodeSources{{low->size(), low->substr(0, low->size() - s)}, s, first, span};
}

// Keeps a destination string; its index, or none when the token is no
// hexadecimal string. Any such string is kept, an empty one or one of an odd
// number of bytes too: what is not UTF-16BE maps its codes to nothing, and a
// string with an unpaired digit is kept empty for that.
std::optional<uint32_t> add_unicode_destination(UnicodeCmap& cmap, std::string_view token) {
    std::optional<HexString> hex = read_hex_string(token);
    if (!hex || cmap.destination_ends.size() >= UINT32_MAX) return std::nullopt;
    if (!hex->unpaired) {
        if (hex->bytes.size() > UINT32_MAX - cmap.destination_bytes.size()) return std::nullopt;
        cmap.destination_bytes += hex->bytes;
    }
    cmap.destination_ends.push_back(static_cast<uint32_t>(cmap.destination_bytes.size()));
    return static_cast<uint32_t>(cmap.destination_ends.size() - 1);
}

// One bfchar (a range of one code) or bfrange entry with a string
// destination; false when malformed.
bool add_unicode_entry(UnicodeCmap& cmap, std::string_view low_token, std::string_view high_token,
                       std::string_view destination_token) {
    std::optional<UnicodeSources> sources = unicode_sources(low_token, high_token);
    std::optional<uint32_t> index = add_unicode_destination(cmap, destination_token);
    if (!sources || !index) return false;
    assign_run(cmap.runs[std::move(sources->group)], sources->first, {sources->first + sources->span, *index, 0});
    return true;
}

// A bfrange entry whose destination is an array, read after its "[": the
// range's codes in order take the array's strings, each a destination of its
// own. The array must hold exactly one string per code; it is read no
// further than that, so it costs no more than its text.
bool add_unicode_array(UnicodeCmap& cmap, std::string_view low_token, std::string_view high_token,
                       CmapTokenReader& reader) {
    std::optional<UnicodeSources> sources = unicode_sources(low_token, high_token);
    if (!sources) return false;
    std::optional<uint32_t> first_destination;
    for (uint64_t k = 0;; ++k) {
        std::optional<std::string_view> token = reader.next();
        if (!token) return false;
        if (*token == "]") {
            if (k != uint64_t{sources->span} + 1) return false;
            break;
        }
        if (k > sources->span) return false;
        std::optional<uint32_t> index = add_unicode_destination(cmap, *token);
        if (!index) return false;
        if (!first_destination) first_destination = index;
    }
    // The members' destinations are consecutive: the codes take them as one
    // run, or two where the codes' last bytes wrap around to zero (only past
    // four bytes of code, once at most: a range spans fewer values).
    std::map<uint32_t, UnicodeCmap::Run>& group = cmap.runs[std::move(sources->group)];
    const uint64_t modulus = uint64_t{1} << (8 * sources->suffix);
    const uint64_t last = uint64_t{sources->first} + sources->span;
    if (last < modulus) {
        assign_run(group, sources->first, {static_cast<uint32_t>(last), *first_destination, 0, true});
    } else {
        assign_run(group, sources->first, {static_cast<uint32_t>(modulus - 1), *first_destination, 0, true});
        assign_run(group, 0, {static_cast<uint32_t>(last - modulus), *first_destination,
                              static_cast<uint32_t>(modulus - sources->first), true});
    }
    return true;
}

// Reads one bfchar entry (source, destination) or bfrange entry (low, high,
// destination) into the map; false when malformed or cut short.
bool read_unicode_entry(UnicodeCmap& cmap, CmapTokenReader& reader, bool range) {
    std::optional<std::string_view> low = reader.next();
    std::optional<std::string_view> high = range ? reader.next() : low;
    std::optional<std::string_view> destination = high ? reader.next() : std::nullopt;
    if (!low || !high || !destination) return false;
    if (range && *destination == "[") return add_unicode_array(cmap, *low, *high, reader);
    return add_unicode_entry(cmap, *low, *high, *destination);
}

void append_code_space(ParsedCmap& cmap, std::string_view low_token, std::string_view high_token) {
    auto low = parse_cmap_code(low_token);
    auto high = parse_cmap_code(high_token);
    if (!low || !high || low->first != high->first || low->second > high->second) return;
    cmap.code_spaces.push_back({low->first, low->second, high->second});
}

// What reading a byte of an embedded CMap's text into a decoder costs,
// beyond decoding it: about 25 ns for dense single mappings, which the
// decoder sorts into a map.
constexpr uint64_t kCmapTextByteCost = 6;

// The single mappings of a CMap as read, in text order: the map is built
// from them sorted, since inserting a million codes in random order into a
// tree costs a cache miss per level each.
using CmapChars = std::vector<std::pair<CmapCodeKey, uint16_t>>;

void append_cmap_char(CmapChars& chars, std::string_view code_token, std::string_view cid_token) {
    auto code = parse_cmap_code(code_token);
    auto cid = parse_cmap_integer(cid_token);
    if (!code || !cid || *cid > 65535) return;
    chars.emplace_back(*code, static_cast<uint16_t>(*cid));
}

// The map of `chars`, the last mapping of a code winning as in the text.
std::map<CmapCodeKey, uint16_t> sorted_cmap_chars(CmapChars& chars) {
    std::stable_sort(chars.begin(), chars.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::map<CmapCodeKey, uint16_t> out;
    for (size_t i = 0; i < chars.size(); ++i)
        if (i + 1 == chars.size() || chars[i + 1].first != chars[i].first) out.emplace_hint(out.end(), chars[i]);
    return out;
}

void append_cid_range(ParsedCmap& cmap, const std::array<std::string_view, 3>& entry) {
    auto low = parse_cmap_code(entry[0]);
    auto high = parse_cmap_code(entry[1]);
    auto cid = parse_cmap_integer(entry[2]);
    if (!low || !high || !cid || low->first != high->first || low->second > high->second) return;
    if (uint64_t{*cid} + (uint64_t{high->second} - low->second) > 65535) return;
    cmap.cid_ranges.push_back({low->first, low->second, high->second, static_cast<uint16_t>(*cid)});
}

void append_notdef_range(ParsedCmap& cmap, const std::array<std::string_view, 3>& entry) {
    auto low = parse_cmap_code(entry[0]);
    auto high = parse_cmap_code(entry[1]);
    auto cid = parse_cmap_integer(entry[2]);
    if (!low || !high || !cid || low->first != high->first || low->second > high->second || *cid > 65535) return;
    cmap.notdef_ranges.push_back({low->first, low->second, high->second, static_cast<uint16_t>(*cid)});
}

bool is_empty_cmap(const ParsedCmap& cmap) {
    return cmap.code_spaces.empty() && cmap.cid_chars.empty() && cmap.cid_ranges.empty() &&
           cmap.notdef_chars.empty() && cmap.notdef_ranges.empty();
}

// Usecmap chains are read at most this deep (depths 0 to 16).
constexpr size_t max_usecmap_depth = 17;

}  // namespace

// Per byte length (1 to 4; index 0 unused), the pieces of the code line that
// some range covers, with the CID the first matching range gives there.
struct CmapRangeIndex {
    struct Piece {
        uint32_t low = 0;
        uint32_t high = 0;
        uint16_t cid_at_low = 0;
        bool counting = false;  // cid ranges count up from cid_at_low; notdef ranges do not
    };
    std::array<std::vector<Piece>, 5> cid_pieces;
    std::array<std::vector<Piece>, 5> notdef_pieces;
};

namespace {

struct IndexedRange {
    uint32_t low = 0;
    uint32_t high = 0;
    uint16_t cid = 0;
    uint32_t order = 0;  // position in the CMap's list: the lowest wins
};

// Sweeps the ranges of one byte length in code order, keeping the open
// ranges in a heap by list position, so that each elementary segment gets
// the first range that covers it. O(n log n) for n ranges.
std::vector<CmapRangeIndex::Piece> first_match_pieces(std::vector<IndexedRange> ranges, bool counting) {
    std::vector<CmapRangeIndex::Piece> pieces;
    if (ranges.empty()) return pieces;
    std::vector<uint64_t> bounds;
    bounds.reserve(ranges.size() * 2);
    for (const IndexedRange& r : ranges) {
        bounds.push_back(r.low);
        bounds.push_back(uint64_t{r.high} + 1);
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    std::sort(ranges.begin(), ranges.end(), [](const IndexedRange& a, const IndexedRange& b) { return a.low < b.low; });
    auto later = [&](uint32_t a, uint32_t b) { return ranges[a].order > ranges[b].order; };
    std::vector<uint32_t> open;  // heap of indices into `ranges`, first in list order on top
    size_t next = 0;
    for (size_t j = 0; j + 1 < bounds.size(); ++j) {
        uint64_t start = bounds[j];
        while (next < ranges.size() && ranges[next].low <= start) {
            open.push_back(static_cast<uint32_t>(next++));
            std::push_heap(open.begin(), open.end(), later);
        }
        while (!open.empty() && ranges[open.front()].high < start) {
            std::pop_heap(open.begin(), open.end(), later);
            open.pop_back();
        }
        if (open.empty()) continue;
        const IndexedRange& winner = ranges[open.front()];
        uint32_t low = static_cast<uint32_t>(start);
        uint32_t high = static_cast<uint32_t>(bounds[j + 1] - 1);
        uint16_t cid = counting ? static_cast<uint16_t>(winner.cid + (low - winner.low)) : winner.cid;
        pieces.push_back({low, high, cid, counting});
    }
    return pieces;
}

std::optional<uint16_t> piece_cid(const std::vector<CmapRangeIndex::Piece>& pieces, uint32_t value) {
    auto it = std::upper_bound(pieces.begin(), pieces.end(), value,
                               [](uint32_t v, const CmapRangeIndex::Piece& p) { return v < p.low; });
    if (it == pieces.begin()) return std::nullopt;
    --it;
    if (value > it->high) return std::nullopt;
    return it->counting ? static_cast<uint16_t>(it->cid_at_low + (value - it->low)) : it->cid_at_low;
}

std::optional<uint16_t> char_cid(const std::map<CmapCodeKey, uint16_t>& chars, size_t length, uint32_t value) {
    if (auto it = chars.find({length, value}); it != chars.end()) return it->second;
    return std::nullopt;
}

std::optional<uint16_t> cid_range_cid(const CmapDecoder& layer, size_t length, uint32_t value) {
    const CmapRangeIndex* index = layer.range_index.get();
    if (index && length < index->cid_pieces.size()) return piece_cid(index->cid_pieces[length], value);
    for (const CmapCidRange& range : layer.parsed()->cid_ranges)
        if (range.byte_length == length && range.low <= value && value <= range.high)
            return static_cast<uint16_t>(range.first_cid + (value - range.low));
    return std::nullopt;
}

std::optional<uint16_t> notdef_range_cid(const CmapDecoder& layer, size_t length, uint32_t value) {
    const CmapRangeIndex* index = layer.range_index.get();
    if (index && length < index->notdef_pieces.size()) return piece_cid(index->notdef_pieces[length], value);
    for (const CmapNotDefRange& range : layer.parsed()->notdef_ranges)
        if (range.byte_length == length && range.low <= value && value <= range.high) return range.cid;
    return std::nullopt;
}

// The CID of a code as the merged CMap gives it: each kind of entry in
// turn (cid chars, cid ranges, notdef chars, notdef ranges), and within a
// kind the CMap's own entries before its base's.
std::optional<uint16_t> cid_of_code(const CmapDecoder& decoder, size_t length, uint32_t value) {
    for (const CmapDecoder* layer = &decoder; layer; layer = layer->base.get())
        if (auto cid = char_cid(layer->parsed()->cid_chars, length, value)) return cid;
    for (const CmapDecoder* layer = &decoder; layer; layer = layer->base.get())
        if (auto cid = cid_range_cid(*layer, length, value)) return cid;
    for (const CmapDecoder* layer = &decoder; layer; layer = layer->base.get())
        if (auto cid = char_cid(layer->parsed()->notdef_chars, length, value)) return cid;
    for (const CmapDecoder* layer = &decoder; layer; layer = layer->base.get())
        if (auto cid = notdef_range_cid(*layer, length, value)) return cid;
    return std::nullopt;
}

bool names_identity_base(std::string_view text) {
    CmapTokenReader reader{text, CmapLexing::Syntax};
    std::optional<std::string_view> previous = reader.next();
    while (previous) {
        std::optional<std::string_view> current = reader.next();
        if (current && *current == "usecmap" && (*previous == "/Identity-H" || *previous == "/Identity-V")) return true;
        previous = current;
    }
    return false;
}

using SharedDecoder = std::shared_ptr<const CmapDecoder>;

SharedDecoder shared(CmapDecoder decoder) { return std::make_shared<const CmapDecoder>(std::move(decoder)); }

SharedDecoder decoder_for_text(std::string_view text, CmapDecoderCache& cache, size_t depth);

// The decoder of a predefined CMap as an /Encoding name gives it, built
// once per cache. A name the store does not hold is not kept.
SharedDecoder predefined_decoder(std::string_view name, CmapDecoderCache& cache, size_t depth) {
    if (name == "Identity-H" || name == "Identity-V") return shared(CmapDecoder::identity());
    if (auto it = cache.by_name.find(name); it != cache.by_name.end()) return it->second;
    std::optional<std::string_view> text = predefined_cmaps::get(name);
    if (!text) return shared(CmapDecoder::unavailable());
    SharedDecoder built = decoder_for_text(*text, cache, depth);
    cache.by_name.emplace(name, built);
    return built;
}

// The text parsed as parse_cmap_with_bases reads it from `depth`, with a
// predefined base shared through the cache rather than merged into a copy.
// The store's usecmap chains are at most two steps long and have no cycle,
// so a base decoder reads the same wherever a chain reaches it.
SharedDecoder decoder_for_text(std::string_view text, CmapDecoderCache& cache, size_t depth) {
    std::optional<std::string_view> name = cmap_usecmap_name(text);
    const bool shared_base = name && *name != "Identity-H" && *name != "Identity-V" &&
                             predefined_cmaps::get(*name) && depth + 1 < max_usecmap_depth;
    if (!shared_base) {
        std::set<std::string, std::less<>> names;
        std::optional<ParsedCmap> parsed = parse_cmap_with_bases(text, names, depth);
        return shared(parsed ? CmapDecoder::from_parsed(std::move(*parsed)) : CmapDecoder::unavailable());
    }
    std::optional<ParsedCmap> own = parse_cmap(text);
    SharedDecoder base = predefined_decoder(*name, cache, depth + 1);
    if (!base->parsed()) return shared(own ? CmapDecoder::from_parsed(std::move(*own)) : CmapDecoder::unavailable());
    if (!own) return base;
    return shared(CmapDecoder::layered(std::move(*own), std::move(base)));
}

Result<SharedDecoder, error::PdfError> decoder_for_stream(const pdf::Document& document, const pdf::StreamBody& stream,
                                                          uint64_t max_decoded_stream_size, CmapDecoderCache& cache) {
    std::string bytes;
    uint64_t work = 0;
    auto decoded = pdf::decode_stream(document, stream, max_decoded_stream_size, &work);
    if (auto error = charge_decoded(document, decoded, stream, work)) return fail(std::move(*error));
    if (decoded) {
        bytes = std::move(decoded).value();
    } else if (decoded.error().kind == pdf::DecodeErrorKind::LimitExceeded) {
        return fail(error::PdfError::font_program_too_large(max_decoded_stream_size));
    } else {
        // Undecodable data is read as it stands, as every font stream is.
        bytes.assign(stream.data);
    }
    ++cache.stream_builds;
    // Reading the text into a decoder costs a few times decoding it; a
    // decoder too large to keep is read again by each use, each time charged.
    if (auto error = work_budget::charge(work_budget::Pass::FontStreams, kCmapTextByteCost * bytes.size()))
        return fail(std::move(*error));
    if (names_identity_base(bytes) && !cmap_has_explicit_mappings(bytes)) return shared(CmapDecoder::identity());
    return decoder_for_text(bytes, cache, 0);
}

// The decoder of an /Encoding entry: a name, a stream, or anything else.
Result<SharedDecoder, error::PdfError> decoder_for_encoding(const pdf::Document& document, const pdf::Object* encoding,
                                                            uint64_t max_decoded_stream_size,
                                                            uint64_t max_reference_depth, CmapDecoderCache& cache) {
    if (!encoding) return shared(CmapDecoder::unavailable());
    auto resolved = object_resolution::resolve_optional(document, *encoding, max_reference_depth);
    if (!resolved) return fail(std::move(resolved).error());
    const pdf::Object* object = *resolved;
    if (!object) return shared(CmapDecoder::unavailable());
    if (const pdf::Name* name = object->as_name()) return predefined_decoder(name->bytes, cache, 0);
    if (const pdf::StreamBody* stream = object->as_stream())
        return decoder_for_stream(document, *stream, max_decoded_stream_size, cache);
    return shared(CmapDecoder::unavailable());
}

// Table 118 of ISO 32000-1: the predefined CMaps a PDF/A-2 or PDF/A-3 file
// may name without embedding them. Sorted by length, then by bytes.
constexpr std::string_view pdfa_2_3_predefined_cmaps[] = {
    "H", "V", "EUC-H", "EUC-V", "B5pc-H", "B5pc-V", "GBK2K-H", "GBK2K-V", "GB-EUC-H", "GB-EUC-V",
    "CNS-EUC-H", "CNS-EUC-V", "ETen-B5-H", "ETen-B5-V", "GBK-EUC-H", "GBK-EUC-V", "KSC-EUC-H", "KSC-EUC-V",
    "Add-RKSJ-H", "Add-RKSJ-V", "Ext-RKSJ-H", "Ext-RKSJ-V", "GBKp-EUC-H", "GBKp-EUC-V", "GBpc-EUC-H",
    "GBpc-EUC-V", "HKscs-B5-H", "HKscs-B5-V", "Identity-H", "Identity-V", "83pv-RKSJ-H", "90ms-RKSJ-H",
    "90ms-RKSJ-V", "90pv-RKSJ-H", "ETenms-B5-H", "ETenms-B5-V", "KSCms-UHC-H", "KSCms-UHC-V", "KSCpc-EUC-H",
    "90msp-RKSJ-H", "90msp-RKSJ-V", "UniGB-UCS2-H", "UniGB-UCS2-V", "UniKS-UCS2-H", "UniKS-UCS2-V",
    "UniCNS-UCS2-H", "UniCNS-UCS2-V", "UniGB-UTF16-H", "UniGB-UTF16-V", "UniJIS-UCS2-H", "UniJIS-UCS2-V",
    "UniKS-UTF16-H", "UniKS-UTF16-V", "KSCms-UHC-HW-H", "KSCms-UHC-HW-V", "UniCNS-UTF16-H", "UniCNS-UTF16-V",
    "UniJIS-UTF16-H", "UniJIS-UTF16-V", "UniJIS-UCS2-HW-H", "UniJIS-UCS2-HW-V",
};

bool shorter_name_first(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// The bytes between the parentheses of a "(...)" token.
std::optional<std::string_view> parenthesised_token(std::string_view token) {
    if (token.size() < 2 || token.front() != '(' || token.back() != ')') return std::nullopt;
    return token.substr(1, token.size() - 2);
}

}  // namespace

std::vector<std::string_view> cmap_tokens(std::string_view text) { return tokens_of(text, CmapLexing::Syntax); }

std::optional<uint32_t> parse_cmap_integer(std::string_view token) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : token) {
        if (!is_cmap_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::optional<int64_t> parse_ascii_integer(std::string_view text) {
    size_t end = 0;
    while (end < text.size() && (is_cmap_space(text[end]) || is_cmap_digit(text[end]) || text[end] == '-')) ++end;
    std::string_view number = text.substr(0, end);
    while (!number.empty() && is_cmap_space(number.front())) number.remove_prefix(1);
    while (!number.empty() && is_cmap_space(number.back())) number.remove_suffix(1);
    if (number.empty()) return std::nullopt;
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || ptr != number.data() + number.size()) return std::nullopt;
    return value;
}

// The digits must pair up into at least one byte.
std::optional<std::string> parse_cmap_bytes(std::string_view token) {
    std::optional<HexString> hex = read_hex_string(token);
    if (!hex || hex->bytes.empty() || hex->unpaired) return std::nullopt;
    return std::move(hex->bytes);
}

std::optional<CmapCodeKey> parse_cmap_code(std::string_view token) {
    std::optional<std::string> bytes = parse_cmap_bytes(token);
    if (!bytes || bytes->size() > 4) return std::nullopt;
    return CmapCodeKey{bytes->size(), cmap_code_value(*bytes)};
}

std::string value_bytes(uint32_t value, size_t length) {
    std::string out(length, '\0');
    for (size_t i = 0; i < length && i < 4; ++i)
        out[length - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

bool valid_unicode_bytes(std::string_view bytes) {
    if (bytes.empty() || bytes.size() % 2 != 0) return false;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint16_t unit = utf16_unit_at(bytes, i);
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 2 >= bytes.size()) return false;
            uint16_t next = utf16_unit_at(bytes, i + 2);
            if (next < 0xDC00 || next > 0xDFFF) return false;
            i += 2;
        }
    }
    return true;
}

namespace {

// The run of the group that holds the value (keyed by its low value), or
// nullptr.
const std::pair<const uint32_t, UnicodeCmap::Run>* run_holding(const UnicodeCmap& cmap, const UnicodeCmap::Group& key,
                                                               uint32_t value) {
    auto group = cmap.runs.find(key);
    if (group == cmap.runs.end()) return nullptr;
    auto it = group->second.upper_bound(value);
    if (it == group->second.begin()) return nullptr;
    --it;
    return value > it->second.high ? nullptr : &*it;
}

std::string run_text(const UnicodeCmap& cmap, const std::pair<const uint32_t, UnicodeCmap::Run>& run,
                     uint32_t value) {
    if (run.second.listed) return std::string(cmap.destination(run.second.destination + run.second.offset +
                                                               (value - run.first)));
    const std::string_view destination = cmap.destination(run.second.destination);
    const size_t t = std::min<size_t>(destination.size(), 4);
    const uint64_t base = cmap_code_value(std::string_view(destination).substr(destination.size() - t));
    return with_last_bytes_counted(destination, t, wrap_to_byte_count(base + run.second.offset + (value - run.first), t));
}

// The group key and value of a code's exact bytes.
std::pair<UnicodeCmap::Group, uint32_t> group_of(std::string_view code) {
    const size_t s = std::min<size_t>(code.size(), 4);
    return {UnicodeCmap::Group{code.size(), std::string(code.substr(0, code.size() - s))},
            cmap_code_value(code.substr(code.size() - s))};
}

}  // namespace

std::optional<std::string> UnicodeCmap::lookup(std::string_view code) const {
    const auto [group, value] = group_of(code);
    const auto* run = run_holding(*this, group, value);
    if (!run) return std::nullopt;
    return run_text(*this, *run, value);
}

bool UnicodeCmap::contains(std::string_view code) const {
    const auto [group, value] = group_of(code);
    return run_holding(*this, group, value) != nullptr;
}

std::optional<std::string> UnicodeCmap::lookup(CmapCodeKey code) const {
    const auto* run = run_holding(*this, Group{code.first, std::string()}, code.second);
    if (!run) return std::nullopt;
    return run_text(*this, *run, code.second);
}

bool UnicodeCmap::contains(CmapCodeKey code) const {
    return run_holding(*this, Group{code.first, std::string()}, code.second) != nullptr;
}

std::map<std::string, std::string> UnicodeCmap::expanded() const {
    std::map<std::string, std::string> out;
    for (const auto& [group, members] : runs) {
        const size_t s = group.first - group.second.size();
        for (const auto& [low, run] : members)
            for (uint64_t value = low; value <= run.high; ++value) {
                std::string code = group.second + value_bytes(static_cast<uint32_t>(value), s);
                std::optional<std::string> destination = lookup(code);
                out.emplace(std::move(code), std::move(*destination));
            }
    }
    return out;
}

std::optional<UnicodeCmap> UnicodeCmap::parse(std::string_view text) {
    const uint64_t total = count_cmap_tokens(text, CmapLexing::Syntax);
    UnicodeCmap cmap;
    CmapTokenReader reader{text, CmapLexing::Syntax};
    std::optional<std::string_view> current = reader.next();
    std::optional<std::string_view> following = reader.next();
    while (current && following) {
        std::optional<uint32_t> count = parse_cmap_integer(*current);
        bool chars = *following == "beginbfchar";
        bool ranges = *following == "beginbfrange";
        if (!count || (!chars && !ranges)) {
            current = following;
            following = reader.next();
            continue;
        }
        // Each entry takes at least this many tokens: a count past the end
        // of the text is malformed before any entry is read.
        const uint64_t width = chars ? 2 : 3;
        if (reader.taken + width * *count > total) return std::nullopt;
        for (uint32_t j = 0; j < *count; ++j)
            if (!read_unicode_entry(cmap, reader, ranges)) return std::nullopt;
        current = reader.next();
        following = reader.next();
    }
    if (cmap.runs.empty()) return std::nullopt;
    std::vector<std::optional<DestinationFacts>> facts(cmap.destination_ends.size());
    auto facts_of = [&](uint32_t destination) -> const DestinationFacts& {
        std::optional<DestinationFacts>& known = facts[destination];
        if (!known) known = judge_destination(cmap.destination(destination));
        return *known;
    };
    drop_unusable_codes(cmap, facts_of);
    for (const auto& [group, members] : cmap.runs)
        for (const auto& [low, run] : members) {
            if (run.listed) {
                for (uint32_t j = 0; j <= run.high - low && !cmap.has_disallowed_value; ++j) {
                    const uint32_t d = run.destination + run.offset + j;
                    if (run_has_disallowed_unit(cmap.destination(d), facts_of(d), 0, 1)) cmap.has_disallowed_value = true;
                }
                continue;
            }
            if (run_has_disallowed_unit(cmap.destination(run.destination), facts_of(run.destination), run.offset,
                                        run.high - low + 1))
                cmap.has_disallowed_value = true;
        }
    return cmap;
}

std::optional<ParsedCmap> parse_cmap(std::string_view text) {
    ParsedCmap cmap;
    CmapChars cid_chars, notdef_chars;
    walk_cmap_sections(text, CmapLexing::Syntax, [&](CmapSection section, const std::array<std::string_view, 3>& entry) {
        switch (section) {
            case CmapSection::CodeSpace: append_code_space(cmap, entry[0], entry[1]); break;
            case CmapSection::CidChar: append_cmap_char(cid_chars, entry[0], entry[1]); break;
            case CmapSection::CidRange: append_cid_range(cmap, entry); break;
            case CmapSection::NotDefChar: append_cmap_char(notdef_chars, entry[0], entry[1]); break;
            case CmapSection::NotDefRange: append_notdef_range(cmap, entry); break;
        }
    });
    cmap.cid_chars = sorted_cmap_chars(cid_chars);
    cmap.notdef_chars = sorted_cmap_chars(notdef_chars);
    if (is_empty_cmap(cmap)) return std::nullopt;
    std::stable_sort(cmap.code_spaces.begin(), cmap.code_spaces.end(),
                     [](const CmapCodeSpace& a, const CmapCodeSpace& b) { return a.byte_length < b.byte_length; });
    return cmap;
}

std::optional<ParsedCmap> parse_cmap_with_bases(std::string_view text, std::set<std::string, std::less<>>& names,
                                                size_t depth) {
    if (depth >= max_usecmap_depth) return std::nullopt;
    std::optional<ParsedCmap> own = parse_cmap(text);
    std::optional<std::string_view> name = cmap_usecmap_name(text);
    if (!name) return own;
    if (*name == "Identity-H" || *name == "Identity-V") {
        if (!own) return identity_parsed_cmap();
        own->inherit(identity_parsed_cmap());
        return own;
    }
    // A name already on the chain is a cycle: the whole CMap is dropped.
    if (names.contains(*name)) return std::nullopt;
    std::optional<ParsedCmap> base;
    if (std::optional<std::string_view> base_text = predefined_cmaps::get(*name)) {
        auto held = names.emplace(*name).first;
        base = parse_cmap_with_bases(*base_text, names, depth + 1);
        names.erase(held);
    }
    if (!own) return base;
    if (base) own->inherit(std::move(*base));
    return own;
}

void ParsedCmap::inherit(ParsedCmap base) {
    if (code_spaces.empty()) {
        code_spaces = std::move(base.code_spaces);
    } else {
        code_spaces.insert(code_spaces.end(), base.code_spaces.begin(), base.code_spaces.end());
        std::stable_sort(code_spaces.begin(), code_spaces.end(), [](const CmapCodeSpace& a, const CmapCodeSpace& b) {
            return std::tie(a.byte_length, a.low, a.high) < std::tie(b.byte_length, b.low, b.high);
        });
        code_spaces.erase(std::unique(code_spaces.begin(), code_spaces.end()), code_spaces.end());
    }
    cid_chars.merge(base.cid_chars);
    notdef_chars.merge(base.notdef_chars);
    cid_ranges.insert(cid_ranges.end(), base.cid_ranges.begin(), base.cid_ranges.end());
    notdef_ranges.insert(notdef_ranges.end(), base.notdef_ranges.begin(), base.notdef_ranges.end());
}

std::optional<std::string_view> cmap_usecmap_name(std::string_view text) {
    CmapTokenReader reader{text, CmapLexing::Syntax};
    std::optional<std::string_view> previous = reader.next();
    while (previous) {
        std::optional<std::string_view> current = reader.next();
        if (current && *current == "usecmap" && previous->front() == '/') return previous->substr(1);
        previous = current;
    }
    return std::nullopt;
}

std::optional<int64_t> cmap_content_wmode(std::string_view text) {
    CmapTokenReader reader{text, CmapLexing::Bare};
    while (auto token = reader.next()) {
        if (*token != "/WMode") continue;
        std::optional<std::string_view> value = reader.next();
        if (!value) return std::nullopt;
        std::string_view digits = *value;
        if (!digits.empty() && digits.front() == '+') {
            digits.remove_prefix(1);
            if (digits.empty() || !is_cmap_digit(digits.front())) return std::nullopt;
        }
        int64_t mode = 0;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), mode);
        if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
        return mode;
    }
    return std::nullopt;
}

CmapDecoder CmapDecoder::from_parsed(ParsedCmap cmap) {
    auto index = std::make_shared<CmapRangeIndex>();
    for (size_t length = 1; length <= 4; ++length) {
        std::vector<IndexedRange> cid_ranges;
        for (size_t i = 0; i < cmap.cid_ranges.size(); ++i) {
            const CmapCidRange& r = cmap.cid_ranges[i];
            if (r.byte_length == length) cid_ranges.push_back({r.low, r.high, r.first_cid, static_cast<uint32_t>(i)});
        }
        index->cid_pieces[length] = first_match_pieces(std::move(cid_ranges), true);
        std::vector<IndexedRange> notdef_ranges;
        for (size_t i = 0; i < cmap.notdef_ranges.size(); ++i) {
            const CmapNotDefRange& r = cmap.notdef_ranges[i];
            if (r.byte_length == length) notdef_ranges.push_back({r.low, r.high, r.cid, static_cast<uint32_t>(i)});
        }
        index->notdef_pieces[length] = first_match_pieces(std::move(notdef_ranges), false);
    }
    CmapDecoder decoder{std::move(cmap), nullptr, nullptr};
    decoder.range_index = std::move(index);
    return decoder;
}

CmapDecoder CmapDecoder::layered(ParsedCmap own, std::shared_ptr<const CmapDecoder> base) {
    // The merged code spaces, as inherit makes them; the other entries stay
    // in the base.
    ParsedCmap spaces;
    spaces.code_spaces = base->parsed()->code_spaces;
    own.inherit(std::move(spaces));
    CmapDecoder decoder = from_parsed(std::move(own));
    decoder.base = std::move(base);
    return decoder;
}

uint64_t CmapDecoder::own_bytes() const {
    // A map entry with its tree node and the allocator's overhead.
    constexpr uint64_t kMapEntry = 64;
    uint64_t bytes = sizeof(CmapDecoder);
    if (const ParsedCmap* cmap = parsed())
        bytes += sizeof(ParsedCmap) + cmap->code_spaces.size() * sizeof(CmapCodeSpace) +
                 (cmap->cid_chars.size() + cmap->notdef_chars.size()) * kMapEntry +
                 cmap->cid_ranges.size() * sizeof(CmapCidRange) + cmap->notdef_ranges.size() * sizeof(CmapNotDefRange);
    if (range_index)
        for (size_t length = 0; length < range_index->cid_pieces.size(); ++length)
            bytes += (range_index->cid_pieces[length].size() + range_index->notdef_pieces[length].size()) *
                     sizeof(CmapRangeIndex::Piece);
    return bytes;
}

ParsedCmap identity_parsed_cmap() {
    ParsedCmap cmap;
    cmap.code_spaces.push_back({2, 0x0000, 0xFFFF});
    cmap.cid_ranges.push_back({2, 0x0000, 0xFFFF, 0});
    return cmap;
}

// The code spaces are tried shortest first: one longer than the bytes left
// ends the split, as a code cut short by the end of the text.
std::optional<CmapCodeKey> CmapDecoder::code_at(std::string_view bytes, size_t offset) const {
    const ParsedCmap* cmap = parsed();
    if (!cmap) return std::nullopt;
    for (const CmapCodeSpace& space : cmap->code_spaces) {
        if (space.byte_length > bytes.size() - offset) return std::nullopt;
        uint32_t value = cmap_code_value(bytes.substr(offset, space.byte_length));
        if (space.low <= value && value <= space.high) return CmapCodeKey{space.byte_length, value};
    }
    return std::nullopt;
}

// Here a code space longer than the bytes left is passed over.
std::optional<std::pair<size_t, uint16_t>> CmapDecoder::cid_at(std::string_view bytes, size_t offset) const {
    const ParsedCmap* cmap = parsed();
    if (!cmap) return std::nullopt;
    for (const CmapCodeSpace& space : cmap->code_spaces) {
        if (space.byte_length > bytes.size() - offset) continue;
        uint32_t value = cmap_code_value(bytes.substr(offset, space.byte_length));
        if (space.low <= value && value <= space.high) {
            std::optional<uint16_t> cid = cid_of_code(*this, space.byte_length, value);
            if (!cid) return std::nullopt;
            return std::pair<size_t, uint16_t>{space.byte_length, *cid};
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> CmapDecoder::codes(std::string_view bytes) const {
    std::vector<std::string> out;
    size_t offset = 0;
    bool split = each_code(bytes, [&](CmapCodeKey code) {
        out.emplace_back(bytes.substr(offset, code.first));
        offset += code.first;
    });
    if (!split) return std::nullopt;
    return out;
}

std::optional<std::vector<uint16_t>> CmapDecoder::decode(std::string_view bytes) const {
    std::vector<uint16_t> out;
    if (is_identity()) out.reserve(bytes.size() / 2 + 1);
    if (!each_cid(bytes, [&](uint16_t cid) { out.push_back(cid); })) return std::nullopt;
    return out;
}

std::optional<std::vector<uint16_t>> CmapDecoder::distinct_cids(std::string_view bytes) const {
    std::vector<uint64_t> seen(65536 / 64, 0);
    if (!each_cid(bytes, [&](uint16_t cid) { seen[cid / 64] |= uint64_t{1} << (cid % 64); })) return std::nullopt;
    std::vector<uint16_t> out;
    for (size_t word = 0; word < seen.size(); ++word)
        for (uint64_t bits = seen[word]; bits; bits &= bits - 1)
            out.push_back(static_cast<uint16_t>(word * 64 + std::countr_zero(bits)));
    return out;
}

Result<CmapDecoder, error::PdfError> resolve_cmap_decoder(const pdf::Document& document, const pdf::Object* encoding,
                                                          uint64_t max_decoded_stream_size,
                                                          uint64_t max_reference_depth) {
    CmapDecoderCache cache;
    auto decoder = decoder_for_encoding(document, encoding, max_decoded_stream_size, max_reference_depth, cache);
    if (!decoder) return fail(std::move(decoder).error());
    return CmapDecoder(**decoder);
}

// A decoder of the largest CMap stream allowed fits: a single mapping is
// about 20 bytes of text and takes 64 in the map. One that did not would be
// read again by every font and every pass that asks for it.
uint64_t cmap_decoder_cache_bound(const model::SafetyLimits& limits) { return 4 * limits.max_decoded_stream_size; }

Result<std::shared_ptr<const CmapDecoder>, error::PdfError> cached_cmap_decoder(
    CmapDecoderCache& cache, const pdf::Document& document, const pdf::Object* encoding,
    uint64_t max_decoded_stream_size, uint64_t max_reference_depth) {
    const pdf::Object* target = nullptr;
    if (encoding) {
        auto resolved = object_resolution::resolve_optional(document, *encoding, max_reference_depth);
        if (!resolved) return fail(std::move(resolved).error());
        target = *resolved;
    }
    if (!(target && target->as_stream() && encoding->as_reference()))
        return decoder_for_encoding(document, encoding, max_decoded_stream_size, max_reference_depth, cache);
    const pdf::ObjectRef id = *encoding->as_reference();
    if (auto it = cache.by_object.find(id); it != cache.by_object.end()) {
        cache.recent.splice(cache.recent.begin(), cache.recent, it->second.use);
        return it->second.decoder;
    }
    auto built = decoder_for_encoding(document, encoding, max_decoded_stream_size, max_reference_depth, cache);
    if (!built) return built;
    // One larger than the whole bound serves only this caller.
    const uint64_t bytes = (*built)->own_bytes();
    if (bytes > cache.max_bytes) return built;
    while (cache.held_bytes + bytes > cache.max_bytes) {
        auto oldest = cache.by_object.find(cache.recent.back());
        cache.held_bytes -= oldest->second.decoder->own_bytes();
        cache.by_object.erase(oldest);
        cache.recent.pop_back();
    }
    cache.recent.push_front(id);
    cache.by_object.emplace(id, CmapDecoderCache::Entry{*built, cache.recent.begin()});
    cache.held_bytes += bytes;
    return built;
}

std::optional<uint32_t> cmap_maximal_cid(std::string_view text) {
    std::optional<uint32_t> largest;
    auto collect = [&](uint32_t cid) { largest = std::max(largest.value_or(0), cid); };
    walk_cmap_sections(text, CmapLexing::Bare, [&](CmapSection section, const std::array<std::string_view, 3>& entry) {
        switch (section) {
            case CmapSection::CodeSpace: break;
            case CmapSection::CidChar:
            case CmapSection::NotDefChar:
                if (auto cid = parse_cmap_integer(entry[1])) collect(*cid);
                break;
            case CmapSection::NotDefRange:
                if (auto cid = parse_cmap_integer(entry[2])) collect(*cid);
                break;
            case CmapSection::CidRange: {
                auto low = parse_cmap_code(entry[0]);
                auto high = parse_cmap_code(entry[1]);
                auto cid = parse_cmap_integer(entry[2]);
                if (!low || !high || !cid) break;
                uint64_t span = high->second < low->second ? 0 : uint64_t{high->second} - low->second;
                collect(static_cast<uint32_t>(std::min<uint64_t>(uint64_t{*cid} + span, 0xFFFFFFFFu)));
                break;
            }
        }
    });
    return largest;
}

bool cmap_has_explicit_mappings(std::string_view text) {
    CmapTokenReader reader{text, CmapLexing::Syntax};
    while (auto token = reader.next())
        if (*token == "begincidchar" || *token == "begincidrange" || *token == "beginnotdefchar" ||
            *token == "beginnotdefrange")
            return true;
    return false;
}

Result<std::optional<std::string>, error::PdfError> resolved_cmap_reference_name(const pdf::Document& document,
                                                                                 const pdf::Dictionary& dictionary,
                                                                                 uint64_t max_reference_depth) {
    using Answer = std::optional<std::string>;
    const pdf::Object* entry = dictionary.get("UseCMap");
    if (!entry) return Answer();
    auto resolved = object_resolution::resolve_optional(document, *entry, max_reference_depth);
    if (!resolved) return fail(std::move(resolved).error());
    const pdf::Object* object = *resolved;
    if (!object) return Answer();
    if (const pdf::Name* name = object->as_name()) return Answer(name->bytes);
    if (const pdf::Dictionary* referenced = object->dictionary_or_stream()) {
        auto name = object_resolution::resolved_name(document, *referenced, "CMapName", max_reference_depth);
        if (!name) return fail(std::move(name).error());
        if (*name) return Answer(std::string(**name));
    }
    return Answer();
}

bool is_pdfa_2_3_predefined_cmap(std::string_view name) {
    return std::binary_search(std::begin(pdfa_2_3_predefined_cmaps), std::end(pdfa_2_3_predefined_cmaps), name,
                              shorter_name_first);
}

std::optional<CidSystemInfo> cmap_bytes_system_info(std::string_view text) {
    // Each key is searched from the start on its own: the first pair whose
    // value is acceptable wins, wherever the other keys stand.
    auto find = [&](std::string_view key, auto&& accept) -> bool {
        CmapTokenReader reader{text, CmapLexing::Syntax};
        std::optional<std::string_view> previous = reader.next();
        while (previous) {
            std::optional<std::string_view> current = reader.next();
            if (current && *previous == key && accept(*current)) return true;
            previous = current;
        }
        return false;
    };
    CidSystemInfo info;
    bool found = find("/Supplement", [&](std::string_view value) {
        info.supplement = parse_cmap_integer(value);
        return info.supplement.has_value();
    });
    found = found && find("/Registry", [&](std::string_view value) {
        auto inner = parenthesised_token(value);
        if (inner) info.registry.assign(*inner);
        return inner.has_value();
    });
    found = found && find("/Ordering", [&](std::string_view value) {
        auto inner = parenthesised_token(value);
        if (inner) info.ordering.assign(*inner);
        return inner.has_value();
    });
    if (!found) return std::nullopt;
    return info;
}

}  // namespace lumret::font_embedding
// ---------------------------------------------------------------------------
// Simple-font encodings and the remaining typed getters.

namespace lumret::font_embedding {

Result<std::optional<std::string_view>, error::PdfError> resolved_name(const pdf::Document& document,
                                                                       const pdf::Dictionary& dictionary,
                                                                       std::string_view key, uint64_t depth) {
    auto value = resolved_entry(document, dictionary, key, depth);
    if (!value) return fail(std::move(value).error());
    const pdf::Name* name = *value ? (*value)->as_name() : nullptr;
    if (name == nullptr) return std::optional<std::string_view>{};
    return std::optional<std::string_view>(name->bytes);
}

Result<const pdf::Array*, error::PdfError> resolved_array(const pdf::Document& document,
                                                          const pdf::Dictionary& dictionary, uint64_t depth) {
    auto value = resolved_entry(document, dictionary, "Widths", depth);
    if (!value) return fail(std::move(value).error());
    return *value ? (*value)->as_array() : nullptr;
}

namespace {

// What reading one element of a /Differences array costs, in budget units,
// past the first elements: an encoding of every code with a few integers
// costs what reading the rest of a font dictionary does, which is not
// charged either (the array was charged as it was parsed).
constexpr uint64_t kDifferencesElementCost = 4;
constexpr uint64_t kUnchargedDifferencesElements = 512;

std::optional<PdfError> charge_differences(const pdf::Array& array) {
    const uint64_t size = array.size();
    if (size <= kUnchargedDifferencesElements) return std::nullopt;
    return work_budget::charge(work_budget::Pass::FontData,
                               (size - kUnchargedDifferencesElements) * kDifferencesElementCost);
}

// Reads a /Differences array into `map`: an integer sets the current code,
// each name after it takes the code and advances it, whatever its range.
Result<std::monostate, error::PdfError> read_differences(const pdf::Document& document, const pdf::Array& array,
                                                         uint64_t depth, std::map<uint8_t, std::string>& map) {
    if (auto error = charge_differences(array)) return fail(std::move(*error));
    int64_t code = 0;
    bool code_set = false;
    for (const pdf::Object& element : array) {
        auto integer = resolved_integer(document, depth, &element);
        if (!integer) return fail(std::move(integer).error());
        if (*integer) {
            code = **integer;
            code_set = true;
            continue;
        }
        auto resolved = object_resolution::resolve_optional(document, element, depth);
        if (!resolved) return fail(std::move(resolved).error());
        const pdf::Name* name = *resolved ? (*resolved)->as_name() : nullptr;
        if (name == nullptr || !code_set) continue;
        if (code >= 0 && code <= 255) map[static_cast<uint8_t>(code)] = utf8::lossy(name->bytes);
        // Past the largest integer no code can come into range again.
        if (code == std::numeric_limits<int64_t>::max()) code_set = false;
        else ++code;
    }
    return std::monostate{};
}

}  // namespace

Result<SimpleFontEncoding, error::PdfError> simple_font_encoding(const pdf::Document& document,
                                                                 const pdf::Dictionary& font,
                                                                 uint64_t max_reference_depth,
                                                                 DifferencesMemo* memo) {
    SimpleFontEncoding encoding;
    auto value = resolved_entry(document, font, "Encoding", max_reference_depth);
    if (!value) return fail(std::move(value).error());
    if (*value == nullptr) return encoding;
    if (const pdf::Name* name = (*value)->as_name()) {
        encoding.base_encoding = font_encodings::from_pdf_name(name->bytes);
        return encoding;
    }
    const pdf::Dictionary* dictionary = (*value)->as_dictionary();
    if (dictionary == nullptr) return encoding;
    auto base = resolved_name(document, *dictionary, "BaseEncoding", max_reference_depth);
    if (!base) return fail(std::move(base).error());
    if (*base) encoding.base_encoding = font_encodings::from_pdf_name(**base);
    auto differences = resolved_entry(document, *dictionary, "Differences", max_reference_depth);
    if (!differences) return fail(std::move(differences).error());
    const pdf::Array* array = *differences ? (*differences)->as_array() : nullptr;
    if (array == nullptr) return encoding;
    if (memo) {
        if (auto known = memo->codes.find(array); known != memo->codes.end()) {
            encoding.differences = known->second;
            return encoding;
        }
    }
    auto read = read_differences(document, *array, max_reference_depth, encoding.differences);
    if (!read) return fail(std::move(read).error());
    if (memo) memo->codes.emplace(array, encoding.differences);
    return encoding;
}

std::vector<std::string> encoded_glyph_names(const SimpleFontEncoding& encoding, std::string_view codes) {
    std::set<std::string, std::less<>> names;
    std::array<bool, 256> seen{};
    for (unsigned char code : codes) {
        if (std::exchange(seen[code], true)) continue;
        if (auto it = encoding.differences.find(code); it != encoding.differences.end()) {
            names.insert(it->second);
        } else if (encoding.base_encoding) {
            if (auto name = font_encodings::glyph_name(*encoding.base_encoding, code)) names.emplace(*name);
        }
    }
    return std::vector<std::string>(names.begin(), names.end());
}

bool is_adobe_glyph_name(std::string_view name) {
    // The names of the four encodings, sorted once for every caller: a
    // /Differences array may ask about millions of names.
    static const std::vector<std::string_view> names = [] {
        using font_encodings::PredefinedEncoding;
        std::vector<std::string_view> all;
        for (PredefinedEncoding encoding : {PredefinedEncoding::Standard, PredefinedEncoding::MacRoman,
                                            PredefinedEncoding::MacExpert, PredefinedEncoding::WinAnsi})
            for (int code = 0; code < 256; ++code)
                if (auto entry = font_encodings::glyph_name(encoding, static_cast<uint8_t>(code))) all.push_back(*entry);
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        return all;
    }();
    return std::binary_search(names.begin(), names.end(), name);
}

namespace {

// Names of the Symbol font that have a Unicode value of their own. The rest
// of its character set (minus, integral, the brace pieces and the like) is
// left out on purpose.
constexpr std::array<std::string_view, 123> kSymbolGlyphNames = {
    "space", "universal", "existential", "suchthat", "asteriskmath", "congruent", "Alpha", "Beta", "Chi",
    "Delta", "Epsilon", "Phi", "Gamma", "Eta", "Iota", "theta1", "Kappa", "Lambda", "Mu", "Nu", "Omicron", "Pi",
    "Theta", "Rho", "Sigma", "Tau", "Upsilon", "sigma1", "Omega", "Xi", "Psi", "Zeta", "alpha", "beta", "chi",
    "delta", "epsilon", "phi", "gamma", "eta", "iota", "phi1", "kappa", "lambda", "mu", "nu", "omicron", "pi",
    "theta", "rho", "sigma", "tau", "upsilon", "omega", "xi", "psi", "zeta", "minute", "lessequal", "fraction",
    "infinity", "florin", "club", "diamond", "heart", "spade", "arrowboth", "arrowleft", "arrowup", "arrowright",
    "arrowdown", "degree", "plusminus", "second", "greaterequal", "multiply", "proportional", "partialdiff",
    "bullet", "divide", "notequal", "equivalence", "approxequal", "ellipsis", "aleph", "Ifraktur", "Rfraktur",
    "weierstrass", "circlemultiply", "circleplus", "emptyset", "intersection", "union", "propersuperset",
    "reflexsuperset", "notsubset", "propersubset", "reflexsubset", "element", "notelement", "angle", "gradient",
    "registerserif", "copyrightserif", "trademarkserif", "product", "radical", "dotmath", "logicalnot",
    "logicaland", "logicalor", "lozenge", "angleleft", "registersans", "copyrightsans", "trademarksans",
    "summation", "bracketlefttp", "bracketleftbt", "parenrighttp", "parenrightbt", "bracketrighttp",
    "bracketrightbt",
};

}  // namespace

bool is_symbol_glyph_name(std::string_view name) {
    return std::find(kSymbolGlyphNames.begin(), kSymbolGlyphNames.end(), name) != kSymbolGlyphNames.end();
}

}  // namespace lumret::font_embedding

// ---------------------------------------------------------------------------
// Embedded programs: sfnt, Type 1 and CFF readings for the font checks.

namespace lumret::font_embedding {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The stream under a key of the dictionary; nullptr when the key is absent,
// its target missing or not a stream.
Result<const pdf::StreamBody*, error::PdfError> resolved_stream(const pdf::Document& document,
                                                                const pdf::Dictionary& dictionary,
                                                                std::string_view key, uint64_t depth) {
    auto value = resolved_entry(document, dictionary, key, depth);
    if (!value) return fail(std::move(value).error());
    return *value ? (*value)->as_stream() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// TrueType

std::optional<RawTrueType> RawTrueType::parse(std::string_view program) {
    auto font = sfnt::read_font_file(program);
    if (!font) return std::nullopt;
    auto head = sfnt::table(*font, "head"), hhea = sfnt::table(*font, "hhea"), maxp = sfnt::table(*font, "maxp");
    auto loca = sfnt::table(*font, "loca"), cmap = sfnt::table(*font, "cmap");
    RawTrueType raw;
    raw.hmtx = sfnt::table(*font, "hmtx");
    raw.cff = sfnt::table(*font, "CFF ");
    if (head && head->size() >= 20 && sfnt::read_u16(*head, 18) != 0) raw.units_per_em = sfnt::read_u16(*head, 18);
    if (hhea && hhea->size() >= 36 && sfnt::read_u16(*hhea, 34) != 0)
        raw.number_of_h_metrics = sfnt::read_u16(*hhea, 34);

    if (maxp && maxp->size() >= 6) {
        raw.glyph_count = sfnt::read_u16(*maxp, 4);
    } else if (head && head->size() >= 52 && sfnt::read_u16(*head, 50) <= 1 && loca) {
        const size_t entry = sfnt::read_u16(*head, 50) == 0 ? 2 : 4;
        if (loca->size() % entry == 0 && loca->size() >= entry) raw.glyph_count = uint32_t(loca->size() / entry - 1);
    }
    if (!raw.glyph_count && raw.number_of_h_metrics && raw.hmtx && raw.hmtx->size() % 2 == 0 &&
        raw.hmtx->size() >= 4 * uint64_t(*raw.number_of_h_metrics)) {
        raw.glyph_count = *raw.number_of_h_metrics + uint32_t((raw.hmtx->size() - 4 * *raw.number_of_h_metrics) / 2);
    }
    if (cmap) raw.cmap = sfnt::read_cmap(*cmap);
    return raw;
}

std::optional<uint16_t> RawTrueType::glyph_index(uint32_t code) const {
    if (!cmap) return std::nullopt;
    std::optional<uint16_t> glyph;
    each_readable_subtable(*cmap, [&](const sfnt::CmapSubtable& subtable) {
        const bool consulted = subtable.platform_id == 0 || subtable.platform_id == 1 ||
                               (subtable.platform_id == 3 && subtable.encoding_id != 0);
        if (consulted) glyph = sfnt::cmap_lookup(subtable, code);
        return glyph.has_value();
    });
    return glyph;
}

std::optional<uint16_t> RawTrueType::glyph_of_name(std::string_view name) const {
    if (!cmap) return std::nullopt;
    const std::optional<char32_t> unicode = font_encodings::unicode_of_name(name);
    const std::optional<uint8_t> mac_code = font_encodings::mac_os_roman_code(name);
    std::optional<uint16_t> by_unicode, by_mac;
    each_readable_subtable(*cmap, [&](const sfnt::CmapSubtable& subtable) {
        if (subtable.platform_id == 1) {
            if (mac_code && !by_mac) by_mac = sfnt::cmap_lookup(subtable, *mac_code);
        } else if (subtable.platform_id == 0 || (subtable.platform_id == 3 && subtable.encoding_id != 0)) {
            if (unicode) by_unicode = sfnt::cmap_lookup(subtable, *unicode);
        }
        return by_unicode.has_value();
    });
    return by_unicode ? by_unicode : by_mac;
}

std::optional<uint16_t> RawTrueType::glyph_hor_advance(uint16_t glyph) const {
    if (!glyph_count || *glyph_count <= glyph || !number_of_h_metrics || *number_of_h_metrics == 0 || !hmtx)
        return std::nullopt;
    const uint64_t index = std::min<uint64_t>(glyph, *number_of_h_metrics - 1);
    if (hmtx->size() < 4 * index + 2) return std::nullopt;
    return sfnt::read_u16(*hmtx, size_t(4 * index));
}

namespace {

// The program under /FontFile2 of the descriptor, decoded; none without one.
// The /FontFile2 program of a descriptor, or nullptr when there is none.
Result<std::shared_ptr<FontProgramCache::Program>, error::PdfError> truetype_program(
    FontProgramCache& cache, const pdf::Document& document, const pdf::Dictionary& descriptor,
    uint64_t max_decoded_stream_size, uint64_t max_reference_depth) {
    auto stream = resolved_stream(document, descriptor, "FontFile2", max_reference_depth);
    if (!stream) return fail(std::move(stream).error());
    if (*stream == nullptr) return std::shared_ptr<FontProgramCache::Program>();
    return cached_font_program(cache, document, **stream, max_decoded_stream_size);
}

}  // namespace

Result<std::optional<TrueTypeCmapSummary>, error::PdfError> truetype_cmap_summary(
    const pdf::Document& document, const pdf::Dictionary* descriptor, uint64_t max_decoded_stream_size,
    uint64_t max_reference_depth, FontProgramCache* programs) {
    using Answer = std::optional<TrueTypeCmapSummary>;
    if (descriptor == nullptr) return Answer{};
    FontProgramCache own_programs;
    FontProgramCache& cache = programs ? *programs : own_programs;
    auto program = truetype_program(cache, document, *descriptor, max_decoded_stream_size, max_reference_depth);
    if (!program) return fail(std::move(program).error());
    if (!*program) return Answer{};
    const RawTrueType* font = program_sfnt(cache, **program);
    if (!font || !font->cmap) return Answer{};
    auto microsoft = program_cmap_microsoft(**program, *font->cmap);
    if (!microsoft) return fail(std::move(microsoft).error());
    TrueTypeCmapSummary summary;
    summary.subtable_count = font->cmap->record_count;
    summary.has_microsoft_symbol = (*microsoft)[0];
    summary.has_microsoft_unicode = (*microsoft)[1];
    return Answer(summary);
}

Result<bool, error::PdfError> differences_are_unicode_compliant(const pdf::Document& document,
                                                                const pdf::Dictionary& font,
                                                                const pdf::Dictionary& encoding,
                                                                const model::SafetyLimits& limits,
                                                                FontProgramCache* programs) {
    const uint64_t depth = limits.max_reference_depth;
    auto differences = resolved_entry(document, encoding, "Differences", depth);
    if (!differences) return fail(std::move(differences).error());
    if (*differences == nullptr || (*differences)->is_null()) return true;
    const pdf::Array* array = (*differences)->as_array();
    if (array == nullptr || array->empty()) return false;
    FontProgramCache own_programs;
    FontProgramCache& cache = programs ? *programs : own_programs;
    // The names are judged once for all the fonts that share the array.
    auto known = cache.differences.unicode_names.find(array);
    if (known == cache.differences.unicode_names.end()) {
        if (auto error = charge_differences(*array)) return fail(std::move(*error));
        bool any_name = false;
        bool all_named = true;
        for (const pdf::Object& element : *array) {
            auto integer = resolved_integer(document, depth, &element);
            if (!integer) return fail(std::move(integer).error());
            if (*integer) continue;
            auto resolved = object_resolution::resolve_optional(document, element, depth);
            if (!resolved) return fail(std::move(resolved).error());
            const pdf::Name* name = *resolved ? (*resolved)->as_name() : nullptr;
            const std::string_view text =
                name && utf8::is_valid(name->bytes) ? std::string_view(name->bytes) : std::string_view();
            if (name == nullptr ||
                (!is_adobe_glyph_name(name->bytes) && !is_symbol_glyph_name(text) && name->bytes != ".notdef")) {
                all_named = false;
                break;
            }
            any_name = true;
        }
        known = cache.differences.unicode_names.emplace(array, all_named && any_name).first;
    }
    if (!known->second) return false;

    auto descriptor = font_descriptor_dictionary(document, font, depth);
    if (!descriptor) return fail(std::move(descriptor).error());
    if (*descriptor == nullptr) return true;
    auto program = truetype_program(cache, document, **descriptor, limits.max_decoded_stream_size, depth);
    if (!program) return fail(std::move(program).error());
    if (!*program) return true;
    const RawTrueType* font_file = program_sfnt(cache, **program);
    if (!font_file || !font_file->cmap) return false;
    // A (3,1) subtable before the first that cannot be read.
    auto microsoft = program_cmap_microsoft(**program, *font_file->cmap);
    if (!microsoft) return fail(std::move(microsoft).error());
    return (*microsoft)[1];
}

Result<TrueTypeEncoding, error::PdfError> truetype_encoding(const pdf::Document& document,
                                                            const pdf::Dictionary& font,
                                                            uint64_t max_decoded_stream_size,
                                                            uint64_t max_reference_depth,
                                                            FontProgramCache* programs) {
    TrueTypeEncoding encoding;
    auto value = resolved_entry(document, font, "Encoding", max_reference_depth);
    if (!value) return fail(std::move(value).error());
    if (*value == nullptr) return encoding;
    if (const pdf::Name* name = (*value)->as_name()) {
        encoding.name = name->bytes;
        return encoding;
    }
    const pdf::Dictionary* dictionary = (*value)->as_dictionary();
    if (dictionary == nullptr) return encoding;
    auto base = resolved_name(document, *dictionary, "BaseEncoding", max_reference_depth);
    if (!base) return fail(std::move(base).error());
    if (*base) encoding.name = std::string(**base);
    auto differences = resolved_entry(document, *dictionary, "Differences", max_reference_depth);
    if (!differences) return fail(std::move(differences).error());
    encoding.has_differences = *differences != nullptr && !(*differences)->is_null();
    model::SafetyLimits limits;
    limits.max_decoded_stream_size = max_decoded_stream_size;
    limits.max_reference_depth = max_reference_depth;
    auto compliant = differences_are_unicode_compliant(document, font, *dictionary, limits, programs);
    if (!compliant) return fail(std::move(compliant).error());
    encoding.differences_unicode_compliant = *compliant;
    return encoding;
}

// ---------------------------------------------------------------------------
// Type 1

namespace {

using Tokens = std::vector<std::string_view>;

// A code written as a PostScript integer: decimal (a leading + allowed) or
// radix, `base#digits` with a base from 2 to 36 and digits of either case.
// Nothing for any other token, or a value beyond 255, which names no code.
std::optional<uint8_t> type1_encoding_code(std::string_view token) {
    unsigned base = 10;
    if (const size_t hash = token.find('#'); hash != std::string_view::npos) {
        const std::string_view written_base = token.substr(0, hash);
        if (written_base.empty()) return std::nullopt;
        base = 0;
        for (char c : written_base) {
            if (!is_ascii_digit(c)) return std::nullopt;
            base = base * 10 + unsigned(c - '0');
            if (base > 36) return std::nullopt;
        }
        if (base < 2) return std::nullopt;
        token.remove_prefix(hash + 1);
    } else if (!token.empty() && token.front() == '+') {
        token.remove_prefix(1);
    }
    if (token.empty()) return std::nullopt;
    unsigned code = 0;
    for (char c : token) {
        unsigned digit = 36;
        if (is_ascii_digit(c)) digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'z') digit = unsigned(c - 'a') + 10;
        else if (c >= 'A' && c <= 'Z') digit = unsigned(c - 'A') + 10;
        if (digit >= base) return std::nullopt;
        code = code * base + digit;
        if (code > 255) return std::nullopt;
    }
    return uint8_t(code);
}

// A glyph name written as a literal name, without its slash.
std::optional<std::string> type1_literal_name(std::string_view token) {
    if (token.size() < 2 || token.front() != '/') return std::nullopt;
    return utf8::lossy(token.substr(1));
}

// `[/.notdef ... /A /B ...]` from its opening bracket: the n-th element
// names code n. A nested array or procedure is one element. The .notdef
// entries are left out, as the codes an array filled with .notdef keeps
// are when `dup code /name put` names the others. Returns where the array
// ends (past its closing bracket), or `end`.
Tokens::const_iterator read_type1_encoding_array(Tokens::const_iterator open, Tokens::const_iterator end,
                                                 Type1ProgramEncoding& encoding) {
    size_t depth = 0;
    size_t code = 0;
    for (auto j = open; j != end; ++j) {
        const std::string_view token = *j;
        if (token == "[" || token == "{" || token == "<<") {
            ++depth;
            continue;
        }
        if (token == "]" || token == "}" || token == ">>") {
            if (--depth == 0) return j + 1;
            if (depth == 1) ++code;
            continue;
        }
        if (depth != 1) continue;
        auto name = type1_literal_name(token);
        if (code < 256 && name && *name != ".notdef") encoding.codes[uint8_t(code)] = std::move(*name);
        ++code;
    }
    return end;
}

// `dup code /name put`, each naming one code of an array made before.
void read_type1_encoding_puts(Tokens::const_iterator start, Tokens::const_iterator end,
                              Type1ProgramEncoding& encoding) {
    for (auto j = start; end - j >= 4; ++j) {
        if (*j != "dup" || j[3] != "put") continue;
        const auto code = type1_encoding_code(j[1]);
        auto name = type1_literal_name(j[2]);
        if (code && name) encoding.codes[*code] = std::move(*name);
    }
}

}  // namespace

Type1ProgramEncoding type1_program_encoding(std::string_view program) {
    Type1ProgramEncoding encoding;
    std::string joined;
    const std::string_view clear = type1::type1_clear_part(program, joined);
    const Tokens tokens = tokens_of(clear, CmapLexing::Syntax);
    auto start = std::find(tokens.begin(), tokens.end(), "/Encoding");
    if (start == tokens.end()) return encoding;
    ++start;
    const auto end = std::find(start, tokens.end(), "def");
    encoding.standard = std::find(start, end, "StandardEncoding") != end;
    // An array may be changed by `dup code /name put` before it is defined,
    // as PostScript runs it: those puts name their codes over the array's.
    if (start != end && *start == "[") start = read_type1_encoding_array(start, end, encoding);
    read_type1_encoding_puts(start, end, encoding);
    return encoding;
}

Result<std::optional<Type1ProgramEncoding>, error::PdfError> embedded_type1_program_encoding(
    const pdf::Document& document, const pdf::Dictionary& font, uint64_t max_decoded_stream_size,
    uint64_t max_reference_depth, FontProgramCache* programs) {
    using Answer = std::optional<Type1ProgramEncoding>;
    FontProgramCache own_programs;
    FontProgramCache& cache = programs ? *programs : own_programs;
    auto descriptor = font_descriptor_dictionary(document, font, max_reference_depth);
    if (!descriptor) return fail(std::move(descriptor).error());
    if (*descriptor == nullptr) return Answer{};
    auto stream = resolved_stream(document, **descriptor, "FontFile", max_reference_depth);
    if (!stream) return fail(std::move(stream).error());
    if (*stream == nullptr) return Answer{};
    auto program = cached_font_program(cache, document, **stream, max_decoded_stream_size);
    if (!program) return fail(std::move(program).error());
    auto encoding = program_type1_encoding(**program);
    if (!encoding) return fail(std::move(encoding).error());
    return Answer(**encoding);
}

namespace {

// Operands a Type 1 charstring may hold at once; a longer run of numbers is
// no glyph program, and the cap keeps the stack small whatever the input.
constexpr size_t kType1OperandLimit = 24;
// Subroutine calls a Type 1 charstring may nest.
constexpr size_t kType1CallDepth = 10;
// Numbers and operators read looking for a glyph's width: hsbw comes first,
// so a glyph that has not reached it after these gives none.
constexpr size_t kType1WidthSteps = 256;

// A program's subroutines, each decrypted once, when a glyph first calls it.
struct Type1Subrs {
    std::string_view private_part;  // decrypted
    size_t len_iv = 4;
    // Read when a glyph first calls one: most programs give every width
    // before any call, and the array may be long.
    std::optional<std::vector<std::string_view>> encrypted;
    // Only the called ones: the array may be long and mostly empty.
    std::map<size_t, std::string> plain;

    const std::string* decrypted(double index) {
        if (!encrypted) encrypted = type1::type1_subrs(private_part);
        if (!(index >= 0 && index < double(encrypted->size())) || index != std::floor(index)) return nullptr;
        const size_t i = size_t(index);
        if ((*encrypted)[i].empty()) return nullptr;
        auto [it, added] = plain.try_emplace(i);
        if (added) it->second = type1_decrypt((*encrypted)[i], type1::kCharStringKey, len_iv);
        return &it->second;
    }
};

// The width an hsbw or sbw operator gives at the start of a decrypted
// charstring. Programs may compute an operand with div first (Latin Modern
// writes "84 3495 14 div hsbw") or keep the hsbw in a subroutine, so div,
// callsubr, return, callothersubr and pop are followed; any other operator
// before the width gives none.
std::optional<double> type1_charstring_width(std::string_view charstring, Type1Subrs& subrs) {
    std::vector<double> stack;
    // What callothersubr hands on to pop, the last argument on top.
    std::vector<double> handed;
    struct Frame {
        std::string_view bytes;
        size_t pos = 0;
    };
    std::vector<Frame> frames{{charstring, 0}};
    for (size_t step = 0; step < kType1WidthSteps; ++step) {
        if (stack.size() > kType1OperandLimit) return std::nullopt;
        const std::string_view bytes = frames.back().bytes;
        size_t& pos = frames.back().pos;
        if (pos >= bytes.size()) return std::nullopt;
        const uint8_t v = uint8_t(bytes[pos]);
        const int escaped = v == 12 && pos + 1 < bytes.size() ? uint8_t(bytes[pos + 1]) : -1;
        if (v >= 32 && v <= 246) {
            stack.push_back(double(int(v) - 139));
            pos += 1;
        } else if (v >= 247 && v <= 254 && pos + 1 < bytes.size()) {
            const int magnitude = (v >= 251 ? v - 251 : v - 247) * 256 + uint8_t(bytes[pos + 1]) + 108;
            stack.push_back(double(v >= 251 ? -magnitude : magnitude));
            pos += 2;
        } else if (v == 255 && bytes.size() - pos >= 5) {
            const uint32_t raw = uint32_t(uint8_t(bytes[pos + 1])) << 24 | uint32_t(uint8_t(bytes[pos + 2])) << 16 |
                                 uint32_t(uint8_t(bytes[pos + 3])) << 8 | uint8_t(bytes[pos + 4]);
            stack.push_back(double(int32_t(raw)));
            pos += 5;
        } else if (escaped == 12) {  // div
            if (stack.size() < 2 || stack.back() == 0) return std::nullopt;
            const double divisor = stack.back();
            stack.pop_back();
            stack.back() /= divisor;
            pos += 2;
        } else if (v == 10) {  // callsubr
            if (stack.empty() || frames.size() > kType1CallDepth) return std::nullopt;
            const std::string* subr = subrs.decrypted(stack.back());
            if (!subr) return std::nullopt;
            stack.pop_back();
            pos += 1;
            frames.push_back({*subr, 0});
        } else if (v == 11) {  // return
            if (frames.size() == 1) return std::nullopt;
            frames.pop_back();
        } else if (escaped == 16) {  // callothersubr: its arguments go to pop
            if (stack.size() < 2) return std::nullopt;
            const double count = stack[stack.size() - 2];
            if (!(count >= 0 && count <= double(stack.size() - 2)) || count != std::floor(count)) return std::nullopt;
            stack.resize(stack.size() - 2);
            handed.insert(handed.end(), stack.end() - ptrdiff_t(count), stack.end());
            stack.resize(stack.size() - size_t(count));
            pos += 2;
        } else if (escaped == 17) {  // pop
            if (handed.empty()) return std::nullopt;
            stack.push_back(handed.back());
            handed.pop_back();
            pos += 2;
        } else {
            if (v == 13 && stack.size() >= 2) return stack[1];
            if (escaped == 7 && stack.size() >= 3) return stack[2];
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

std::map<std::string, double> type1_width_map(std::string_view program) {
    // Empty without "eexec" in the payload.
    return type1_width_map(program, type1::type1_private_plaintext(program));
}

std::map<std::string, double> type1_width_map(std::string_view program, std::string_view text) {
    std::map<std::string, double> widths;
    size_t len_iv = 4;
    if (size_t at = text.find("/lenIV"); at != std::string_view::npos) {
        auto value = parse_ascii_integer(text.substr(at + 6));
        if (value && *value >= 0) len_iv = size_t(*value);
    }
    Type1Subrs subrs{text, len_iv, {}, {}};
    // Charstring units to thousandths of text space.
    const double scale = type1::type1_font_matrix_scale(program).value_or(0.001) * 1000;
    for (const type1::CharString& glyph : type1::type1_charstrings(text)) {
        if (glyph.charstring.empty()) continue;
        const std::string charstring = type1_decrypt(glyph.charstring, type1::kCharStringKey, len_iv);
        if (auto width = type1_charstring_width(charstring, subrs)) widths[utf8::lossy(glyph.name)] = *width * scale;
    }
    return widths;
}

}  // namespace lumret::font_embedding

// ---------------------------------------------------------------------------
// Per-font checks of dictionaries and programs.

namespace lumret::font_embedding {

Result<std::monostate, error::PdfError> inspect_truetype_font(const pdf::Document& document,
                                                              const model::SafetyLimits& limits,
                                                              const pdf::Dictionary& font,
                                                              const std::optional<model::PdfObjectId>& id,
                                                              std::string_view label, FontEmbeddingSummary& lists,
                                                              FontProgramCache* programs) {
    const uint64_t depth = limits.max_reference_depth, cap = limits.max_decoded_stream_size;
    FontProgramCache own_programs;
    FontProgramCache& cache = programs ? *programs : own_programs;
    auto descriptor = font_descriptor_dictionary(document, font, depth);
    if (!descriptor) return fail(std::move(descriptor).error());
    bool symbolic = false;
    if (*descriptor) {
        auto flags = resolved_integer(document, depth, (*descriptor)->get("Flags"));
        if (!flags) return fail(std::move(flags).error());
        symbolic = *flags && (**flags & 4) != 0;
    }
    auto encoding = truetype_encoding(document, font, cap, depth, &cache);
    if (!encoding) return fail(std::move(encoding).error());

    if (symbolic) {
        if (encoding->name)
            lists.truetype_symbolic_encoding.push_back(font_failure(id, label, "is symbolic but specifies an /Encoding"));
        auto summary = truetype_cmap_summary(document, *descriptor, cap, depth, &cache);
        if (!summary) return fail(std::move(summary).error());
        if (*summary && !(*summary)->has_microsoft_symbol && (*summary)->subtable_count != 1)
            lists.truetype_symbolic_cmap.push_back(font_failure(
                id, label,
                "is symbolic but its embedded TrueType program contains " +
                    std::to_string((*summary)->subtable_count) + " cmap subtables and no Microsoft Symbol cmap"));
        return std::monostate{};
    }

    auto embedded = embedded_program(document, font, cap, depth, nullptr, cache);
    if (!embedded) return fail(std::move(embedded).error());
    auto summary = truetype_cmap_summary(document, *descriptor, cap, depth, &cache);
    if (!summary) return fail(std::move(summary).error());
    if (*embedded && *summary) {
        const TrueTypeCmapSummary& cmap = **summary;
        const char* suffix = nullptr;
        if (cmap.has_microsoft_symbol && cmap.subtable_count <= 1) suffix = " including a Microsoft Symbol cmap";
        if (!cmap.has_microsoft_symbol && cmap.subtable_count == 0) suffix = " and no Microsoft Symbol cmap";
        if (suffix)
            lists.truetype_nonsymbolic_cmap.push_back(font_failure(
                id, label,
                "is non-symbolic but its embedded TrueType program has " + std::to_string(cmap.subtable_count) +
                    " cmap subtables" + suffix));
    }
    const bool standard = encoding->name == "MacRomanEncoding" || encoding->name == "WinAnsiEncoding";
    const bool unicode_ready = standard && (!encoding->has_differences || encoding->differences_unicode_compliant);
    constexpr std::string_view latin = "is non-symbolic but lacks an unmodified MacRomanEncoding or WinAnsiEncoding";
    if (!(standard && !encoding->has_differences))
        lists.truetype_nonsymbolic_encoding_pdfa1.push_back(font_failure(id, label, latin));
    if (!unicode_ready) lists.truetype_nonsymbolic_encoding.push_back(font_failure(id, label, latin));
    if (!unicode_ready || (*embedded && (!*summary || !(*summary)->has_microsoft_unicode)))
        lists.truetype_nonsymbolic_encoding_pdfua1.push_back(font_failure(
            id, label,
            "is non-symbolic but does not define a correct MacRomanEncoding or WinAnsiEncoding mapping to the "
            "Adobe Glyph List and Microsoft Unicode cmap"));
    return std::monostate{};
}

namespace {

// Whether two ascending lists of names are equal once .notdef is left out
// of both; `name_of` reads a name from an element of the second. Stops at
// the first difference, and copies nothing.
template <class Names, class NameOf>
bool equal_without_notdef(const std::vector<std::string_view>& first, const Names& second, NameOf&& name_of) {
    auto a = first.begin();
    auto b = second.begin();
    while (true) {
        while (a != first.end() && *a == ".notdef") ++a;
        while (b != second.end() && std::string_view(name_of(*b)) == ".notdef") ++b;
        if (a == first.end() || b == second.end()) return a == first.end() && b == second.end();
        if (*a != std::string_view(name_of(*b))) return false;
        ++a;
        ++b;
    }
}

// Whether a Type 1 subset's /CharSet names differ from the glyph names of
// its program (either being read without .notdef), when the program can be
// read and names a glyph besides .notdef: a Type 1 program's set, or the
// keys of a Type1C program's name index.
Result<bool, error::PdfError> charset_omits_a_program_glyph(const pdf::Document& document,
                                                            const model::SafetyLimits& limits,
                                                            const cff::Library* fonts,
                                                            const pdf::Dictionary& descriptor,
                                                            const std::vector<std::string_view>& charset,
                                                            FontProgramCache& cache) {
    const uint64_t depth = limits.max_reference_depth, cap = limits.max_decoded_stream_size;
    auto font_file = resolved_stream(document, descriptor, "FontFile", depth);
    if (!font_file) return fail(std::move(font_file).error());
    if (*font_file) {
        auto valid = valid_cached_program(cache, document, "FontFile", **font_file, cap, depth);
        if (!valid) return fail(std::move(valid).error());
        if (*valid) {
            auto program = cached_font_program(cache, document, **font_file, cap);
            if (!program) return fail(std::move(program).error());
            auto names = program_type1_names(cache, **program);
            if (!names) return fail(std::move(names).error());
            const std::set<std::string>& set = **names;
            if (set.size() == set.count(".notdef")) return false;
            return !equal_without_notdef(charset, set, [](const std::string& name) -> const std::string& { return name; });
        }
    }
    auto font_file3 = cff_font_file(document, descriptor, "Type1C", depth);
    if (!font_file3) return fail(std::move(font_file3).error());
    if (font_file3->stream == nullptr) return false;
    auto valid = valid_cached_program(cache, document, "FontFile3", *font_file3->stream, cap, depth);
    if (!valid) return fail(std::move(valid).error());
    if (!*valid) return false;
    auto program = cached_font_program(cache, document, *font_file3->stream, cap);
    if (!program) return fail(std::move(program).error());
    const cff::Face* face = program_face(cache, **program, fonts, font_file3->wrapper);
    if (!face) return false;
    auto names = program_glyph_names(**program, *face);
    if (!names) return fail(std::move(names).error());
    const auto& map = **names;
    if (map.size() == map.count(".notdef")) return false;
    return !equal_without_notdef(charset, map, [](const auto& entry) -> const std::string& { return entry.first; });
}

}  // namespace

Result<std::monostate, error::PdfError> inspect_type1_subset_font(const pdf::Document& document,
                                                                  const model::SafetyLimits& limits,
                                                                  const cff::Library* fonts,
                                                                  const pdf::Dictionary& font,
                                                                  const std::optional<model::PdfObjectId>& id,
                                                                  std::string_view label,
                                                                  FontEmbeddingSummary& lists,
                                                                  FontProgramCache* programs) {
    const uint64_t depth = limits.max_reference_depth;
    FontProgramCache own_programs;
    FontProgramCache& cache = programs ? *programs : own_programs;
    auto base_font = resolved_name(document, font, "BaseFont", depth);
    if (!base_font) return fail(std::move(base_font).error());
    if (!*base_font || !is_subset_font_name(**base_font)) return std::monostate{};

    auto descriptor = font_descriptor_dictionary(document, font, depth);
    if (!descriptor) return fail(std::move(descriptor).error());
    std::shared_ptr<const std::vector<std::string_view>> charset;
    if (*descriptor) {
        auto names = descriptor_charset(cache, document, **descriptor, depth);
        if (!names) return fail(std::move(names).error());
        charset = std::move(*names);
    }
    if (!charset) {
        lists.type1_subset_charset_pdfa1.push_back(
            font_failure(id, label, "is a Type1 subset without a descriptor /CharSet string"));
        return std::monostate{};
    }

    // The answer is the descriptor's: judged once for all the fonts that share it.
    const pdf::Dictionary* key = *descriptor;
    if (auto known = cache.charset_omissions.find(key); known != cache.charset_omissions.end()) {
        if (known->second)
            lists.type1_charset_pdfua1.push_back(font_failure(
                id, label, "has a descriptor /CharSet that omits a glyph from its embedded Type1 program"));
        return std::monostate{};
    }
    auto omits = charset_omits_a_program_glyph(document, limits, fonts, **descriptor, *charset, cache);
    if (!omits) return fail(std::move(omits).error());
    cache.charset_omissions.emplace(key, *omits);
    if (*omits)
        lists.type1_charset_pdfua1.push_back(
            font_failure(id, label, "has a descriptor /CharSet that omits a glyph from its embedded Type1 program"));
    return std::monostate{};
}

}  // namespace lumret::font_embedding


// ---------------------------------------------------------------------------
// What content execution asks of the fonts.

namespace lumret::font_embedding {

void collect_shown_text_bytes(const std::vector<pdf::Object>& objects, std::string& output) {
    // Arrays nest as deep as the reader allows; walk them with a stack of
    // positions rather than by recursion.
    std::vector<std::pair<const std::vector<pdf::Object>*, size_t>> open{{&objects, 0}};
    while (!open.empty()) {
        auto& [list, index] = open.back();
        if (index == list->size()) {
            open.pop_back();
            continue;
        }
        const pdf::Object& object = (*list)[index++];
        if (const pdf::String* s = object.as_string()) output += s->bytes;
        else if (const pdf::Array* a = object.as_array()) open.push_back({a, 0});
    }
}

std::string shown_text_bytes(const std::vector<pdf::Object>& operands) {
    std::string output;
    collect_shown_text_bytes(operands, output);
    return output;
}

Result<std::vector<std::string>, error::PdfError> type3_glyph_names(const pdf::Document& document,
                                                                   const model::SafetyLimits& limits,
                                                                   const pdf::Dictionary& font,
                                                                   std::string_view shown_bytes) {
    auto encoding = simple_font_encoding(document, font, limits.max_reference_depth);
    if (!encoding) return fail(std::move(encoding).error());
    return encoded_glyph_names(*encoding, shown_bytes);
}

}  // namespace lumret::font_embedding
