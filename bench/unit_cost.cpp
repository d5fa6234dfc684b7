// What one work-budget unit costs in time, pass by pass: validates each
// file under each profile with the budget the default limits give it, and
// prints for every pass the units it charged, the charges it made, the
// time its work took and the nanoseconds per unit; then the same summed
// over all the files, and the cheapest and dearest file of each pass. One
// unit should be worth about the same time in every pass, so that the
// budget bounds time whichever pass a file makes expensive.
//
// How time is given to a pass: most passes charge before they work, so the
// time from one charge to the next is given to the pass of the first. The
// time is the thread's processor time (the machine is shared), read where
// the charging pass changes; what a read costs is calibrated at the start
// and taken off. The time before the first charge (reading the file,
// parsing its objects) is given to none ("before any charge"); work that no
// pass charges for, or that a pass charges after doing it (a content
// stream is decoded before its bytes are charged), goes to the pass that
// charged last, so a pass of few units right before much content can show
// a dear unit that is not its own. The charges are counted by wrapping
// `work_budget::charge` at link time (see CMakeLists.txt), so the engine is
// measured as it is built.
//
// Run: ninja -C <build> unit_cost && <build>/unit_cost FILE... [-p 1b,2u,ua1]
//      [-n PASSES] [--tsv OUT] [--shapes [MB]] [--shapes-at-defaults]
//      [--only 'PREFIX|PREFIX...']
// --shapes first times content made of one operator kind over and over
// (built here, MB megabytes decoded, 8 by default, in one Flate stream):
// resources named directly, by reference, inherited through page-tree
// nodes and by long names; forms, images, shadings, patterns, marked
// content, Type 3 glyphs, inline images, bare operands and strings; font
// selections alone (one font, fonts in turn, more names in turn than a run
// keeps selected, direct fonts, names that find none; a run keeps every
// name it selects, up to 1,024, so that only the 4,096 names in turn are
// looked up again); then every operator
// the content pass executes repeated alone ("X alone", from
// `content_support::executed_operators`, so that none is missed), with
// the operands and resources it reads. --only keeps the shapes whose name
// starts with one of the prefixes. It
// prints each kind's ns per unit of content execution and the seconds that
// rate takes to spend the default floor. Content now earns back its bytes
// and part of its operators' prices on a first run (work_budget.h,
// `earn_units`), up to a quarter more than the floor in all:
// --shapes-at-defaults times each kind filling the default decoded-size
// limits (8 streams of 32 MiB in one page's /Contents), the whole
// validation, which should end within 5 s with its report or the budget
// error. Measured on a quiet machine (load average under 2), with large
// decoded streams written once into memory that asks for huge pages: every
// kind within 1.7 s; the dearest `BMC EMC` 1.59 s, `cs` 1.63 s, `0 0 m`
// 1.50 s, `g rg` 1.48 s, `1 0 0 rg 1 0 0 RG` lines 1.54 s, bare numbers
// 1.03 s, BDC with direct properties 1.19 s, the rest under 0.9 s. (Before
// the huge pages, at load 13, the first five took 4.0-4.6 s: a fault for
// each 4 KB page of a fresh 32 MiB stream, twice, was a third of it.)
// (-p all for every profile; -n: validations per file and profile, the
// fastest is kept; --tsv writes one line per file, profile and pass.)
// Measured (-p 2b -n 3, 16 MB; 8-core AMD EPYC, shared, load average
// under 2; thread processor time; loaded machines measure up to twice
// these): ns per unit, and seconds to spend the floor.
//     q Q pairs                              2.78 ns   0.46 s
//     short paths (0 0 m)                    3.91 ns   0.65 s
//     paths ended (n)                        3.74 ns   0.62 s
//     colour set at every line (rg RG)       3.85 ns   0.64 s
//     rectangles filled (re f)               1.71 ns   0.28 s
//     bare numbers                           3.55 ns   0.59 s
//     strings shown without a font           1.22 ns   0.20 s
//     text shown (Tf Tj)                     2.85 ns   0.47 s
//     one glyph shown (Tj)                   1.34 ns   0.22 s
//     gs, direct                             3.09 ns   0.51 s
//     gs, by reference                       2.37 ns   0.39 s
//     gs, dictionary by reference            2.48 ns   0.41 s
//     gs, inherited 1 level                  2.64 ns   0.44 s
//     gs, inherited 8 levels                 2.63 ns   0.44 s
//     gs, long name by reference             1.47 ns   0.24 s
//     gs, long name direct                   1.79 ns   0.30 s
//     empty form Do, by reference            3.53 ns   0.59 s
//     empty form Do, inherited 8 levels      3.74 ns   0.62 s
//     empty form Do, long name               1.12 ns   0.19 s
//     image Do                               2.92 ns   0.49 s
//     sh, by reference                       3.75 ns   0.62 s
//     sh, direct                             3.56 ns   0.59 s
//     BDC with properties by name            2.48 ns   0.41 s
//     BDC with direct properties             3.22 ns   0.53 s
//     pattern scn                            3.31 ns   0.55 s
//     device colour (g rg)                   3.74 ns   0.62 s
//     colour space cs                        4.27 ns   0.71 s
//     Type 3 glyph shown                     2.62 ns   0.44 s
//     Type 3 font set and shown              3.92 ns   0.65 s
//     inline image                           3.09 ns   0.51 s
//     marked content BMC EMC                 4.44 ns   0.74 s
// The operators alone, and font selections, were measured later on the
// same machine at load average 10 to 40 (so up to twice the figures above;
// the old shapes in the same runs: `0 0 m` 6.2-6.6 ns, cs 6.0-7.2 ns,
// BMC EMC 6.6-7.9 ns). Before, `Tf` looked its font up and made a
// selection at every use for the 4 units its name earned back: 8 streams
// of 30 MB of `/H 1 Tf ` took 8.4-8.9 s, then a report; alone at 16 MB
// it measured 12 ns per unit, and operators of many short operands
// (`1 2 3 4 5 6 c`, `cm`, `Tm`, `re`, `v`, `y`, `[1 2] 0 d`) and `0 J`
// alike 9-12 ns. Now a name the run selected lately selects what it did
// then, a name looked up costs 48 units more, those operators are priced
// for their operands (earned back, as their names are, on a first run),
// and every kind alone measures 1.8-7.9 ns per unit (Tf alone 6.1, one font
// 5.2, two Type 3 fonts in turn 6.1, five fonts in turn 4.5, direct 6.2,
// names found nowhere 3.8; c 8.7, d0 and d1, rewritten to n with the
// stream, 11-13 in the noisiest run, 6-9 in quieter ones). At the default
// limits, the same runs: `/H 1 Tf ` 1.9-2.2 s, two Type 3 fonts in turn
// 2.0-2.3 s, against `0 0 m` 1.7-2.4 s, cs 2.2-3.1 s and BMC EMC 2.4-4.0 s;
// every operator alone ends within the time BMC EMC took in its run.
// The other passes, measured on the hostile fixtures that spend the budget
// in them (-p 2b -n 3, same machine, load average 4 to 14; the whole
// file's processor time over all the units it charged, since most passes
// decode or resolve before the charge that pays for it; "floor s" is that
// rate times the default floor, ~1.66e8 units; "report" marks a file that
// ends within its budget, whose rate includes its parsing):
//     pass                      fixture                                   ns/unit  floor s
//     stream data decoding      separations_with_large_tint_streams          9.86    1.64
//                               separations_with_damaged_tint_streams        8.5     1.44 (of 1.70e8)
//                               icc_spaces_of_large_profiles                 9.44    1.57
//                               jpx_images_behind_flate                      7.95    1.32
//                               output_intents_of_large_profiles             7.76    1.29
//     font data reading         encoding_cmaps_of_many_mappings              4.79    0.80
//                               fonts_sharing_cff_widths                     2.75    0.46
//                               programs_of_many_cmap_subtables              2.63    0.44
//                               type0_fonts_sharing_a_name_keyed_cff         1.82    0.30
//                               symbolic_truetype_fonts_sharing_many_...     8.10    report
//     font stream decoding      fonts_with_large_programs                    0.99    0.17
//     XFA scanning              xfa_packet_of_empty_elements                 3.93    0.65
//                               xfa_packets_failing_after_decoding           3.55    0.59
//                               xfa_distinct_packets                         2.79    0.46
//     embedded file validation  embedded_junk_starting_like_pdf              2.52    0.42
//                               embedded_document_holding_zeros              2.36    report
//     action/annotation visits  pages_sharing_an_annotation_array            5.16    0.86
//                               action_chain_over_a_long_next_array          6.57    report
//     form field visits         field_chain_over_a_long_kids_array           1.79    report
//     page tree visits          one_page_listed_many_times                   2.42    0.40
//                               page_listed_under_a_long_parent_chain        0.93    0.15
//     table grids               table_of_spanning_rows                       7.01    report
//     ToUnicode CMap reading    fonts_sharing_a_tounicode_cmap               4.69    report
//     output intent reading     output_intent_listed_many_times              0.30    report
//     structure tree visits     structure_kids_through_reference_chains   428 -> 5.3-5.8  0.93-1.02
//     name tree visits          name_tree_kids_through_reference_chains (0.59 s, report) -> 3.95  0.66
//     form field visits         fields_through_reference_chains     (1.13 s, report) -> 4.25  0.71
// Before each kid's references past the first were charged (8 units each,
// about 45 ns measured), a tree whose kids lead through chains of one-link
// objects cost the structure walk 428 ns per unit it charged, the name-tree
// and field walks about 150: 0.6 to 1.8 s for a 1 MB file that ended with a
// report, and as much more for every further megabyte of kids. DeviceN
// search, colour space walks and number trees have no shape that
// spends more than a few percent of the floor (their units are bounded by
// the values the file holds); their dear per-unit figures in the per-file
// output are the parsing or decoding done before their first charge.
// The heavy documents: the paths in the selection list that
// bench/heavy_documents.py writes (~/.cache/lumret/heavy-documents/
// selection-*.tsv); the hostile fixtures: those tests/hostile_fixtures.py
// writes at full size into a directory.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <cctype>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "content_support.h"
#include "error.h"
#include "validation.h"
#include "work_budget.h"

namespace lumret::work_budget {
// The engine's charge, and the one its callers reach in this program.
std::optional<error::PdfError> real_charge(Pass pass, uint64_t units) asm("__real__ZN6lumret11work_budget6chargeENS0_4PassEm");
std::optional<error::PdfError> timed_charge(Pass pass, uint64_t units) asm("__wrap__ZN6lumret11work_budget6chargeENS0_4PassEm");
}  // namespace lumret::work_budget

namespace {

using namespace lumret;
using P = validation::ValidationProfile;
// This thread's processor time, in seconds: the machine is shared, and
// time spent waiting for a processor belongs to no pass.
double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
constexpr size_t kPasses = work_budget::kPassCount;

struct PassCost {
    uint64_t units = 0;
    uint64_t charges = 0;
    uint64_t clock_reads = 0;  // the charges where the pass changed
    double seconds = 0;
};

// What the charges of the validation under way have counted.
struct Tally {
    std::array<PassCost, kPasses> passes{};
    std::optional<work_budget::Pass> last;  // the pass of the last charge
    double since;                // when it was made
    std::optional<double> first;  // when the first charge was made
    bool counting = false;
};
Tally tally;

}  // namespace

std::optional<error::PdfError> lumret::work_budget::timed_charge(Pass pass, uint64_t units) {
    if (!tally.counting) return real_charge(pass, units);
    // The clock is read only where the pass changes: a charge of the pass
    // that charged last goes on with its time.
    if (tally.last != pass) {
        const double time = now();
        if (!tally.first) tally.first = time;
        if (tally.last) tally.passes[static_cast<size_t>(*tally.last)].seconds += time - tally.since;
        ++tally.passes[static_cast<size_t>(pass)].clock_reads;
        tally.last = pass;
        tally.since = time;
    }
    auto refused = real_charge(pass, units);
    PassCost& cost = tally.passes[static_cast<size_t>(pass)];
    ++cost.charges;
    if (!refused) cost.units += units;
    return refused;
}

namespace {

struct Profile {
    const char* name;
    P profile;
};
const Profile kProfiles[] = {{"1a", P::PdfA1a}, {"1b", P::PdfA1b}, {"2a", P::PdfA2a}, {"2b", P::PdfA2b},
                             {"2u", P::PdfA2u}, {"3a", P::PdfA3a}, {"3b", P::PdfA3b}, {"3u", P::PdfA3u},
                             {"ua1", P::PdfUa1}};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string pass_name(size_t i) { return std::string(work_budget::pass_name(static_cast<work_budget::Pass>(i))); }

std::string base_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// What one read of the clock costs: taken off each charge's time.
double clock_cost() {
    constexpr int kReads = 1 << 20;
    const double start = now();
    double last = start;
    for (int i = 0; i < kReads; ++i) last = now();
    return (last - start) / kReads;
}

struct Measured {
    std::string outcome;
    double total = 0;   // seconds, the whole validation
    double before = 0;  // seconds before the first charge
    std::array<PassCost, kPasses> passes{};
};

Measured measure_once(const std::string& bytes, P profile, double per_read) {
    tally = Tally{};
    tally.counting = true;
    const double start = now();
    auto report = validation::validate_bytes_with_mode(bytes, profile, model::SafetyLimits{});
    const double end = now();
    tally.counting = false;
    Measured out;
    out.outcome = report ? (report->is_compliant ? "valid" : "report") : error::message(report.error());
    out.total = end - start;
    if (tally.last) tally.passes[static_cast<size_t>(*tally.last)].seconds += end - tally.since;
    out.passes = tally.passes;
    for (PassCost& cost : out.passes)
        cost.seconds = std::max(0.0, cost.seconds - static_cast<double>(cost.clock_reads) * per_read);
    out.before = tally.first.value_or(end) - start;
    return out;
}

double ns_per_unit(const PassCost& cost) {
    return cost.units ? 1e9 * cost.seconds / static_cast<double>(cost.units) : 0;
}

void print_row(const std::string& name, const PassCost& cost) {
    std::printf("    %-26s %14llu %10llu %9.3f %10.2f\n", name.c_str(), static_cast<unsigned long long>(cost.units),
                static_cast<unsigned long long>(cost.charges), cost.seconds, ns_per_unit(cost));
}

// A file's share of a pass, for the extremes: only where the pass did
// enough for its time to be measured.
struct Share {
    std::string file;
    PassCost cost;
};
constexpr double kEnoughSeconds = 0.005;

}  // namespace

// -- operator shapes ---------------------------------------------------------

// A one-page document: `objects` numbered from 3 (1 is the catalog, 2 the
// page tree unless `pages_tree` replaces it), written with a classic table.
std::string document_of(const std::vector<std::string>& objects, const std::string& pages_tree) {
    std::vector<std::string> all = {"<< /Type /Catalog /Pages 2 0 R >>", pages_tree};
    all.insert(all.end(), objects.begin(), objects.end());
    std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < all.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + all[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(all.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char row[32];
        std::snprintf(row, sizeof row, "%010zu 00000 n \n", offset);
        out += row;
    }
    out += "trailer\n<< /Size " + std::to_string(all.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string stream_of(const std::string& dictionary, const std::string& data, bool deflate) {
    std::string body = data;
    std::string filter;
    if (deflate) {
        uLongf size = compressBound(data.size());
        body.assign(size, '\0');
        compress2(reinterpret_cast<Bytef*>(body.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  data.size(), 9);
        body.resize(size);
        filter = " /Filter /FlateDecode";
    }
    return "<< " + dictionary + filter + " /Length " + std::to_string(body.size()) + " >>\nstream\n" + body +
           "\nendstream";
}

struct Shape {
    std::string name;
    std::string unit;       // the content repeated
    std::string resources;  // the page's /Resources value
    std::vector<std::string> extra;  // objects 5, 6, ... (4 is the content, 3 the page)
    int inherited_levels = 0;        // resources on the page-tree node this many levels up
    std::string prefix = {};         // content before the repeated unit
};

// `streams` content streams of `size` bytes each, the page's /Contents
// array when more than one: each is a stream of its own, run once.
std::string shape_document(const Shape& shape, size_t size, int streams = 1) {
    std::string content = shape.prefix;
    content.reserve(size + shape.unit.size());
    while (content.size() + shape.unit.size() <= size) content += shape.unit;
    std::vector<std::string> objects;
    const int levels = shape.inherited_levels;
    // Page tree: 2 is the root; nodes 5 + extra.size() ... form a chain down to the page (3).
    const int first_node = 5 + static_cast<int>(shape.extra.size());
    // The further streams follow the page-tree nodes.
    const int first_further = first_node + std::max(0, levels - 1);
    std::string contents = "4 0 R";
    if (streams > 1) {
        contents = "[4 0 R";
        for (int k = 0; k + 1 < streams; ++k) contents += " " + std::to_string(first_further + k) + " 0 R";
        contents += "]";
    }
    std::string page = "<< /Type /Page /MediaBox [0 0 612 792] /Contents " + contents;
    page += levels ? " /Parent " + std::to_string(levels > 1 ? first_node + levels - 2 : 2) + " 0 R"
                   : " /Parent 2 0 R /Resources " + shape.resources;
    objects.push_back(page + " >>");
    objects.push_back(stream_of("", content, true));
    for (const std::string& o : shape.extra) objects.push_back(o);
    std::string root = "<< /Type /Pages /Count 1 /Kids [" +
                       std::to_string(levels > 1 ? first_node : 3) + " 0 R]" +
                       (levels ? " /Resources " + shape.resources : "") + " >>";
    for (int k = 0; k + 1 < levels; ++k) {
        const int self = first_node + k;
        const int kid = k + 2 < levels ? self + 1 : 3;
        objects.push_back("<< /Type /Pages /Count 1 /Parent " + std::to_string(k ? self - 1 : 2) + " 0 R /Kids [" +
                          std::to_string(kid) + " 0 R] >>");
    }
    if (streams > 1) {
        // Each stream of its own (the prefix runs once, in the first).
        std::string further = content.substr(shape.prefix.size());
        const std::string stored = stream_of("", further, true);
        for (int k = 0; k + 1 < streams; ++k) objects.push_back(stored);
    }
    return document_of(objects, root);
}

std::vector<Shape> shapes() {
    const std::string long_name(120, 'G');
    const std::string form = stream_of("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "", false);
    const std::string image = stream_of("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                        "/BitsPerComponent 8", "x", false);
    const std::string shading = "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] "
                                "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>";
    const std::string pattern = stream_of("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 "
                                          "/YStep 1 /Resources << >>", "0 0 1 1 re f", false);
    const std::string type3 = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
                              "/CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
                              "/FirstChar 97 /LastChar 97 /Widths [1000] >>";
    const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    // 20,000 Indexed spaces named in turn: each is looked up on its first
    // use in a run, and found among the run's spaces at every later one.
    std::string spaces_in_turn, indexed_spaces;
    for (int i = 0; i < 20000; ++i) {
        spaces_in_turn += "/N" + std::to_string(i) + " cs 0 sc ";
        indexed_spaces += " /N" + std::to_string(i) + " [/Indexed /DeviceRGB 0 <000000>]";
    }
    // 4,096 font names in turn: a run keeps the selections of 1,024, so
    // that three in four are looked up at every use.
    std::string fonts_in_turn, font_names = "<< /Font <<";
    for (int i = 0; i < 4096; ++i) {
        fonts_in_turn += "/F" + std::to_string(i) + " 1 Tf ";
        font_names += " /F" + std::to_string(i) + " 5 0 R";
    }
    font_names += " >> >>";
    return {
        {"q Q pairs", "q Q\n", "<< >>", {}},
        {"short paths (0 0 m)", "0 0 m\n", "<< >>", {}},
        {"paths ended (n)", "n\n", "<< >>", {}},
        {"colour set at every line (rg RG)", "1 0 0 rg 1 0 0 RG\n", "<< >>", {}},
        {"rectangles filled (re f)", "0 0 1 1 re f\n", "<< >>", {}},
        {"bare numbers", "0 ", "<< >>", {}},
        {"strings shown without a font", "(abcdefgh) Tj\n", "<< >>", {}},
        {"text shown (Tf Tj)", "BT /F1 12 Tf (abcdefgh) Tj ET\n", "<< /Font << /F1 5 0 R >> >>", {helvetica}},
        {"one glyph shown (Tj)", "(a) Tj\n", "<< /Font << /F1 5 0 R >> >>", {helvetica}, 0, "BT /F1 12 Tf\n"},
        {"gs, direct", "/G gs\n", "<< /ExtGState << /G << /CA 1 >> >> >>", {}},
        {"gs, by reference", "/G gs\n", "<< /ExtGState << /G 5 0 R >> >>", {"<< /CA 1 >>"}},
        {"gs, dictionary by reference", "/G gs\n", "<< /ExtGState 5 0 R >>", {"<< /G 6 0 R >>", "<< /CA 1 >>"}},
        {"gs, inherited 1 level", "/G gs\n", "<< /ExtGState << /G 5 0 R >> >>", {"<< /CA 1 >>"}, 1},
        {"gs, inherited 8 levels", "/G gs\n", "<< /ExtGState << /G 5 0 R >> >>", {"<< /CA 1 >>"}, 8},
        {"gs, long name by reference", "/" + long_name + " gs\n",
         "<< /ExtGState << /" + long_name + " 5 0 R >> >>", {"<< /CA 1 >>"}},
        {"gs, long name direct", "/" + long_name + " gs\n",
         "<< /ExtGState << /" + long_name + " << /CA 1 >> >> >>", {}},
        {"empty form Do, by reference", "/Fe Do\n", "<< /XObject << /Fe 5 0 R >> >>", {form}},
        {"empty form Do, inherited 8 levels", "/Fe Do\n", "<< /XObject << /Fe 5 0 R >> >>", {form}, 8},
        {"empty form Do, long name", "/" + long_name + " Do\n", "<< /XObject << /" + long_name + " 5 0 R >> >>",
         {form}},
        {"image Do", "/Im Do\n", "<< /XObject << /Im 5 0 R >> >>", {image}},
        {"sh, by reference", "/Sh sh\n", "<< /Shading << /Sh 5 0 R >> >>", {shading}},
        {"sh, direct", "/Sh sh\n", "<< /Shading << /Sh " + shading + " >> >>", {}},
        {"BDC with properties by name", "/P /MC0 BDC EMC\n", "<< /Properties << /MC0 5 0 R >> >>",
         {"<< /Type /OCG /Name (a) >>"}},
        {"BDC with direct properties", "/P << /MCID 0 >> BDC EMC\n", "<< >>", {}},
        {"pattern scn", "/Pattern cs /P0 scn\n", "<< /Pattern << /P0 5 0 R >> >>", {pattern}},
        {"device colour (g rg)", "0 g 0 0 0 rg\n", "<< >>", {}},
        {"colour space cs", "/CS0 cs 0 sc\n", "<< /ColorSpace << /CS0 [/Indexed /DeviceRGB 0 <000000>] >> >>", {}},
        {"colour spaces cs, 20,000 in turn", spaces_in_turn, "<< /ColorSpace <<" + indexed_spaces + " >> >>", {}},
        {"Type 3 glyph shown", "(a) Tj\n", "<< /Font << /T3 5 0 R >> >>",
         {type3, stream_of("", "0 0 d0 0 0 1 1 re f", false)}, 0, "BT /T3 1 Tf\n"},
        {"Type 3 font set and shown", "BT /T3 1 Tf (a) Tj ET\n", "<< /Font << /T3 5 0 R >> >>",
         {type3, stream_of("", "0 0 d0 0 0 1 1 re f", false)}},
        {"inline image", "BI /W 1 /H 1 /BPC 8 /CS /G ID x EI\n", "<< >>", {}},
        {"marked content BMC EMC", "/P BMC EMC\n", "<< >>", {}},
        {"Tf, one font by reference", "/H 1 Tf ", "<< /Font << /H 5 0 R >> >>", {helvetica}},
        {"Tf, two Type 3 fonts in turn", "/T 1 Tf /U 1 Tf ", "<< /Font << /T 5 0 R /U 7 0 R >> >>",
         {type3, stream_of("", "0 0 d0 0 0 1 1 re f", false), type3}},
        {"Tf, five fonts in turn", "/F0 1 Tf /F1 1 Tf /F2 1 Tf /F3 1 Tf /F4 1 Tf ",
         "<< /Font << /F0 5 0 R /F1 5 0 R /F2 5 0 R /F3 5 0 R /F4 5 0 R >> >>", {helvetica}},
        {"Tf, five direct fonts in turn", "/F0 1 Tf /F1 1 Tf /F2 1 Tf /F3 1 Tf /F4 1 Tf ",
         "<< /Font << /F0 " + helvetica + " /F1 " + helvetica + " /F2 " + helvetica + " /F3 " + helvetica +
             " /F4 " + helvetica + " >> >>",
         {}},
        {"Tf, five names not found in turn", "/F0 1 Tf /F1 1 Tf /F2 1 Tf /F3 1 Tf /F4 1 Tf ", "<< >>", {}},
        {"Tf, 4,096 fonts in turn", fonts_in_turn, font_names, {helvetica}},
    };
}

// Every operator the content pass executes, repeated alone: its operands
// and the resources it names where it reads any (others bare, so that an
// operator added to the executor has its shape here too).
std::vector<Shape> operators_alone() {
    const std::string form = stream_of("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "", false);
    const std::string shading = "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] "
                                "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>";
    const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const std::string font = "<< /Font << /F1 5 0 R >> >>";
    struct Use {
        std::string operands;
        std::string resources = "<< >>";
        std::vector<std::string> extra = {};
        std::string prefix = {};
    };
    const std::map<std::string_view, Use> uses = {
        {"BDC", {"/P << /MCID 0 >>"}}, {"BI", {"/W 1 /H 1 /BPC 8 /CS /G ID x EI"}}, {"BMC", {"/P"}},
        {"c", {"1 2 3 4 5 6"}}, {"cm", {"1 0 0 1 0 0"}}, {"CS", {"/DeviceRGB"}}, {"cs", {"/DeviceRGB"}},
        {"d", {"[1 2] 0"}}, {"d0", {"0 0"}}, {"d1", {"0 0 0 0 1 1"}},
        {"Do", {"/Fe", "<< /XObject << /Fe 5 0 R >> >>", {form}}}, {"DP", {"/P << /MCID 0 >>"}},
        {"G", {"0"}}, {"g", {"0"}}, {"gs", {"/G", "<< /ExtGState << /G 5 0 R >> >>", {"<< /CA 1 >>"}}},
        {"i", {"1"}}, {"j", {"0"}}, {"J", {"0"}}, {"K", {"0 0 0 0"}}, {"k", {"0 0 0 0"}}, {"l", {"0 0"}},
        {"m", {"0 0"}}, {"M", {"10"}}, {"MP", {"/P"}}, {"re", {"0 0 1 1"}}, {"RG", {"0 0 0"}},
        {"rg", {"0 0 0"}}, {"ri", {"/Perceptual"}}, {"SC", {"0"}}, {"sc", {"0"}}, {"SCN", {"0"}},
        {"scn", {"0"}}, {"sh", {"/Sh", "<< /Shading << /Sh 5 0 R >> >>", {shading}}}, {"Tc", {"0"}},
        {"Td", {"0 0"}}, {"TD", {"0 0"}}, {"Tf", {"/F1 1", font, {helvetica}}},
        {"Tj", {"(a)", font, {helvetica}, "BT /F1 12 Tf\n"}}, {"TJ", {"[(a) 1]", font, {helvetica}, "BT /F1 12 Tf\n"}},
        {"TL", {"0"}}, {"Tm", {"1 0 0 1 0 0"}}, {"Tr", {"0"}}, {"Ts", {"0"}}, {"Tw", {"0"}}, {"Tz", {"100"}},
        {"v", {"1 2 3 4"}}, {"w", {"1"}}, {"y", {"1 2 3 4"}}, {"'", {"(a)", font, {helvetica}, "BT /F1 12 Tf\n"}},
        {"\"", {"0 0 (a)", font, {helvetica}, "BT /F1 12 Tf\n"}},
    };
    std::vector<Shape> out;
    for (const std::string_view name : content_support::executed_operators()) {
        auto found = uses.find(name);
        const Use use = found != uses.end() ? found->second : Use{};
        std::string unit = use.operands.empty() ? std::string(name) : use.operands + " " + std::string(name);
        out.push_back({std::string(name) + " alone (" + unit + ")", unit + "\n", use.resources, use.extra, 0,
                       use.prefix});
    }
    return out;
}

// The shapes --shapes and --shapes-at-defaults time, or those whose name
// starts with one of the '|'-separated prefixes in `only`.
std::vector<Shape> chosen_shapes(const std::string& only) {
    std::vector<Shape> all = shapes();
    for (Shape& shape : operators_alone()) all.push_back(std::move(shape));
    if (only.empty()) return all;
    std::vector<Shape> chosen;
    for (Shape& shape : all) {
        for (size_t from = 0; from <= only.size();) {
            const size_t bar = std::min(only.find('|', from), only.size());
            if (shape.name.starts_with(std::string_view(only).substr(from, bar - from))) {
                chosen.push_back(std::move(shape));
                break;
            }
            from = bar + 1;
        }
    }
    return chosen;
}

// Times each shape under the first chosen profile; prints ns per unit and
// the seconds the default floor takes.
void measure_shapes(const std::vector<Shape>& chosen, size_t megabytes, P profile, int passes, double per_read) {
    const double floor = static_cast<double>(work_budget::budget_for(model::SafetyLimits{}));
    std::printf("== operator shapes: %zu MB of content each, ns per unit of content execution\n", megabytes);
    std::printf("    %-44s %12s %9s %8s %10s  outcome\n", "shape", "units", "seconds", "ns/unit", "floor s");
    for (const Shape& shape : chosen) {
        const std::string bytes = shape_document(shape, megabytes << 20);
        Measured best;
        for (int n = 0; n < passes; ++n) {
            Measured m = measure_once(bytes, profile, per_read);
            if (n == 0 || m.total < best.total) best = std::move(m);
        }
        const PassCost& content = best.passes[static_cast<size_t>(work_budget::Pass::Content)];
        const double ns = ns_per_unit(content);
        std::printf("    %-44s %12llu %9.3f %8.2f %10.2f  %s\n", shape.name.c_str(),
                    static_cast<unsigned long long>(content.units), content.seconds, ns, ns * floor * 1e-9,
                    best.outcome.substr(0, 60).c_str());
        std::fflush(stdout);
    }
}

// Times each shape filling the default limits: a page whose /Contents
// array holds 8 streams of 32 MiB (the default decoded-size limits), each
// run once, so that content earns what its decoded bytes may. Prints the
// units charged, the validation's processor time and its outcome: every
// shape should end, with its report or the budget error, within 5 s.
void measure_shapes_at_defaults(const std::vector<Shape>& chosen, P profile, int passes) {
    const model::SafetyLimits limits;
    const size_t streams = 8;
    const size_t size = std::min<uint64_t>(limits.max_decoded_stream_size, limits.max_total_decoded_content_size / streams);
    std::printf("== operator shapes at the default limits: %zu streams of %zu bytes, whole validation\n", streams, size);
    std::printf("    %-44s %12s %9s  outcome\n", "shape", "units", "seconds");
    for (const Shape& shape : chosen) {
        const std::string bytes = shape_document(shape, size, static_cast<int>(streams));
        Measured best;
        for (int n = 0; n < passes; ++n) {
            Measured m = measure_once(bytes, profile, 0);
            if (n == 0 || m.total < best.total) best = std::move(m);
        }
        uint64_t units = 0;
        for (const PassCost& cost : best.passes) units += cost.units;
        std::printf("    %-44s %12llu %9.3f  %s\n", shape.name.c_str(), static_cast<unsigned long long>(units), best.total,
                    best.outcome.substr(0, 60).c_str());
        std::fflush(stdout);
    }
}

int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::string chosen = "1b,2u,ua1";
    const std::string all = "1a,1b,2a,2b,2u,3a,3b,3u,ua1";
    int passes = 1;
    std::string tsv_path;
    size_t shapes_mb = 0;
    bool shapes_at_defaults = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-p" && i + 1 < argc)
            chosen = std::string(argv[++i]) == "all" ? all : argv[i];
        else if (arg == "-n" && i + 1 < argc)
            passes = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--tsv" && i + 1 < argc)
            tsv_path = argv[++i];
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (arg == "--shapes-at-defaults")
            shapes_at_defaults = true;
        else if (arg == "--shapes")
            shapes_mb = i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0]))
                            ? static_cast<size_t>(std::atoi(argv[++i]))
                            : 8;
        else
            files.push_back(arg);
    }
    const double per_read = clock_cost();
    std::printf("one clock read: %.1f ns (taken off each change of pass)\n", 1e9 * per_read);
    if (shapes_mb) {
        const std::string first = chosen.substr(0, chosen.find(','));
        for (const Profile& profile : kProfiles)
            if (first == profile.name) measure_shapes(chosen_shapes(only), shapes_mb, profile.profile, passes, per_read);
    }
    if (shapes_at_defaults) {
        const std::string first = chosen.substr(0, chosen.find(','));
        for (const Profile& profile : kProfiles)
            if (first == profile.name) measure_shapes_at_defaults(chosen_shapes(only), profile.profile, passes);
    }
    std::FILE* tsv = tsv_path.empty() ? nullptr : std::fopen(tsv_path.c_str(), "w");
    if (tsv) std::fprintf(tsv, "file\tprofile\tpass\tunits\tcharges\tseconds\ttotal_seconds\toutcome\n");

    std::array<PassCost, kPasses> sum{};
    double sum_before = 0, sum_total = 0;
    std::array<std::vector<Share>, kPasses> shares;
    for (const std::string& file : files) {
        const std::string bytes = read_file(file);
        for (const Profile& profile : kProfiles) {
            if (("," + chosen + ",").find("," + std::string(profile.name) + ",") == std::string::npos) continue;
            Measured best;
            for (int n = 0; n < passes; ++n) {
                Measured m = measure_once(bytes, profile.profile, per_read);
                if (n == 0 || m.total < best.total) best = std::move(m);
            }
            std::printf("%s %s: %.3f s, %.3f s before any charge: %s\n", base_name(file).c_str(), profile.name,
                        best.total, best.before, best.outcome.c_str());
            std::printf("    %-26s %14s %10s %9s %10s\n", "pass", "units", "charges", "seconds", "ns/unit");
            for (size_t i = 0; i < kPasses; ++i) {
                const PassCost& cost = best.passes[i];
                if (cost.charges == 0) continue;
                print_row(pass_name(i), cost);
                sum[i].units += cost.units;
                sum[i].charges += cost.charges;
                sum[i].seconds += cost.seconds;
                if (cost.seconds >= kEnoughSeconds)
                    shares[i].push_back({base_name(file) + " " + profile.name, cost});
                if (tsv)
                    std::fprintf(tsv, "%s\t%s\t%s\t%llu\t%llu\t%.6f\t%.6f\t%s\n", file.c_str(), profile.name,
                                 pass_name(i).c_str(), static_cast<unsigned long long>(cost.units),
                                 static_cast<unsigned long long>(cost.charges), cost.seconds, best.total,
                                 best.outcome.c_str());
            }
            sum_before += best.before;
            sum_total += best.total;
            std::fflush(stdout);
        }
    }
    if (tsv) std::fclose(tsv);

    std::printf("\n== all files: %.3f s, %.3f s before any charge\n", sum_total, sum_before);
    std::printf("    %-26s %14s %10s %9s %10s\n", "pass", "units", "charges", "seconds", "ns/unit");
    for (size_t i = 0; i < kPasses; ++i)
        if (sum[i].charges != 0) print_row(pass_name(i), sum[i]);
    std::printf("\n== cheapest and dearest unit of each pass (files where it took %.0f ms or more)\n",
                1e3 * kEnoughSeconds);
    for (size_t i = 0; i < kPasses; ++i) {
        auto& list = shares[i];
        if (list.empty()) continue;
        std::sort(list.begin(), list.end(),
                  [](const Share& a, const Share& b) { return ns_per_unit(a.cost) < ns_per_unit(b.cost); });
        std::printf("%-26s %3zu files; cheapest %8.2f ns/unit (%s, %.3f s); dearest %8.2f ns/unit (%s, %.3f s)\n",
                    pass_name(i).c_str(), list.size(), ns_per_unit(list.front().cost), list.front().file.c_str(),
                    list.front().cost.seconds, ns_per_unit(list.back().cost), list.back().file.c_str(),
                    list.back().cost.seconds);
    }
    return 0;
}
