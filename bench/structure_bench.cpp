// Times the structure-tree walk on large and hostile trees: a wide flat tree,
// a deep chain, an element shared by many parents (bounded by the object
// count), a large table, a table with huge spans, looping and long role-map
// chains, and attribute arrays shared by many elements; then the catalog
// features whose arrays many objects share (/Order, /Reference, /AF). Peak
// memory is printed at the end. The tests check the outcomes; speed is only
// looked at here.
// Run: ninja -C <build> structure_bench && <build>/structure_bench

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "../tests/cpp/pdf_builder.h"
#include "error.h"
#include "validation.h"

namespace {

using namespace lumret;
using lumret::testing::PdfBuilder;

// A tagged one-page file whose StructTreeRoot (object 5) has /K `kids` and
// `root_extra` (a /RoleMap, say); `objects` adds the test's own objects and
// `catalog_extra` entries of the catalog.
std::string tagged(const std::string& kids, const std::function<void(PdfBuilder&)>& objects = nullptr,
                   const std::string& root_extra = "", const std::string& catalog_extra = "") {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 5 0 R " +
                    catalog_extra + " >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    b.object(5, "<< /Type /StructTreeRoot /K " + kids + " " + root_extra + " >>");
    if (objects) objects(b);
    b.trailer = "/Root 1 0 R";
    return b.build();
}

void timed(const char* label, const std::string& file, model::SafetyLimits limits = {}) {
    auto start = std::chrono::steady_clock::now();
    auto report = validation::validate_pdf_bytes(file, validation::ValidationProfile::PdfUa1, limits);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::string outcome = report.ok() ? std::to_string(report->failures.size()) + " failures"
                                      : "error: " + error::message(report.error());
    std::printf("%-44s %10.1f ms  %s\n", label, ms, outcome.c_str());
}

}  // namespace

int main() {
    std::string wide = "[";
    for (int i = 0; i < 200000; ++i) wide += "<< /S /P /P 5 0 R /K 0 >> ";
    timed("200000 sibling elements", tagged(wide + "]"));

    timed("chain of 100000 elements", tagged("6 0 R", [](PdfBuilder& b) {
              for (uint32_t n = 6; n < 100006; ++n)
                  b.object(n, "<< /S /Div /P 5 0 R /K " + std::to_string(n + 1) + " 0 R >>");
          }),
          [] {
              model::SafetyLimits deep;
              deep.max_reference_depth = 1000000;
              return deep;
          }());

    // Each of 1000 parents lists the same array of 1000 kids: the node
    // counter ends the walk at the object limit.
    timed("shared kids, 10^6 visits", tagged("6 0 R", [](PdfBuilder& b) {
              std::string parents = "[", kids = "[";
              for (int i = 0; i < 1000; ++i) parents += "<< /S /Sect /P 5 0 R /K 7 0 R >> ";
              for (int i = 0; i < 1000; ++i) kids += "<< /S /Span /P 5 0 R >> ";
              b.object(6, "<< /S /Document /P 5 0 R /K " + parents + "] >>");
              b.object(7, kids + "]");
          }));

    std::string rows;
    for (int r = 0; r < 300; ++r) {
        rows += "<< /S /TR /P 5 0 R /K [";
        for (int c = 0; c < 30; ++c) rows += r == 0 ? "<< /S /TH /P 5 0 R >> " : "<< /S /TD /P 5 0 R >> ";
        rows += "] >> ";
    }
    timed("table of 300 rows by 30 columns", tagged("<< /S /Table /P 5 0 R /K [" + rows + "] >>"));

    std::string spans = "<< /S /Table /P 5 0 R /K [";
    for (int r = 0; r < 1000; ++r)
        spans += "<< /S /TR /P 5 0 R /K [<< /S /TD /P 5 0 R /A << /O /Table /ColSpan 1000000 /RowSpan 1000000 >> >>] >> ";
    timed("table with huge spans", tagged(spans + "] >>"));

    // One Note with 100 kB /ID, /Lang and /S strings met 100000 times
    // through shared kids: its strings are judged once.
    timed("shared Note with long strings, 10^5 visits", tagged("6 0 R", [](PdfBuilder& b) {
              const std::string text(100000, 'a');
              std::string parents = "[", kids = "[";
              for (int i = 0; i < 1000; ++i) parents += "<< /S /Sect /P 5 0 R /K 7 0 R >> ";
              for (int i = 0; i < 100; ++i) kids += "8 0 R ";
              b.object(6, "<< /S /Document /P 5 0 R /K " + parents + "] >>");
              b.object(7, kids + "]");
              b.object(8, "<< /S /" + text + " /P 5 0 R /ID (" + text + ") /Lang (" + text + ") >>");
          }, "/RoleMap << /" + std::string(100000, 'a') + " /Note >>"));

    // Types that loop in the role map never resolve: each resolution would
    // run to the lookup bound if chains were followed anew.
    std::string looping = "[<< /S /Sect /P 5 0 R /K [";
    for (int i = 0; i < 20000; ++i) looping += "<< /S /A /P 5 0 R >> ";
    timed("20000 elements of a looping type", tagged(looping + "]>>]", nullptr, "/RoleMap << /A /B /B /A >>"));

    // One chain through 100000 mapped types, every one of them used.
    std::string chain_map = "/RoleMap <<", chain_kids = "[";
    for (int i = 0; i < 100000; ++i) {
        chain_map += " /T" + std::to_string(i) + " /" + (i + 1 < 100000 ? "T" + std::to_string(i + 1) : "Span");
        chain_kids += "<< /S /T" + std::to_string(i) + " /P 5 0 R >> ";
    }
    timed("role-map chain of 100000 types", tagged(chain_kids + "]", nullptr, chain_map + " >>"));

    // Catalog features whose arrays many objects share: each array is
    // scanned once, not once per object that uses it.
    // Form elements and table cells sharing one long attribute array.
    std::string sharing = "[", attributes = "[";
    for (int i = 0; i < 20000; ++i) sharing += "<< /S /Form /P 5 0 R /A 6 0 R /C 7 0 R >> ";
    sharing += "<< /S /Table /P 5 0 R /K [<< /S /TR /P 5 0 R /K [";
    for (int i = 0; i < 20000; ++i) sharing += "<< /S /TD /P 5 0 R /A 6 0 R >> ";
    for (int i = 0; i < 20000; ++i) attributes += "<< /O /Layout >> ";
    timed("20000 elements sharing one /A array", tagged(sharing + "]>>]>>]",
                                                        [&](PdfBuilder& b) {
                                                            b.object(6, attributes + "]");
                                                            b.object(7, "[" + std::string(20000, ' ') + "/C]");
                                                        }));

    std::string configs, order = "[", groups = "[";
    for (int i = 0; i < 20000; ++i) configs += "<< /Name (c" + std::to_string(i) + ") /Order 8 0 R >> ";
    for (int i = 0; i < 20000; ++i) order += std::to_string(100 + i) + " 0 R ";
    for (int i = 0; i < 20001; ++i) groups += std::to_string(100 + i) + " 0 R ";
    timed("20000 configurations sharing one /Order",
          tagged("[]",
                 [&](PdfBuilder& b) {
                     b.object(7, groups + "]");
                     b.object(8, order + "]");
                 },
                 "", "/OCProperties << /OCGs 7 0 R /Configs [" + configs + "] >>"));

    timed("20000 objects sharing one /Reference and /AF",
          tagged("[]",
                 [](PdfBuilder& b) {
                     std::string references = "[";
                     for (int i = 0; i < 20000; ++i) references += "<< /DigestMethod /MD5 >> ";
                     b.object(7, references + "]");
                     for (uint32_t n = 10; n < 20010; ++n) b.object(n, "<< /Reference 7 0 R /AF 7 0 R >>");
                 },
                 "", "/Perms << /DocMDP 8 0 R >>"));

    struct rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %ld MiB\n", usage.ru_maxrss / 1024);
}
