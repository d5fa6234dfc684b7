// The reader on files rewritten by the qpdf command line: object streams,
// cross-reference streams, linearization and the standard security handler.
// Each variant is made at test time from one builder fixture; the test
// walks from the trailer (qpdf renumbers objects) and compares the content.

#include <gtest/gtest.h>

#include "pdf_builder.h"
#include "pdf_test_util.h"
#include "platform/pdf.h"

namespace {

using lumret::pdf::Dictionary;
using lumret::pdf::Document;
using lumret::pdf::Object;
using lumret::pdf::XrefForm;
using lumret::pdf::XrefKind;
using lumret::testing::PdfBuilder;

const std::string kTitle = "Title (with) \\ and \xE9";
const std::string kContent = "BT /F1 12 Tf 72 720 Td (Hello) Tj ET\n";
const std::string kMetadata = "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/><?xpacket end=\"r\"?>";

// Builds one unencrypted file with a catalog, a page tree holding one page, its content stream, an
// Info dictionary and a metadata stream. Each variant is made from it by running qpdf.
std::string fixture() {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> >>");
    b.stream(4, "", kContent);
    b.object(5, "<< /Title (Title \\(with\\) \\\\ and \\351) /Keywords <48656C6C6F> >>");
    b.stream(6, "/Type /Metadata /Subtype /XML", kMetadata);
    b.trailer = "/Root 1 0 R /Info 5 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
    return b.build();
}

// Follows references at most eight times, so a chain or loop of references ends. The result is
// null when a reference names no object, and it may still be a reference after eight steps.
const Object* resolve(const Document& doc, const Object* o) {
    for (int i = 0; o && o->is_reference() && i < 8; ++i) o = doc.find(*o->as_reference());
    return o;
}

// Looks key up in d and resolves it; a null d, as as_dictionary gives for a value of another kind,
// yields null.
const Object* at(const Document& doc, const Dictionary* d, const char* key) {
    return d ? resolve(doc, d->get(key)) : nullptr;
}

// Decodes with a cap of 1 MiB (1 << 20). A failure comes back as its message in angle brackets, so
// EXPECT_EQ prints the reason instead of dereferencing an empty result.
std::string decoded(const Document& doc, const Object* o) {
    const auto* s = o ? o->as_stream() : nullptr;
    if (!s) return "<not a stream>";
    auto r = lumret::pdf::decode_stream(doc, *s, 1 << 20);
    return r ? r.value() : "<" + r.error().message + ">";
}

struct Variant {
    const char* name;
    const char* qpdf_arguments;
    int revision;  // 0: not encrypted
    // Whether the load, given default options and so no password, is expected to decrypt; false
    // for the variants with the user password "secret".
    bool decrypts;
    // Whether some cross-reference entry is expected to place an object inside an object stream.
    bool object_streams;
};

const Variant kVariants[] = {
    {"object streams", "--object-streams=generate", 0, true, true},
    {"linearized", "--linearize", 0, true, false},
    {"linearized with object streams", "--linearize --object-streams=generate", 0, true, true},
    {"RC4 40-bit (R2)", "--allow-weak-crypto --encrypt '' owner 40 --", 2, true, false},
    {"RC4 128-bit (R3)", "--allow-weak-crypto --encrypt '' owner 128 --", 3, true, false},
    {"AES-128 (R4)", "--encrypt '' owner 128 --use-aes=y --", 4, true, false},
    {"AES-256 (R6)", "--encrypt '' owner 256 --", 6, true, false},
    {"AES-256 (R6) with object streams", "--encrypt '' owner 256 -- --object-streams=generate", 6, true, true},
    {"RC4 128-bit with object streams", "--allow-weak-crypto --encrypt '' owner 128 -- --object-streams=generate", 3,
     true, true},
    {"user password (R6)", "--encrypt secret owner 256 --", 6, false, false},
    {"user password (R3) with object streams",
     "--allow-weak-crypto --encrypt secret owner 128 -- --object-streams=generate", 3, false, true},
};

TEST(PdfReaderQpdf, VariantsLoadWithTheSameContent) {
    if (!lumret::testing::have_qpdf()) GTEST_SKIP() << "qpdf is not installed";
    lumret::testing::TempDir dir;
    const std::string in = dir.write("in.pdf", fixture());
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        // Every variant writes to the same out.pdf, which qpdf replaces on each pass.
        const std::string out = (dir.path / "out.pdf").string();
        int status = 0;
        const std::string said = lumret::testing::run_command(
            std::string("qpdf ") + v.qpdf_arguments + " " + in + " " + out + " 2>&1", &status);
        // Exit status 3 is accepted as well as 0, since qpdf returns it when it finishes with
        // warnings.
        ASSERT_TRUE(status == 0 || status == 3) << "qpdf failed: " << said;
        const std::string pdf = lumret::testing::read_file(out);
        auto doc = lumret::pdf::load(pdf, {});
        ASSERT_TRUE(doc.ok()) << doc.error().message;

        bool any_in_stream = false;
        // True as soon as any entry, in any cross-reference section, is of the InObjectStream
        // kind.
        for (const auto& e : doc->xref) any_in_stream |= e.kind == XrefKind::InObjectStream;
        EXPECT_EQ(any_in_stream, v.object_streams);
        if (v.object_streams) EXPECT_EQ(doc->newest_xref_form, XrefForm::Stream);

        if (v.revision == 0) {
            EXPECT_FALSE(doc->encryption.has_value());
        } else {
            ASSERT_TRUE(doc->encryption.has_value());
            EXPECT_EQ(doc->encryption->revision, v.revision);
            EXPECT_EQ(doc->encryption->decrypted, v.decrypts);
            EXPECT_EQ(doc->encryption->permissions, -4);
            ASSERT_TRUE(doc->encryption->dictionary_id.has_value());
            ASSERT_NE(doc->encryption_dictionary(), nullptr);
            // The encryption dictionary itself is never decrypted.
            EXPECT_TRUE(doc->encryption_dictionary()->get("O")->as_string());
        }

        // /Info and /Root are reached through the trailer rather than by number, because qpdf
        // renumbers objects.
        const Dictionary* info = at(*doc, &doc->trailer, "Info") ? at(*doc, &doc->trailer, "Info")->as_dictionary()
                                                                  : nullptr;
        const Object* root = at(*doc, &doc->trailer, "Root");
        if (!v.decrypts && v.object_streams) {
            // Objects in object streams of a file the empty password does
            // not open cannot be read; the structure still loads.
            EXPECT_GT(doc->object_count(), 0u);
            continue;
        }
        ASSERT_NE(info, nullptr);
        ASSERT_NE(root, nullptr);
        const Object* title = at(*doc, info, "Title");
        ASSERT_NE(title, nullptr);
        ASSERT_NE(title->as_string(), nullptr);
        const Object* metadata = at(*doc, root->as_dictionary(), "Metadata");
        const Object* pages = at(*doc, root->as_dictionary(), "Pages");
        ASSERT_NE(pages, nullptr);
        const Object* kids = at(*doc, pages->as_dictionary(), "Kids");
        ASSERT_TRUE(kids && kids->as_array() && kids->as_array()->size() == 1);
        // The page is reached through the single kid, which is a reference that resolve follows.
        const Object* page = resolve(*doc, &(*kids->as_array())[0]);
        const Object* contents = at(*doc, page->as_dictionary(), "Contents");
        if (v.decrypts) {
            EXPECT_EQ(title->as_string()->bytes, kTitle);
            EXPECT_EQ(at(*doc, info, "Keywords")->as_string()->bytes, "Hello");
            EXPECT_EQ(decoded(*doc, metadata), kMetadata);
            EXPECT_EQ(decoded(*doc, contents), kContent);
        } else {
            // Left encrypted, the title holds ciphertext, so it must differ from kTitle.
            EXPECT_NE(title->as_string()->bytes, kTitle);
            const auto* s = contents ? contents->as_stream() : nullptr;
            ASSERT_NE(s, nullptr);
            // The stream was not decrypted, so its data is exactly its stored bytes.
            EXPECT_EQ(s->data, s->stored);
        }
    }
}

}  // namespace
