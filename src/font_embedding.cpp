#include "font_embedding.h"

namespace lumret::font_embedding {

// The font programs are not examined yet. The content pass's nesting
// findings still travel with the font summary, as they always do.
Result<FontEmbeddingSummary, error::PdfError> inspect(const pdf::Document&,
                                                      const content_support::ContentExecutionSummary& content,
                                                      const model::SafetyLimits&) {
    FontEmbeddingSummary summary;
    summary.graphics_state_nesting = content.graphics_state_nesting;
    return summary;
}

}  // namespace lumret::font_embedding

// ---------------------------------------------------------------------------
// CMaps: tokenizer, token parsers, ToUnicode and encoding CMap parsers, the
// decoder of shown bytes, and the scanners of CMap text.

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "object_resolution.h"
#include "predefined_cmaps.h"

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

// Reads CMap tokens one at a time, so that no parser needs the whole token
// list in memory. With `comments`, "%" ends a token and starts a comment
// that runs to the next CR or LF; without, only white space separates.
struct CmapTokenReader {
    std::string_view text;
    bool comments = true;
    size_t pos = 0;

    std::optional<std::string_view> next() {
        while (pos < text.size()) {
            char c = text[pos];
            if (is_cmap_space(c)) {
                ++pos;
            } else if (comments && c == '%') {
                while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n') ++pos;
            } else {
                size_t start = pos;
                while (pos < text.size() && !is_cmap_space(text[pos]) && !(comments && text[pos] == '%')) ++pos;
                return text.substr(start, pos - start);
            }
        }
        return std::nullopt;
    }
};

uint64_t count_cmap_tokens(std::string_view text, bool comments) {
    CmapTokenReader reader{text, comments};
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
void walk_cmap_sections(std::string_view text, bool comments, OnEntry&& on_entry) {
    uint64_t total = count_cmap_tokens(text, comments);
    CmapTokenReader reader{text, comments};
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

bool has_disallowed_code_unit(std::string_view bytes) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint16_t unit = utf16_unit_at(bytes, i);
        if (unit == 0x0000 || unit == 0xFEFF || unit == 0xFFFE) return true;
    }
    return false;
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

// One bfrange entry expanded into `mappings`; false when malformed or when
// the expansion would pass the budget.
bool expand_bfrange(std::string_view low_token, std::string_view high_token, std::string_view destination_token,
                    std::map<std::string, std::string>& mappings, uint64_t& budget) {
    std::optional<std::string> low = parse_cmap_bytes(low_token);
    std::optional<std::string> high = parse_cmap_bytes(high_token);
    std::optional<std::string> destination = parse_cmap_bytes(destination_token);
    if (!low || !high || !destination) return false;
    if (low->size() != high->size() || *low > *high) return false;
    size_t s = std::min<size_t>(low->size(), 4);
    size_t t = std::min<size_t>(destination->size(), 4);
    uint32_t first = cmap_code_value(std::string_view(*low).substr(low->size() - s));
    uint32_t last = cmap_code_value(std::string_view(*high).substr(high->size() - s));
    uint32_t base = cmap_code_value(std::string_view(*destination).substr(destination->size() - t));
    uint32_t span = last - first;
    if (span > 65535) return false;
    if (uint64_t{span} + 1 > budget) return false;
    budget -= uint64_t{span} + 1;
    for (uint32_t k = 0; k <= span; ++k) {
        std::string source = with_last_bytes_counted(*low, s, wrap_to_byte_count(uint64_t{first} + k, s));
        std::string target = with_last_bytes_counted(*destination, t, wrap_to_byte_count(uint64_t{base} + k, t));
        mappings.insert_or_assign(std::move(source), std::move(target));
    }
    return true;
}

void append_code_space(ParsedCmap& cmap, std::string_view low_token, std::string_view high_token) {
    auto low = parse_cmap_code(low_token);
    auto high = parse_cmap_code(high_token);
    if (!low || !high || low->first != high->first || low->second > high->second) return;
    cmap.code_spaces.push_back({low->first, low->second, high->second});
}

void insert_cmap_char(std::map<CmapCodeKey, uint16_t>& chars, std::string_view code_token, std::string_view cid_token) {
    auto code = parse_cmap_code(code_token);
    auto cid = parse_cmap_integer(cid_token);
    if (!code || !cid || *cid > 65535) return;
    chars.insert_or_assign(*code, static_cast<uint16_t>(*cid));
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

std::optional<uint16_t> cid_of_code(const ParsedCmap& cmap, const CmapRangeIndex* index, size_t length,
                                    uint32_t value) {
    if (auto it = cmap.cid_chars.find({length, value}); it != cmap.cid_chars.end()) return it->second;
    if (index && length < index->cid_pieces.size()) {
        if (auto cid = piece_cid(index->cid_pieces[length], value)) return cid;
    } else {
        for (const CmapCidRange& range : cmap.cid_ranges)
            if (range.byte_length == length && range.low <= value && value <= range.high)
                return static_cast<uint16_t>(range.first_cid + (value - range.low));
    }
    if (auto it = cmap.notdef_chars.find({length, value}); it != cmap.notdef_chars.end()) return it->second;
    if (index && length < index->notdef_pieces.size()) return piece_cid(index->notdef_pieces[length], value);
    for (const CmapNotDefRange& range : cmap.notdef_ranges)
        if (range.byte_length == length && range.low <= value && value <= range.high) return range.cid;
    return std::nullopt;
}

bool names_identity_base(std::string_view text) {
    CmapTokenReader reader{text, true};
    std::optional<std::string_view> previous = reader.next();
    while (previous) {
        std::optional<std::string_view> current = reader.next();
        if (current && *current == "usecmap" && (*previous == "/Identity-H" || *previous == "/Identity-V")) return true;
        previous = current;
    }
    return false;
}

CmapDecoder decoder_for_text(std::string_view text) {
    std::set<std::string, std::less<>> names;
    std::optional<ParsedCmap> parsed = parse_cmap_with_bases(text, names, 0);
    if (!parsed) return CmapDecoder::unavailable();
    return CmapDecoder::from_parsed(std::move(*parsed));
}

CmapDecoder decoder_for_name(std::string_view name) {
    if (name == "Identity-H" || name == "Identity-V") return CmapDecoder::identity();
    std::optional<std::string_view> text = predefined_cmaps::get(name);
    if (!text) return CmapDecoder::unavailable();
    return decoder_for_text(*text);
}

Result<CmapDecoder, error::PdfError> decoder_for_stream(const pdf::Document& document, const pdf::StreamBody& stream,
                                                        uint64_t max_decoded_stream_size) {
    std::string bytes;
    auto decoded = pdf::decode_stream(document, stream, max_decoded_stream_size);
    if (decoded) {
        bytes = std::move(decoded).value();
    } else if (decoded.error().kind == pdf::DecodeErrorKind::LimitExceeded) {
        return fail(error::PdfError::font_program_too_large(max_decoded_stream_size));
    } else {
        // Undecodable data is read as it stands, as every font stream is.
        bytes.assign(stream.data);
    }
    if (names_identity_base(bytes) && !cmap_has_explicit_mappings(bytes)) return CmapDecoder::identity();
    return decoder_for_text(bytes);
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

std::vector<std::string_view> cmap_tokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    CmapTokenReader reader{text, true};
    while (auto token = reader.next()) tokens.push_back(*token);
    return tokens;
}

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

std::optional<std::string> parse_cmap_bytes(std::string_view token) {
    if (token.size() < 4 || token.size() % 2 != 0 || token.front() != '<' || token.back() != '>') return std::nullopt;
    std::string bytes;
    bytes.reserve((token.size() - 2) / 2);
    for (size_t i = 1; i + 1 < token.size(); i += 2) {
        int high = cmap_hex_value(token[i]);
        int low = cmap_hex_value(token[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

std::optional<CmapCodeKey> parse_cmap_code(std::string_view token) {
    if (token.size() > 10) return std::nullopt;
    std::optional<std::string> bytes = parse_cmap_bytes(token);
    if (!bytes) return std::nullopt;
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

uint64_t unicode_cmap_expansion_budget(uint64_t max_decoded_stream_size) {
    // One entry per 32 bytes of the limit: a million at the default limit,
    // and never less than one full range of 65,536 codes.
    return std::max<uint64_t>(65536, max_decoded_stream_size / 32);
}

std::optional<UnicodeCmap> UnicodeCmap::parse(std::string_view text, uint64_t max_decoded_stream_size) {
    uint64_t total = count_cmap_tokens(text, true);
    uint64_t budget = unicode_cmap_expansion_budget(max_decoded_stream_size);
    UnicodeCmap cmap;
    CmapTokenReader reader{text, true};
    std::optional<std::string_view> current = reader.next();
    std::optional<std::string_view> following = reader.next();
    uint64_t i = 0;
    while (i + 1 < total && current && following) {
        std::optional<uint32_t> count = parse_cmap_integer(*current);
        bool chars = *following == "beginbfchar";
        bool ranges = *following == "beginbfrange";
        if (!count || (!chars && !ranges)) {
            current = following;
            following = reader.next();
            ++i;
            continue;
        }
        uint64_t width = chars ? 2 : 3;
        if (i + 2 + width * *count > total) return std::nullopt;
        for (uint32_t j = 0; j < *count; ++j) {
            std::string_view first = *reader.next();
            std::string_view second = *reader.next();
            if (chars) {
                std::optional<std::string> source = parse_cmap_bytes(first);
                std::optional<std::string> destination = parse_cmap_bytes(second);
                if (!source || !destination) return std::nullopt;
                cmap.mappings.insert_or_assign(std::move(*source), std::move(*destination));
            } else if (!expand_bfrange(first, second, *reader.next(), cmap.mappings, budget)) {
                return std::nullopt;
            }
        }
        i = i + 2 + width * *count;
        current = reader.next();
        following = reader.next();
    }
    if (cmap.mappings.empty()) return std::nullopt;
    for (const auto& [source, destination] : cmap.mappings) {
        if (!valid_unicode_bytes(destination)) return std::nullopt;
        if (has_disallowed_code_unit(destination)) cmap.has_disallowed_value = true;
    }
    return cmap;
}

std::optional<ParsedCmap> parse_cmap(std::string_view text) {
    ParsedCmap cmap;
    walk_cmap_sections(text, true, [&](CmapSection section, const std::array<std::string_view, 3>& entry) {
        switch (section) {
            case CmapSection::CodeSpace: append_code_space(cmap, entry[0], entry[1]); break;
            case CmapSection::CidChar: insert_cmap_char(cmap.cid_chars, entry[0], entry[1]); break;
            case CmapSection::CidRange: append_cid_range(cmap, entry); break;
            case CmapSection::NotDefChar: insert_cmap_char(cmap.notdef_chars, entry[0], entry[1]); break;
            case CmapSection::NotDefRange: append_notdef_range(cmap, entry); break;
        }
    });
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
    CmapTokenReader reader{text, true};
    std::optional<std::string_view> previous = reader.next();
    while (previous) {
        std::optional<std::string_view> current = reader.next();
        if (current && *current == "usecmap" && previous->front() == '/') return previous->substr(1);
        previous = current;
    }
    return std::nullopt;
}

std::optional<int64_t> cmap_content_wmode(std::string_view text) {
    CmapTokenReader reader{text, false};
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
    CmapDecoder decoder{std::move(cmap), nullptr};
    decoder.range_index = std::move(index);
    return decoder;
}

ParsedCmap identity_parsed_cmap() {
    ParsedCmap cmap;
    cmap.code_spaces.push_back({2, 0x0000, 0xFFFF});
    cmap.cid_ranges.push_back({2, 0x0000, 0xFFFF, 0});
    return cmap;
}

std::optional<std::vector<std::string>> CmapDecoder::codes(std::string_view bytes) const {
    std::vector<std::string> out;
    if (is_identity()) {
        if (bytes.size() < 2) return std::nullopt;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) out.emplace_back(bytes.substr(i, 2));
        return out;
    }
    const ParsedCmap* cmap = parsed();
    if (!cmap) return std::nullopt;
    size_t offset = 0;
    while (offset < bytes.size()) {
        size_t length = 0;
        for (const CmapCodeSpace& space : cmap->code_spaces) {
            if (space.byte_length > bytes.size() - offset) return std::nullopt;
            uint32_t value = cmap_code_value(bytes.substr(offset, space.byte_length));
            if (space.low <= value && value <= space.high) {
                length = space.byte_length;
                break;
            }
        }
        if (length == 0) return std::nullopt;
        out.emplace_back(bytes.substr(offset, length));
        offset += length;
    }
    return out;
}

std::optional<std::vector<uint16_t>> CmapDecoder::decode(std::string_view bytes) const {
    std::vector<uint16_t> out;
    if (is_identity()) {
        out.reserve(bytes.size() / 2 + 1);
        size_t i = 0;
        for (; i + 1 < bytes.size(); i += 2) out.push_back(utf16_unit_at(bytes, i));
        if (i < bytes.size()) out.push_back(static_cast<unsigned char>(bytes[i]));
        return out;
    }
    const ParsedCmap* cmap = parsed();
    if (!cmap) return std::nullopt;
    size_t offset = 0;
    while (offset < bytes.size()) {
        std::optional<CmapCodeKey> code;
        for (const CmapCodeSpace& space : cmap->code_spaces) {
            if (space.byte_length > bytes.size() - offset) continue;
            uint32_t value = cmap_code_value(bytes.substr(offset, space.byte_length));
            if (space.low <= value && value <= space.high) {
                code = CmapCodeKey{space.byte_length, value};
                break;
            }
        }
        if (!code) return std::nullopt;
        std::optional<uint16_t> cid = cid_of_code(*cmap, range_index.get(), code->first, code->second);
        if (!cid) return std::nullopt;
        out.push_back(*cid);
        offset += code->first;
    }
    return out;
}

Result<CmapDecoder, error::PdfError> resolve_cmap_decoder(const pdf::Document& document, const pdf::Object* encoding,
                                                          uint64_t max_decoded_stream_size,
                                                          uint64_t max_reference_depth) {
    if (!encoding) return CmapDecoder::unavailable();
    auto resolved = object_resolution::resolve_optional(document, *encoding, max_reference_depth);
    if (!resolved) return fail(std::move(resolved).error());
    const pdf::Object* object = *resolved;
    if (!object) return CmapDecoder::unavailable();
    if (const pdf::Name* name = object->as_name()) return decoder_for_name(name->bytes);
    if (const pdf::StreamBody* stream = object->as_stream())
        return decoder_for_stream(document, *stream, max_decoded_stream_size);
    return CmapDecoder::unavailable();
}

Result<std::shared_ptr<const CmapDecoder>, error::PdfError> cached_cmap_decoder(
    CmapDecoderCache& cache, const pdf::Document& document, const pdf::Object* encoding,
    uint64_t max_decoded_stream_size, uint64_t max_reference_depth) {
    using Shared = std::shared_ptr<const CmapDecoder>;
    const pdf::Object* target = nullptr;
    if (encoding) {
        auto resolved = object_resolution::resolve_optional(document, *encoding, max_reference_depth);
        if (!resolved) return fail(std::move(resolved).error());
        target = *resolved;
    }
    auto build = [&]() -> Result<Shared, error::PdfError> {
        auto decoder = resolve_cmap_decoder(document, encoding, max_decoded_stream_size, max_reference_depth);
        if (!decoder) return fail(std::move(decoder).error());
        return Shared(std::make_shared<const CmapDecoder>(std::move(decoder).value()));
    };
    if (target && target->as_name()) {
        const std::string& name = target->as_name()->bytes;
        if (auto it = cache.by_name.find(name); it != cache.by_name.end()) return it->second;
        auto built = build();
        if (built) cache.by_name.emplace(name, *built);
        return built;
    }
    if (target && target->as_stream() && encoding->as_reference()) {
        pdf::ObjectRef id = *encoding->as_reference();
        if (auto it = cache.by_object.find(id); it != cache.by_object.end()) return it->second;
        auto built = build();
        if (built) cache.by_object.emplace(id, *built);
        return built;
    }
    return build();
}

std::optional<uint32_t> cmap_maximal_cid(std::string_view text) {
    std::optional<uint32_t> largest;
    auto collect = [&](uint32_t cid) { largest = std::max(largest.value_or(0), cid); };
    walk_cmap_sections(text, false, [&](CmapSection section, const std::array<std::string_view, 3>& entry) {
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
    CmapTokenReader reader{text, true};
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
        CmapTokenReader reader{text, true};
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
