// Stream filters: the decoders applied to stream data, each bounded by a cap
// on the bytes it produces. The cap is enforced while decoding, so a small
// stream that expands enormously stops as soon as it passes the cap.

#include <libdeflate.h>
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf.h"
#include "platform/pdf_parse.h"

namespace lumret::pdf {
namespace {

using Decoded = Result<std::string, DecodeError>;
using parse::hex_value;
using parse::is_whitespace;

enum class FilterKind : uint8_t { Flate, Lzw, AsciiHex, Ascii85, RunLength, Crypt };

// One step of a filter chain, its parameters already resolved.
struct FilterStep {
    FilterKind kind = FilterKind::Flate;
    std::string name;                  // as written, for messages
    const Dictionary* parms = nullptr;  // none when absent or not a dictionary
};

// Image data is left to image decoders; a chain holding one cannot be decoded here.
struct FilterName {
    std::string_view name;
    FilterKind kind;
};
constexpr std::array kFilterNames{
    FilterName{"FlateDecode", FilterKind::Flate},        FilterName{"Fl", FilterKind::Flate},
    FilterName{"LZWDecode", FilterKind::Lzw},            FilterName{"LZW", FilterKind::Lzw},
    FilterName{"ASCIIHexDecode", FilterKind::AsciiHex},  FilterName{"AHx", FilterKind::AsciiHex},
    FilterName{"ASCII85Decode", FilterKind::Ascii85},    FilterName{"A85", FilterKind::Ascii85},
    FilterName{"RunLengthDecode", FilterKind::RunLength}, FilterName{"RL", FilterKind::RunLength},
    FilterName{"Crypt", FilterKind::Crypt},
};
constexpr std::array<std::string_view, 6> kImageFilterNames{
    "DCTDecode", "DCT", "JPXDecode", "JBIG2Decode", "CCITTFaxDecode", "CCF"};

// References among filter entries are followed at most this many steps; a
// longer chain is a cycle or abuse, and counts as a missing object.
constexpr int kMaxReferenceHops = 32;
// No real file chains more filters; each step copies the data once.
constexpr size_t kMaxChainLength = 32;
// Output grows in pieces of this size, so a cap is never allocated up front.
constexpr size_t kOutputChunk = 64 * 1024;

DecodeError limit_error(uint64_t cap) {
    return {DecodeErrorKind::LimitExceeded,
            "decoded data exceeds the limit of " + std::to_string(cap) + " bytes"};
}

DecodeError malformed(std::string message) { return {DecodeErrorKind::Malformed, std::move(message)}; }

// ---------------------------------------------------------------------------
// Resolving entries

// A reference to no object stands for null.
const Object kNull{Null{}};

// The object a value stands for (absent stays nullptr). A chain of references
// that does not end within the bound, or a reference with no document to
// look it up in, is an error.
Result<const Object*, DecodeError> resolve(const Object* object, const Document* document) {
    for (int hops = 0; object && object->is_reference(); ++hops) {
        if (!document) return fail(malformed("a filter entry is an unresolvable reference"));
        if (hops == kMaxReferenceHops) return fail(malformed("a filter entry is a reference cycle"));
        object = document->find(*object->as_reference());
        if (!object) return &kNull;
    }
    return object;
}

Result<const Dictionary*, DecodeError> resolve_parms(const Object* parms, size_t index,
                                                     const Document* document) {
    auto value = resolve(parms, document);
    if (!value) return fail(std::move(value.error()));
    if (!*value) return nullptr;
    if (const Array* array = (*value)->as_array()) {
        if (index >= array->size()) return nullptr;
        auto element = resolve(&(*array)[index], document);
        if (!element) return fail(std::move(element.error()));
        return (*element)->as_dictionary();
    }
    // A lone dictionary belongs to the first filter only.
    return index == 0 ? (*value)->as_dictionary() : nullptr;
}

Result<FilterStep, DecodeError> classify(const Object* entry, const Document* document) {
    auto value = resolve(entry, document);
    if (!value) return fail(std::move(value.error()));
    const Name* name = (*value)->as_name();
    if (!name) return fail(malformed("a filter entry is not a name"));
    for (const FilterName& known : kFilterNames)
        if (known.name == name->bytes) return FilterStep{known.kind, name->bytes, nullptr};
    for (std::string_view image : kImageFilterNames)
        if (image == name->bytes)
            return fail(DecodeError{DecodeErrorKind::ImageFilter,
                                    "image filter /" + name->bytes + " is not decoded"});
    return fail(DecodeError{DecodeErrorKind::UnknownFilter, "unknown filter /" + name->bytes});
}

// The whole chain is checked before any data is decoded, so an image or
// unknown filter late in a chain costs nothing.
Result<std::vector<FilterStep>, DecodeError> parse_chain(const Object* filter, const Object* parms,
                                                          const Document* document) {
    std::vector<FilterStep> chain;
    auto resolved = resolve(filter, document);
    if (!resolved) return fail(std::move(resolved.error()));
    const Object* value = *resolved;
    if (!value || value->is_null()) return chain;
    std::vector<const Object*> entries;
    if (const Array* array = value->as_array()) {
        if (array->size() > kMaxChainLength) return fail(malformed("too many filters in a chain"));
        for (const Object& element : *array) entries.push_back(&element);
    } else {
        entries.push_back(value);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        auto step = classify(entries[i], document);
        if (!step) return fail(std::move(step.error()));
        auto step_parms = resolve_parms(parms, i, document);
        if (!step_parms) return fail(std::move(step_parms.error()));
        step->parms = *step_parms;
        chain.push_back(std::move(step.value()));
    }
    return chain;
}

// An integer parameter within [low, high]; absent or null gives the default.
Result<int64_t, DecodeError> integer_parm(const Dictionary* parms, std::string_view key,
                                          int64_t fallback, int64_t low, int64_t high,
                                          const Document* document) {
    if (!parms) return fallback;
    auto resolved = resolve(parms->get(key), document);
    if (!resolved) return fail(std::move(resolved.error()));
    const Object* value = *resolved;
    if (!value || value->is_null()) return fallback;
    const int64_t* number = value->as_integer();
    if (!number || *number < low || *number > high)
        return fail(malformed("unusable /" + std::string(key) + " parameter"));
    return *number;
}

// ---------------------------------------------------------------------------
// Output bounded by the cap

struct Sink {
    std::string out;
    uint64_t cap = 0;

    bool room_for(uint64_t count) const { return count <= cap && out.size() <= cap - count; }
    bool put(char c) {
        if (out.size() >= cap) return false;
        out.push_back(c);
        return true;
    }
    bool append(std::string_view bytes) {
        if (!room_for(bytes.size())) return false;
        out.append(bytes);
        return true;
    }
};

// ---------------------------------------------------------------------------
// Flate
//
// Damaged data: when zlib reports an error after some output, that output is
// kept, as common readers show what a damaged stream yields; data that ends
// before the end marker likewise keeps what it produced. Data that fails
// before producing anything (a wrong header, say) is malformed. Empty data
// decodes to nothing.

//
// Output lands in a scratch chunk and is appended at its real size: growing
// the result by a whole chunk per step zero-filled it, and a small stream's
// result kept the chunk's capacity for as long as it was cached.

// A whole stream inflated at once, which libdeflate does about half again
// as fast as zlib's step-by-step inflate, into a buffer of guessed size and,
// if that is too small, one of the cap's size up to 64 MiB (beyond the
// default cap on a decoded stream, so a large content stream is inflated
// at most twice however far it unpacks; each try starts again from the
// beginning, and a buffer is only reserved, not touched, beyond what is
// written). Both read a well-formed stream alike (both
// check the Adler-32 and keep a 32 KB window whatever the header declares);
// anything else, damage, a missing checksum or a preset dictionary, and
// data that does not fit within the cap and 64 MiB, gives none, and the
// caller inflates step by step, keeping what came out before the damage.
// A stream that fills a buffer of the cap's own size and asks for more
// decodes past the cap, whatever follows: that is the answer at once,
// rather than after inflating it all again step by step.
Decoded inflate_stepwise(std::string_view in, uint64_t cap);

constexpr size_t kHugePage = size_t{2} << 20;

// Asks for huge pages in the whole ones that [data, data + size) holds; a
// system that grants none on request ignores it.
void advise_huge_pages(char* data, size_t size) {
    if (size < 2 * kHugePage) return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~uintptr_t{kHugePage - 1};
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// Scratch output of `size` bytes, not initialized; large ones are mapped
// apart, with huge pages (see `string_with_room`).
struct Scratch {
    std::unique_ptr<char[]> small;
    char* data = nullptr;
    size_t mapped = 0;

    explicit Scratch(size_t size) {
        if (size >= 2 * kHugePage) {
            void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p != MAP_FAILED) {
                data = static_cast<char*>(p);
                mapped = size;
                advise_huge_pages(data, size);
                return;
            }
        }
        small = std::make_unique_for_overwrite<char[]>(size);
        data = small.get();
    }
    ~Scratch() {
        if (mapped) munmap(data, mapped);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

std::string copied_out(std::string_view data) {
    std::string out = string_with_room(data.size());
    out.assign(data);
    return out;
}

std::optional<Decoded> inflate_whole(std::string_view in, uint64_t cap) {
    constexpr uint64_t kLargestWhole = 64 << 20;
    thread_local const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor{
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor};
    if (!decompressor) return std::nullopt;
    const uint64_t most = std::min(cap, kLargestWhole);
    // Content and profiles rarely expand more than eight times.
    uint64_t guess = std::min(most, std::max<uint64_t>(uint64_t{in.size()} * 8, 4096));
    for (;;) {
        const Scratch buffer(static_cast<size_t>(guess));
        size_t used = 0, produced = 0;
        const libdeflate_result result = libdeflate_zlib_decompress_ex(
            decompressor.get(), in.data(), in.size(), buffer.data, static_cast<size_t>(guess), &used, &produced);
        if (result == LIBDEFLATE_SUCCESS) return Decoded(copied_out(std::string_view(buffer.data, produced)));
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE && guess == cap) return Decoded(fail(limit_error(cap)));
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || guess == most) return std::nullopt;
        // Past the first guess, the largest: it is reserved, not touched,
        // beyond what is written, and each try inflates from the start.
        guess = most;
    }
}

// `redone` receives what the whole inflate produced in vain before the
// stream was inflated again step by step: about as much as the second
// pass gives, since both stop at the same damage.
Decoded inflate_bounded(std::string_view in, uint64_t cap, uint64_t& redone) {
    redone = 0;
    if (auto whole = inflate_whole(in, cap)) return std::move(*whole);
    Decoded stepwise = inflate_stepwise(in, cap);
    if (stepwise) redone = stepwise->size();
    return stepwise;
}

Decoded inflate_stepwise(std::string_view in, uint64_t cap) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return fail(malformed("FlateDecode: the decompressor did not start"));
    std::string out;
    const auto chunk = std::make_unique_for_overwrite<char[]>(kOutputChunk);
    size_t fed = 0;
    int status = Z_OK;
    for (;;) {
        if (z.avail_in == 0 && fed < in.size()) {
            size_t piece = std::min<size_t>(in.size() - fed, 1u << 30);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
            z.avail_in = static_cast<uInt>(piece);
            fed += piece;
        }
        // One byte beyond the cap is asked for, to tell "exactly at" from "over".
        uint64_t room = cap - out.size();
        if (room != std::numeric_limits<uint64_t>::max()) ++room;
        size_t want = static_cast<size_t>(std::min<uint64_t>(kOutputChunk, room));
        z.next_out = reinterpret_cast<Bytef*>(chunk.get());
        z.avail_out = static_cast<uInt>(want);
        status = inflate(&z, Z_NO_FLUSH);
        out.append(chunk.get(), want - z.avail_out);
        if (out.size() > cap) {
            inflateEnd(&z);
            return fail(limit_error(cap));
        }
        if (status == Z_STREAM_END) break;
        bool stalled = status == Z_BUF_ERROR || (z.avail_in == 0 && z.avail_out != 0);
        if (status == Z_OK && !stalled) continue;
        if ((status == Z_OK || status == Z_BUF_ERROR) && fed < in.size()) continue;
        break;
    }
    inflateEnd(&z);
    bool failed = status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_MEM_ERROR ||
                  status == Z_STREAM_ERROR;
    if (failed && out.empty() && !std::all_of(in.begin(), in.end(), [](char c) { return is_whitespace(c); }))
        return fail(malformed("FlateDecode: invalid compressed data"));
    return out;
}

// ---------------------------------------------------------------------------
// LZW

Decoded lzw_decode(std::string_view in, uint64_t cap, bool early_change) {
    struct Entry {
        uint16_t prefix = 0;
        uint16_t length = 0;
        uint8_t last = 0;
        uint8_t first = 0;
    };
    constexpr uint32_t kClear = 256, kEnd = 257, kFirstFree = 258, kTableSize = 4096;
    std::vector<Entry> table(kTableSize);
    for (uint32_t i = 0; i < 256; ++i)
        table[i] = {0, 1, static_cast<uint8_t>(i), static_cast<uint8_t>(i)};

    Sink sink{{}, cap};
    uint32_t next = kFirstFree, width = 9;
    int32_t previous = -1;
    uint32_t bits = 0, bit_count = 0;
    size_t pos = 0;
    auto emit = [&](uint32_t code) {
        size_t at = sink.out.size() + table[code].length;
        if (!sink.room_for(table[code].length)) return false;
        sink.out.resize(at);
        // The string is written back to front along its chain of prefixes.
        for (uint32_t c = code;; c = table[c].prefix) {
            sink.out[--at] = static_cast<char>(table[c].last);
            if (table[c].length == 1) break;
        }
        return true;
    };
    for (;;) {
        while (bit_count < width && pos < in.size()) {
            bits = (bits << 8) | static_cast<unsigned char>(in[pos++]);
            bit_count += 8;
        }
        if (bit_count < width) break;  // data ends without the end code: keep what came
        uint32_t code = (bits >> (bit_count - width)) & ((1u << width) - 1);
        bit_count -= width;
        if (code == kEnd) break;
        if (code == kClear) {
            next = kFirstFree;
            width = 9;
            previous = -1;
            continue;
        }
        if (previous < 0) {
            if (code > 255) return fail(malformed("LZWDecode: invalid code"));
        } else if (code <= next && code < kTableSize && next < kTableSize) {
            // code == next is the string of the previous code plus its own first byte.
            uint8_t first = code == next ? table[previous].first : table[code].first;
            table[next] = {static_cast<uint16_t>(previous),
                           static_cast<uint16_t>(table[previous].length + 1), first,
                           table[previous].first};
            ++next;
        } else if (code >= next) {
            return fail(malformed("LZWDecode: invalid code"));
        }
        if (!emit(code)) return fail(limit_error(cap));
        previous = static_cast<int32_t>(code);
        uint32_t reach = next + (early_change ? 1 : 0);
        width = reach >= 2048 ? 12 : reach >= 1024 ? 11 : reach >= 512 ? 10 : 9;
    }
    return std::move(sink.out);
}

// ---------------------------------------------------------------------------
// ASCIIHex, ASCII85, RunLength

Decoded ascii_hex_decode(std::string_view in, uint64_t cap) {
    Sink sink{{}, cap};
    int high = -1;
    for (unsigned char c : in) {
        if (is_whitespace(c)) continue;
        if (c == '>') break;
        int value = hex_value(c);
        if (value < 0) return fail(malformed("ASCIIHexDecode: invalid character"));
        if (high < 0) {
            high = value;
            continue;
        }
        if (!sink.put(static_cast<char>(high * 16 + value))) return fail(limit_error(cap));
        high = -1;
    }
    // An odd count of digits: the last one is followed by an implied 0.
    if (high >= 0 && !sink.put(static_cast<char>(high * 16))) return fail(limit_error(cap));
    return std::move(sink.out);
}

Decoded ascii85_decode(std::string_view in, uint64_t cap) {
    Sink sink{{}, cap};
    std::array<uint32_t, 5> group{};
    size_t count = 0;
    auto flush = [&](size_t bytes) {
        uint64_t value = 0;
        for (uint32_t digit : group) value = value * 85 + digit;
        if (value > 0xFFFFFFFFu) return false;
        for (size_t i = 0; i < bytes; ++i)
            sink.out.push_back(static_cast<char>((value >> (24 - 8 * i)) & 0xFF));
        return true;
    };
    size_t pos = in.substr(0, 2) == "<~" ? 2 : 0;
    for (; pos < in.size(); ++pos) {
        unsigned char c = static_cast<unsigned char>(in[pos]);
        if (is_whitespace(c)) continue;
        if (c == '~') break;  // the end marker; a missing '>' is forgiven
        if (c == 'z' && count == 0) {
            if (!sink.append(std::string_view("\0\0\0\0", 4))) return fail(limit_error(cap));
            continue;
        }
        if (c < '!' || c > 'u') return fail(malformed("ASCII85Decode: invalid character"));
        group[count++] = c - '!';
        if (count < 5) continue;
        if (!sink.room_for(4)) return fail(limit_error(cap));
        if (!flush(4)) return fail(malformed("ASCII85Decode: group out of range"));
        count = 0;
    }
    // A final partial group of n characters stands for n - 1 bytes; a single
    // character carries no whole byte and is dropped.
    if (count >= 2) {
        for (size_t i = count; i < 5; ++i) group[i] = 84;
        if (!sink.room_for(count - 1)) return fail(limit_error(cap));
        if (!flush(count - 1)) return fail(malformed("ASCII85Decode: group out of range"));
    }
    return std::move(sink.out);
}

// A run cut short by the end of the data yields what is there.
Decoded run_length_decode(std::string_view in, uint64_t cap) {
    Sink sink{{}, cap};
    size_t pos = 0;
    while (pos < in.size()) {
        unsigned length = static_cast<unsigned char>(in[pos++]);
        if (length == 128) break;
        if (length < 128) {
            std::string_view literal = in.substr(pos, length + 1);
            if (!sink.append(literal)) return fail(limit_error(cap));
            pos += literal.size();
            continue;
        }
        if (pos >= in.size()) break;
        size_t repeat = 257 - length;
        if (!sink.room_for(repeat)) return fail(limit_error(cap));
        sink.out.append(repeat, in[pos++]);
    }
    return std::move(sink.out);
}

// ---------------------------------------------------------------------------
// Predictors

struct Predictor {
    int64_t kind = 1;  // 1 none, 2 TIFF, 10 to 15 PNG (rows carry their own tag)
    uint64_t colors = 1;
    uint64_t bits = 8;
    uint64_t row_bytes = 0;  // whole bytes per row
    uint64_t pixel_bytes = 1;
    uint64_t samples = 0;  // samples per row
};

// Row sizes come from the file; they are checked against the cap before any
// buffer is sized from them.
Result<Predictor, DecodeError> read_predictor(const FilterStep& step, uint64_t cap,
                                              const Document* document) {
    Predictor p;
    auto kind = integer_parm(step.parms, "Predictor", 1, std::numeric_limits<int64_t>::min(),
                             std::numeric_limits<int64_t>::max(), document);
    if (!kind) return fail(std::move(kind.error()));
    p.kind = *kind;
    if (p.kind == 1) return p;
    if (p.kind != 2 && (p.kind < 10 || p.kind > 15))
        return fail(malformed(step.name + ": unsupported /Predictor " + std::to_string(p.kind)));
    auto colors = integer_parm(step.parms, "Colors", 1, 1, std::numeric_limits<int32_t>::max(), document);
    auto bits = integer_parm(step.parms, "BitsPerComponent", 8, 1, 16, document);
    auto columns = integer_parm(step.parms, "Columns", 1, 1, std::numeric_limits<int64_t>::max(), document);
    if (!colors) return fail(std::move(colors.error()));
    if (!bits) return fail(std::move(bits.error()));
    if (!columns) return fail(std::move(columns.error()));
    if (*bits != 1 && *bits != 2 && *bits != 4 && *bits != 8 && *bits != 16)
        return fail(malformed("unusable /BitsPerComponent parameter"));
    p.colors = static_cast<uint64_t>(*colors);
    p.bits = static_cast<uint64_t>(*bits);
    uint64_t samples = 0, row_bits = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(*columns), p.colors, &samples) ||
        __builtin_mul_overflow(samples, p.bits, &row_bits))
        return fail(limit_error(cap));
    p.samples = samples;
    p.row_bytes = row_bits / 8 + (row_bits % 8 != 0);
    if (p.row_bytes > cap) return fail(limit_error(cap));
    p.pixel_bytes = std::max<uint64_t>(1, (p.colors * p.bits + 7) / 8);
    return p;
}

// The most bytes a filter may produce ahead of the predictor: PNG rows carry
// a tag byte each, and the last row may be partial.
uint64_t raw_cap(const Predictor& p, uint64_t cap) {
    if (p.kind < 10) return cap;
    uint64_t rows = cap / p.row_bytes + 1, total = 0;
    if (__builtin_mul_overflow(rows, p.row_bytes + 1, &total)) return std::numeric_limits<uint64_t>::max();
    return total;
}

uint8_t paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

Decoded png_unpredict(std::string_view raw, const Predictor& p, uint64_t cap) {
    Sink sink{{}, cap};
    sink.out.reserve(static_cast<size_t>(std::min<uint64_t>(raw.size(), cap)));
    const size_t row_bytes = static_cast<size_t>(p.row_bytes), bpp = static_cast<size_t>(p.pixel_bytes);
    // No row holds more than the data present: /Columns alone must not size
    // the buffers, or a few bytes of data could claim the whole cap twice.
    const size_t held = std::min<size_t>(row_bytes, raw.size());
    std::vector<uint8_t> above(held, 0), row(held, 0);
    size_t pos = 0;
    while (pos < raw.size()) {
        unsigned tag = static_cast<unsigned char>(raw[pos++]);
        if (tag > 4) return fail(malformed("PNG predictor: bad row tag " + std::to_string(tag)));
        size_t n = std::min(row_bytes, raw.size() - pos);
        if (!sink.room_for(n)) return fail(limit_error(cap));
        for (size_t i = 0; i < n; ++i) {
            int x = static_cast<unsigned char>(raw[pos + i]);
            int left = i >= bpp ? row[i - bpp] : 0;
            int up = above[i];
            int corner = i >= bpp ? above[i - bpp] : 0;
            int predicted = tag == 1 ? left : tag == 2 ? up : tag == 3 ? (left + up) / 2
                          : tag == 4 ? paeth(left, up, corner) : 0;
            row[i] = static_cast<uint8_t>(x + predicted);
        }
        sink.out.append(reinterpret_cast<const char*>(row.data()), n);
        pos += n;
        std::swap(above, row);
    }
    return std::move(sink.out);
}

uint32_t get_sample(const std::string& row, size_t offset, uint64_t index, uint64_t bits) {
    if (bits == 16) {
        size_t at = offset + 2 * index;
        return static_cast<uint32_t>(static_cast<unsigned char>(row[at]) << 8 |
                                     static_cast<unsigned char>(row[at + 1]));
    }
    uint64_t bit = index * bits;
    unsigned byte = static_cast<unsigned char>(row[offset + bit / 8]);
    unsigned shift = static_cast<unsigned>(8 - bits - bit % 8);
    return (byte >> shift) & ((1u << bits) - 1);
}

void set_sample(std::string& row, size_t offset, uint64_t index, uint64_t bits, uint32_t value) {
    if (bits == 16) {
        size_t at = offset + 2 * index;
        row[at] = static_cast<char>(value >> 8);
        row[at + 1] = static_cast<char>(value);
        return;
    }
    uint64_t bit = index * bits;
    unsigned shift = static_cast<unsigned>(8 - bits - bit % 8);
    unsigned mask = ((1u << bits) - 1) << shift;
    unsigned char& byte = reinterpret_cast<unsigned char&>(row[offset + bit / 8]);
    byte = static_cast<unsigned char>((byte & ~mask) | ((value << shift) & mask));
}

// Each sample is stored as the difference from the same component of the
// pixel to its left; the data keeps its size.
Decoded tiff_unpredict(std::string raw, const Predictor& p) {
    const uint32_t modulus_mask = p.bits == 16 ? 0xFFFF : (1u << p.bits) - 1;
    for (size_t offset = 0; offset < raw.size(); offset += p.row_bytes) {
        uint64_t available = std::min<uint64_t>(p.row_bytes, raw.size() - offset);
        uint64_t samples = std::min(p.samples, available * 8 / p.bits);
        for (uint64_t i = p.colors; i < samples; ++i) {
            uint32_t value = get_sample(raw, offset, i, p.bits) + get_sample(raw, offset, i - p.colors, p.bits);
            set_sample(raw, offset, i, p.bits, value & modulus_mask);
        }
    }
    return raw;
}

// ---------------------------------------------------------------------------
// One step

// `redone` receives the bytes produced twice, which cost as much again.
Decoded apply_step(const FilterStep& step, std::string_view in, uint64_t cap, const Document* document,
                   uint64_t& redone) {
    redone = 0;
    switch (step.kind) {
        case FilterKind::AsciiHex: return ascii_hex_decode(in, cap);
        case FilterKind::Ascii85: return ascii85_decode(in, cap);
        case FilterKind::RunLength: return run_length_decode(in, cap);
        case FilterKind::Crypt:
            // Data reaches the filters already decrypted.
            if (in.size() > cap) return fail(limit_error(cap));
            return copied_out(in);
        case FilterKind::Flate:
        case FilterKind::Lzw: break;
    }
    auto predictor = read_predictor(step, cap, document);
    if (!predictor) return fail(std::move(predictor.error()));
    uint64_t limit = raw_cap(*predictor, cap);
    Decoded raw = std::string();
    if (step.kind == FilterKind::Flate) {
        raw = inflate_bounded(in, limit, redone);
    } else {
        auto early = integer_parm(step.parms, "EarlyChange", 1, 0, 1, document);
        if (!early) return fail(std::move(early.error()));
        raw = lzw_decode(in, limit, *early == 1);
    }
    if (!raw) {
        if (raw.error().kind == DecodeErrorKind::LimitExceeded) return fail(limit_error(cap));
        return raw;
    }
    if (predictor->kind == 1) return raw;
    if (predictor->kind == 2) return tiff_unpredict(std::move(raw.value()), *predictor);
    return png_unpredict(raw.value(), *predictor, cap);
}

}  // namespace

std::string string_with_room(size_t size) {
    std::string out;
    out.reserve(size);
    advise_huge_pages(out.data(), size);
    return out;
}

Result<std::string, DecodeError> decode_filters(std::string_view data, const Object* filter,
                                                const Object* parms, uint64_t cap,
                                                const Document* document, uint64_t* work) {
    uint64_t produced = 0;
    if (work) *work = 0;
    auto chain = parse_chain(filter, parms, document);
    if (!chain) return fail(std::move(chain.error()));
    if (chain->empty()) {
        if (data.size() > cap) return fail(limit_error(cap));
        return copied_out(data);
    }
    std::string current;
    std::string_view in = data;
    for (const FilterStep& step : *chain) {
        uint64_t redone = 0;
        auto out = apply_step(step, in, cap, document, redone);
        produced += redone;
        if (!out) {
            const bool over = out.error().kind == DecodeErrorKind::LimitExceeded;
            if (work) *work = produced + (over ? cap : in.size());
            return out;
        }
        produced += out->size();
        current = std::move(out.value());
        in = current;
    }
    if (work) *work = produced;
    return current;
}

Result<std::string, DecodeError> decode_stream(const Document& document, const StreamBody& stream,
                                               uint64_t cap, uint64_t* work) {
    return decode_filters(stream.data, stream.dictionary.get("Filter"),
                          stream.dictionary.get("DecodeParms"), cap, &document, work);
}

}  // namespace lumret::pdf
