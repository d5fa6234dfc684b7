#pragma once
// A parsed XMP packet for the schema tests: the packet's descriptions are
// written by the test, the wrapper and the namespace declarations here.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "metadata.h"
#include "platform/xml.h"

namespace xmp_fixture {

inline constexpr std::string_view kExampleNamespace = "http://example.com/ns/";

// Every prefix the tests write, bound on the rdf:RDF element.
inline constexpr std::string_view kDeclarations =
    " xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
    " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\""
    " xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\""
    " xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\""
    " xmlns:xmpTPg=\"http://ns.adobe.com/xap/1.0/t/pg/\""
    " xmlns:xmpDM=\"http://ns.adobe.com/xmp/1.0/DynamicMedia/\""
    " xmlns:xmpRights=\"http://ns.adobe.com/xap/1.0/rights/\""
    " xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\""
    " xmlns:exif=\"http://ns.adobe.com/exif/1.0/\""
    " xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\""
    " xmlns:stDim=\"http://ns.adobe.com/xap/1.0/sType/Dimensions#\""
    " xmlns:stJob=\"http://ns.adobe.com/xap/1.0/sType/Job#\""
    " xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\""
    " xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\""
    " xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\""
    " xmlns:pdfaType=\"http://www.aiim.org/pdfa/ns/type#\""
    " xmlns:pdfaField=\"http://www.aiim.org/pdfa/ns/field#\""
    " xmlns:ex=\"http://example.com/ns/\"";

struct Packet {
    std::string text;
    lumret::xml::Document doc;
    lumret::xml::NodeIndex root = lumret::xml::kNoNode;

    // The first property of the first top-level description.
    lumret::metadata::XmpProperty first_property() const {
        auto all = lumret::metadata::top_level_properties(doc, root, text);
        EXPECT_FALSE(all.empty());
        return all.front();
    }
};

// `body` is what goes inside rdf:RDF, usually one or more rdf:Description.
inline Packet packet(std::string_view body) {
    Packet p;
    p.text = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF";
    p.text += kDeclarations;
    p.text += ">";
    p.text += body;
    p.text += "</rdf:RDF></x:xmpmeta>";
    auto parsed = lumret::xml::parse(p.text);
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error()) << "\n" << p.text;
    if (!parsed.ok()) return p;
    p.doc = std::move(parsed.value());
    for (lumret::xml::NodeIndex i = 0; i < p.doc.nodes.size(); ++i) {
        if (p.doc.is_named(i, lumret::metadata::kRdfNamespace, "RDF")) {
            p.root = i;
            break;
        }
    }
    return p;
}

// A packet with one description holding `properties`.
inline Packet description(std::string_view properties) {
    std::string body = "<rdf:Description rdf:about=\"\">";
    body += properties;
    body += "</rdf:Description>";
    return packet(body);
}

}  // namespace xmp_fixture
