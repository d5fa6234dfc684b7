// The standard security handler: file keys checked against qpdf for every
// revision it writes, the empty password refused where a user password is
// set, and whole documents loaded encrypted compared with the plain file.

#include <gtest/gtest.h>
#include <nettle/aes.h>
#include <nettle/cbc.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "object_fixtures.h"
#include "pdf_builder.h"
#include "pdf_test_util.h"
#include "platform/pdf.h"
#include "platform/pdf_crypt.h"

namespace {

namespace pdf = lumret::pdf;
namespace crypt = lumret::pdf::crypt;
using namespace lumret::fixtures;

const std::string kContent = "BT /F1 12 Tf 10 10 Td (Hello, encrypted world) Tj ET";
const std::string kMetadata =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/><?xpacket end='w'?>";
const std::string kTitle = "Lumret crypt test";

// Builds a one-page document whose catalog points to a metadata stream. The page's content stream
// holds kContent, and the info dictionary has a literal /Title and a hex /Subject beginning with
// the FE FF mark. It is the plain input for every encrypted variant.
std::string plain_pdf() {
    lumret::testing::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    b.stream(4, "", kContent);
    b.object(5, "<< /Title (" + kTitle + ") /Subject <FEFF00480069> >>");
    b.stream(6, "/Type /Metadata /Subtype /XML", kMetadata);
    b.trailer = "/Root 1 0 R /Info 5 0 R";
    return b.build();
}

// Decodes pairs of hex digits; an odd final digit is ignored.
std::string from_hex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Lowercase, two digits per byte, so mismatched keys print readably in failure messages.
std::string to_hex(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        const char* digits = "0123456789abcdef";
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// An object from qpdf's JSON form: "b:" and "u:" strings, "/" names, "N G R"
// references.
pdf::Object from_json(const nlohmann::json& j) {
    if (j.is_null()) return null_object();
    if (j.is_boolean()) return boolean(j.get<bool>());
    if (j.is_number_integer()) return integer(j.get<int64_t>());
    if (j.is_number()) return real(j.get<double>());
    if (j.is_array()) {
        pdf::Array items;
        for (const auto& item : j) items.push_back(from_json(item));
        return {items};
    }
    if (j.is_object()) {
        pdf::Dictionary d;
        // qpdf keys keep their leading slash, so substr(1) drops it for our Dictionary keys.
        for (const auto& [key, value] : j.items()) d.entries.push_back({key.substr(1), from_json(value)});
        return {d};
    }
    const std::string s = j.get<std::string>();
    if (s.rfind("b:", 0) == 0) return str(from_hex(s.substr(2)));
    if (s.rfind("u:", 0) == 0) return str(s.substr(2));
    if (s.rfind("/", 0) == 0) return name(s.substr(1));
    unsigned number = 0, generation = 0;
    // Strings that are neither "b:", "u:", "/" nor a reference of the form "N G R" fall through to
    // plain strings.
    if (std::sscanf(s.c_str(), "%u %u R", &number, &generation) == 2) return ref(number, static_cast<uint16_t>(generation));
    return str(s);
}

struct QpdfView {
    pdf::Dictionary encrypt;
    std::string first_id;
    // Filled only when qpdf reports the key as a JSON string.
    std::string key;  // empty when qpdf could not open the file
};

// Asks qpdf for its object listing and encryption parameters, including the file key, opening the
// file with the given password. If the output does not parse, an empty view is returned. The
// trailer's /Encrypt reference text, such as "7 0 R", is prefixed with "obj:" to find the
// dictionary. The first /ID element has its "b:" hex decoded.
QpdfView inspect_with_qpdf(const std::string& path, const std::string& password) {
    const std::string json_text = lumret::testing::run_command(
        "qpdf --json --json-key=encrypt --json-key=qpdf --show-encryption-key --password='" + password + "' '" +
        path + "' 2>/dev/null");
    QpdfView view;
    const auto j = nlohmann::json::parse(json_text, nullptr, false);
    if (j.is_discarded()) return view;
    const auto& objects = j["qpdf"][1];
    const auto& trailer = objects["trailer"]["value"];
    const std::string encrypt_ref = trailer["/Encrypt"].get<std::string>();
    view.encrypt = *from_json(objects["obj:" + encrypt_ref]["value"]).as_dictionary();
    view.first_id = from_hex(trailer["/ID"][0].get<std::string>().substr(2));
    if (j["encrypt"]["parameters"]["key"].is_string()) view.key = from_hex(j["encrypt"]["parameters"]["key"].get<std::string>());
    return view;
}

const pdf::Object* follow(const pdf::Document& doc, const pdf::Object* o) {
    // Follows at most 8 references in a row; a missing target yields null.
    for (int i = 0; o && o->is_reference() && i < 8; ++i) o = doc.find(*o->as_reference());
    return o;
}

// Resolves o, then looks up key in its dictionary or stream dictionary and resolves that value as
// well; null if anything along the way is absent.
const pdf::Object* entry(const pdf::Document& doc, const pdf::Object* o, std::string_view key) {
    o = follow(doc, o);
    const pdf::Dictionary* d = o ? o->dictionary_or_stream() : nullptr;
    return d ? follow(doc, d->get(key)) : nullptr;
}

struct Facts {
    std::string title, subject, content, metadata, metadata_stored;
};

// Gathers what the test compares: info title and subject bytes, the first page's decoded content,
// and the metadata stream both decoded and as stored. Any piece that is missing or fails to decode
// leaves its field empty. Decoding is capped at 1 << 20 bytes.
Facts facts_of(const pdf::Document& doc) {
    Facts f;
    const pdf::Object* info = doc.trailer.get("Info");
    const pdf::Object* root = doc.trailer.get("Root");
    if (const pdf::Object* t = entry(doc, info, "Title"); t && t->as_string()) f.title = t->as_string()->bytes;
    if (const pdf::Object* s = entry(doc, info, "Subject"); s && s->as_string()) f.subject = s->as_string()->bytes;
    const pdf::Object* kids = entry(doc, entry(doc, root, "Pages"), "Kids");
    if (kids && kids->as_array() && !kids->as_array()->empty()) {
        const pdf::Object* contents = entry(doc, &(*kids->as_array())[0], "Contents");
        if (contents && contents->as_stream()) {
            auto decoded = pdf::decode_stream(doc, *contents->as_stream(), 1 << 20);
            if (decoded) f.content = *decoded;
        }
    }
    if (const pdf::Object* m = entry(doc, root, "Metadata"); m && m->as_stream()) {
        auto decoded = pdf::decode_stream(doc, *m->as_stream(), 1 << 20);
        if (decoded) f.metadata = *decoded;
        // The stored bytes are kept so that a test can tell metadata left in the clear from
        // encrypted metadata.
        f.metadata_stored = std::string(m->as_stream()->stored);
    }
    return f;
}

struct Variant {
    const char* label;
    std::string args;       // qpdf arguments between the input and the output
    std::string password;   // the user password set, empty for none
    int revision;
    crypt::Method method;
    // True when qpdf was told to leave the metadata stream unencrypted.
    bool clear_metadata = false;
};

// Built once. Each label doubles as the output file name. In all twelve variants the owner
// password is "owner"; the last four also set the user password "user".
const std::vector<Variant>& variants() {
    static const std::vector<Variant> list = {
        {"R2 RC4 40", "--allow-weak-crypto --encrypt '' owner 40 --", "", 2, crypt::Method::Rc4},
        {"R3 RC4 128", "--allow-weak-crypto --encrypt '' owner 128 --use-aes=n --", "", 3, crypt::Method::Rc4},
        {"R4 RC4 crypt filter", "--allow-weak-crypto --encrypt '' owner 128 --use-aes=n --force-V4 --", "", 4,
         crypt::Method::Rc4},
        {"R4 AES-128", "--encrypt '' owner 128 --use-aes=y --", "", 4, crypt::Method::Aes128},
        {"R4 AES-128 clear metadata", "--encrypt '' owner 128 --use-aes=y --cleartext-metadata --", "", 4,
         crypt::Method::Aes128, true},
        {"R5 AES-256", "--allow-weak-crypto --encrypt '' owner 256 --force-R5 --", "", 5, crypt::Method::Aes256},
        {"R6 AES-256", "--encrypt '' owner 256 --", "", 6, crypt::Method::Aes256},
        {"R6 AES-256 clear metadata", "--encrypt '' owner 256 --cleartext-metadata --", "", 6,
         crypt::Method::Aes256, true},
        {"R2 with a user password", "--allow-weak-crypto --encrypt user owner 40 --", "user", 2, crypt::Method::Rc4},
        {"R3 with a user password", "--allow-weak-crypto --encrypt user owner 128 --use-aes=n --", "user", 3,
         crypt::Method::Rc4},
        {"R4 with a user password", "--encrypt user owner 128 --use-aes=y --", "user", 4, crypt::Method::Aes128},
        {"R6 with a user password", "--encrypt user owner 256 --", "user", 6, crypt::Method::Aes256},
    };
    return list;
}

class PdfCryptQpdf : public ::testing::Test {
protected:
    // Writes plain.pdf once and runs qpdf once per variant into a shared directory, ignoring
    // qpdf's output. When qpdf is missing, dir_ stays null, and SetUp skips every test.
    static void SetUpTestSuite() {
        if (!lumret::testing::have_qpdf()) return;
        dir_ = new lumret::testing::TempDir();
        const std::string in = dir_->write("plain.pdf", plain_pdf());
        for (const Variant& v : variants()) {
            const std::string out = (dir_->path / (std::string(v.label) + ".pdf")).string();
            lumret::testing::run_command("qpdf " + v.args + " " + in + " '" + out + "' 2>/dev/null");
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!dir_) GTEST_SKIP() << "qpdf not installed";
    }
    static std::string path_of(const Variant& v) { return (dir_->path / (std::string(v.label) + ".pdf")).string(); }

    static lumret::testing::TempDir* dir_;
};
lumret::testing::TempDir* PdfCryptQpdf::dir_ = nullptr;

// Variants without a user password must yield qpdf's file key, revision, string and stream
// methods, and metadata flag. For the user-password variants, crypt::open (given no password) must
// fail with an error mentioning the password. qpdf is given the user password in every case, so it
// can report both the dictionary and the key.
TEST_F(PdfCryptQpdf, DerivesTheFileKeyQpdfDerives) {
    for (const Variant& v : variants()) {
        const std::string path = path_of(v);
        ASSERT_FALSE(lumret::testing::read_file(path).empty()) << v.label << ": qpdf wrote nothing";
        const QpdfView view = inspect_with_qpdf(path, v.password);
        ASSERT_FALSE(view.encrypt.entries.empty()) << v.label;
        auto handler = crypt::open(view.encrypt, view.first_id);
        if (!v.password.empty()) {
            ASSERT_FALSE(handler.ok()) << v.label;
            EXPECT_NE(handler.error().find("password"), std::string::npos) << v.label << ": " << handler.error();
            continue;
        }
        ASSERT_TRUE(handler.ok()) << v.label << ": " << handler.error();
        EXPECT_EQ(to_hex(handler->file_key), to_hex(view.key)) << v.label;
        EXPECT_EQ(handler->revision, v.revision) << v.label;
        EXPECT_EQ(handler->string_method, v.method) << v.label;
        EXPECT_EQ(handler->stream_method, v.method) << v.label;
        EXPECT_EQ(handler->encrypt_metadata, !v.clear_metadata) << v.label;
    }
}

// Every variant must load and report its revision. Files with a user password load but stay
// undecrypted, so their title differs from the plain file's. All others must match the plain
// file's facts.
TEST_F(PdfCryptQpdf, LoadedDocumentsMatchThePlainFile) {
    const std::string plain_bytes = plain_pdf();
    auto plain = pdf::load(plain_bytes, {});
    ASSERT_TRUE(plain.ok()) << plain.error().message;
    const Facts expected = facts_of(*plain);
    ASSERT_EQ(expected.title, kTitle);
    ASSERT_EQ(expected.content, kContent);
    ASSERT_EQ(expected.metadata, kMetadata);

    for (const Variant& v : variants()) {
        const std::string bytes = lumret::testing::read_file(path_of(v));
        auto doc = pdf::load(bytes, {});
        ASSERT_TRUE(doc.ok()) << v.label << ": " << doc.error().message;
        ASSERT_TRUE(doc->encryption.has_value()) << v.label;
        EXPECT_EQ(doc->encryption->revision, v.revision) << v.label;
        const Facts got = facts_of(*doc);
        if (!v.password.empty()) {
            EXPECT_FALSE(doc->encryption->decrypted) << v.label;
            EXPECT_NE(got.title, expected.title) << v.label;
            continue;
        }
        EXPECT_TRUE(doc->encryption->decrypted) << v.label;
        EXPECT_EQ(got.title, expected.title) << v.label;
        EXPECT_EQ(got.subject, expected.subject) << v.label;
        EXPECT_EQ(got.content, expected.content) << v.label;
        EXPECT_EQ(got.metadata, expected.metadata) << v.label;
        // Metadata left in the clear is stored as is; otherwise it is not.
        EXPECT_EQ(got.metadata_stored == kMetadata, v.clear_metadata) << v.label;
    }
}

// A stream may opt out of the document's method with a leading /Crypt
// filter naming Identity, or name the standard filter explicitly.
TEST_F(PdfCryptQpdf, CryptFilterOnAStreamSelectsItsMethod) {
    // Each chosen variant is compared by hand on its stored content-stream bytes against the data
    // that load decrypted. An Identity crypt filter, or a bare /Crypt with no parameters, must
    // return the stored bytes unchanged. Naming StdCF must decrypt them, and so must an undefined
    // name.
    for (const char* label : {"R4 AES-128", "R6 AES-256", "R4 RC4 crypt filter"}) {
        const Variant* v = nullptr;
        for (const Variant& candidate : variants())
            if (std::string(candidate.label) == label) v = &candidate;
        ASSERT_NE(v, nullptr);
        const QpdfView view = inspect_with_qpdf(path_of(*v), "");
        auto handler = crypt::open(view.encrypt, view.first_id);
        ASSERT_TRUE(handler.ok()) << label;
        const std::string bytes = lumret::testing::read_file(path_of(*v));
        auto doc = pdf::load(bytes, {});
        ASSERT_TRUE(doc.ok());
        // Find the content stream as stored and as decrypted.
        const pdf::Object* kids = entry(*doc, entry(*doc, doc->trailer.get("Root"), "Pages"), "Kids");
        ASSERT_TRUE(kids && kids->as_array());
        const pdf::Object* page = follow(*doc, &(*kids->as_array())[0]);
        // In plain_pdf the page's /Contents is an indirect reference, so its object number is the
        // one used to decrypt.
        const pdf::ObjectRef id = *page->dictionary_or_stream()->get("Contents")->as_reference();
        const pdf::StreamBody* body = doc->find(id)->as_stream();
        ASSERT_NE(body, nullptr);

        pdf::Dictionary identity = dictionary({{"Filter", array({name("Crypt"), name("FlateDecode")})},
                                               {"DecodeParms", array({dict({{"Name", name("Identity")}}), null_object()})}});
        EXPECT_EQ(crypt::decrypt_stream(*handler, id, identity, body->stored), body->stored) << label;
        pdf::Dictionary bare = dictionary({{"Filter", name("Crypt")}});
        EXPECT_EQ(crypt::decrypt_stream(*handler, id, bare, body->stored), body->stored) << label;
        pdf::Dictionary named = dictionary({{"Filter", array({name("Crypt")})},
                                            {"DecodeParms", dict({{"Name", name("StdCF")}})}});
        EXPECT_EQ(crypt::decrypt_stream(*handler, id, named, body->stored), body->data) << label;
        // A name the document does not define falls back to its stream method.
        pdf::Dictionary undefined = dictionary({{"Filter", array({name("Crypt")})},
                                                {"DecodeParms", array({dict({{"Name", name("Other")}})})}});
        EXPECT_EQ(crypt::decrypt_stream(*handler, id, undefined, body->stored), body->data) << label;
        // Confirms that stored and decrypted bytes really differ, so the equalities above are not
        // trivially satisfied.
        EXPECT_NE(body->stored, body->data) << label;
    }
}

// ---------------------------------------------------------------------------
// Without qpdf

TEST(PdfCrypt, RefusesUnusableEncryptionDictionaries) {
    // Each row must make crypt::open fail with an error containing its reason text. The 32-byte /O
    // and /U are filler. The "wrong password" row is a complete revision 2 dictionary, and the
    // test expects its filler to reject the empty password.
    const std::string o(32, 'o'), u(32, 'u');
    struct Row {
        const char* label;
        pdf::Dictionary encrypt;
        std::string reason;
    };
    const std::vector<Row> rows = {
        {"another handler", dictionary({{"Filter", name("Adobe.PubSec")}, {"V", integer(2)}, {"R", integer(3)}}),
         "not the standard security handler"},
        {"no filter", dictionary({{"V", integer(2)}, {"R", integer(3)}}), "not the standard security handler"},
        {"version 3", dictionary({{"Filter", name("Standard")}, {"V", integer(3)}, {"R", integer(3)}}), "/V"},
        {"revision 7", dictionary({{"Filter", name("Standard")}, {"V", integer(5)}, {"R", integer(7)}}), "/R"},
        {"no /O", dictionary({{"Filter", name("Standard")}, {"V", integer(1)}, {"R", integer(2)}, {"U", str(u)},
                              {"P", integer(-4)}}), "/O"},
        {"short /U", dictionary({{"Filter", name("Standard")}, {"V", integer(1)}, {"R", integer(2)}, {"O", str(o)},
                                 {"U", str("short")}, {"P", integer(-4)}}), "/U"},
        {"no /P", dictionary({{"Filter", name("Standard")}, {"V", integer(1)}, {"R", integer(2)}, {"O", str(o)},
                              {"U", str(u)}}), "/P"},
        {"wrong password", dictionary({{"Filter", name("Standard")}, {"V", integer(1)}, {"R", integer(2)},
                                       {"O", str(o)}, {"U", str(u)}, {"P", integer(-4)}}), "password"},
        {"undefined crypt filter", dictionary({{"Filter", name("Standard")}, {"V", integer(4)}, {"R", integer(4)},
                                               {"O", str(o)}, {"U", str(u)}, {"P", integer(-4)},
                                               {"StmF", name("Mine")}}), "Mine"},
        {"AES-256 under revision 4",
         dictionary({{"Filter", name("Standard")}, {"V", integer(4)}, {"R", integer(4)}, {"O", str(o)},
                     {"U", str(u)}, {"P", integer(-4)},
                     {"CF", dict({{"StdCF", dict({{"CFM", name("AESV3")}})}})}, {"StmF", name("StdCF")}}),
         "revision"},
        {"no /UE", dictionary({{"Filter", name("Standard")}, {"V", integer(5)}, {"R", integer(6)},
                               {"U", str(std::string(48, 'u'))}}), "/UE"},
    };
    for (const Row& row : rows) {
        auto handler = crypt::open(row.encrypt, "");
        ASSERT_FALSE(handler.ok()) << row.label;
        EXPECT_NE(handler.error().find(row.reason), std::string::npos) << row.label << ": " << handler.error();
    }
}

// Encrypts with AES-256 in CBC mode through nettle and returns the IV followed by the ciphertext,
// the layout the decrypt calls take. The plaintext length must be a multiple of 16, since no
// padding is added here.
std::string encrypt_aes256(const std::string& key, const std::string& iv, const std::string& plain) {
    aes256_ctx ctx;
    aes256_set_encrypt_key(&ctx, reinterpret_cast<const uint8_t*>(key.data()));
    std::string chain = iv, out(plain.size(), '\0');
    cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes256_encrypt), AES_BLOCK_SIZE,
                reinterpret_cast<uint8_t*>(chain.data()), plain.size(), reinterpret_cast<uint8_t*>(out.data()),
                reinterpret_cast<const uint8_t*>(plain.data()));
    return iv + out;
}

// Padding is removed only when well formed; damaged lengths lose at most the
// incomplete block, never the call.
TEST(PdfCrypt, AesPaddingIsRemovedLeniently) {
    crypt::Handler h;
    h.version = 5;
    h.revision = 6;
    h.file_key = std::string(32, '\x42');
    h.string_method = crypt::Method::Aes256;
    h.stream_method = crypt::Method::Aes256;
    const std::string iv(16, '\x07');
    const pdf::ObjectRef owner{3, 0};
    struct Row {
        const char* label;
        std::string data;
        std::string expected;
    };
    const std::string block = "0123456789abcdef";
    const std::vector<Row> rows = {
        {"padded", encrypt_aes256(h.file_key, iv, "hello" + std::string(11, '\x0b')), "hello"},
        {"a whole block of padding", encrypt_aes256(h.file_key, iv, block + std::string(16, '\x10')), block},
        {"inconsistent padding kept", encrypt_aes256(h.file_key, iv, "hello" + std::string(10, '\x0b') + "\x02"),
         "hello" + std::string(10, '\x0b') + "\x02"},
        {"no padding kept", encrypt_aes256(h.file_key, iv, block), block},
        {"partial trailing block dropped", encrypt_aes256(h.file_key, iv, block + std::string(16, '\x10')) + "xyz", block},
        {"only an IV", iv, ""},
        {"empty", "", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(crypt::decrypt_string(h, owner, row.data), row.expected) << row.label;
        EXPECT_EQ(crypt::decrypt_stream(h, owner, {}, row.data), row.expected) << row.label;
    }
}

// "<xmp/>" plus ten 0x0a bytes fills one block. With the handler as built, the metadata stream is
// decrypted. Once encrypt_metadata is false, a stream typed Metadata is returned unchanged, but a
// stream of another type is still decrypted.
TEST(PdfCrypt, MetadataStaysClearOnlyWhenTheDocumentSaysSo) {
    crypt::Handler h;
    h.version = 5;
    h.revision = 6;
    h.file_key = std::string(32, '\x42');
    h.string_method = crypt::Method::Aes256;
    h.stream_method = crypt::Method::Aes256;
    const std::string data = encrypt_aes256(h.file_key, std::string(16, '\x01'), "<xmp/>" + std::string(10, '\x0a'));
    const pdf::Dictionary metadata = dictionary({{"Type", name("Metadata")}, {"Subtype", name("XML")}});
    EXPECT_EQ(crypt::decrypt_stream(h, {1, 0}, metadata, data), "<xmp/>");
    h.encrypt_metadata = false;
    EXPECT_EQ(crypt::decrypt_stream(h, {1, 0}, metadata, data), data);
    EXPECT_EQ(crypt::decrypt_stream(h, {1, 0}, dictionary({{"Type", name("XObject")}}), data), "<xmp/>");
}

}  // namespace
