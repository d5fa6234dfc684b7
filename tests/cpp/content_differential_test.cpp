// The bounded content pass against the literal one: wherever the literal run
// finishes, both must leave the same facts for the inspections that read
// them. Rule lists are compared as the catalogue reads them (first finding,
// and whether every finding is the same); everything else as recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "content_support.h"
#include "document_features.h"
#include "page_tree.h"
#include "pdf_builder.h"
#include "pdf_test_util.h"
#include "platform/pdf.h"
#include "work_budget.h"

namespace lumret {
namespace {

using content_support::ContentExecutionSummary;
using report::RuleFailure;
using testing::PdfBuilder;

std::string id_text(const std::optional<model::PdfObjectId>& id) {
    if (!id) return "-";
    return std::to_string(id->object_number) + "." + std::to_string(id->generation);
}

std::string key_text(const object_resolution::ResourceKey& key) {
    if (auto* i = std::get_if<object_resolution::ResourceKey::Indirect>(&key.value)) return "#" + id_text(i->id);
    return "/" + std::get<object_resolution::ResourceKey::Direct>(key.value).name;
}

void list(std::ostringstream& out, const char* field, const report::FindingList& findings) {
    out << field << ": ";
    if (findings.empty()) {
        out << "none\n";
        return;
    }
    out << findings.first().message << " @" << id_text(findings.first().object_id)
        << (findings.all_equal() ? " (all same)" : " (mixed)") << "\n";
}

template <typename T>
void optional_text(std::ostringstream& out, const char* field, const std::optional<T>& value) {
    out << field << ": " << (value ? *value : std::string("none")) << "\n";
}

// Appends `item` unless it is already there: a repeated use with the same
// location and resource leads to the same findings, so repeats may be kept
// or dropped without changing what the catalogue reads.
void distinct(std::vector<std::string>& seen, std::ostringstream& out, std::string item) {
    for (const auto& s : seen)
        if (s == item) return;
    out << " " << item;
    seen.push_back(std::move(item));
}

// Everything the inspections and the catalogue read from a summary, as text,
// so that a mismatch shows as a readable diff.
std::string digest(const ContentExecutionSummary& s) {
    std::ostringstream out;
    std::vector<std::string> seen;
    out << "color spaces:";
    // A space given by name is read only as the first location of each
    // device family; arrays are inspected at every location.
    std::set<std::string> families;
    for (const auto& c : s.color_spaces) {
        if (const pdf::Name* name = c.color_space->as_name()) {
            const std::string& n = name->bytes;
            const std::string family = n == "G" || n == "DeviceGray" ? "gray"
                                       : n == "RGB" || n == "DeviceRGB" ? "rgb"
                                       : n == "CMYK" || n == "DeviceCMYK" ? "cmyk" : "";
            if (!family.empty() && families.insert(family).second) out << " " << family << "@[" << c.location << "]";
            continue;
        }
        distinct(seen, out, "[" + c.location + "]");
    }
    seen.clear();
    out << "\nextgstate uses:";
    for (const auto& e : s.extgstate_uses) distinct(seen, out, key_text(e.key));
    out << "\nfont uses:";
    for (const auto& f : s.font_uses) {
        // Shown bytes are read as the codes they contain and runs as the
        // marked content they lie in: a replayed run adds nothing new.
        std::set<unsigned char> shown(f.shown_bytes.begin(), f.shown_bytes.end());
        out << " {" << f.label << " " << key_text(f.key) << " tr=" << f.text_rendering_mode << " shown=";
        for (unsigned char b : shown) out << int(b) << ",";
        // Runs a page replays are the recorded ones with that page as owner;
        // the checks ask each run on its own, in no order.
        out << " runs:";
        std::set<std::string> runs;
        auto add_run = [&](const auto& r, const std::optional<model::PdfObjectId>& owner) {
            runs.insert((r.mcid() ? std::to_string(*r.mcid()) : "-") + ":" + std::string(r.bytes) + ":" +
                        id_text(owner) + (r.in_actual_text() ? "a" : ""));
        };
        for (const auto& r : f.text_runs) add_run(r, r.owner());
        for (const auto& replay : f.replayed_runs)
            for (const content_support::RunSpan& span : *replay.runs)
                for (size_t index = span.first; index < span.first + span.count; ++index)
                    add_run(f.text_runs[index], replay.page);
        for (const std::string& run : runs) out << " " << run;
        out << "}";
    }
    out << "\n";
    list(out, "graphics_state_nesting", s.graphics_state_nesting);
    list(out, "integer_range", s.integer_range);
    list(out, "real_range_pdfa1", s.real_range_pdfa1);
    list(out, "real_range_pdfa23", s.real_range_pdfa23);
    list(out, "real_below_minimum", s.real_below_minimum);
    list(out, "string_length_pdfa1", s.string_length_pdfa1);
    list(out, "string_length_pdfa23", s.string_length_pdfa23);
    list(out, "language_tags_pdfa1", s.language_tags_pdfa1);
    list(out, "language_tags_pdfa23", s.language_tags_pdfa23);
    list(out, "language_tags_pdfua1", s.language_tags_pdfua1);
    list(out, "text_without_language", s.text_without_language);
    list(out, "span_actual_text_without_language", s.span_actual_text_without_language);
    list(out, "span_alt_without_language", s.span_alt_without_language);
    list(out, "span_e_without_language", s.span_e_without_language);
    list(out, "artifact_inside_tagged", s.artifact_inside_tagged);
    list(out, "tagged_inside_artifact", s.tagged_inside_artifact);
    list(out, "untagged_content", s.untagged_content);
    list(out, "inherited_resources", s.inherited_resources);
    list(out, "icc_cmyk_overprint", s.icc_cmyk_overprint);
    optional_text(out, "lzw_inline_image", s.lzw_inline_image);
    optional_text(out, "forbidden_inline_filter", s.forbidden_inline_filter);
    optional_text(out, "interpolated_inline_image", s.interpolated_inline_image);
    out << "xobject uses:";
    for (const auto& [key, use] : s.xobject_uses)
        out << " {" << key_text(key) << " n=" << use.use_count << (use.invoked_by_do ? " do" : "")
            << (use.as_alternate_image ? " alt" : "") << (use.as_mask ? " mask" : "")
            << (use.as_soft_mask ? " smask" : "") << (use.as_appearance ? " ap" : "") << "}";
    out << "\nform mcid uses:";
    for (const auto& [id, use] : s.form_mcid_uses)
        out << " {" << id_text(id) << " n=" << use.reference_count << (use.has_mcid ? " mcid" : "") << "}";
    out << "\nrendering intents:";
    for (const auto& [intent, where] : s.rendering_intents) out << " " << intent << "@" << where;
    out << "\nunknown operators:";
    for (const auto& [op, where] : s.unknown_operators) out << " " << op << "@" << where;
    out << "\ntransparency pages:";
    for (uint32_t p : s.transparency_pages) out << " " << p;
    out << "\nhex: " << s.odd_hex_string << s.invalid_hex_string << " default gray: " << s.default_gray_painted << "\n";
    return out.str();
}

struct Outcome {
    bool ran = false;  // the document loaded and its pages were collected
    std::string literal;
    std::string bounded;
};

// Both passes over one file; each gets a cache of its own.
Outcome run_both(const std::string& bytes) {
    Outcome outcome;
    auto document = pdf::load(bytes, pdf::LoadOptions{});
    if (!document.ok()) return outcome;
    const pdf::Object* root = document->trailer.get("Root");
    if (!root || !root->as_reference()) return outcome;
    const pdf::Object* catalog_object = document->find(*root->as_reference());
    const pdf::Dictionary* catalog = catalog_object ? catalog_object->as_dictionary() : nullptr;
    if (!catalog) return outcome;
    const model::SafetyLimits limits;
    auto pages = page_tree::collect_pages(*document, *catalog, limits);
    if (!pages.ok()) return outcome;
    auto features = document_features::inspect(*document, *pages, limits);
    const content_support::MarkedContentReferences references =
        features.ok() ? features->marked_content_references : content_support::MarkedContentReferences{};
    outcome.ran = true;
    auto text = [](const Result<ContentExecutionSummary, error::PdfError>& r) {
        return r.ok() ? digest(*r) : "error: " + error::message(r.error());
    };
    content_support::DecodedStreamCache literal_cache, bounded_cache;
    outcome.literal = text(content_support::execute_content_literally(*document, *pages, literal_cache, references, limits));
    outcome.bounded = text(content_support::execute_content(*document, *pages, bounded_cache, references, limits));
    return outcome;
}

// A one-page tagged document whose page content is `content` and whose page
// resources are `resources`; `objects` are added from object 10 on.
std::string one_page(const std::string& content, const std::string& resources,
                     const std::vector<std::pair<uint32_t, std::string>>& objects,
                     const std::vector<std::pair<uint32_t, std::pair<std::string, std::string>>>& streams) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources " + resources +
                    " >>");
    b.stream(4, "", content);
    for (const auto& [n, body] : objects) b.object(n, body);
    for (const auto& [n, s] : streams) b.stream(n, s.first, s.second);
    b.trailer = "/Root 1 0 R";
    return b.build();
}

// Form k paints form k-1 twice, through one name or through two; some
// levels carry findings of their own (a deep q nest, an unknown operator, a
// long string, an untagged painting, an inherited font), so that a replayed
// run that lost or reordered a finding shows.
std::string fan_out(int depth, bool distinct_names) {
    std::vector<std::pair<uint32_t, std::pair<std::string, std::string>>> streams;
    streams.push_back({100, {"/Type /XObject /Subtype /Form /BBox [0 0 1 1]",
                             "0 0 1 1 re f BT /F1 12 Tf (leaf) Tj ET"}});
    for (int k = 1; k <= depth; ++k) {
        std::string body = distinct_names ? "/A Do /B Do" : "/A Do /A Do";
        if (k % 3 == 0) body = "q q q " + body + " Q Q Q zz " + std::to_string(k);
        if (k % 4 == 1) body += " (" + std::string(40000, 'x') + ") pop";
        if (k == 5) body += " 99999999999 0 m 1e40 0 l S";
        const std::string name = std::to_string(99 + k);
        streams.push_back({static_cast<uint32_t>(100 + k),
                           {"/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /A " + name +
                                " 0 R /B " + name + " 0 R >> >>",
                            body}});
    }
    return one_page("/Span << /Lang (en) >> BDC /F Do EMC /F Do",
                    "<< /Font << /F1 10 0 R >> /XObject << /F " + std::to_string(100 + depth) + " 0 R >> >>",
                    {{10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}}, streams);
}

// A Type 3 font whose glyph procedure paints and shows nothing else, shown
// by many text operators in marked content of different identifiers.
std::string type3_shown_often() {
    std::string content = "BT /T3 10 Tf ";
    for (int i = 0; i < 300; ++i)
        content += "/P << /MCID " + std::to_string(i % 7) + " >> BDC (ab) Tj EMC ";
    content += "ET";
    return one_page(content, "<< /Font << /T3 10 0 R >> >>",
                    {{10, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
                          "/CharProcs << /a 11 0 R /b 12 0 R >> /Encoding << /Differences [97 /a /b] >> "
                          "/FirstChar 97 /LastChar 98 /Widths [1000 1000] /Resources << /ExtGState << /G 13 0 R >> >> >>"},
                     {13, "<< /Type /ExtGState /CA 0.5 >>"}},
                    {{11, {"", "1000 0 0 0 1000 1000 d1 /G gs 0 0 1000 1000 re f"}},
                     {12, {"", "1000 0 d0 0 0 m 1000 1000 l S xx"}}});
}

// Images 100 to 100 + `depth`, each naming the next through `entries`
// ("{}" stands for the next image's number) and painted by `Do` in tagged
// and untagged content: 2^depth paths when an image names the next twice.
std::string image_chain(int depth, const std::string& entries, const std::string& image_extra) {
    std::vector<std::pair<uint32_t, std::pair<std::string, std::string>>> streams;
    for (int k = 0; k <= depth; ++k) {
        std::string named = k < depth ? entries : "";
        for (size_t at = named.find("{}"); at != std::string::npos; at = named.find("{}"))
            named.replace(at, 2, std::to_string(101 + k));
        streams.push_back({static_cast<uint32_t>(100 + k),
                           {"/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 " + image_extra +
                                " " + named,
                            "x"}});
    }
    return one_page("/Im Do /P << /MCID 0 >> BDC /Im Do EMC /Artifact BMC /Im Do EMC",
                    "<< /XObject << /Im 100 0 R >> >>", {{10, "<< /N 1 /Length 0 >>"}}, streams);
}

// One Type 3 font shown on six pages whose resources differ: its glyph
// procedures name resources that the font lacks, so they are found through
// each page (a transparent state on some pages, a colour space, a form that
// paints untagged), and the text lies in marked content of its own per page.
std::string type3_on_pages() {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> >>");
    b.object(2, "<< /Type /Pages /Kids [100 0 R 102 0 R 104 0 R 106 0 R 108 0 R 110 0 R] /Count 6 >>");
    b.object(5, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 9 9] /FontMatrix [0.1 0 0 0.1 0 0] "
                "/CharProcs << /a 6 0 R /b 7 0 R /c 8 0 R >> /Encoding << /Differences [97 /a /b /c] >> "
                "/FirstChar 97 /LastChar 99 /Widths [9 9 9] >>");
    b.stream(6, "", "9 0 d0 /G gs 0 0 9 9 re f");
    b.stream(7, "", "9 0 0 0 9 9 d1 /C cs 0 0 9 9 re f zz");
    b.stream(8, "", "9 0 0 0 9 9 d1 /F Do");
    b.stream(9, "/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "0 0 9 9 re f");
    b.object(10, "<< /CA 0.5 >>");
    b.object(11, "<< /CA 1 >>");
    for (int k = 0; k < 6; ++k) {
        const uint32_t page = static_cast<uint32_t>(100 + 2 * k);
        const std::string state = k % 3 == 1 ? "10" : "11";
        const std::string space = k < 3 ? "/DeviceRGB" : "[/CalGray << /WhitePoint [1 1 1] >>]";
        b.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents " + std::to_string(page + 1) +
                           " 0 R /Resources << /Font << /T 5 0 R >> /ExtGState << /G " + state +
                           " 0 R >> /ColorSpace << /C " + space + " >> /XObject << /F 9 0 R >> >> >>");
        b.stream(page + 1, "", k % 2 ? "BT /T 9 Tf (abc) Tj ET"
                                     : "/P << /MCID " + std::to_string(k) + " >> BDC BT /T 9 Tf (cab) Tj ET EMC");
    }
    b.trailer = "/Root 1 0 R";
    return b.build();
}

// A tiling pattern used as the fill colour of every cell of a table.
std::string pattern_per_cell() {
    std::string content = "/Pattern cs ";
    for (int row = 0; row < 40; ++row)
        for (int col = 0; col < 10; ++col)
            content += "/P1 scn " + std::to_string(col * 10) + " " + std::to_string(row * 2) + " 10 2 re f ";
    return one_page(content, "<< /Pattern << /P1 10 0 R >> >>", {},
                    {{10, {"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 "
                           "/YStep 4 /Resources << /ColorSpace << /C [/ICCBased 11 0 R] >> >>",
                           "/C cs 0.5 sc 0 0 2 2 re f /DeviceCMYK cs 0 0 0 1 k 2 2 2 2 re f"}},
                     {11, {"/N 1", "x"}}});
}

// `count` pages that each paint form 5 through their own resources; page
// k's content and resources come from `content` and `resources`. Object 6
// is an annotation whose appearance is form 7, on every page.
std::string form_on_every_page(int count, const std::string& form_content, const std::string& form_resources,
                               const std::function<std::string(int)>& content,
                               const std::function<std::string(int)>& resources,
                               const std::vector<std::pair<uint32_t, std::string>>& objects) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> >>");
    std::string kids;
    for (int k = 0; k < count; ++k) kids += std::to_string(100 + 2 * k) + " 0 R ";
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    b.stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 50 50]" + form_resources, form_content);
    b.object(6, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 7 0 R >> >>");
    b.stream(7, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 1 rg 0 0 10 10 re f");
    for (const auto& [n, body] : objects) b.object(n, body);
    for (int k = 0; k < count; ++k) {
        const uint32_t page = 100 + 2 * k;
        b.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [6 0 R] /Contents " +
                           std::to_string(page + 1) + " 0 R /Resources << /XObject << /Logo 5 0 R >> " +
                           resources(k) + " >> >>");
        b.stream(page + 1, "", content(k));
    }
    b.trailer = "/Root 1 0 R";
    return b.build();
}

std::string logo() {
    std::string s = "q 0.2 0.4 0.6 rg ";
    for (int i = 0; i < 20; ++i) s += "10 10 m 20 30 l 30 10 l h f ";
    return s + "Q";
}

std::string same_everywhere(int) { return ""; }
std::string plain_page(int) { return "q /Logo Do Q"; }

// Literal and bounded execution of a generated document that runs to the
// end: the same facts.
void expect_same_facts(const char* name, const std::string& bytes) {
    SCOPED_TRACE(name);
    const Outcome outcome = run_both(bytes);
    ASSERT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.literal.rfind("error", 0), std::string::npos) << outcome.literal;
    EXPECT_EQ(outcome.literal, outcome.bounded);
}

TEST(ContentDifferential, FormsRepeatedOnEveryPageGiveTheSameFacts) {
    const std::vector<std::pair<uint32_t, std::string>> none;
    const std::vector<std::pair<uint32_t, std::string>> states = {
        {20, "<< /Type /ExtGState /CA 1 >>"}, {21, "<< /Type /ExtGState /CA 0.5 >>"},
        {22, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {23, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}};
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        // Untagged painting on every page: the first two pages decide the list.
        {"logo painted untagged", form_on_every_page(30, logo(), "", plain_page, same_everywhere, none)},
        // The logo marked as an artifact on some pages and tagged on others.
        {"logo in marked content that differs by page",
         form_on_every_page(
             12, logo(), "",
             [](int k) {
                 if (k % 3 == 0) return std::string("/Artifact BMC /Logo Do EMC");
                 if (k % 3 == 1) return "/P << /MCID " + std::to_string(k) + " >> BDC /Logo Do EMC";
                 return std::string("/Logo Do");
             },
             same_everywhere, none)},
        // Text without /Lang shown by the form: every run names its page.
        {"logo with text", form_on_every_page(8, logo() + " BT /F1 9 Tf (logo) Tj ET",
                                              " /Resources << /Font << /F1 22 0 R >> >>", plain_page,
                                              same_everywhere, states)},
        // The form's names are found through each page: a page that maps a
        // name elsewhere must see the form run again.
        {"form names resolved through the page",
         form_on_every_page(9, "/G gs BT /F9 9 Tf (x) Tj ET 0 0 1 1 re f", "", plain_page,
                            [](int k) {
                                return std::string("/ExtGState << /G ") + (k == 4 ? "21" : "20") +
                                       " 0 R >> /Font << /F9 " + (k > 6 ? "23" : "22") + " 0 R >>";
                            },
                            states)},
        {"form default colour space differs by page",
         form_on_every_page(6, logo(), "", plain_page,
                            [](int k) {
                                return k == 3 ? std::string("/ColorSpace << /DefaultRGB [/ICCBased 24 0 R] >>")
                                              : std::string();
                            },
                            {{24, "<< /N 3 /Length 0 >>"}})},
        // Tagged content inside the form: whether the structure refers to it
        // depends on the page.
        {"form with marked-content identifiers",
         form_on_every_page(5, "/P << /MCID 0 >> BDC " + logo() + " EMC", "", plain_page, same_everywhere, none)},
        {"form with a transparent state",
         form_on_every_page(7, "/T gs " + logo(), " /Resources << /ExtGState << /T 21 0 R >> >>", plain_page,
                            same_everywhere, states)},
        // Resources written in place are known by where they are used: a run
        // that finds one already recorded on its path still names its page.
        {"form with direct resources, in two states on the first page",
         form_on_every_page(3, "/D gs /Im Do",
                            " /Resources << /ExtGState << /D << /LW 2 >> >> /XObject << /Im 30 0 R >> >>",
                            [](int k) { return std::string(k == 0 ? "/Logo Do 1 g /Logo Do" : "1 g /Logo Do"); },
                            same_everywhere,
                            {{30, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                                  "/ColorSpace /DeviceGray /Mask [0 1] /Length 1 >>\nstream\nx\nendstream"}})},
    };
    for (const auto& c : cases) expect_same_facts(c.name, c.bytes);
}

// A soft mask's group runs wherever its state is set, on the page and in a
// form, inside marked content that differs by page, and finds its font
// through each page; it sets its own state again, which ends.
TEST(ContentDifferential, SoftMaskGroupsSetOnEveryPageGiveTheSameFacts) {
    const std::string group = "/P << /MCID 0 >> BDC BT /F9 9 Tf (m) Tj ET EMC 0 0 0 1 k 0 0 5 5 re f /SM gs";
    const std::vector<std::pair<uint32_t, std::string>> objects = {
        {22, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {23, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
        {40, "<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] /Group << /S /Transparency /CS /DeviceGray >> "
             "/Length " + std::to_string(group.size()) + " >>\nstream\n" + group + "\nendstream"},
        {41, "<< /Type /ExtGState /SMask << /S /Luminosity /G 40 0 R >> >>"}};
    auto page_content = [](int k) {
        const std::string uses = "/SM gs /SM gs /Logo Do";
        if (k % 3 == 0) return "/Artifact BMC " + uses + " EMC";
        if (k % 3 == 1) return "/P << /MCID " + std::to_string(k) + " >> BDC " + uses + " EMC";
        return uses;
    };
    auto page_resources = [](int k) {
        return std::string("/ExtGState << /SM 41 0 R >> /Font << /F9 ") + (k > 5 ? "23" : "22") + " 0 R >>";
    };
    const std::string form_resources = " /Resources << /ExtGState << /SM 41 0 R >> >>";
    const std::string bytes =
        form_on_every_page(8, "/SM gs " + logo(), form_resources, page_content, page_resources, objects);
    expect_same_facts("soft-mask group set on every page and in a form", bytes);
    EXPECT_NE(run_both(bytes).literal.find("cmyk@[page 1/ExtGState /SM/SMask/DefaultCMYK]"), std::string::npos);
}

TEST(ContentDifferential, GeneratedDocumentsGiveTheSameFacts) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"fan-out of depth 10 through one name", fan_out(10, false)},
        {"fan-out of depth 10 through two names", fan_out(10, true)},
        {"type 3 font shown many times", type3_shown_often()},
        {"type 3 font on pages whose resources differ", type3_on_pages()},
        {"pattern per table cell", pattern_per_cell()},
        {"images naming the next as mask and soft mask",
         image_chain(8, "/Mask {} 0 R /SMask {} 0 R", "/ColorSpace /DeviceGray")},
        {"images naming the next twice as an alternate",
         image_chain(8, "/Alternates [<< /Image {} 0 R >> << /Image {} 0 R >>]", "/ColorSpace /DeviceGray")},
        // Colour spaces inspected where they are used: each path records its own.
        {"images with ICC colour naming the next twice as an alternate",
         image_chain(6, "/Alternates [<< /Image {} 0 R >> << /Image {} 0 R >>]",
                     "/ColorSpace [/ICCBased 10 0 R]")},
        // A colour-key mask written in place is known by its location.
        {"images with colour-key masks naming the next twice as an alternate",
         image_chain(6, "/Alternates [<< /Image {} 0 R >> << /Image {} 0 R >>] /Mask [0 1]",
                     "/ColorSpace /DeviceGray")},
    };
    for (const auto& c : cases) expect_same_facts(c.name, c.bytes);
}

// One form, painted on each page in the ways `uses` lists, one string per
// page, one letter per use in page order: A an annotation whose appearance
// is the form, B two such annotations, T a `Do` in tagged marked content, U
// a bare `Do`, R a `Do` in an artifact, P a tiling pattern cell and G a
// Type 3 glyph procedure that paint it. The form paints a rectangle, or
// (`through_leaf`) paints another form that does; whether that painting is
// tagged depends on the use, so a replay that took one use for another
// shows.
std::string form_used_in_order(const std::vector<std::string>& uses, bool through_leaf) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> >>");
    std::string kids;
    for (size_t k = 0; k < uses.size(); ++k) kids += std::to_string(100 + 2 * k) + " 0 R ";
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(uses.size()) + " >>");
    if (through_leaf) {
        b.stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /XObject << /L 9 0 R >> >>",
                 "/L Do");
        b.stream(9, "/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "0 0 1 1 re f");
    } else {
        b.stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "0 0 1 1 re f");
    }
    b.object(6, "<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /AP << /N 5 0 R >> >>");
    b.stream(7, "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 9 9] /XStep 9 /YStep 9 "
                "/Resources << /XObject << /F 5 0 R >> >>",
             "/F Do");
    b.object(8, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 9 9] /FontMatrix [0.1 0 0 0.1 0 0] "
                "/CharProcs << /a 10 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                "/Widths [9] /Resources << /XObject << /F 5 0 R >> >> >>");
    b.stream(10, "", "9 0 0 0 9 9 d1 /F Do");
    for (size_t k = 0; k < uses.size(); ++k) {
        std::string content, annots;
        for (char use : uses[k]) {
            if (use == 'A') annots += "6 0 R ";
            if (use == 'B') annots += "6 0 R 6 0 R ";
            if (use == 'T') content += "/P << /MCID 0 >> BDC /F Do EMC ";
            if (use == 'U') content += "/F Do ";
            if (use == 'R') content += "/Artifact BMC /F Do EMC ";
            if (use == 'P') content += "/Pattern cs /Pt scn 0 0 9 9 re f ";
            if (use == 'G') content += "BT /T3 9 Tf (a) Tj ET ";
        }
        const uint32_t page = static_cast<uint32_t>(100 + 2 * k);
        b.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents " + std::to_string(page + 1) +
                           " 0 R /Resources << /XObject << /F 5 0 R >> /Pattern << /Pt 7 0 R >> /Font << /T3 8 0 R "
                           ">> >> /Annots [" + annots + "] >>");
        b.stream(page + 1, "", content);
    }
    b.trailer = "/Root 1 0 R";
    return b.build();
}

// Whether a repeat may stand for a run depends on what the run reads: a
// run without tagging (an appearance, a pattern cell, a glyph) must not
// decide that of a tagged one, whichever comes first.
TEST(ContentDifferential, FormUsedTaggedAndUntaggedInAnyOrderGivesTheSameFacts) {
    std::vector<std::vector<std::string>> orders = {
        // Appearance, then tagged, then a fresh appearance, then bare.
        {"A", "T", "B", "U"},
        {"A", "T", "U"},
        {"U", "T", "A"},
        {"T", "B", "U"},
    };
    const std::string one_use[] = {"A", "B", "T", "U", "R", "P", "G"};
    for (const auto& a : one_use)
        for (const auto& b : one_use)
            for (const auto& c : one_use) orders.push_back({a, b, c});
    const std::string per_page[] = {"A", "B", "T", "U", "TB", "BU"};
    for (const auto& a : per_page)
        for (const auto& b : per_page)
            for (const auto& c : per_page)
                for (const auto& d : per_page) orders.push_back({a, b, c, d});
    for (bool through_leaf : {false, true})
        for (const auto& order : orders) {
            std::string name = through_leaf ? "through a leaf:" : "";
            for (const auto& page : order) name += " " + page;
            expect_same_facts(name.c_str(), form_used_in_order(order, through_leaf));
        }
}

// Annotations, `per_page[k]` of them on page k (each an object of its own,
// or with `shared_annots` one /Annots array listed by every page), whose
// appearance `appearance` ("{}" stands for the head form) leads into one
// chain of forms: form 100 + j paints form 99 + j twice, and form 100 has
// `leaf` as content and `leaf_resources`. With `own_heads` each annotation
// has a head form of its own that paints the chain. Pages name /F1 and /G
// for a leaf that finds them through its page.
std::string annotations_sharing_chain(const std::vector<int>& per_page, bool shared_annots, int depth,
                                      const std::string& leaf, const std::string& leaf_resources,
                                      const std::string& appearance, bool own_heads) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> >>");
    std::string kids;
    for (size_t k = 0; k < per_page.size(); ++k) kids += std::to_string(300 + 2 * k) + " 0 R ";
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(per_page.size()) + " >>");
    b.object(5, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 9 9] /FontMatrix [0.1 0 0 0.1 0 0] "
                "/CharProcs << /a 6 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                "/Widths [9] >>");
    b.stream(6, "", "9 0 d0 99999999999 0 m 0 0 9 9 re f");
    b.object(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.object(8, "<< /Type /ExtGState /CA 0.5 >>");
    b.stream(100, "/Type /XObject /Subtype /Form /BBox [0 0 9 9]" + leaf_resources, leaf);
    for (int j = 1; j <= depth; ++j)
        b.stream(static_cast<uint32_t>(100 + j),
                 "/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /XObject << /A " +
                     std::to_string(99 + j) + " 0 R >> >>",
                 "q /A Do Q /A Do");
    const std::string head = std::to_string(100 + depth) + " 0 R";
    int total = 0;
    for (int count : per_page) total = shared_annots ? std::max(total, count) : total + count;
    for (int a = 0; a < total; ++a) {
        std::string form = head;
        if (own_heads) {
            form = std::to_string(200 + a) + " 0 R";
            b.stream(static_cast<uint32_t>(200 + a),
                     "/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /XObject << /H " + head + " >> >>",
                     "/H Do");
        }
        std::string ap = appearance;
        for (size_t at = ap.find("{}"); at != std::string::npos; at = ap.find("{}")) ap.replace(at, 2, form);
        b.object(static_cast<uint32_t>(20 + a),
                 "<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /AP << " + ap + " >> >>");
    }
    std::string shared_list;
    for (int a = 0; a < total; ++a) shared_list += std::to_string(20 + a) + " 0 R ";
    if (shared_annots) b.object(9, "[" + shared_list + "]");
    int next = 0;
    for (size_t k = 0; k < per_page.size(); ++k) {
        std::string annots = "9 0 R";
        if (!shared_annots) {
            annots = "[";
            for (int a = 0; a < per_page[k]; ++a) annots += std::to_string(20 + next++) + " 0 R ";
            annots += "]";
        }
        const uint32_t page = static_cast<uint32_t>(300 + 2 * k);
        b.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents " + std::to_string(page + 1) +
                           " 0 R /Resources << /Font << /F1 7 0 R >> /ExtGState << /G 8 0 R >> >> /Annots " +
                           annots + " >>");
        b.stream(page + 1, "", k % 2 ? "0 0 1 1 re f" : "");
    }
    b.trailer = "/Root 1 0 R";
    return b.build();
}

// Annotations that share one appearance chain: a run reached from another
// annotation may stand for the one made first only where its label changes
// nothing the report reads, with or without findings in the chain, whose
// messages name the annotation, or only the glyph of a font known by
// reference.
TEST(ContentDifferential, AnnotationsSharingAnAppearanceChainGiveTheSameFacts) {
    const std::string t3 = " /Resources << /Font << /T3 5 0 R >> >>";
    const struct {
        const char* name;
        std::string leaf;
        std::string resources;
    } leaves[] = {
        {"no findings", "0 0 1 1 re f", ""},
        {"findings naming the annotation", "0 0 1 1 re f 99999999999 0 m zz 1e40 0 l S", ""},
        {"findings of a glyph only", "BT /T3 9 Tf (a) Tj ET", t3},
        {"findings of a glyph and naming the annotation", "BT /T3 9 Tf (a) Tj ET 1e40 0 m", t3},
        {"a colour space inspected where it is used", "/C cs 0.5 sc 0 0 1 1 re f",
         " /Resources << /ColorSpace << /C [/CalGray << /WhitePoint [1 1 1] >>] >> >>"},
        {"a graphics state written in place", "/D gs 0 0 1 1 re f",
         " /Resources << /ExtGState << /D << /LW 2 >> >> >>"},
        {"names found through the page", "/G gs BT /F1 9 Tf (x) Tj ET", ""},
    };
    const struct {
        const char* name;
        std::vector<int> per_page;
        bool shared_annots;
    } layouts[] = {
        {"five on one page", {5}, false},
        {"three pages of two", {2, 2, 2}, false},
        {"pages of one, three and two", {1, 3, 2}, false},
        {"four pages sharing three", {3, 3, 3, 3}, true},
    };
    const struct {
        const char* name;
        std::string appearance;
        bool own_heads;
    } appearances[] = {
        {"normal appearance", "/N {}", false},
        {"appearance states and a down appearance", "/N << /On {} /Off {} >> /D {}", false},
        {"a head form per annotation", "/N {}", true},
    };
    for (const auto& leaf : leaves)
        for (const auto& layout : layouts)
            for (const auto& appearance : appearances) {
                const std::string name =
                    std::string(leaf.name) + ", " + layout.name + ", " + appearance.name;
                expect_same_facts(name.c_str(),
                                  annotations_sharing_chain(layout.per_page, layout.shared_annots, 5, leaf.leaf,
                                                            leaf.resources, appearance.appearance,
                                                            appearance.own_heads));
            }
}

// Pages that share their streams, as a document joined with itself has
// them: `copies` copies of four pages, each copy's page an object of its
// own that names the same /Contents, /Resources and /Annots. The pages
// show text in simple, composite and Type 3 fonts, inside and outside
// MCIDs (the structure refers to those of the first copy's pages and of
// one page of the second copy), paint through graphics states written in
// place, ICC colour spaces, an image and a form, and carry an annotation
// whose appearance shows text. `page_extra` adds to every page object;
// `contents_of(k)` writes base page k's /Contents; `resources_extra`
// adds to the shared resources; `once` is content the first base page
// alone runs (a finding only it makes).
std::string joined_copies(int copies, const std::string& page_extra, const std::string& resources_extra,
                          const std::string& once, bool contents_in_arrays, bool resources_in_place = false,
                          int differing_copy = -1) {
    PdfBuilder b;
    const int base = 4;
    std::string kids, elements;
    auto page_number = [&](int copy, int k) { return 400 + 2 * (copy * base + k); };
    for (int copy = 0; copy < copies; ++copy)
        for (int k = 0; k < base; ++k) kids += std::to_string(page_number(copy, k)) + " 0 R ";
    // Listed again at the end: a page met twice runs again.
    kids += std::to_string(page_number(copies - 1, 1)) + " 0 R ";
    for (int k = 0; k < base; ++k)
        elements += "<< /S /P /P 3 0 R /Lang (en) /Pg " + std::to_string(page_number(0, k)) + " 0 R /K 0 >> ";
    if (copies > 1) elements += "<< /S /P /P 3 0 R /Lang (en) /Pg " + std::to_string(page_number(1, 2)) + " 0 R /K [0 1] >> ";
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 3 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(copies * base + 1) + " >>");
    b.object(3, "<< /Type /StructTreeRoot /K [" + elements + "] >>");
    b.object(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.object(11, "<< /Type /Font /Subtype /Type0 /BaseFont /Comp /Encoding /Identity-H /DescendantFonts [12 0 R] >>");
    b.object(12, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Comp /CIDSystemInfo << /Registry (Adobe) "
                 "/Ordering (Identity) /Supplement 0 >> >>");
    b.object(13, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 9 9] /FontMatrix [0.1 0 0 0.1 0 0] "
                 "/CharProcs << /a 14 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                 "/Widths [9] /Resources << /ColorSpace << /K [/ICCBased 20 0 R] >> >> >>");
    b.stream(14, "", "9 0 0 0 9 9 d1 /K cs 0 0 0 1 sc 0 0 9 9 re f");
    b.stream(20, "/N 4", "x");
    b.stream(21, "/N 3", "x");
    b.stream(22, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/ICCBased 21 0 R]",
             "xyz");
    b.stream(23, "/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Group << /S /Transparency >> /Resources << /Font "
                 "<< /F1 10 0 R >> >>",
             "/P << /MCID 1 >> BDC BT /F1 9 Tf (form) Tj /F0 9 Tf <0005> Tj ET EMC 0 0 9 9 re f");
    b.object(24, "<< /Type /ExtGState /CA 0.5 >>");
    b.stream(25, "/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /Font << /F1 10 0 R >> >>",
             "BT /F1 9 Tf (appearance) Tj ET [/ICCBased 21 0 R] cs 1 1 1 sc 0 0 9 9 re f");
    b.object(26, "<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /AP << /N 25 0 R /D << /On 25 0 R >> >> >>");
    b.object(27, "[26 0 R]");
    const std::string resources =
        "<< /Font << /F1 10 0 R /F0 11 0 R /T3 13 0 R >> /ExtGState << /D << /CA 0.25 >> /R 24 0 R >> "
        "/ColorSpace << /CS0 [/ICCBased 21 0 R] >> /XObject << /Im 22 0 R /Fm 23 0 R >> " +
        resources_extra + " >>";
    b.object(28, resources);
    const std::string contents[base] = {
        "/P << /MCID 0 >> BDC BT /F1 9 Tf (abc) Tj /F0 9 Tf <00010002> Tj ET EMC BT /F1 9 Tf (xyz) Tj ET " + once,
        "/D gs /CS0 cs 1 0 0 sc 0 0 9 9 re f /Im Do /R gs /Fm Do BT /T3 9 Tf (a) Tj ET",
        "/Span << /MCID 0 /ActualText (t) >> BDC BT /F0 9 Tf <0003> Tj ET EMC /Artifact BMC /Fm Do EMC "
        "/P << /MCID 1 >> BDC BT /F1 9 Tf (q) Tj ET EMC",
        "/Span << /Alt (x) >> BDC BT /F1 9 Tf (untagged) Tj ET EMC /Fm Do q /D gs /CS0 CS 0 0 1 SC 0 0 m 9 9 l S Q"};
    for (int k = 0; k < base; ++k) {
        b.stream(static_cast<uint32_t>(30 + 2 * k), "", contents[k]);
        b.stream(static_cast<uint32_t>(31 + 2 * k), "", "0 0 1 1 re f");
    }
    for (int copy = 0; copy < copies; ++copy)
        for (int k = 0; k < base; ++k) {
            const std::string stream = std::to_string(30 + 2 * k) + " 0 R";
            const std::string written =
                contents_in_arrays ? "[" + stream + " " + std::to_string(31 + 2 * k) + " 0 R]" : stream;
            b.object(static_cast<uint32_t>(page_number(copy, k)),
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents " + written +
                         " /Resources " +
                         (!resources_in_place ? std::string("28 0 R")
                          : copy == differing_copy ? "<< /Font << /F1 13 0 R /F0 11 0 R /T3 10 0 R >> >>"
                                                   : resources) +
                         (k % 2 ? " /Annots 27 0 R" : "") + page_extra + " >>");
        }
    b.trailer = "/Root 1 0 R";
    return b.build();
}

// A replayed page leaves the facts a run would: its text runs, MCIDs,
// colour spaces and graphics states where they are used, counts and
// transparency, and its findings' lists, whether they are decided yet or
// not (a finding only the first page makes leaves its list undecided, so
// the second copy runs).
TEST(ContentDifferential, PagesSharingTheirStreamsGiveTheSameFacts) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"three copies", joined_copies(3, "", "", "", false)},
        {"one copy", joined_copies(1, "", "", "", false)},
        {"contents in arrays", joined_copies(3, "", "", "", true)},
        {"a transparency group on every page", joined_copies(3, " /Group << /S /Transparency /CS /DeviceRGB >>", "",
                                                             "", false)},
        {"a finding on the first page only", joined_copies(3, "", "", "99999999999 0 m 1e40 0 l zz", false)},
        {"a font written in place", joined_copies(3, "", "/Properties << >>", "BT /FD 9 Tf (d) Tj ET", false)},
        {"a direct font in the resources",
         joined_copies(3, "", "/Font << /FD << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >>",
                       "BT /FD 9 Tf (d) Tj ET", false)},
        {"pages with their own annotations", joined_copies(3, " /Annots [26 0 R]", "", "", false)},
        // Each copy holds its resources written in place, as qpdf copies them.
        {"resources written in each page", joined_copies(3, "", "", "", false, true)},
        {"resources written in each page, one copy's differing", joined_copies(3, "", "", "", false, true, 1)},
    };
    for (const auto& c : cases) expect_same_facts(c.name, c.bytes);
}

// Real documents named in LUMRET_DIFFERENTIAL_FILES (separated by ':'),
// such as documents joined with themselves by qpdf.
TEST(ContentDifferential, NamedFilesGiveTheSameFacts) {
    const char* files = std::getenv("LUMRET_DIFFERENTIAL_FILES");
    if (!files || !*files) GTEST_SKIP() << "LUMRET_DIFFERENTIAL_FILES not set";
    std::stringstream list(files);
    std::string path;
    while (std::getline(list, path, ':')) {
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(path);
        // Run literally, a long document exceeds any budget of its size.
        const work_budget::Scope unlimited(UINT64_MAX);
        const Outcome outcome = run_both(bytes);
        ASSERT_TRUE(outcome.ran);
        EXPECT_EQ(outcome.literal.rfind("error", 0), std::string::npos) << outcome.literal;
        EXPECT_EQ(outcome.literal, outcome.bounded);
    }
}

TEST(ContentDifferential, CorpusFilesGiveTheSameFacts) {
    const std::string corpus = lumret::testing::corpus_dir();
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(corpus) / "manifest.tsv"))
        << "no public corpus at " << corpus << " (LUMRET_CORPUS names another place)";
    std::ifstream manifest(std::filesystem::path(corpus) / "manifest.tsv");
    std::string line;
    std::getline(manifest, line);  // the header
    while (std::getline(manifest, line)) {
        const std::string path = line.substr(0, line.find('\t'));
        std::ifstream in(std::filesystem::path(corpus) / path, std::ios::binary);
        ASSERT_TRUE(in) << "the manifest lists " << path << ", which cannot be read";
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(path);
        const Outcome outcome = run_both(bytes);
        if (outcome.ran) {
            EXPECT_EQ(outcome.literal, outcome.bounded);
        }
    }
}

// An operand with more elements than the lexer keeps gives the facts of the
// same operand without its filler elements: what lies past the bound is
// still checked against the limits and shown, and the property-list entries
// that marked content reads are still read. The filler puts the bound at
// every place of what follows it (the lexer keeps 4,096 operands).
TEST(ContentDifferential, HugeOperandsGiveTheFactsOfTheirShortForm) {
    const std::string resources = "<< /Font << /F1 10 0 R >> >>";
    const std::vector<std::pair<uint32_t, std::string>> font = {
        {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
    auto repeat = [](const std::string& unit, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += unit;
        return out;
    };
    const struct {
        const char* name;
        std::string before, filler, after;
        int filler_operands;  // operands each filler unit makes
    } cases[] = {
        {"a text array", "BT /F1 1 Tf 5 [", "1 ", "(a) 2 (b) <63> 99999999999 1e40 (d\\\\e)] TJ ET", 1},
        {"a text array in a text array", "BT /F1 1 Tf [[", "1 ", "(a) 1e-40] (b) [(c)]] TJ ET", 1},
        {"a dictionary in a text array", "BT /F1 1 Tf [<< /X [", "1 ", "] /K (no) /L [(no)] >> (yes)] TJ ET", 1},
        {"arrays after a long one", "BT /F1 1 Tf [", "1 ", "] [(a) 99999999999] [(b)] (c) TJ ET", 1},
        {"a string show with a dictionary", "BT /F1 1 Tf << /A [", "1 ", "(no)] /B (no) >> (yes) Tj ET", 1},
        {"a property list", "/Span << ",
         "/A 1 ", "/Lang (xx-1234567890) /ActualText (x) /MCID 3 /Alt (y) /E (z) >> BDC BT /F1 1 Tf (t) Tj ET EMC", 2},
        {"a property list of repeated keys", "/P << /MCID 1 /Lang (en) ", "/MCID 2 /Lang (1-bad) ",
         "/Lang [(en)] /ActualText 99999999999 >> BDC BT /F1 1 Tf (t) Tj ET EMC", 4},
        {"container values of read keys", "/Span << /MCID 4 ", "/A [1] ",
         "/ActualText [(x)] /Alt << /K (v) >> /E [[(z)]] >> BDC BT /F1 1 Tf (t) Tj ET EMC", 3},
        {"escaped keys", "/Span << ", "/A#41 1 ", "/MC#49D 5 /L#61ng (1-bad) >> BDC BT /F1 1 Tf (t) Tj ET EMC", 2},
        {"a point's property list", "/Span << /A [", "1 ", "] /Lang (1-bad) >> DP", 1},
        {"a dash array", "[", ".5 ", "99999999999 1e40 1e-40] 0 d", 1},
        {"numbers met in order", "[88888888888 ", "1 ", "99999999999] 77777777777 d", 1},
        {"an inline image", "BI /W 1 /H 1 /D [", "0 ", "99999999999 1e40] ID x EI", 1},
        {"no operator after it", "[", "1 ", "99999999999]", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome short_form = run_both(one_page(c.before + c.filler + c.after, resources, font, {}));
        ASSERT_TRUE(short_form.ran);
        EXPECT_EQ(short_form.literal, short_form.bounded);
        for (int bound_at = 4090; bound_at <= 4100; ++bound_at) {
            SCOPED_TRACE(bound_at);
            const int units = bound_at / c.filler_operands;
            const Outcome huge = run_both(one_page(c.before + repeat(c.filler, units) + c.after, resources, font, {}));
            ASSERT_TRUE(huge.ran);
            EXPECT_EQ(huge.literal, short_form.literal);
            EXPECT_EQ(huge.bounded, short_form.bounded);
        }
    }
}

}  // namespace
}  // namespace lumret
