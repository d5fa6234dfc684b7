#pragma once
// Helpers shared by the reader tests: a compact text form of objects, and
// running the qpdf command line into a temporary directory.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/pdf.h"

namespace lumret::testing {

// The public test corpus: LUMRET_CORPUS, else shared/corpus beside the
// repository, whether or not it is there: a test that reads it fails when
// it is missing, naming where it looked.
inline std::string corpus_dir() {
    if (const char* env = std::getenv("LUMRET_CORPUS")) return env;
#ifdef LUMRET_SOURCE_DIR
    return (std::filesystem::path(LUMRET_SOURCE_DIR).parent_path() / "shared" / "corpus").string();
#else
    return "shared/corpus";
#endif
}

// null, true, 5, 4.5, (bytes) or <hex-written bytes> (bytes escaped as \xNN
// outside printable ASCII), /Name, [a b], <<K v K v>>, stream<<...>>, 5 0 R.
inline std::string show(const pdf::Object& o);

inline std::string show_bytes(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

inline std::string show(const pdf::Object& o) {
    using K = pdf::ObjectKind;
    std::ostringstream out;
    switch (o.kind()) {
        case K::Null: return "null";
        case K::Boolean: return *o.as_bool() ? "true" : "false";
        case K::Integer: return std::to_string(*o.as_integer());
        case K::Real: out << "real:" << o.as_real()->value; return out.str();
        case K::String:
            return o.as_string()->hex ? "<" + show_bytes(o.as_string()->bytes) + ">"
                                      : "(" + show_bytes(o.as_string()->bytes) + ")";
        case K::Name: return "/" + show_bytes(o.as_name()->bytes);
        case K::Array: {
            std::string s = "[";
            for (const auto& item : *o.as_array()) s += (s.size() > 1 ? " " : "") + show(item);
            return s + "]";
        }
        case K::Dictionary:
        case K::Stream: {
            std::string s = o.kind() == K::Stream ? "stream<<" : "<<";
            for (const auto& e : o.dictionary_or_stream()->entries) s += "/" + show_bytes(e.key) + " " + show(e.value) + " ";
            return s + ">>";
        }
        case K::Reference:
            return std::to_string(o.as_reference()->number) + " " + std::to_string(o.as_reference()->generation) + " R";
    }
    return "?";
}

// A fresh temporary directory, removed with the object.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "lumret-XXXXXX").string();
        if (mkdtemp(tmpl.data())) path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        const auto p = path / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command and returns its standard output; `status` gets the exit status.
inline std::string run_command(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    std::array<char, 65536> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    const int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

inline bool have_qpdf() {
    int status = 0;
    run_command("qpdf --version >/dev/null 2>&1", &status);
    return status == 0;
}

}  // namespace lumret::testing
