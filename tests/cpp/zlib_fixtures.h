/*
 * Builds zlib-compressed test data: deflate compresses a buffer in one call, and flate_bomb
 * streams 1024 blocks of 1 MiB of zeros, a gigabyte in all, through one deflate stream.
 */
#pragma once
// Compressed data for fixtures.

#include <zlib.h>

#include <string>
#include <string_view>

namespace lumret::testing {

inline std::string deflate(std::string_view data, int level = 9) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    // compressBound gives the largest output compress2 can write; size is then cut to what was
    // written.
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), level);
    out.resize(size);
    return out;
}

// A gigabyte of zeros in about a megabyte.
inline std::string flate_bomb() {
    std::string packed;
    z_stream z{};
    // Level 1 with the Z_RLE strategy, so the long runs of zeros pack tightly.
    deflateInit2(&z, 1, Z_DEFLATED, 15, 9, Z_RLE);
    const std::string zeros(1 << 20, '\0');
    std::string chunk(1 << 20, '\0');
    for (int i = 0; i < 1024; ++i) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = static_cast<uInt>(zeros.size());
        const int flush = i == 1023 ? Z_FINISH : Z_NO_FLUSH;
        // Keeps draining while the 1 MiB chunk fills, so no output is lost; only the 1024th block
        // is flushed with Z_FINISH.
        do {
            z.next_out = reinterpret_cast<Bytef*>(chunk.data());
            z.avail_out = static_cast<uInt>(chunk.size());
            ::deflate(&z, flush);
            packed.append(chunk.data(), chunk.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return packed;
}

}  // namespace lumret::testing
