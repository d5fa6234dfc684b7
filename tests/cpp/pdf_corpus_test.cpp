// Differential test of the reader against qpdf over the shared test corpus:
// every object both readers load must be equal, except where the two are
// known to differ by design. Each difference is put in one named class, the
// counts are printed, and unexplained differences fail the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <nlohmann/json.hpp>
#include <thread>

#include "pdf_test_util.h"
#include "platform/pdf.h"

namespace {

namespace fs = std::filesystem;
using lumret::pdf::Document;
using lumret::pdf::Object;
using lumret::pdf::ObjectKind;
using lumret::pdf::ObjectRef;
using nlohmann::json;

// Wraps s in single quotes for a POSIX shell. Each embedded quote becomes '\'' (close, escaped
// quote, reopen), so a'b.pdf becomes 'a'\''b.pdf' and the shell sees one word.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Declared ahead so that fix_json_numbers can call it before its definition below.
bool valid_utf8(std::string_view s);

// qpdf writes reals as their text in the file, so "4." reaches its JSON;
// complete such numbers outside strings before parsing. Bytes that are not
// UTF-8 (qpdf copies some name bytes through) become U+FFFD.
std::string fix_json_numbers(const std::string& raw) {
    std::string text;
    // When all of raw is valid UTF-8 it is used unchanged. Otherwise each sequence is measured
    // from its lead byte and kept only if it validates on its own. A failing lead byte is replaced
    // by U+FFFD, and scanning resumes at the very next byte, so one bad byte costs exactly one
    // replacement character.
    if (valid_utf8(raw)) {
        text = raw;
    } else {
        text.reserve(raw.size());
        for (size_t i = 0; i < raw.size();) {
            const unsigned char c = raw[i];
            // Sequence length from the lead byte's high bits: 0xxxxxxx is 1, 110xxxxx is 2,
            // 1110xxxx is 3, 11110xxx is 4. A stray continuation byte or anything else gives 0,
            // which forces the replacement branch.
            const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            if (n && i + n <= raw.size() && valid_utf8(std::string_view(raw).substr(i, n))) {
                text.append(raw, i, n);
                i += n;
            } else {
                // The three UTF-8 bytes of U+FFFD.
                text += "\xEF\xBF\xBD";
                ++i;
            }
        }
    }
    std::string out;
    out.reserve(text.size() + 64);
    // Tracks whether the scan is inside a JSON string so that digits and dots in string contents
    // are never rewritten. The character is appended first, so any inserted '0' lands directly
    // after it.
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        out += c;
        if (in_string) {
            // A backslash copies the escaped byte at once, so an escaped quote inside a string
            // does not end the string.
            if (c == '\\' && i + 1 < text.size()) out += text[++i];
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '.' && i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
                   (i + 1 >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            // A dot after a digit and not followed by a digit gets a trailing zero: "4." becomes
            // "4.0", while "4.5" is left alone.
            out += '0';
        } else if ((c == '-' || c == ' ' || c == '[' || c == ':') && i + 1 < text.size() && text[i + 1] == '.') {
            // A dot right after a sign, space, '[' or ':' gets a leading zero between the two:
            // "-.5" becomes "-0.5" and "[.25" becomes "[0.25".
            out += '0';
        }
    }
    return out;
}

// Each alphabet character adds 6 bits to val. bits counts the pending bits beyond one byte,
// starting at -8, so a byte is emitted whenever 8 are available. Characters outside the alphabet,
// including '=' padding and line breaks, are skipped, and leftover bits at the end are dropped.
// Example: "TWE=" gives 'M' after W and 'a' after E, so the result is "Ma".
std::string base64_decode(const std::string& in) {
    static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int val = 0, bits = -8;
    for (unsigned char c : in) {
        const size_t p = chars.find(static_cast<char>(c));
        if (p == std::string::npos) continue;
        val = (val << 6) + static_cast<int>(p);
        bits += 6;
        if (bits >= 0) {
            out += static_cast<char>((val >> bits) & 0xFF);
            bits -= 8;
        }
    }
    return out;
}

// Decodes pairs of hex digits; an odd final digit is ignored, so "4a6" yields the single byte
// 0x4A.
std::string hex_decode(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// Reads big-endian 16-bit units. A high surrogate followed by another unit is combined with that
// unit (D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600) and consumes both. Each code
// point is then written as 1 to 4 UTF-8 bytes by range. An odd trailing byte is dropped.
std::string utf16be_to_utf8(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t cp = (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
            const uint32_t lo = (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Checks structure only: the length comes from each lead byte, and that many following bytes must
// have the form 10xxxxxx. A sequence cut off at the end fails. Empty input is valid.
bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n;
    }
    return true;
}

// Maps each byte to a 16-bit code point. Bytes 0x18–0x1F and 0x80–0xA0 go through the two tables;
// every other byte keeps its own value. The code points are written as UTF-16BE and converted with
// utf16be_to_utf8, so no separate encoder is needed.
std::string pdfdoc_to_utf8(std::string_view bytes) {
    static const uint16_t low[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
    static const uint16_t high[33] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039,
                                      0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A,
                                      0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D, 0x0131,
                                      0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};
    std::string utf16;
    for (unsigned char c : bytes) {
        uint16_t cp = c;
        if (c >= 0x18 && c <= 0x1F) cp = low[c - 0x18];
        else if (c >= 0x80 && c <= 0xA0) cp = high[c - 0x80];
        utf16 += static_cast<char>(cp >> 8);
        utf16 += static_cast<char>(cp & 0xFF);
    }
    return utf16be_to_utf8(utf16);
}

// One file's outcome.
struct FileResult {
    std::string path;
    size_t objects_equal = 0;
    // Reason text maps to the number of differences explained by it in this file.
    std::map<std::string, size_t> explained;  // class -> count
    // Failure messages; differ stops adding after 20, but compare_file also pushes file-level
    // messages directly.
    std::vector<std::string> unexplained;
};

// Holds references to the loaded document, qpdf's stderr and the file's result, so it must not
// outlive compare_file's locals. The caller resets qpdf_warned and where before each object, so
// messages and explanations name the object being compared.
struct Comparer {
    const Document& doc;
    bool qpdf_warned;  // about the object being compared
    const std::string& qpdf_stderr;
    FileResult& result;
    std::string where;

    // Every explained difference is counted. It is printed only when LUMRET_CORPUS_VERBOSE is set
    // in the environment.
    void explain(const std::string& why) {
        ++result.explained[why];
        if (std::getenv("LUMRET_CORPUS_VERBOSE")) std::printf("explained: %s: %s\n", where.c_str(), why.c_str());
    }
    void differ(const std::string& what) {
        // At most 20 messages per file come through here; later ones are silently dropped.
        if (result.unexplained.size() < 20) result.unexplained.push_back(where + ": " + what);
    }

    // A reference qpdf reads as null: its target is missing or is null.
    bool dangling(const Object& o) const {
        // Only references can dangle. A reference whose target exists but is a null object counts
        // the same as one with no target.
        if (!o.is_reference()) return false;
        const Object* target = doc.find(*o.as_reference());
        return target == nullptr || target->is_null();
    }

    bool same_string(const std::string& bytes, const std::string& q) {
        // qpdf writes binary strings as "b:" plus hex and text strings as "u:" plus UTF-8. Any
        // other prefix never matches. Text is tried in order: raw bytes equal, UTF-16BE after an
        // FE FF mark, UTF-8 after an EF BB BF mark, and finally the byte-wise table conversion.
        if (q.rfind("b:", 0) == 0) return hex_decode(std::string_view(q).substr(2)) == bytes;
        if (q.rfind("u:", 0) != 0) return false;
        const std::string text = q.substr(2);
        if (bytes == text) return true;
        if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
            static_cast<unsigned char>(bytes[1]) == 0xFF)
            return utf16be_to_utf8(std::string_view(bytes).substr(2)) == text;
        if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3) == text;
        return pdfdoc_to_utf8(bytes) == text;
    }

    // Compares without recursion beyond the nesting bound of the reader.
    bool equal(const Object& ours, const json& q, int depth = 0) {
        // Past 600 levels the objects are reported unequal rather than recursing further.
        if (depth > 600) return false;
        switch (ours.kind()) {
            case ObjectKind::Null: return q.is_null();
            case ObjectKind::Boolean: return q.is_boolean() && q.get<bool>() == *ours.as_bool();
            case ObjectKind::Integer:
                if (q.is_number_integer()) return q.get<int64_t>() == *ours.as_integer();
                // qpdf may write an integer as a floating-point number; it matches if it has
                // exactly the same value.
                return q.is_number() && q.get<double>() == static_cast<double>(*ours.as_integer());
            case ObjectKind::Real: {
                if (!q.is_number()) return false;
                const double a = ours.as_real()->value, b = q.get<double>();
                // Relative tolerance for magnitudes above 1, absolute below. 1000.0 against
                // 1000.0005 passes (bound 0.001), while 0.5 against 0.500002 fails (bound 1e-6).
                return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b));
            }
            case ObjectKind::String: return q.is_string() && same_string(ours.as_string()->bytes.str(), q.get<std::string>());
            case ObjectKind::Name: {
                if (!q.is_string()) return false;
                const std::string& bytes = ours.as_name()->bytes;
                const std::string text = q.get<std::string>();
                // qpdf writes names with a leading slash, so the name bytes Type match "/Type".
                if (text == "/" + bytes) return true;
                // When our name is not valid UTF-8, any slash-prefixed string is accepted, because
                // qpdf's text cannot be compared byte for byte; the case is still counted.
                if (!valid_utf8(bytes) && text.rfind("/", 0) == 0) {
                    explain("name bytes that are not UTF-8: qpdf writes them lossily");
                    return true;
                }
                return false;
            }
            case ObjectKind::Array: {
                if (!q.is_array() || q.size() != ours.as_array()->size()) return false;
                for (size_t i = 0; i < q.size(); ++i)
                    if (!equal((*ours.as_array())[i], q[i], depth + 1)) return false;
                return true;
            }
            case ObjectKind::Dictionary: return equal_dictionary(*ours.as_dictionary(), q, {}, depth);
            // A stream nested in another object is never equal; compare_file handles streams only
            // at top level.
            case ObjectKind::Stream: return false;  // streams are only top-level
            case ObjectKind::Reference: {
                if (!q.is_string()) {
                    // qpdf replaces a reference to a missing object by null.
                    if (q.is_null() && dangling(ours)) return true;
                    return false;
                }
                const auto* r = ours.as_reference();
                // qpdf writes references as "N G R", for example "12 0 R".
                return q.get<std::string>() == std::to_string(r->number) + " " + std::to_string(r->generation) + " R";
            }
        }
        return false;
    }

    // qpdf drops entries whose value is null or a reference to a missing object.
    bool equal_dictionary(const lumret::pdf::Dictionary& d, const json& q, const std::vector<std::string>& skip,
                          int depth) {
        if (!q.is_object()) return false;
        // Our keys get the same leading slash qpdf uses, so both sides are looked up by identical
        // strings.
        std::map<std::string, const Object*> ours;
        for (const auto& e : d.entries) ours["/" + e.key.str()] = &e.value;
        for (const auto& s : skip) ours.erase(s);
        for (auto it = ours.begin(); it != ours.end();) {
            // Entries that qpdf omits are removed before counting: null values and dangling
            // references.
            if (it->second->is_null() || dangling(*it->second)) it = ours.erase(it);
            else ++it;
        }
        // qcount counts qpdf's entries that were compared. The final size check then catches keys
        // present only on our side.
        size_t qcount = 0;
        for (auto it = q.begin(); it != q.end(); ++it) {
            if (std::find(skip.begin(), skip.end(), it.key()) != skip.end()) continue;
            // A null value in qpdf's output is neither compared nor counted, mirroring the removal
            // of our nulls above.
            if (it.value().is_null()) continue;
            ++qcount;
            auto found = ours.find(it.key());
            if (found == ours.end()) {
                // Names that are not UTF-8 are written lossily as keys too.
                if (it.key().find("\xEF\xBF\xBD") != std::string::npos) continue;
                return false;
            }
            if (!equal(*found->second, it.value(), depth + 1)) return false;
        }
        // A count mismatch is tolerated only when one of our keys is not valid UTF-8, since that
        // key's qpdf form could not be matched by name.
        return qcount == ours.size() || std::any_of(ours.begin(), ours.end(), [](const auto& e) { return !valid_utf8(e.first); });
    }

    void compare_stream(const lumret::pdf::StreamBody& s, const json& q) {
        const json& qdict = q["dict"];
        // No /Filter in qpdf's dictionary means qpdf decoded the data itself. Our side is then
        // compared decoded too, and the filter entries are left out of the dictionary comparison.
        // /Length is never compared.
        const bool qpdf_decoded = !qdict.contains("/Filter");
        std::vector<std::string> skip{"/Length"};
        if (qpdf_decoded) {
            skip.push_back("/Filter");
            skip.push_back("/DecodeParms");
        }
        // differ and explain return void, so "return differ(...)" both records the outcome and
        // ends the comparison.
        if (!equal_dictionary(s.dictionary, qdict, skip, 0)) return differ("stream dictionary differs");
        if (!q.contains("data")) return explain("qpdf gives no stream data");
        const std::string qdata = base64_decode(q["data"].get<std::string>());
        std::string ours(s.data);
        if (qpdf_decoded && s.dictionary.has("Filter")) {
            // Decodes with an output cap of 1u << 30 bytes (1 GiB). The undecoded bytes are kept
            // when we have no /Filter of our own.
            auto decoded = lumret::pdf::decode_stream(doc, s, 1u << 30);
            if (!decoded) {
                if (qpdf_warned) return explain("stream we cannot decode, qpdf warned about the object");
                return differ("stream decode failed: " + decoded.error().message);
            }
            ours = std::move(decoded.value());
        }
        if (ours == qdata) return;
        // This applies only when qpdf warned about this object and its stderr for the whole file
        // mentions recovering a stream length.
        if (qpdf_warned && qpdf_stderr.find("recover stream length") != std::string::npos)
            return explain("wrong /Length: qpdf keeps the end-of-line before endstream as data, we do not");
        differ("stream data differs: ours " + std::to_string(ours.size()) + " bytes, qpdf " +
               std::to_string(qdata.size()) + " bytes");
    }
};

// Runs qpdf over the file with JSON version 2, stream data inline and generalized decoding, with
// stderr captured in scratch.err. Each worker thread gets its own scratch path, so runs never
// share that file. Exit status 0 means clean, 3 means warnings, and anything else is a failure.
// Our reader's load is classified against that status before any object is compared.
FileResult compare_file(const std::string& path, const std::string& scratch) {
    FileResult result;
    result.path = path;
    int status = 0;
    const std::string err = scratch + ".err";
    const std::string out = lumret::testing::run_command(
        "qpdf --json=2 --json-key=qpdf --json-stream-data=inline --decode-level=generalized " + shell_quote(path) +
            " 2>" + shell_quote(err),
        &status);
    const std::string qpdf_stderr = lumret::testing::read_file(err);
    const bool qpdf_warned = status == 3;
    const std::string bytes = lumret::testing::read_file(path);
    auto loaded = lumret::pdf::load(bytes, {});
    const bool qpdf_failed = status != 0 && status != 3;

    // When we refuse the file, the outcome depends on qpdf's status. Both failing, or qpdf only
    // warning, is explained; qpdf reading cleanly is a failure.
    if (!loaded) {
        if (qpdf_failed) ++result.explained["both refuse the file"];
        else if (qpdf_warned) ++result.explained["we refuse damage that qpdf repairs"];
        else result.unexplained.push_back("we refuse, qpdf reads it cleanly: " + loaded.error().message);
        return result;
    }
    const Document& doc = *loaded;
    if (qpdf_failed) {
        // When qpdf fails but we load, the difference is explained only for an encrypted file that
        // we could not decrypt.
        if (doc.encryption && !doc.encryption->decrypted) ++result.explained["encrypted with a user password"];
        else result.unexplained.push_back("qpdf refuses, we load: " + qpdf_stderr.substr(0, 200));
        return result;
    }
    // Parsing without exceptions yields a discarded value on bad JSON, which the check below
    // reports.
    json j = json::parse(fix_json_numbers(out), nullptr, false);
    if (j.is_discarded() || !j.contains("qpdf") || j["qpdf"].size() < 2) {
        result.unexplained.push_back("unreadable qpdf JSON");
        return result;
    }
    // Element 1 of the "qpdf" array holds the objects, keyed "trailer" and "obj:N G R".
    const json& objects = j["qpdf"][1];
    Comparer cmp{doc, false, qpdf_stderr, result, {}};
    std::set<ObjectRef> seen;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const std::string& key = it.key();
        if (key == "trailer") {
            // The label is the file name after the last '/'. A path with no slash gives npos + 1 =
            // 0, so the whole path is used.
            cmp.where = path.substr(path.rfind('/') + 1) + " trailer";
            cmp.qpdf_warned = qpdf_warned;
            // A trailer without "value" is compared as JSON null, which equal_dictionary never
            // accepts.
            const json& qt = it.value().contains("value") ? it.value()["value"] : json();
            if (cmp.equal_dictionary(doc.trailer, qt, {}, 0)) {
                ++result.objects_equal;
            } else if (qpdf_warned) {
                cmp.explain("trailer differs where qpdf warned");
            } else {
                cmp.differ("trailer differs: ours " + lumret::testing::show(Object{doc.trailer}).substr(0, 300) +
                           " qpdf " + qt.dump().substr(0, 300));
            }
            continue;
        }
        unsigned number = 0, generation = 0;
        // Keys that do not parse as an object reference are skipped.
        if (std::sscanf(key.c_str(), "obj:%u %u R", &number, &generation) != 2) continue;
        const ObjectRef id{number, static_cast<uint16_t>(generation)};
        seen.insert(id);
        // A warning counts for this object only if qpdf's stderr contains "(object N G,".
        cmp.qpdf_warned = qpdf_stderr.find("(object " + std::to_string(number) + " " + std::to_string(generation) +
                                           ",") != std::string::npos;
        cmp.where = path.substr(path.rfind('/') + 1) + " " + std::to_string(number) + " " + std::to_string(generation);
        const Object* ours = doc.find(id);
        const json& q = it.value();
        // The explanations are tried in order: qpdf lists a null, the object is an XRef stream,
        // the file is encrypted and undecrypted, or qpdf warned. Only when none applies is it
        // reported as missing in ours.
        if (!ours) {
            const json* qd = q.contains("stream") ? &q["stream"]["dict"] : nullptr;
            if (q.contains("value") && q["value"].is_null()) cmp.explain("qpdf lists a missing object as null");
            else if (qd && qd->contains("/Type") && (*qd)["/Type"] == "/XRef")
                cmp.explain("cross-reference stream not listed in its own cross-reference data");
            else if (doc.encryption && !doc.encryption->decrypted) cmp.explain("object stream of an undecryptable file");
            else if (qpdf_warned) cmp.explain("object only qpdf has, after repairing the file");
            else cmp.differ("object missing in ours");
            continue;
        }
        if (const auto* s = ours->as_stream()) {
            if (!q.contains("stream")) {
                cmp.differ("ours is a stream, qpdf's is not");
                continue;
            }
            // compare_stream reports failures only through differ, so the stream is counted equal
            // exactly when the unexplained list did not grow.
            const size_t before = result.unexplained.size();
            cmp.compare_stream(*s, q["stream"]);
            if (result.unexplained.size() == before) ++result.objects_equal;
            continue;
        }
        if (!q.contains("value")) {
            if (cmp.qpdf_warned) cmp.explain("object kind differs where qpdf warned about the object");
            else cmp.differ("qpdf's is a stream, ours is not");
            continue;
        }
        // When the values differ, the cases are tried in this order before reporting: our object
        // is a reference, our object is null and qpdf warned, or qpdf warned.
        if (cmp.equal(*ours, q["value"])) {
            ++result.objects_equal;
        } else if (ours->is_reference()) {
            cmp.explain("reference-valued object: qpdf does not keep it as a reference");
        } else if (ours->is_null() && cmp.qpdf_warned) {
            cmp.explain("value we turn into null, qpdf recovered it with warnings");
        } else if (cmp.qpdf_warned) {
            cmp.explain("value differs where qpdf warned about the object");
        } else {
            cmp.differ("value differs: ours " + lumret::testing::show(*ours).substr(0, 300) + " qpdf " +
                       q["value"].dump().substr(0, 300));
        }
    }
    // Objects we loaded that qpdf's listing lacks. XRef and ObjStm streams are expected here;
    // anything else fails unless qpdf warned about the file.
    for (const auto& [id, object] : doc.objects) {
        if (seen.count(id)) continue;
        const auto* d = object.dictionary_or_stream();
        const Object* type = d ? d->get("Type") : nullptr;
        if (type && (type->is_name("XRef") || type->is_name("ObjStm"))) cmp.explain("cross-reference or object stream qpdf does not list");
        else if (qpdf_warned) cmp.explain("object only we have, where qpdf warned");
        else {
            cmp.where = path.substr(path.rfind('/') + 1);
            cmp.differ("object " + std::to_string(id.number) + " " + std::to_string(id.generation) + " only in ours");
        }
    }
    return result;
}

// Collects every regular file ending in .pdf, compared case-insensitively, and sorts them.
// LUMRET_CORPUS_FILTER keeps only paths containing its value. The files are then compared in
// parallel, and the results are summed into one report.
TEST(PdfReaderCorpus, AgreesWithQpdf) {
    const std::string corpus = lumret::testing::corpus_dir();
    ASSERT_TRUE(fs::is_directory(corpus)) << "no public corpus at " << corpus;
    ASSERT_TRUE(lumret::testing::have_qpdf()) << "qpdf is not installed (scripts/setup installs it)";
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".pdf") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    if (const char* only = std::getenv("LUMRET_CORPUS_FILTER")) {
        std::erase_if(files, [&](const std::string& f) { return f.find(only) == std::string::npos; });
    }
    lumret::testing::TempDir scratch;
    std::vector<FileResult> results(files.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    // hardware_concurrency may return 0; at least two workers are always started.
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const std::string tmp = (scratch.path / ("q" + std::to_string(t))).string();
            // next++ is an atomic fetch-and-add, so each index is taken by exactly one worker.
            // Each result goes to its own slot, so no lock is needed.
            for (size_t i; (i = next++) < files.size();) results[i] = compare_file(files[i], tmp);
        });
    }
    for (auto& w : workers) w.join();

    size_t equal = 0, unexplained = 0, files_clean = 0;
    std::map<std::string, size_t> explained;
    for (const FileResult& r : results) {
        equal += r.objects_equal;
        for (const auto& [why, n] : r.explained) explained[why] += n;
        unexplained += r.unexplained.size();
        if (r.unexplained.empty()) ++files_clean;
        // Every unexplained message becomes a separate non-fatal failure naming the file; the
        // final EXPECT_EQ also fails on the total.
        for (const auto& u : r.unexplained) ADD_FAILURE() << r.path << ": " << u;
    }
    std::printf("corpus: %zu files, %zu without unexplained differences; %zu objects equal\n", files.size(),
                files_clean, equal);
    for (const auto& [why, n] : explained) std::printf("  explained: %zu x %s\n", n, why.c_str());
    std::printf("  unexplained: %zu\n", unexplained);
    EXPECT_EQ(unexplained, 0u);
}

}  // namespace
