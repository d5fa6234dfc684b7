// Loads every file given on the command line (or every PDF under a
// directory) with the reader, then decodes every stream; prints the time.
// Run by hand: reader_bench <file-or-directory>... [--repeat N]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pdf.h"

namespace fs = std::filesystem;

// "--repeat N" sets the pass count, a directory adds every .pdf found beneath it recursively, and
// any other argument is taken as a file path.
int main(int argc, char** argv) {
    std::vector<std::string> files;
    int repeat = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (fs::is_directory(arg)) {
            for (const auto& e : fs::recursive_directory_iterator(arg))
                if (e.is_regular_file() && e.path().extension() == ".pdf") files.push_back(e.path().string());
        } else {
            files.push_back(arg);
        }
    }
    // All files are read into memory before the clock starts, so disk reads are not timed.
    std::vector<std::string> inputs;
    uint64_t bytes = 0;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        bytes += inputs.back().size();
    }
    size_t loaded = 0, objects = 0, streams = 0, decoded = 0;
    uint64_t decoded_bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    // The counters are not reset between passes, so every count printed is its per-pass total
    // times repeat.
    for (int r = 0; r < repeat; ++r) {
        for (const auto& input : inputs) {
            auto doc = lumret::pdf::load(input, {});
            if (!doc) continue;
            ++loaded;
            objects += doc->object_count();
            for (const auto& [id, object] : doc->objects) {
                const auto* s = object.as_stream();
                if (!s) continue;
                ++streams;
                // Each stream is decoded with a 32 MiB cap; a failed decode is still counted in
                // streams but not in decoded.
                auto data = lumret::pdf::decode_stream(*doc, *s, 33554432);
                if (data) {
                    ++decoded;
                    decoded_bytes += data->size();
                }
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("files %zu (%.1f MB) x %d: loaded %zu, objects %zu, streams %zu, decoded %zu (%.1f MB)\n",
                inputs.size(), bytes / 1e6, repeat, loaded, objects, streams, decoded, decoded_bytes / 1e6);
    std::printf("seconds %.3f\n", seconds);
    return 0;
}
