#pragma once
// Hostile files whose cost grows with a size parameter: tests load them at
// a small size and check the bounded outcome; bench/hostile_costs.cpp runs
// them at growing sizes and reports time and peak memory.

#include <cstdint>
#include <string>

#include "pdf_builder.h"
#include "zlib_fixtures.h"

namespace lumret::testing {

// `count` objects after the minimal document, each opening a literal string
// that it never closes.
inline std::string unterminated_literal_strings(uint32_t count) {
    PdfBuilder b = minimal_document();
    for (uint32_t i = 0; i < count; ++i) b.object(3 + i, "(unterminated");
    return b.build();
}

// The same with hexadecimal strings: each runs, as the syntax reads it, to
// the first `>` of the file, in the trailer.
inline std::string unterminated_hex_strings(uint32_t count) {
    PdfBuilder b = minimal_document();
    for (uint32_t i = 0; i < count; ++i) b.object(3 + i, "<0123456789abcdef");
    return b.build();
}

// `count` objects without `endobj`, then one stream object: as the syntax
// reads it, every object's text runs to that stream keyword. The first
// object alone holds a /Length, the stream none.
inline std::string objects_before_one_stream(uint32_t count) {
    PdfBuilder b = minimal_document();
    b.break_omit_endobj = true;
    b.object(3, "<< /Length 7 >>");
    for (uint32_t i = 1; i < count; ++i) b.object(3 + i, "<< /A 1 >>");
    b.raw(3 + count, std::to_string(3 + count) + " 0 obj\n<< /B 2 >>\nstream\nhello\nendstream\nendobj\n");
    return b.build();
}

// The minimal document with its cross-reference table replaced by a stream
// of `rows` (deflated) under the dictionary entries `entries`.
inline std::string with_xref_stream(const std::string& entries, const std::string& rows) {
    std::string file = minimal_document().build();
    file.resize(file.find("xref\n"));
    const size_t at = file.size();
    const std::string packed = deflate(rows);
    file += "9 0 obj\n<< /Type /XRef " + entries + " /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
            " >>\nstream\n" + packed + "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    return file;
}

// A few kilobytes listing `rows` in-use objects, all at offset 0 (which
// loads as null): each row is one byte of /W [1 0 0].
inline std::string many_listed_objects(size_t rows) {
    return with_xref_stream("/Size " + std::to_string(rows) + " /W [1 0 0]", std::string(rows, '\x01'));
}

namespace hostile_detail {

inline std::string xref_row(int type, uint64_t field2, uint64_t field3) {
    std::string row(1, static_cast<char>(type));
    for (int s = 24; s >= 0; s -= 8) row += static_cast<char>((field2 >> s) & 0xFF);
    row += static_cast<char>((field3 >> 8) & 0xFF);
    row += static_cast<char>(field3 & 0xFF);
    return row;
}

inline std::string object_header(uint64_t number) { return std::to_string(number) + " 0 obj\n"; }

}  // namespace hostile_detail

// The minimal document with `count` object streams, each holding one small
// object and decoding to `each` bytes (spaces after it), deflated.
inline std::string object_streams_decoding_to(uint32_t count, size_t each) {
    using namespace hostile_detail;
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::string rows = xref_row(0, 0, 65535);
    std::string index = "0 1 ";
    auto add_object = [&](uint64_t number, const std::string& text) {
        index += std::to_string(number) + " 1 ";
        rows += xref_row(1, out.size(), 0);
        out += object_header(number) + text + "\nendobj\n";
    };
    add_object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    add_object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    const uint64_t first_stream = 10, first_inner = first_stream + count;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string head = std::to_string(first_inner + i) + " 0 ";
        std::string data = head + "(x)";
        if (data.size() < each) data.resize(each, ' ');
        const std::string packed = deflate(data);
        add_object(first_stream + i, "<< /Type /ObjStm /N 1 /First " + std::to_string(head.size()) +
                                         " /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
                                         " >>\nstream\n" + packed + "\nendstream");
    }
    for (uint32_t i = 0; i < count; ++i) {
        index += std::to_string(first_inner + i) + " 1 ";
        rows += xref_row(2, first_stream + i, 0);
    }
    const uint64_t self = first_inner + count;
    const uint64_t xref_at = out.size();
    index += std::to_string(self) + " 1";
    rows += xref_row(1, xref_at, 0);
    out += object_header(self) + "<< /Type /XRef /Size " + std::to_string(self + 1) + " /W [1 4 2] /Index [" + index +
           "] /Root 1 0 R /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
    return out;
}

// The minimal document whose cross-reference data is a chain of `count`
// cross-reference streams linked by /Prev; each decodes to `each` bytes
// (zeros after its rows), deflated. The newest lists every object.
inline std::string xref_streams_decoding_to(uint32_t count, size_t each) {
    using namespace hostile_detail;
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    const uint64_t catalog_at = out.size();
    out += object_header(1) + "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    const uint64_t pages_at = out.size();
    out += object_header(2) + "<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    std::string prev;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t self = 3 + i;
        const uint64_t at = out.size();
        std::string rows = xref_row(0, 0, 65535) + xref_row(1, catalog_at, 0) + xref_row(1, pages_at, 0) +
                           xref_row(1, at, 0);
        const std::string index = "0 3 " + std::to_string(self) + " 1";
        if (rows.size() < each) rows += std::string(each - rows.size(), '\0');
        const std::string packed = deflate(rows);
        out += object_header(self) + "<< /Type /XRef /Size " + std::to_string(self + 1) + " /W [1 4 2] /Index [" +
               index + "] /Root 1 0 R" + prev + " /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
               " >>\nstream\n" + packed + "\nendstream\nendobj\n";
        prev = " /Prev " + std::to_string(at);
        if (i + 1 == count) out += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
    }
    return out;
}

// The minimal document with `arrays` objects, each an array of `zeros` zeros.
inline std::string zero_arrays(uint32_t arrays, size_t zeros) {
    PdfBuilder b = minimal_document();
    std::string body = "[";
    for (size_t i = 0; i < zeros; ++i) body += "0 ";
    body += "]";
    for (uint32_t i = 0; i < arrays; ++i) b.object(3 + i, body);
    return b.build();
}

// One page painting with a DeviceN colour space of `colorants` spot
// colorants, each with its /Colorants entry, sharing one tint transform.
// With `pages` pages, all painting with it through one content stream.
inline std::string wide_devicen(uint32_t colorants, uint32_t pages = 1) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (uint32_t i = 0; i < pages; ++i) kids += std::to_string(10 + i) + " 0 R ";
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                    " /Resources << /ColorSpace << /CS0 5 0 R >> >> >>");
    for (uint32_t i = 0; i < pages; ++i)
        b.object(10 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>");
    b.stream(4, "", "/CS0 cs 0 0 10 10 re f");
    std::string names, entries;
    for (uint32_t i = 0; i < colorants; ++i) {
        const std::string name = "/S" + std::to_string(i);
        names += name + " ";
        entries += name + " [/Separation " + name + " /DeviceCMYK 6 0 R] ";
    }
    b.object(5, "[/DeviceN [" + names + "] /DeviceCMYK 6 0 R << /Colorants << " + entries + ">> >>]");
    b.object(6, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 1 1 1] /N 1 >>");
    b.trailer = "/Root 1 0 R";
    return b.build();
}

// One page whose Flate content is `head`, `count` copies of `element`, then
// `tail`, with Helvetica as /F1: one operand of `count` elements.
inline std::string huge_operand_page(const std::string& head, const std::string& element, size_t count,
                                     const std::string& tail) {
    std::string content = head;
    content.reserve(head.size() + element.size() * count + tail.size());
    for (size_t i = 0; i < count; ++i) content += element;
    content += tail;
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R "
                "/Resources << /Font << /F1 5 0 R >> >> >>");
    b.stream(4, "/Filter /FlateDecode", deflate(content));
    b.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.trailer = "/Root 1 0 R";
    return b.build();
}

// An XMP packet of about `size` bytes whose description is Latin-1 text
// (so the bytes are not UTF-8 and go through every repair stage) with a
// control character reference in every line.
inline std::string large_latin1_xmp_packet(size_t size) {
    std::string packet =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:part=\"1\" pdfaid:conformance=\"B\">\n"
        "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">";
    const std::string line = "caf\xE9 cr\xE8me br\xFBl\xE9" "e &#1; na\xEFve\n";
    while (packet.size() < size) packet += line;
    packet += "</rdf:li></rdf:Alt></dc:description>\n</rdf:Description>\n</rdf:RDF></x:xmpmeta>\n"
              "<?xpacket end=\"w\"?>";
    return packet;
}

}  // namespace lumret::testing
