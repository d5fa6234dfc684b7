// The standard security handler, opened with the empty user password.
//
// Revisions 2 to 4 derive the file key with MD5 from the password, /O, /P
// and the first /ID string, and each object's key from the file key and the
// object's number; revisions 5 and 6 unwrap a random file key from /UE with a
// key hashed from the password and a salt kept in /U.

#include "platform/pdf_crypt.h"

#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/cbc.h>
#include <nettle/md5.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace lumret::pdf::crypt {
namespace {

using Bytes = std::string;

// Passwords are padded to 32 bytes with this fixed string.
constexpr std::array<uint8_t, 32> kPadding{
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Views a string's characters as the unsigned bytes that the nettle calls take, without copying.
const uint8_t* bytes_of(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }
uint8_t* bytes_of(std::string& s) { return reinterpret_cast<uint8_t*>(s.data()); }
// Exposes the 32 padding bytes as a string_view so they can be sliced, hashed and encrypted like
// any other string.
std::string_view padding_view() {
    return {reinterpret_cast<const char*>(kPadding.data()), kPadding.size()};
}

// ---------------------------------------------------------------------------
// Primitives over nettle

Bytes md5(std::initializer_list<std::string_view> parts) {
    // Hashes the parts as one concatenated message, so an empty part, such as an unused metadata
    // marker or salt, leaves the digest unchanged.
    md5_ctx ctx;
    md5_init(&ctx);
    for (std::string_view part : parts) md5_update(&ctx, part.size(), bytes_of(part));
    Bytes digest(MD5_DIGEST_SIZE, '\0');
    md5_digest(&ctx, digest.size(), bytes_of(digest));
    return digest;
}

// RC4 is symmetric, so this one routine serves both directions; empty data skips the cipher call
// and yields an empty result.
Bytes rc4(std::string_view key, std::string_view data) {
    arcfour_ctx ctx;
    arcfour_set_key(&ctx, key.size(), bytes_of(key));
    Bytes out(data.size(), '\0');
    if (!data.empty()) arcfour_crypt(&ctx, data.size(), bytes_of(out), bytes_of(data));
    return out;
}

// Any width other than 256 or 384 selects SHA-512; hardened_hash only ever asks for 256, 384 or
// 512.
Bytes sha2(int bits, std::string_view data) {
    Bytes digest;
    if (bits == 256) {
        sha256_ctx ctx;
        sha256_init(&ctx);
        sha256_update(&ctx, data.size(), bytes_of(data));
        digest.assign(SHA256_DIGEST_SIZE, '\0');
        sha256_digest(&ctx, digest.size(), bytes_of(digest));
    } else if (bits == 384) {
        sha384_ctx ctx;
        sha384_init(&ctx);
        sha384_update(&ctx, data.size(), bytes_of(data));
        digest.assign(SHA384_DIGEST_SIZE, '\0');
        sha384_digest(&ctx, digest.size(), bytes_of(digest));
    } else {
        sha512_ctx ctx;
        sha512_init(&ctx);
        sha512_update(&ctx, data.size(), bytes_of(data));
        digest.assign(SHA512_DIGEST_SIZE, '\0');
        sha512_digest(&ctx, digest.size(), bytes_of(digest));
    }
    return digest;
}

// CBC over whole blocks, without padding. `key` is 16 or 32 bytes.
Bytes aes_cbc(bool encrypt, std::string_view key, std::string_view iv, std::string_view data) {
    // The data length must be a whole number of 16-byte blocks, since no padding is added or
    // removed here.
    Bytes out(data.size(), '\0');
    // The CBC calls overwrite the IV buffer as they chain, so they work on this copy rather than
    // on the caller's bytes.
    Bytes chain(iv);
    if (data.empty()) return out;
    // A 16-byte key selects AES-128; every other size is treated as a 32-byte AES-256 key.
    if (key.size() == 16) {
        aes128_ctx ctx;
        if (encrypt) {
            aes128_set_encrypt_key(&ctx, bytes_of(key));
            cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes128_encrypt), AES_BLOCK_SIZE,
                        bytes_of(chain), data.size(), bytes_of(out), bytes_of(data));
        } else {
            aes128_set_decrypt_key(&ctx, bytes_of(key));
            cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes128_decrypt), AES_BLOCK_SIZE,
                        bytes_of(chain), data.size(), bytes_of(out), bytes_of(data));
        }
    } else {
        aes256_ctx ctx;
        if (encrypt) {
            aes256_set_encrypt_key(&ctx, bytes_of(key));
            cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes256_encrypt), AES_BLOCK_SIZE,
                        bytes_of(chain), data.size(), bytes_of(out), bytes_of(data));
        } else {
            aes256_set_decrypt_key(&ctx, bytes_of(key));
            cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes256_decrypt), AES_BLOCK_SIZE,
                        bytes_of(chain), data.size(), bytes_of(out), bytes_of(data));
        }
    }
    return out;
}

// Data is the IV followed by whole blocks. A trailing partial block is
// dropped and padding is removed only when it is well formed, as common
// readers do with damaged data.
Bytes aes_decrypt_data(std::string_view key, std::string_view data) {
    // At least the IV plus one block is needed; anything shorter decrypts to an empty string.
    if (data.size() < 2 * AES_BLOCK_SIZE) return {};
    std::string_view iv = data.substr(0, AES_BLOCK_SIZE);
    std::string_view body = data.substr(AES_BLOCK_SIZE);
    // The tail is cut to whole blocks; for example, 50 bytes of data give a 16-byte IV and a
    // 34-byte body cut to 32.
    body = body.substr(0, body.size() - body.size() % AES_BLOCK_SIZE);
    Bytes out = aes_cbc(false, key, iv, body);
    // The last byte must be 1 to 16 and match every byte it claims as padding; otherwise the
    // decrypted bytes are returned whole.
    unsigned pad = static_cast<unsigned char>(out.back());
    if (pad >= 1 && pad <= AES_BLOCK_SIZE &&
        std::all_of(out.end() - pad, out.end(), [pad](char c) { return static_cast<unsigned char>(c) == pad; }))
        out.resize(out.size() - pad);
    return out;
}

// ---------------------------------------------------------------------------
// Reading the encryption dictionary

std::optional<int64_t> integer_entry(const Dictionary& d, std::string_view key) {
    // Returns nullopt when the key is absent or its value is not an integer.
    const Object* value = d.get(key);
    const int64_t* number = value ? value->as_integer() : nullptr;
    return number ? std::optional<int64_t>(*number) : std::nullopt;
}

std::optional<std::string_view> string_entry(const Dictionary& d, std::string_view key, size_t min_size) {
    const Object* value = d.get(key);
    const String* s = value ? value->as_string() : nullptr;
    // A string shorter than min_size counts as missing; longer strings are returned whole and
    // callers cut them to size.
    if (!s || s->bytes.size() < min_size) return std::nullopt;
    return std::string_view(s->bytes);
}

const Name* name_entry(const Dictionary& d, std::string_view key) {
    const Object* value = d.get(key);
    return value ? value->as_name() : nullptr;
}

// A filter with no /CFM is treated as /None; an unknown method gives nullopt, so
// read_crypt_filters skips that filter.
std::optional<Method> method_of(const Dictionary& filter) {
    const Name* cfm = name_entry(filter, "CFM");
    if (!cfm || cfm->bytes == "None") return Method::None;
    if (cfm->bytes == "V2") return Method::Rc4;
    if (cfm->bytes == "AESV2") return Method::Aes128;
    if (cfm->bytes == "AESV3") return Method::Aes256;
    return std::nullopt;
}

std::vector<std::pair<std::string, Method>> read_crypt_filters(const Dictionary& encrypt) {
    std::vector<std::pair<std::string, Method>> filters;
    const Object* cf = encrypt.get("CF");
    const Dictionary* table = cf ? cf->as_dictionary() : nullptr;
    if (!table) return filters;
    // A later entry with the same key replaces the earlier one, so each name appears once and the
    // last definition wins.
    for (const DictEntry& entry : table->entries) {
        const Dictionary* filter = entry.value.as_dictionary();
        std::optional<Method> method = filter ? method_of(*filter) : std::nullopt;
        // /Identity is never stored, because lookup_filter answers for it before searching the
        // list.
        if (!method || entry.key == "Identity") continue;
        std::erase_if(filters, [&](const auto& known) { return known.first == entry.key; });
        filters.emplace_back(entry.key, *method);
    }
    return filters;
}

std::optional<Method> lookup_filter(const Handler& handler, std::string_view name) {
    // Unknown names give nullopt so callers can choose between failing and falling back.
    if (name == "Identity") return Method::None;
    for (const auto& [known, method] : handler.crypt_filters)
        if (known == name) return method;
    return std::nullopt;
}

// /StmF or /StrF; absent means Identity.
Result<Method, std::string> default_method(const Handler& handler, const Dictionary& encrypt,
                                           std::string_view key) {
    const Object* value = encrypt.get(key);
    // An absent entry means Identity, so no decryption; a value that is not a name, or a name not
    // in /CF, fails the open.
    if (!value) return Method::None;
    const Name* name = value->as_name();
    if (!name) return fail("unusable /" + std::string(key));
    std::optional<Method> method = lookup_filter(handler, name->bytes);
    if (!method) return fail("crypt filter /" + name->bytes + " is not usable");
    return *method;
}

// Key length in bytes for revisions 2 to 4.
size_t key_length(const Dictionary& encrypt, int version, int revision) {
    // Revision 2 and /V 1 always use 40-bit keys and /V 4 uses 128-bit keys; otherwise /Length in
    // bits decides.
    if (revision == 2 || version == 1) return 5;
    if (version == 4) return 16;
    std::optional<int64_t> bits = integer_entry(encrypt, "Length");
    if (!bits) return 5;
    // An unusable length is replaced by the largest; the password check decides.
    if (*bits < 40 || *bits > 128 || *bits % 8 != 0) return 16;
    // For example, /Length 128 gives 16 bytes and /Length 40 gives 5, while /Length 44 fails the
    // multiple-of-8 test and gives 16.
    return static_cast<size_t>(*bits / 8);
}

// ---------------------------------------------------------------------------
// Revisions 2 to 4

struct LegacyEntries {
    std::string_view owner;  // /O, 32 bytes
    std::string_view user;   // /U, 32 bytes
    uint32_t permissions = 0;
    size_t length = 5;
};

Bytes legacy_file_key(std::string_view password, const LegacyEntries& e, std::string_view first_id,
                      int revision, bool encrypt_metadata) {
    // Passwords over 32 bytes are cut; with the empty password used here, padded is the full
    // padding string.
    Bytes padded(password.substr(0, 32));
    padded.append(padding_view().substr(0, 32 - padded.size()));
    std::array<char, 4> p{};
    // /P enters the hash as four bytes, low byte first.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((e.permissions >> (8 * i)) & 0xFF);
    // Only revision 4 and later with metadata left in clear add four 0xFF bytes to the hash.
    std::string_view no_metadata = revision >= 4 && !encrypt_metadata ? "\xFF\xFF\xFF\xFF" : "";
    Bytes key = md5({padded, e.owner, std::string_view(p.data(), 4), first_id, no_metadata});
    // Revisions 3 and 4 rehash 50 times, each time over only the first length bytes of the
    // previous digest.
    if (revision >= 3)
        for (int i = 0; i < 50; ++i) key = md5({std::string_view(key).substr(0, e.length)});
    key.resize(e.length);
    return key;
}

bool legacy_user_matches(std::string_view key, const LegacyEntries& e, std::string_view first_id,
                         int revision) {
    // Revision 2 compares the encrypted padding with all 32 bytes of /U.
    if (revision == 2) return rc4(key, padding_view()) == e.user;
    // Later revisions encrypt the MD5 of padding and ID, then run 19 more RC4 passes keyed with
    // each key byte XORed by the pass number 1 to 19.
    Bytes check = rc4(key, md5({padding_view(), first_id}));
    for (int i = 1; i <= 19; ++i) {
        Bytes round_key(key);
        for (char& c : round_key) c = static_cast<char>(c ^ i);
        check = rc4(round_key, check);
    }
    // Only the first 16 bytes of /U are checked, since the rest is arbitrary.
    return check == e.user.substr(0, 16);
}

// ---------------------------------------------------------------------------
// Revisions 5 and 6

// The revision 6 hash: rounds of AES-128 and SHA-2, at least 64, chosen by
// the data itself. Revision 5 is the first SHA-256 alone.
Bytes hardened_hash(int revision, std::string_view password, std::string_view salt,
                    std::string_view user_data) {
    // The first SHA-256 covers password, 8-byte salt and user data; the callers here pass an empty
    // password and empty user data.
    Bytes k = sha2(256, Bytes(password) + Bytes(salt) + Bytes(user_data));
    if (revision == 5) return k;
    for (int round = 0;; ++round) {
        // Each round encrypts 64 repetitions of password, current hash and user data, keyed and
        // IV'd by the first and second 16 bytes of the hash.
        Bytes block = Bytes(password) + k + Bytes(user_data);
        Bytes k1;
        k1.reserve(block.size() * 64);
        for (int i = 0; i < 64; ++i) k1 += block;
        Bytes e = aes_cbc(true, std::string_view(k).substr(0, 16), std::string_view(k).substr(16, 16), k1);
        unsigned sum = 0;
        // The first 16 ciphertext bytes summed modulo 3 pick the next hash: 0 gives SHA-256, 1
        // SHA-384, 2 SHA-512.
        for (int i = 0; i < 16; ++i) sum += static_cast<unsigned char>(e[i]);
        k = sha2(sum % 3 == 0 ? 256 : sum % 3 == 1 ? 384 : 512, e);
        // From round 63 on, the loop ends once the last ciphertext byte is at most round minus 31;
        // at round 63 that means at most 32.
        if (round >= 63 && static_cast<unsigned char>(e.back()) <= round + 1 - 32) break;
    }
    // SHA-384 or SHA-512 output is cut to the 32-byte key size.
    k.resize(32);
    return k;
}

Result<Bytes, std::string> modern_file_key(const Dictionary& encrypt, int revision) {
    // /U must hold 48 bytes: a 32-byte hash, an 8-byte validation salt and an 8-byte key salt; /UE
    // must hold the 32-byte wrapped key.
    auto user = string_entry(encrypt, "U", 48);
    auto user_key = string_entry(encrypt, "UE", 32);
    if (!user || !user_key) return fail(std::string("unusable /U or /UE"));
    std::string_view u = *user;
    // The hash over the validation salt must equal the first 32 bytes of /U, or the empty password
    // is refused.
    if (hardened_hash(revision, "", u.substr(32, 8), "") != u.substr(0, 32))
        return fail(std::string("the empty user password does not open the document"));
    Bytes intermediate = hardened_hash(revision, "", u.substr(40, 8), "");
    // The key-salt hash unwraps /UE with a zero IV and no padding, giving the 32-byte file key.
    return aes_cbc(false, intermediate, Bytes(16, '\0'), user_key->substr(0, 32));
}

Result<Bytes, std::string> legacy_open(const Dictionary& encrypt, std::string_view first_id, int version,
                                       int revision, bool encrypt_metadata) {
    auto owner = string_entry(encrypt, "O", 32);
    auto user = string_entry(encrypt, "U", 32);
    if (!owner || !user) return fail(std::string("unusable /O or /U"));
    std::optional<int64_t> p = integer_entry(encrypt, "P");
    if (!p) return fail(std::string("unusable /P"));
    // Only the low 32 bits of /P are kept, so for example -4 becomes 0xFFFFFFFC.
    LegacyEntries e{owner->substr(0, 32), user->substr(0, 32),
                    static_cast<uint32_t>(static_cast<uint64_t>(*p) & 0xFFFFFFFFu),
                    key_length(encrypt, version, revision)};
    // The key is accepted only if it reproduces /U; otherwise the open fails rather than returning
    // a wrong key.
    Bytes key = legacy_file_key("", e, first_id, revision, encrypt_metadata);
    if (!legacy_user_matches(key, e, first_id, revision))
        return fail(std::string("the empty user password does not open the document"));
    return key;
}

// ---------------------------------------------------------------------------
// Per-object keys

Bytes object_key(const Handler& handler, ObjectRef owner, Method method) {
    // AES-256 uses the file key unchanged for every object.
    if (method == Method::Aes256) return handler.file_key;
    // Only the low three bytes of the object number and the low two of the generation enter the
    // hash, low byte first.
    std::array<char, 5> id{static_cast<char>(owner.number & 0xFF), static_cast<char>((owner.number >> 8) & 0xFF),
                           static_cast<char>((owner.number >> 16) & 0xFF), static_cast<char>(owner.generation & 0xFF),
                           static_cast<char>((owner.generation >> 8) & 0xFF)};
    // AES-128 object keys append the literal string to the hash input; RC4 keys do not.
    std::string_view salt = method == Method::Aes128 ? "sAlT" : "";
    Bytes key = md5({handler.file_key, std::string_view(id.data(), id.size()), salt});
    // The key is the file key length plus 5, capped at 16: a 5-byte file key gives 10 bytes, a
    // 16-byte one gives 16.
    key.resize(std::min<size_t>(handler.file_key.size() + 5, 16));
    return key;
}

// Method::None returns the data unchanged; the switch covers every method, and values outside it
// are returned unchanged too.
Bytes decrypt_with(const Handler& handler, ObjectRef owner, Method method, std::string_view data) {
    switch (method) {
        case Method::None: return Bytes(data);
        case Method::Rc4: return rc4(object_key(handler, owner, method), data);
        case Method::Aes128:
        case Method::Aes256: return aes_decrypt_data(object_key(handler, owner, method), data);
    }
    return Bytes(data);
}

// The crypt filter a stream names with a leading /Crypt filter, if any.
std::optional<std::string_view> stream_crypt_filter(const Dictionary& stream) {
    // A single /Crypt filter or an array starting with /Crypt names the filter; /Crypt in any
    // later array position is ignored.
    const Object* filter = stream.get("Filter");
    const Object* parms = stream.get("DecodeParms");
    if (!filter) return std::nullopt;
    if (const Array* filters = filter->as_array()) {
        if (filters->empty() || !(*filters)[0].is_name("Crypt")) return std::nullopt;
        const Array* parm_list = parms ? parms->as_array() : nullptr;
        // With a filter array, the parameters are the first /DecodeParms array element; a lone
        // dictionary is kept as it is.
        parms = parm_list ? (parm_list->empty() ? nullptr : &(*parm_list)[0]) : parms;
    } else if (!filter->is_name("Crypt")) {
        return std::nullopt;
    }
    const Dictionary* p = parms ? parms->as_dictionary() : nullptr;
    const Name* name = p ? name_entry(*p, "Name") : nullptr;
    // Missing parameters or a missing /Name select Identity.
    return name ? std::string_view(name->bytes) : std::string_view("Identity");
}

}  // namespace

Result<Handler, std::string> open(const Dictionary& encrypt, std::string_view first_id) {
    const Name* filter = name_entry(encrypt, "Filter");
    // Only the standard handler is supported; any other /Filter fails before any key work.
    if (!filter || filter->bytes != "Standard") return fail(std::string("not the standard security handler"));
    std::optional<int64_t> version = integer_entry(encrypt, "V");
    std::optional<int64_t> revision = integer_entry(encrypt, "R");
    if (!version || (*version != 1 && *version != 2 && *version != 4 && *version != 5))
        return fail(std::string("unsupported /V"));
    if (!revision || *revision < 2 || *revision > 6) return fail(std::string("unsupported /R"));

    Handler handler;
    handler.version = static_cast<int>(*version);
    handler.revision = static_cast<int>(*revision);
    // A missing /P is stored as zero here, but legacy_open still refuses it when deriving the key.
    handler.permissions = integer_entry(encrypt, "P").value_or(0);
    if (handler.version >= 4) {
        const Object* flag = encrypt.get("EncryptMetadata");
        // Metadata counts as encrypted unless /EncryptMetadata is present and is the boolean
        // false.
        handler.encrypt_metadata = !(flag && flag->as_bool() && !*flag->as_bool());
        // The filters must be read first, since default_method resolves /StrF and /StmF through
        // handler.crypt_filters.
        handler.crypt_filters = read_crypt_filters(encrypt);
        auto strings = default_method(handler, encrypt, "StrF");
        auto streams = default_method(handler, encrypt, "StmF");
        if (!strings) return fail(std::move(strings.error()));
        if (!streams) return fail(std::move(streams.error()));
        handler.string_method = *strings;
        handler.stream_method = *streams;
    }

    // AES-256 goes with the 32-byte key of revisions 5 and 6, and only with it.
    bool wide = handler.revision >= 5;
    // Below /V 4 the two methods keep the values Handler starts with, and they are checked all the
    // same.
    auto fits = [wide](Method m) { return m == Method::None || (m == Method::Aes256) == wide; };
    if (!fits(handler.string_method) || !fits(handler.stream_method))
        return fail(std::string("crypt filter method does not match the revision"));
    // Filters whose method does not fit the revision are dropped, so a stream naming one falls
    // back to the stream method.
    std::erase_if(handler.crypt_filters, [&](const auto& entry) { return !fits(entry.second); });

    // Revision 5 and later unwrap a stored key; earlier revisions derive it from the dictionary
    // and the first ID.
    auto key = handler.revision >= 5
                   ? modern_file_key(encrypt, handler.revision)
                   : legacy_open(encrypt, first_id, handler.version, handler.revision, handler.encrypt_metadata);
    if (!key) return fail(std::move(key.error()));
    handler.file_key = std::move(key.value());
    return handler;
}

std::string decrypt_string(const Handler& handler, ObjectRef owner, std::string_view data) {
    // Every string uses the document's string method; strings cannot name their own crypt filter.
    return decrypt_with(handler, owner, handler.string_method, data);
}

std::string decrypt_stream(const Handler& handler, ObjectRef owner, const Dictionary& stream_dictionary,
                           std::string_view data) {
    const Object* type = stream_dictionary.get("Type");
    // With /EncryptMetadata false, a stream whose /Type is /Metadata is returned as stored.
    if (!handler.encrypt_metadata && type && type->is_name("Metadata")) return std::string(data);
    Method method = handler.stream_method;
    if (std::optional<std::string_view> name = stream_crypt_filter(stream_dictionary))
        // A name missing from /CF falls back to the document's stream method.
        method = lookup_filter(handler, *name).value_or(handler.stream_method);
    // The owning object's number and generation feed the per-object key for RC4 and AES-128.
    return decrypt_with(handler, owner, method, data);
}

}  // namespace lumret::pdf::crypt
