// What each pass charges to the work budget for given documents: validates
// each file under each profile with an unlimited run, and prints the budget
// the default limits give the document beside what every pass used. Shows
// how near an ordinary document comes to its budget, and which pass takes it.
//
// Run: ninja -C <build> budget_use && <build>/budget_use FILE... [-p 1b,ua1,...]
//      [--limit max_decoded_stream_size=64M] [--limit max_total_decoded_content_size=...]
//      [--limit max_object_count=...]
// (-p all for every profile)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "error.h"
#include "model.h"
#include "platform/pdf.h"
#include "report.h"
#include "validation.h"
#include "work_budget.h"

namespace {

using namespace lumret;
using P = validation::ValidationProfile;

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

// What the budget and the value allowance are sized by: the bytes the
// document's objects hold, the tokens read for them and the bytes that
// carried those; and how many bytes read per byte carried the values need
// beyond the floor.
void describe(const std::string& path) {
    const std::string bytes = read_file(path);
    auto document = pdf::load(bytes, pdf::LoadOptions{});
    if (!document) {
        std::printf("%s: %s\n", path.c_str(), document.error().message.c_str());
        return;
    }
    const work_budget::ReachedBytes reached = work_budget::reached_bytes(*document);
    const uint64_t memory = document->value_memory, peak = document->value_memory_peak;
    const uint64_t beyond = memory > model::kValueMemoryFloor ? memory - model::kValueMemoryFloor : 0;
    std::printf("%s: %zu bytes, %zu objects holding %llu bytes (%.1f per byte of the file, peak %llu); "
                "reached: %llu bytes of tokens carried by %llu (%.2f per byte of the file); "
                "beyond the floor they need %.2f read per byte carried\n",
                path.c_str(), bytes.size(), document->object_count(), static_cast<unsigned long long>(memory),
                static_cast<double>(memory) / static_cast<double>(bytes.size()), static_cast<unsigned long long>(peak),
                static_cast<unsigned long long>(reached.tokens), static_cast<unsigned long long>(reached.carried),
                static_cast<double>(reached.carried) / static_cast<double>(bytes.size()),
                static_cast<double>(beyond) / static_cast<double>(model::kValueMemoryPerByteRead) /
                    static_cast<double>(std::max<uint64_t>(1, reached.carried)));
}

void measure(const std::string& path, const Profile& profile, const model::SafetyLimits& limits) {
    const std::string bytes = read_file(path);
    const work_budget::Scope scope(UINT64_MAX);
    auto report = validation::validate_bytes_with_mode(bytes, profile.profile, limits);
    const work_budget::Run& run = scope.run();
    const uint64_t floor = work_budget::budget_for(limits);
    const uint64_t sized = run.document_budget.value_or(floor);
    std::printf("%s %s: %s\n    budget %llu (floor %llu, %llu bytes read), used %llu (%.1f%% of the budget, "
                "%.1f%% of the floor)\n",
                path.c_str(), profile.name, report ? "report" : error::message(report.error()).c_str(),
                static_cast<unsigned long long>(sized), static_cast<unsigned long long>(floor),
                static_cast<unsigned long long>(run.bytes_read),
                static_cast<unsigned long long>(run.used), 100.0 * static_cast<double>(run.used) / static_cast<double>(sized),
                100.0 * static_cast<double>(run.used) / static_cast<double>(floor));
    // Content earns back what reading it cost: what is left is what the
    // floor and the bytes read pay for.
    const uint64_t net = run.used - std::min(run.used, run.content_earned);
    const uint64_t given = sized - std::min(sized, run.content_earned);
    std::printf("    net of what content earned back: used %llu of %llu (%.1f%%)\n",
                static_cast<unsigned long long>(net), static_cast<unsigned long long>(given),
                100.0 * static_cast<double>(net) / static_cast<double>(given));
    // What the memory account held at its most (what content keeps, the
    // structure walk's memos), beside the promise less the reserve and the input.
    const uint64_t room =
        work_budget::memory_promise(bytes.size(), limits) - work_budget::kMemoryReserve - bytes.size();
    std::printf("    memory account: most held %llu bytes, of %llu less the values held\n",
                static_cast<unsigned long long>(run.most_memory_held), static_cast<unsigned long long>(room));
    for (size_t i = 0; i < work_budget::kPassCount; ++i)
        if (run.used_by[i] != 0)
            std::printf("    %-26s %14llu\n", std::string(work_budget::pass_name(static_cast<work_budget::Pass>(i))).c_str(),
                        static_cast<unsigned long long>(run.used_by[i]));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::string chosen = "1b,ua1";
    model::SafetyLimits limits;
    const std::string all = "1a,1b,2a,2b,2u,3a,3b,3u,ua1";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-p" && i + 1 < argc) {
            chosen = std::string(argv[++i]) == "all" ? all : argv[i];
        } else if (arg == "--limit" && i + 1 < argc) {
            // NAME=NUMBER, with an optional M or K: the decoded-size limits
            // and the object count.
            const std::string given = argv[++i];
            const size_t eq = given.find('=');
            uint64_t value = std::strtoull(given.c_str() + eq + 1, nullptr, 10);
            if (given.back() == 'M') value <<= 20;
            if (given.back() == 'K') value <<= 10;
            const std::string name = given.substr(0, eq);
            if (name == "max_decoded_stream_size") limits.max_decoded_stream_size = value;
            else if (name == "max_total_decoded_content_size") limits.max_total_decoded_content_size = value;
            else if (name == "max_object_count") limits.max_object_count = value;
            else std::fprintf(stderr, "unknown limit %s\n", name.c_str());
        } else {
            files.push_back(arg);
        }
    }
    for (const std::string& file : files) {
        describe(file);
        for (const Profile& profile : kProfiles)
            if (("," + chosen + ",").find("," + std::string(profile.name) + ",") != std::string::npos)
                measure(file, profile, limits);
    }
    return 0;
}
