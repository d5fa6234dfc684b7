// How the cost of hostile files grows with their size: each case runs at
// 1x, 2x and 4x its base size, in a child process of its own, and prints
// the wall time of the work and the peak resident memory while it ran
// (the fixture is built before the peak is reset). A bounded cost grows
// linearly with the size, or stays flat once a limit stops the work.
// The tests (tests/cpp) check the outcomes; only this program looks at time.
//
// Run: ninja -C <build> hostile_costs && <build>/hostile_costs [CASE-SUBSTRING]

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../tests/cpp/hostile_fixtures.h"
#include "metadata.h"
#include "model.h"
#include "platform/pdf.h"
#include "syntax.h"
#include "validation.h"

namespace {

namespace pdf = lumret::pdf;
namespace testing = lumret::testing;

// The input is built before the clock starts and the peak is reset; run takes it by mutable
// reference so that the XMP case can move it into the parser.
struct Work {
    std::string input;
    std::function<std::string(std::string&)> run;  // the outcome, for the eye
};

// make is called once per scale (1, 2 and 4) inside the child process that measures it.
struct Case {
    const char* name;
    std::function<Work(uint32_t scale)> make;
};

std::string load_outcome(const std::string& input, pdf::LoadOptions options = {}) {
    auto doc = pdf::load(input, options);
    return doc ? "loaded, " + std::to_string(doc->object_count()) + " objects" : doc.error().message;
}

// Unlike the scan in the other benchmark, a failed load ends here with the reader's message
// instead of scanning anyway.
std::string scan_outcome(const std::string& input) {
    auto doc = pdf::load(input, {});
    if (!doc) return doc.error().message;
    auto summary = lumret::syntax::inspect(input, *doc, lumret::model::SafetyLimits{});
    if (!summary) return "scan refused";
    return "scanned, " + std::to_string(summary->object_limits.strings_over_pdfa2_limit.size()) +
           " long strings, " + std::to_string(summary->raw_streams.size()) + " stream locations";
}

// Every validation case checks against PDF/A-1b, with default safety limits unless a caller passes
// others.
std::string validation_outcome(const std::string& input, lumret::model::SafetyLimits limits = {}) {
    auto report = lumret::validation::validate_pdf_bytes(input, lumret::validation::ValidationProfile::PdfA1b, limits);
    if (!report) return lumret::error::message(report.error());
    return std::string(report->is_compliant ? "compliant" : "not compliant") + ", " +
           std::to_string(report->failures.size()) + " failures";
}

const std::vector<Case>& cases() {
    // The static vector is built on the first call, in the parent process, before any child is
    // forked.
    static const std::vector<Case> all = {
        {"reader: objects opening literal strings, 20000 per step",
         [](uint32_t s) { return Work{testing::unterminated_literal_strings(20000 * s), [](const std::string& in) { return load_outcome(in); }}; }},
        {"syntax scan: objects opening hexadecimal strings, 20000 per step",
         [](uint32_t s) { return Work{testing::unterminated_hex_strings(20000 * s), [](std::string& in) { return scan_outcome(in); }}; }},
        {"syntax scan: objects sharing a distant stream keyword, 20000 per step",
         [](uint32_t s) { return Work{testing::objects_before_one_stream(20000 * s), [](std::string& in) { return scan_outcome(in); }}; }},
        {"preparation: a cross-reference stream listing a million objects per step, max_object_count 1000",
         [](uint32_t s) {
             return Work{testing::many_listed_objects(size_t{1000000} * s), [](std::string& in) {
                             lumret::model::SafetyLimits limits;
                             // With max_object_count 1000, a cross-reference stream listing a
                             // million or more objects is expected to end in an error.
                             limits.max_object_count = 1000;
                             auto prepared = lumret::model::PdfDocument::prepare_for_validation(in, limits);
                             return prepared ? std::string("prepared") : lumret::error::message(prepared.error());
                         }};
         }},
        {"preparation: a cross-reference stream listing a million objects per step, default limits",
         [](uint32_t s) {
             return Work{testing::many_listed_objects(size_t{1000000} * s), [](std::string& in) {
                             auto prepared = lumret::model::PdfDocument::prepare_for_validation(in, {});
                             return prepared ? std::string("prepared") : lumret::error::message(prepared.error());
                         }};
         }},
        {"decoding: PNG rows of /Columns 33554432 over 20 bytes of data, 200 streams per step",
         [](uint32_t s) {
             // The 20 raw bytes are one PNG filter-type byte (2, Up) and 19 data bytes, deflated
             // once outside the timed loop; /Columns 33554432 makes one predicted row far longer
             // than the data.
             return Work{testing::deflate(std::string("\x02") + std::string(19, '\x01')), [s](const std::string& in) {
                             const pdf::Object filter{pdf::Name{"FlateDecode"}};
                             pdf::Dictionary d;
                             d.entries.push_back({"Predictor", pdf::Object{int64_t{12}}});
                             d.entries.push_back({"Columns", pdf::Object{int64_t{33554432}}});
                             const pdf::Object parms{d};
                             size_t total = 0;
                             for (uint32_t i = 0; i < 200 * s; ++i) {
                                 // Each decode is capped at 33554432 bytes; a failed decode adds
                                 // nothing to total.
                                 auto out = pdf::decode_filters(in, &filter, &parms, 33554432, nullptr);
                                 total += out ? out->size() : 0;
                             }
                             return std::to_string(total) + " bytes decoded";
                         }};
         }},
        {"reader: object streams of 32 MiB decoded each, 4 per step",
         [](uint32_t s) {
             return Work{testing::object_streams_decoding_to(4 * s, 32u << 20),
                         [](const std::string& in) { return load_outcome(in); }};
         }},
        {"reader: cross-reference streams of 32 MiB decoded each chained by /Prev, 4 per step",
         [](uint32_t s) {
             return Work{testing::xref_streams_decoding_to(4 * s, 32u << 20),
                         [](const std::string& in) { return load_outcome(in); }};
         }},
        {"validation: arrays of a million zeros, 2 MB each, 1 per step",
         [](uint32_t s) {
             return Work{testing::zero_arrays(s, 1000000), [](std::string& in) { return validation_outcome(in); }};
         }},
        {"validation: arrays of a million zeros, 2 MB each, 16 per step",
         [](uint32_t s) {
             return Work{testing::zero_arrays(16 * s, 1000000), [](std::string& in) { return validation_outcome(in); }};
         }},
        {"colour: a DeviceN of 10000 spot colorants per step, each with its /Colorants entry",
         [](uint32_t s) {
             return Work{testing::wide_devicen(10000 * s), [](std::string& in) { return validation_outcome(in); }};
         }},
        {"colour: 2000 pages per step painting with one DeviceN of 2000 spot colorants per step",
         [](uint32_t s) {
             return Work{testing::wide_devicen(2000 * s, 2000 * s),
                         [](std::string& in) { return validation_outcome(in); }};
         }},
        {"content: one TJ array of 2.5 M numbers per step",
         [](uint32_t s) {
             return Work{testing::huge_operand_page("BT /F1 1 Tf [", "1 ", size_t{2500000} * s, "(a)] TJ ET"),
                         [](std::string& in) { return validation_outcome(in); }};
         }},
        {"content: one dash array of 2.5 M numbers per step",
         [](uint32_t s) {
             return Work{testing::huge_operand_page("[", ".5 ", size_t{2500000} * s, "] 0 d"),
                         [](std::string& in) { return validation_outcome(in); }};
         }},
        {"content: one property list of 1.5 M entries per step",
         [](uint32_t s) {
             return Work{testing::huge_operand_page("/P << ", "/A 1 ", size_t{1500000} * s, "/MCID 0 >> BDC EMC"),
                         [](std::string& in) { return validation_outcome(in); }};
         }},
        {"content: a text show of arrays nested 2.5 M deep per step",
         [](uint32_t s) {
             const size_t depth = size_t{2500000} * s;
             // The nesting lives in the opening and closing strings themselves: the repeated item
             // is empty and repeated zero times.
             return Work{testing::huge_operand_page(std::string(depth, '['), "", 0, "(a)" + std::string(depth, ']') + " Tj"),
                         [](std::string& in) { return validation_outcome(in); }};
         }},
        {"XMP: Latin-1 packet through every repair stage, 30 MB per step",
         [](uint32_t s) {
             return Work{testing::large_latin1_xmp_packet(size_t{30000000} * s), [](std::string& in) {
                             // The input is moved into the parser, so work.input is left
                             // moved-from after this case runs.
                             auto parsed = lumret::metadata::parse_xmp_consuming(std::move(in));
                             return parsed ? std::string("parsed") : parsed.error();
                         }};
         }},
    };
    return all;
}

long peak_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // VmHWM is the peak resident size in kB; substr(6) leaves text like " 12345 kB", which
    // std::stol reads while skipping the leading blanks. If the line is missing, the result is -1.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void reset_peak() {
    // Free heap pages go back to the system first, so the reset below starts from the smallest
    // resident size.
    malloc_trim(0);
    // Writing 5 to clear_refs resets the VmHWM peak to the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

void run_one(const Case& c, uint32_t scale) {
    Work work = c.make(scale);
    // The reset comes after make, so the fixture's own building does not count, although the
    // finished input still counts in the resident size.
    reset_peak();
    const auto start = std::chrono::steady_clock::now();
    // The size is read before run, because a case may move the input away.
    const size_t size = work.input.size();
    const std::string outcome = work.run(work.input);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("  %ux  input %8.2f MB  %9.1f ms  peak RSS %8.1f MB  %s\n", scale, size / 1e6, ms,
                peak_kib() / 1024.0, outcome.c_str());
    // The child leaves through _exit, which skips stdio flushing, so without this flush the result
    // line could be lost.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // With no argument the filter is empty, and std::strstr finds the empty string in every name,
    // so all cases run.
    const char* filter = argc > 1 ? argv[1] : "";
    for (const Case& c : cases()) {
        if (!std::strstr(c.name, filter)) continue;
        std::printf("%s\n", c.name);
        // Flushing before fork keeps the case name out of the child's copied stdout buffer;
        // otherwise the child's own flush would print it a second time.
        std::fflush(stdout);
        for (uint32_t scale : {1u, 2u, 4u}) {
            // Each scale runs in a fresh child, so the heap and peak memory of one run cannot
            // carry into the next; the parent only waits and ignores the exit status.
            const pid_t child = fork();
            if (child == 0) {
                run_one(c, scale);
                _exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
        }
    }
    return 0;
}
