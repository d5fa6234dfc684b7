#pragma once
// Builds small PDF files for tests from object bodies. Offsets, the
// cross-reference data and startxref are computed, so a fixture's source
// shows only what it is about; the `break_*` knobs damage one thing on purpose.
//
//   PdfBuilder b;
//   b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
//   b.stream(3, "/Filter /FlateDecode", deflated);
//   b.trailer = "/Root 1 0 R";
//   std::string pdf = b.build();

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lumret::testing {

struct PdfBuilder {
    struct Item {
        uint32_t number = 0;
        uint16_t generation = 0;
        std::string text;     // everything from "N G obj" to "endobj" (or raw text)
        bool in_xref = true;  // false: written but not listed (raw junk, orphans)
        bool in_object_stream = false;
        uint32_t object_stream = 0;  // which of the object streams holds it, 0 the first
        std::string body;     // the value alone, for object streams
    };

    std::string junk_before_header;               // bytes before "%PDF-"
    std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<Item> items;
    std::string trailer;                          // extra trailer entries, e.g. "/Root 1 0 R"
    bool xref_stream = false;                     // write a cross-reference stream instead of a table
    uint32_t object_stream_number = 0;            // holder of in_object_stream objects (0: the next free number);
                                                  // further object streams take the numbers after it
    std::string object_stream_filter;             // e.g. "/Filter /FlateDecode"
    std::string (*object_stream_encode)(const std::string&) = nullptr;  // applied to its data
    size_t object_stream_padding = 0;             // spaces appended to its data before encoding

    // Damage knobs.
    std::map<uint32_t, int64_t> break_offset;     // added to the listed offset of an object
    bool break_omit_xref = false;                 // no cross-reference data at all
    std::string break_before_xref;                // bytes between the last object and `xref`
    int64_t break_startxref = 0;                  // added to the startxref value
    int64_t break_size = 0;                       // added to the trailer /Size
    bool break_omit_endobj = false;               // objects written without `endobj`

    // "N G obj\n<body>\nendobj\n".
    PdfBuilder& object(uint32_t number, const std::string& body, uint16_t generation = 0) {
        Item it;
        it.number = number;
        it.generation = generation;
        it.body = body;
        it.text = header_of(number, generation) + body + "\n" + endobj();
        items.push_back(std::move(it));
        return *this;
    }

    // A stream with a correct direct /Length unless `dict` sets /Length itself.
    PdfBuilder& stream(uint32_t number, const std::string& dict, const std::string& data, uint16_t generation = 0) {
        std::string d = dict;
        if (dict.find("/Length") == std::string::npos) d += " /Length " + std::to_string(data.size());
        Item it;
        it.number = number;
        it.generation = generation;
        it.text = header_of(number, generation) + "<< " + d + " >>\nstream\n" + data + "\nendstream\n" + endobj();
        items.push_back(std::move(it));
        return *this;
    }

    // Text written as is at its position and listed under `number`.
    PdfBuilder& raw(uint32_t number, const std::string& text, uint16_t generation = 0) {
        Item it;
        it.number = number;
        it.generation = generation;
        it.text = text;
        items.push_back(std::move(it));
        return *this;
    }

    // Text written as is and not listed (junk between objects).
    PdfBuilder& unlisted(const std::string& text) {
        Item it;
        it.text = text;
        it.in_xref = false;
        items.push_back(std::move(it));
        return *this;
    }

    // An object stored in object stream `stream` (uncompressed unless
    // `object_stream_encode` says otherwise); needs xref_stream.
    PdfBuilder& compressed(uint32_t number, const std::string& body, uint32_t stream = 0) {
        Item it;
        it.number = number;
        it.body = body;
        it.in_object_stream = true;
        it.object_stream = stream;
        items.push_back(std::move(it));
        return *this;
    }

    std::string build() const { return build_update({}); }

    // Appends an incremental update (these items, a new section with /Prev)
    // to `previous`; with an empty `previous`, builds a whole file.
    std::string build_update(const std::string& previous) const {
        std::string out = previous.empty() ? junk_before_header + header : previous;
        const size_t base = previous.empty() ? junk_before_header.size() : offset_base(previous);
        std::map<uint32_t, Entry> entries;
        uint32_t max_number = 0;
        struct ObjectStream {
            std::string bodies, header;
            uint32_t count = 0;
        };
        std::map<uint32_t, ObjectStream> object_streams;
        for (const Item& it : items) {
            if (it.in_object_stream) {
                ObjectStream& objstm = object_streams[it.object_stream];
                entries[it.number] = Entry{2, it.object_stream, objstm.count};
                objstm.header += std::to_string(it.number) + " " + std::to_string(objstm.bodies.size()) + " ";
                objstm.bodies += it.body + "\n";
                ++objstm.count;
                max_number = std::max(max_number, it.number);
                continue;
            }
            if (it.in_xref) {
                int64_t offset = static_cast<int64_t>(out.size() - base);
                if (auto b = break_offset.find(it.number); b != break_offset.end()) offset += b->second;
                entries[it.number] = Entry{1, static_cast<uint64_t>(offset), it.generation};
                max_number = std::max(max_number, it.number);
            }
            out += it.text;
        }
        std::map<uint32_t, uint32_t> holders;  // object stream, its number
        uint32_t next_holder = object_stream_number ? object_stream_number : max_number + 1;
        for (const auto& [stream, objstm] : object_streams) holders[stream] = next_holder++;
        for (auto& [number, e] : entries)
            if (e.type == 2) e.field2 = holders[static_cast<uint32_t>(e.field2)];
        for (const auto& [stream, objstm] : object_streams) {
            const uint32_t holder = holders[stream];
            max_number = std::max(max_number, holder);
            std::string data = objstm.header + "\n" + objstm.bodies + std::string(object_stream_padding, ' ');
            if (object_stream_encode) data = object_stream_encode(data);
            entries[holder] = Entry{1, out.size() - base, 0};
            out += header_of(holder, 0) + "<< /Type /ObjStm /N " + std::to_string(objstm.count) + " /First " +
                   std::to_string(objstm.header.size() + 1) + " " + object_stream_filter + " /Length " +
                   std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
        }
        if (break_omit_xref) return out + "%%EOF\n";
        out += break_before_xref;
        std::string prev;
        if (!previous.empty()) prev = " /Prev " + std::to_string(startxref_of(previous));
        const uint64_t size = max_number + 1 + break_size;
        const uint64_t xref_at = out.size() - base;
        if (xref_stream) {
            const uint32_t self = max_number + 1;
            entries[self] = Entry{1, xref_at, 0};
            std::string rows, index;
            for (const auto& [number, e] : entries) {
                index += std::to_string(number) + " 1 ";
                rows += static_cast<char>(e.type);
                for (int s = 24; s >= 0; s -= 8) rows += static_cast<char>((e.field2 >> s) & 0xFF);
                rows += static_cast<char>((e.field3 >> 8) & 0xFF);
                rows += static_cast<char>(e.field3 & 0xFF);
            }
            if (previous.empty()) {
                index = "0 1 " + index;
                rows = std::string("\0\0\0\0\0\xFF\xFF", 7) + rows;
            }
            out += header_of(self, 0) + "<< /Type /XRef /Size " + std::to_string(std::max<uint64_t>(size, self + 1)) +
                   " /W [1 4 2] /Index [" + index + "] /Length " + std::to_string(rows.size()) + prev + " " +
                   trailer + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
        } else {
            out += "xref\n";
            if (previous.empty()) {
                out += "0 1\n0000000000 65535 f \n";
            }
            for (const auto& [number, e] : entries) {
                out += std::to_string(number) + " 1\n" + pad(e.field2, 10) + " " + pad(e.field3, 5) + " n \n";
            }
            out += "trailer\n<< /Size " + std::to_string(size) + prev + " " + trailer + " >>\n";
        }
        out += "startxref\n" + std::to_string(static_cast<int64_t>(xref_at) + break_startxref) + "\n%%EOF\n";
        return out;
    }

private:
    struct Entry {
        int type = 1;
        uint64_t field2 = 0;
        uint64_t field3 = 0;
    };

    static std::string header_of(uint32_t number, uint16_t generation) {
        return std::to_string(number) + " " + std::to_string(generation) + " obj\n";
    }
    std::string endobj() const { return break_omit_endobj ? "" : "endobj\n"; }
    static std::string pad(uint64_t v, size_t width) {
        std::string s = std::to_string(v);
        return std::string(width > s.size() ? width - s.size() : 0, '0') + s;
    }
    static uint64_t startxref_of(const std::string& pdf) {
        const size_t p = pdf.rfind("startxref");
        return p == std::string::npos ? 0 : std::stoull(pdf.substr(p + 9));
    }
    static size_t offset_base(const std::string& pdf) {
        const size_t p = pdf.find("%PDF-");
        return p == std::string::npos ? 0 : p;
    }
};

// A one-page file: catalog 1, pages 2, page 3 with empty content 4, and a
// StructTreeRoot 5 when `struct_tree_root` is set. The `*_extra` entries go
// into those dictionaries; `objects` and `streams` (from 6 on) are the test's own.
struct OnePageFile {
    std::string catalog_extra;
    std::string pages_extra;
    std::string page_extra;
    std::string struct_tree_root;
    std::vector<std::pair<uint32_t, std::string>> objects;
    std::vector<std::pair<uint32_t, std::pair<std::string, std::string>>> streams;  // number, (dict, data)

    std::string build() const {
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + pages_extra + " >>");
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> /Contents 4 0 R " +
                        page_extra + " >>");
        b.stream(4, "", "");
        if (!struct_tree_root.empty()) b.object(5, struct_tree_root);
        for (const auto& [number, body] : objects) b.object(number, body);
        for (const auto& [number, s] : streams) b.stream(number, s.first, s.second);
        b.trailer = "/Root 1 0 R /ID [<0102> <0102>]";
        return b.build();
    }
};

// A catalog and an empty page tree.
inline PdfBuilder minimal_document() {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.trailer = "/Root 1 0 R";
    return b;
}

}  // namespace lumret::testing
