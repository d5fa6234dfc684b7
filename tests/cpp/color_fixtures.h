#pragma once
// Bytes of ICC profile heads and JPEG 2000 headers for the colour and image
// tests: only the fields the checks read are filled, the rest is zero.

#include <cstdint>
#include <string>

namespace lumret::testing {

// A 128-byte ICC header with the device class, the data colour space and
// the version (major in byte 8, minor in the high nibble of byte 9).
inline std::string icc_profile(const std::string& device_class, const std::string& color_space, uint8_t major,
                               uint8_t minor) {
    std::string bytes(128, '\0');
    bytes[3] = static_cast<char>(128);
    bytes[8] = static_cast<char>(major);
    bytes[9] = static_cast<char>(minor << 4);
    bytes.replace(12, 4, device_class);
    bytes.replace(16, 4, color_space);
    bytes.replace(36, 4, "acsp");
    return bytes;
}

inline std::string be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
inline std::string be32(uint32_t v) { return be16(static_cast<uint16_t>(v >> 16)) + be16(static_cast<uint16_t>(v)); }

// One JP2 box: length, type, contents.
inline std::string jp2_box(const std::string& type, const std::string& contents) {
    return be32(static_cast<uint32_t>(8 + contents.size())) + type + contents;
}

// An image header box: height, width, NC, BPC, C, UnkC, IPR.
inline std::string ihdr(uint16_t components, uint8_t bpc) {
    return jp2_box("ihdr", be32(16) + be32(16) + be16(components) + std::string(1, static_cast<char>(bpc)) +
                               std::string(3, '\0'));
}

// A colour specification box: METH, PREC, APPROX, then EnumCS for METH 1.
inline std::string colr(uint8_t method, uint8_t approx, uint32_t enumerated = 16) {
    std::string contents{static_cast<char>(method), '\0', static_cast<char>(approx)};
    if (method == 1) contents += be32(enumerated);
    return jp2_box("colr", contents);
}

// A JP2 file: signature box, file type box, header superbox, codestream box.
inline std::string jp2_file(const std::string& header_boxes) {
    return jp2_box("jP  ", std::string("\x0D\x0A\x87\x0A", 4)) + jp2_box("ftyp", "jp2 " + be32(0) + "jp2 ") +
           jp2_box("jp2h", header_boxes) + jp2_box("jp2c", std::string("\xFF\x4F\xFF\xD9", 4));
}

// A raw codestream: SOC, then a SIZ segment with one Ssiz byte per component.
inline std::string codestream(const std::string& ssiz_bytes) {
    const uint16_t components = static_cast<uint16_t>(ssiz_bytes.size());
    std::string siz = be16(0) + std::string(32, '\0') + be16(components);
    for (char s : ssiz_bytes) siz += std::string{s, 1, 1};
    return std::string("\xFF\x4F\xFF\x51", 4) + be16(static_cast<uint16_t>(2 + siz.size())) + siz;
}

}  // namespace lumret::testing
