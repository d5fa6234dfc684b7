// Validations running at the same time must not see each other: every
// report made while eight threads validate different documents must equal
// the report of the same document validated alone. The documents are the
// saved inputs of the validation fuzz target (corpus files and generated
// ones with encryption, object streams and every filter), each behind its
// profile byte. Run by the test command under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../fuzz/profile_choice.h"
#include "error.h"
#include "model.h"
#include "report.h"
#include "validation.h"

namespace {

namespace fs = std::filesystem;
using namespace lumret;

struct Input {
    std::string name;
    std::string bytes;  // the document, after the profile byte
    std::optional<validation::ValidationProfile> profile;
};

std::vector<Input> saved_validation_inputs() {
    std::vector<Input> inputs;
    for (const auto& entry : fs::directory_iterator(fs::path(LUMRET_SOURCE_DIR) / "tests" / "fuzz" / "validate")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (bytes.empty()) continue;
        inputs.push_back({entry.path().filename().string(), bytes.substr(1),
                          lumret::testing::profile_for_byte(static_cast<uint8_t>(bytes[0]))});
    }
    std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.name < b.name; });
    return inputs;
}

// Everything a caller can see of one validation, as text; `per_part`: of
// the call that makes one report per profile (the given one, or each
// declared part) from one inspection.
std::string outcome(const Input& input, bool per_part) {
    if (per_part) {
        std::optional<std::vector<validation::ValidationProfile>> profiles;
        if (input.profile) profiles.emplace(1, *input.profile);
        auto reports = validation::validate_pdf_bytes_profiles(input.bytes, profiles, model::SafetyLimits{});
        if (!reports.ok()) return "error: " + error::message(reports.error());
        std::string text;
        for (const report::ValidationReport& report : *reports) text += report::text_form(report);
        return text;
    }
    auto result = validation::validate_bytes_with_mode(input.bytes, input.profile, model::SafetyLimits{});
    if (!result.ok()) return "error: " + error::message(result.error());
    return report::text_form(*result);
}

TEST(ConcurrentValidation, ReportsEqualTheSingleThreadedOnes) {
    const std::vector<Input> inputs = saved_validation_inputs();
    ASSERT_FALSE(inputs.empty());
    std::vector<std::string> alone[2];
    for (const Input& input : inputs)
        for (bool per_part : {false, true}) alone[per_part].push_back(outcome(input, per_part));

    // Each thread goes through every document from its own starting point,
    // so that different documents, and now and then the same one, are
    // validated at once; every other thread asks for its reports per part.
    constexpr size_t thread_count = 8;
    std::vector<std::vector<std::string>> seen(thread_count, std::vector<std::string>(inputs.size()));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < inputs.size(); ++k) {
                const size_t i = (k + t * inputs.size() / thread_count) % inputs.size();
                seen[t][i] = outcome(inputs[i], t % 2 == 1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (size_t t = 0; t < thread_count; ++t)
        for (size_t i = 0; i < inputs.size(); ++i)
            EXPECT_EQ(seen[t][i], alone[t % 2][i]) << inputs[i].name << " in thread " << t;
}

}  // namespace
