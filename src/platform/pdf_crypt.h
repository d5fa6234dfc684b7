#pragma once
// The standard security handler (revisions 2 to 6) with the empty user
// password: RC4 40 to 128 bits, AES-128 with crypt filters (Identity
// included) and AES-256.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pdf.h"

namespace lumret::pdf::crypt {

enum class Method : uint8_t { None, Rc4, Aes128, Aes256 };

struct Handler {
    int version = 0;   // /V
    int revision = 0;  // /R
    int64_t permissions = 0;
    std::string file_key;
    Method string_method = Method::Rc4;  // /StrF
    Method stream_method = Method::Rc4;  // /StmF
    bool encrypt_metadata = true;
    // The crypt filters of /CF by name, for streams that name one through a
    // /Crypt filter (Identity is implied and not listed).
    std::vector<std::pair<std::string, Method>> crypt_filters;
};

// Opens the handler described by an encryption dictionary with the empty
// user password. `first_id` is the first element of the trailer's /ID.
// Fails (with a short reason) when the handler is not the standard one, its
// entries are unusable, or the empty password does not open it.
Result<Handler, std::string> open(const Dictionary& encrypt, std::string_view first_id);

// Decrypts a string of the object `owner`.
std::string decrypt_string(const Handler& handler, ObjectRef owner, std::string_view data);

// Decrypts a stream's data, honouring a per-stream /Filter [/Crypt] with
// /DecodeParms /Name, and /EncryptMetadata false for /Type /Metadata streams.
std::string decrypt_stream(const Handler& handler, ObjectRef owner, const Dictionary& stream_dictionary,
                           std::string_view data);

}  // namespace lumret::pdf::crypt
