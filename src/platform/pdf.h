#pragma once
// The PDF reader: object model, loading from memory, stream decoding.
//
// A loaded `Document` borrows the caller's input buffer for its whole
// lifetime: objects and streams point into it. The caller keeps the buffer
// alive and unchanged until the document is dropped.
//
// Nothing here writes output, throws across the interface, or keeps state
// outside the values it returns: several documents may load in parallel.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/result.h"
#include "platform/short_bytes.h"

namespace lumret::pdf {

struct ObjectRef {
    uint32_t number = 0;
    uint16_t generation = 0;
    friend auto operator<=>(const ObjectRef&, const ObjectRef&) = default;
};

struct Object;
struct DictEntry;

// A dictionary key's decoded bytes: nearly every key a file writes fits in
// place, and a document holds millions of keys.
using DictKey = ShortBytes;

// Positions of a dictionary's entries, in one block that begins with their
// count: a pointer wide, so that the small dictionaries, nearly all of a
// document's, hold nothing for it. Copies are deep.
class EntryPositions {
public:
    EntryPositions() = default;
    // Positions 0 to count - 1 in order.
    explicit EntryPositions(uint32_t count) : block_(std::make_unique<uint32_t[]>(size_t{count} + 1)) {
        block_[0] = count;
        for (uint32_t i = 0; i < count; ++i) block_[i + 1] = i;
    }
    EntryPositions(const EntryPositions& other) : EntryPositions() {
        if (!other.block_) return;
        block_ = std::make_unique<uint32_t[]>(other.size() + 1);
        std::copy(other.block_.get(), other.block_.get() + other.size() + 1, block_.get());
    }
    EntryPositions(EntryPositions&&) noexcept = default;
    EntryPositions& operator=(const EntryPositions& other) {
        if (this != &other) *this = EntryPositions(other);
        return *this;
    }
    EntryPositions& operator=(EntryPositions&&) noexcept = default;

    size_t size() const { return block_ ? block_[0] : 0; }
    bool empty() const { return !block_; }
    uint32_t* begin() { return block_ ? block_.get() + 1 : nullptr; }
    uint32_t* end() { return begin() + size(); }
    const uint32_t* begin() const { return block_ ? block_.get() + 1 : nullptr; }
    const uint32_t* end() const { return begin() + size(); }
    // The block held, with its count: none for no positions.
    size_t heap_bytes() const { return block_ ? (size() + 1) * sizeof(uint32_t) : 0; }

private:
    std::unique_ptr<uint32_t[]> block_;
};

// Entries in stored order. Duplicate keys stay; a lookup takes the last.
struct Dictionary {
    std::vector<DictEntry> entries;
    // For a dictionary of more than `kIndexedEntries` entries read from a
    // file: the positions of `entries` ordered by key, equal keys in stored
    // order, so that a lookup costs log n (a large dictionary may be looked
    // up again for every page or annotation that names it). Empty for the
    // others; a lookup reads the entries themselves when the index does not
    // cover them all.
    EntryPositions index;
    static constexpr size_t kIndexedEntries = 32;

    // The stored value for a key (decoded name bytes, no slash), unresolved;
    // nullptr when the key is absent. A direct null is returned as an object.
    const Object* get(std::string_view key) const;
    bool has(std::string_view key) const { return get(key) != nullptr; }
    // Builds `index` when the dictionary has more than `kIndexedEntries` entries.
    void index_keys();
};

struct Null {
    friend bool operator==(const Null&, const Null&) = default;
};
struct Name {
    std::string bytes;  // decoded (#xx escapes applied), without the slash
    friend bool operator==(const Name&, const Name&) = default;
};
// Most strings a document writes are short (a language, an identifier, a
// word of alternate text): up to 15 bytes stand in place.
struct String {
    ShortBytes bytes;  // decoded, and decrypted when the document was
    bool hex = false;  // written <...> rather than (...)
    friend bool operator==(const String&, const String&) = default;
};
struct Real {
    double value = 0;  // parsed without regard to the process locale
    friend bool operator==(const Real&, const Real&) = default;
};
using Array = std::vector<Object>;

struct StreamBody;
// Streams are shared, not copied, when an object is copied.
using Stream = std::shared_ptr<const StreamBody>;

// A value kept on the heap, so that every object is two words wide: an
// array of a million numbers then costs 16 bytes per number, however large
// strings and dictionaries are. Copies are deep, as copies of the value are.
template <class T>
class Boxed {
public:
    Boxed(T value) : held_(std::make_unique<T>(std::move(value))) {}
    Boxed(const Boxed& other) : held_(std::make_unique<T>(*other.held_)) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this != &other) held_ = std::make_unique<T>(*other.held_);
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    T* get() const { return held_.get(); }

private:
    std::unique_ptr<T> held_;
};

// The one copy of a name that documents write over and over (Type,
// StructElem, P, FlateDecode...: a fixed table of the commonest names,
// none longer than 15 bytes); nullptr for other bytes. The copies live as
// long as the process and are never changed.
const Name* common_name(std::string_view bytes);

// A name is boxed as other values are, unless it is a common name: it then
// points at the table's copy, allocates and owns nothing, and its copies
// share that copy. Nothing hands out a mutable pointer to a name, so the
// table's copies are never changed.
template <>
class Boxed<Name> {
public:
    // Shared when common, boxed otherwise.
    Boxed(Name value) {
        if (const Name* copy = common_name(value.bytes)) {
            held_ = share(copy);
        } else {
            held_ = reinterpret_cast<uintptr_t>(new Name(std::move(value)));
        }
    }
    // The shared box of common bytes; nothing for others.
    static std::optional<Boxed> common(std::string_view bytes) {
        const Name* copy = common_name(bytes);
        if (!copy) return std::nullopt;
        return Boxed(share(copy), Own{});
    }
    // A box of its own, without looking the bytes up: for bytes just found
    // not to be common.
    static Boxed boxed(Name value) { return Boxed(reinterpret_cast<uintptr_t>(new Name(std::move(value))), Own{}); }

    Boxed(const Boxed& other) : held_(other.shared() ? other.held_ : reinterpret_cast<uintptr_t>(new Name(*other.get()))) {}
    Boxed(Boxed&& other) noexcept : held_(std::exchange(other.held_, 0)) {}
    Boxed& operator=(const Boxed& other) {
        if (this != &other) *this = Boxed(other);
        return *this;
    }
    Boxed& operator=(Boxed&& other) noexcept {
        if (this != &other) {
            release();
            held_ = std::exchange(other.held_, 0);
        }
        return *this;
    }
    ~Boxed() { release(); }

    const Name* get() const { return reinterpret_cast<const Name*>(held_ & ~kShared); }
    // Whether this is a common name's shared copy.
    bool shared() const { return (held_ & kShared) != 0; }

private:
    // The low bit of the address marks a shared copy: a name is aligned
    // to more than a byte.
    static constexpr uintptr_t kShared = 1;
    static_assert(alignof(Name) > 1);
    struct Own {};
    Boxed(uintptr_t held, Own) : held_(held) {}
    static uintptr_t share(const Name* copy) { return reinterpret_cast<uintptr_t>(copy) | kShared; }
    void release() noexcept {
        if (!shared()) delete get();
        held_ = 0;
    }

    uintptr_t held_ = 0;
};

enum class ObjectKind : uint8_t {
    Null, Boolean, Integer, Real, String, Name, Array, Dictionary, Stream, Reference
};

struct Object {
    // The alternatives are in the order of ObjectKind. Assigning or
    // constructing from a String, Name, Array, Dictionary or Stream boxes it.
    std::variant<Null, bool, int64_t, Real, Boxed<String>, Boxed<Name>, Boxed<Array>, Boxed<Dictionary>,
                 Boxed<Stream>, ObjectRef>
        value;

    ObjectKind kind() const { return static_cast<ObjectKind>(value.index()); }
    bool is_null() const { return kind() == ObjectKind::Null; }
    bool is_reference() const { return kind() == ObjectKind::Reference; }

    const bool* as_bool() const { return std::get_if<bool>(&value); }
    const int64_t* as_integer() const { return std::get_if<int64_t>(&value); }
    const Real* as_real() const { return std::get_if<Real>(&value); }
    const String* as_string() const { return unboxed<String>(); }
    const Name* as_name() const { return unboxed<Name>(); }
    const Array* as_array() const { return unboxed<Array>(); }
    // A dictionary object only; a stream's dictionary is not returned here.
    const Dictionary* as_dictionary() const { return unboxed<Dictionary>(); }
    const StreamBody* as_stream() const;
    // A dictionary, or the dictionary of a stream.
    const Dictionary* dictionary_or_stream() const;
    const ObjectRef* as_reference() const { return std::get_if<ObjectRef>(&value); }
    // An integer or a real as a double.
    std::optional<double> as_number() const;
    // Whether this is the name with these bytes.
    bool is_name(std::string_view name) const;

    // The boxed value of that type, for code that builds or edits objects;
    // nullptr for another kind. A name is only read (see Boxed<Name>).
    template <class T>
    auto unboxed() const -> decltype(std::declval<const Boxed<T>&>().get()) {
        const Boxed<T>* boxed = std::get_if<Boxed<T>>(&value);
        return boxed ? boxed->get() : nullptr;
    }
};

struct DictEntry {
    DictKey key;  // decoded name bytes
    Object value;
};

struct StreamBody {
    Dictionary dictionary;
    uint64_t data_offset = 0;   // where the data starts in the input
    std::string_view stored;    // the stored bytes, as in the input
    // The stored bytes after decryption; equal to `stored` for an
    // unencrypted document. Points into `decrypted` or into the input.
    std::string_view data;
    std::string decrypted;
};

// ---------------------------------------------------------------------------
// Cross-reference data

enum class XrefKind : uint8_t { Free, Offset, InObjectStream };
enum class XrefForm : uint8_t { Table, Stream };

struct XrefEntry {
    uint32_t number = 0;
    XrefKind kind = XrefKind::Free;
    uint16_t generation = 0;
    // Offset: byte offset of the object. InObjectStream: the number of the
    // object stream. Free: the next free object number.
    uint64_t offset = 0;
    uint32_t index_in_stream = 0;  // InObjectStream only
};

// ---------------------------------------------------------------------------
// Encryption

struct EncryptionState {
    int64_t permissions = 0;                 // /P
    std::optional<ObjectRef> dictionary_id;  // when /Encrypt is a reference
    int revision = 0;                        // /R
    int version = 0;                         // /V
    // False when the empty user password did not open the document: strings
    // and streams are then kept as stored.
    bool decrypted = false;
};

// ---------------------------------------------------------------------------
// Decoding

enum class DecodeErrorKind : uint8_t {
    LimitExceeded,     // the decoded data would exceed the cap
    ImageFilter,       // DCT, JPX, JBIG2 or CCITT: not decoded by this reader
    UnknownFilter,     // a filter name this reader does not know
    Malformed,         // damaged data or unusable parameters
};

struct DecodeError {
    DecodeErrorKind kind = DecodeErrorKind::Malformed;
    std::string message;
};

// ---------------------------------------------------------------------------
// Loading

struct LoadOptions {
    uint64_t max_decoded_stream_size = 33554432;  // also bounds object and xref streams
    // All that one load decodes (cross-reference and object streams) together.
    uint64_t max_total_decoded_size = 268435456;
    uint32_t max_xref_revisions = 1024;           // sections followed through /Prev and /XRefStm
    // In-use cross-reference entries (objects the file lists) the load keeps.
    uint64_t max_object_count = UINT64_MAX;
    // What the values one load parses may occupy, in bytes as the reader
    // counts them (each value's slot, box and bytes, the slots of the
    // containers being read, the decoded text of object streams), checked
    // before each is made: `max_value_memory`, and
    // `value_memory_per_byte_read` for every byte of syntax the load has
    // parsed into values by then: the bytes of the tokens of the objects,
    // in the input and in decoded object streams, not the space or comments
    // between them. Trailers, stream dictionaries, cross-reference data and
    // bytes outside the objects buy nothing.
    uint64_t max_value_memory = UINT64_MAX;
    uint64_t value_memory_per_byte_read = 0;
    // The bytes of tokens that buy memory are capped: at `max_bytes_read`,
    // plus `bytes_read_per_byte_carried` for every byte of the input that
    // carried them (the tokens of the objects read at their offsets; the
    // stored bytes of each object stream decoded, up to the text of the
    // objects parsed from it), so that text unpacked from a few stored bytes
    // buys no more than those bytes allow.
    uint64_t max_bytes_read = UINT64_MAX;
    uint64_t bytes_read_per_byte_carried = 0;
    // What the values may occupy at most, however many bytes were read.
    uint64_t value_memory_ceiling = UINT64_MAX;
};

// An object stream the load read objects from. Its decoded data is not
// kept with the document: what reads those objects as written decodes it
// again (`reread_object_stream`), within the cap the load decoded it
// within, and gets the same bytes.
struct ObjectStream {
    ObjectRef id;
    uint64_t stored_size = 0;   // its stored bytes, which carry the text of its objects
    uint64_t decoded_size = 0;
    uint64_t decode_cap = 0;    // the most the load let it decode to
    // Kept, and counted among the values, when its /Filter or /DecodeParms
    // names another object: once the objects of object streams are loaded
    // such a name may resolve otherwise, and a second decode differ.
    std::optional<std::string> kept_data;
};

// An object the load took from an object stream (its generation is 0).
struct ObjectInStream {
    uint32_t number = 0;
    uint32_t stream = 0;  // into Document::object_streams
    uint64_t span = 0;    // the bytes from its offset to the end of its value
};

struct LoadError {
    std::string message;
    // The load stopped because the chain has more sections than
    // `max_xref_revisions`, not because anything was damaged.
    bool revision_limit_reached = false;
    // Set when the file lists more objects than `max_object_count` and
    // nothing else failed: the number of in-use entries. The objects were
    // checked as a load reads them, but not kept.
    std::optional<uint64_t> listed_objects = std::nullopt;
    // Set when the parsed values outgrew their allowance: what it was then.
    std::optional<uint64_t> value_memory_limit = std::nullopt;
};

struct Document {
    std::string_view input;      // borrowed, see the file comment
    std::string version;         // from the header, e.g. "1.7"; empty when none
    // The newest trailer as written (a cross-reference stream's dictionary
    // when the newest section is a stream); nothing is merged from older ones.
    Dictionary trailer;
    // Where offset 0 of the cross-reference data lies in the input: the
    // position of "%PDF-" when junk precedes the header and the offsets
    // count from the header, else 0. Entry offsets below are as written.
    uint64_t offset_base = 0;
    std::vector<XrefEntry> xref; // ascending object number, newest entry per number
    XrefForm newest_xref_form = XrefForm::Table;
    // Every loaded indirect object, ascending by (number, generation).
    std::vector<std::pair<ObjectRef, Object>> objects;
    std::optional<EncryptionState> encryption;
    // Ascending by stream number: the object streams the objects below
    // were loaded from.
    std::vector<ObjectStream> object_streams;
    // Ascending by number: one per object loaded from an object stream.
    std::vector<ObjectInStream> objects_in_streams;
    // What the values the load parsed occupy, in bytes as `max_value_memory`
    // counts them: a measure of how much the document holds; and the most
    // they took at once while the load read them.
    uint64_t value_memory = 0;
    uint64_t value_memory_peak = 0;
    // Parallel to `objects`: the bytes of the tokens parsed for each
    // object's value (a stream's dictionary without its data), in the input
    // or in the decoded object stream it came from.
    std::vector<uint64_t> syntax_bytes;

    // The object stored under an identifier; nullptr for "no such object".
    const Object* find(ObjectRef id) const;
    size_t object_count() const { return objects.size(); }
    // The encryption dictionary, when /Encrypt is a reference to a dictionary.
    const Dictionary* encryption_dictionary() const;
};

// Loads a document from memory; `input` is borrowed (see Document).
//
// Every object the cross-reference data lists is parsed at load. The
// cross-reference data is followed as written and never rebuilt: a section,
// or an object header, that is not where the data says fails the load with a
// message naming the offset; so does an object stream that is missing or
// does not decode within `max_decoded_stream_size`, the whole load once
// the streams it decoded exceed `max_total_decoded_size` together, and the
// whole load once the values it parsed would exceed `max_value_memory`
// (`LoadError::value_memory_limit`). Tolerated: junk before
// "%PDF-" (offsets count from the header, or else from the file start),
// whitespace before `xref` and a startxref pointing at it, any trailer /Size,
// a stream /Length that is wrong, indirect or missing (the data then ends at
// the first `endstream` within the object's extent, less one end-of-line),
// a missing `endobj`. A /Prev chain that loops ends quietly; more sections
// than `max_xref_revisions` fail.
//
// An unencrypted file (no non-null trailer /Encrypt) that lists more in-use
// objects than `max_object_count` is read as far as a load would fail on it,
// and then refused with `LoadError::listed_objects`, without keeping its
// entries or objects.
//
// Free cross-reference entries are not kept: `xref` lists objects only.
//
// The file ends at the end of the line of its end marker (see end_marker):
// nothing after it is read.
//
// An in-use entry at offset 0 (where the header stands) loads as null.
// An object whose framing is intact but whose value does not parse (bad
// tokens, unbalanced brackets, nesting deeper than 512) loads as null.
// Integers beyond 64 bits load as reals. An object whose value is itself a
// reference stays a reference.
//
// Encryption: with a non-null trailer /Encrypt the standard handler is
// opened with the empty user password; on success every string and stream
// is decrypted except those of the encryption dictionary and of
// cross-reference streams (object streams are decrypted before their
// objects are parsed). When it does not open, strings and streams stay as
// stored, `encryption->decrypted` is false, and objects stored inside object
// streams are not loaded (their streams cannot be decoded).
Result<Document, LoadError> load(std::string_view input, const LoadOptions& options);

// An object stream's decoded data with its header: the objects it lists
// and where each starts.
struct ObjectStreamReading {
    std::string decoded;
    const std::string* kept = nullptr;  // the document's copy of the data, when it kept one
    uint64_t first = 0;   // /First: where the objects start
    std::vector<std::pair<uint64_t, uint64_t>> listed;  // number, offset from `first`
    // The first listing of each number; built when an entry's index misses.
    std::unordered_map<uint64_t, size_t> by_number;

    std::string_view data() const { return kept ? std::string_view(*kept) : std::string_view(decoded); }
};

// Reads `document.object_streams[stream]` again as the load read it: its
// kept data, or its stored bytes decoded within the cap the load used
// (nothing for its filters to resolve: they name no other object), and its
// header. An error when that fails, which for a document the load returned
// it does not.
Result<ObjectStreamReading, std::string> reread_object_stream(const Document& document, size_t stream);

// The bytes object `number` of a reread stream was loaded from: from its
// offset up to the next listed object's. None for a number its
// cross-reference entry does not place in that stream's header.
std::optional<std::string_view> object_text(ObjectStreamReading& reading, const Document& document,
                                            uint32_t number);

// The startxref section that ends the file. `keyword` is where its startxref
// keyword stands; `marker` the "%%EOF" that closes it (the first marker
// after the keyword that begins a comment), none when it has none: the file
// is then read whole.
struct FinalSection {
    size_t keyword = 0;
    std::optional<size_t> marker;
};

// The final section is the last startxref when its offset names a section
// (counted from the header or from the start of the file). Otherwise it is
// the last one that holds a section of its own, written after the startxref
// before it: the last startxref itself (an update whose offset is wrong: the
// load fails at that offset rather than read the revision before it), or an
// earlier one, the startxref sections after it being junk after the end,
// however many there are; the first one when none holds a section (the load
// then fails at its offset). Markers in stream
// data, strings and comments before it end nothing. Nothing when the input
// has no startxref. Linear in the input: each step back reads only the
// bytes between two startxref keywords, and at most two offsets are looked
// up.
std::optional<FinalSection> final_section(std::string_view input);

// Where the file ends: the marker of its final section (see final_section),
// or nothing when that section has no marker or the input no startxref.
std::optional<size_t> end_marker(std::string_view input);

// Where the line of the end-of-file marker found at `marker` ends: after
// the marker and one end-of-line (CR, LF or CR LF) when one follows.
size_t end_of_marker_line(std::string_view input, size_t marker);

// The input up to the end of the line of its end marker (the marker and one
// end-of-line after it); all of it when it has none. Bytes after that line
// belong to no revision of the file: every reading of the file, its
// look-aheads included, stops there, so that junk appended to a file changes
// nothing but the fact that it is there.
std::string_view through_end_marker_line(std::string_view input);
// The same, given the input's final section.
std::string_view through_end_marker_line(std::string_view input, const std::optional<FinalSection>& final);

// An empty string with room for `size` bytes, for large input or output
// written once: its memory is touched for the first time as it is filled,
// and on a virtual machine a fault for each 4 KB page costs more than the
// copy or inflate that fills it, so room of a few megabytes asks for huge
// pages where the system grants them on request.
std::string string_with_room(size_t size);

// Decodes a stream's data through its /Filter chain with /DecodeParms,
// producing at most `cap` bytes. A stream without /Filter yields its data.
// Filter entries given by reference are resolved through the document.
// `work`, when given, receives what the decode cost (see decode_filters).
Result<std::string, DecodeError> decode_stream(const Document& document, const StreamBody& stream,
                                               uint64_t cap, uint64_t* work = nullptr);

// Decodes bytes through a filter chain. `filter` is a name or an array of
// names; `parms` (may be null) a dictionary, or an array matching the filters.
// `document` (may be null) resolves references among them.
// `work`, when given, receives the bytes the steps of the chain produced,
// every step counted (each may produce up to `cap`, so a chain's cost is
// not its output's size), also when the decode fails: a step that ran past
// the cap counts the cap, one that failed otherwise counts its input. A
// damaged Flate step, inflated twice (whole, then step by step to keep
// what precedes the damage), counts its output twice.
Result<std::string, DecodeError> decode_filters(std::string_view data, const Object* filter,
                                                const Object* parms, uint64_t cap,
                                                const Document* document, uint64_t* work = nullptr);

// ---------------------------------------------------------------------------
// Inline accessors

inline const Object* Dictionary::get(std::string_view key) const {
    if (!index.empty() && index.size() == entries.size()) {
        // One past the last of the equal keys: the last written stands.
        auto after = std::upper_bound(index.begin(), index.end(), key,
                                      [this](std::string_view k, uint32_t at) { return k < entries[at].key; });
        if (after == index.begin()) return nullptr;
        const DictEntry& entry = entries[*(after - 1)];
        return entry.key == key ? &entry.value : nullptr;
    }
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->key == key) return &it->value;
    return nullptr;
}

inline const StreamBody* Object::as_stream() const {
    const Stream* s = unboxed<Stream>();
    return s ? s->get() : nullptr;
}

inline const Dictionary* Object::dictionary_or_stream() const {
    if (const Dictionary* d = as_dictionary()) return d;
    if (const StreamBody* s = as_stream()) return &s->dictionary;
    return nullptr;
}

inline std::optional<double> Object::as_number() const {
    if (const int64_t* i = as_integer()) return static_cast<double>(*i);
    if (const Real* r = as_real()) return r->value;
    return std::nullopt;
}

inline bool Object::is_name(std::string_view name) const {
    const Name* n = as_name();
    return n && n->bytes == name;
}

}  // namespace lumret::pdf
