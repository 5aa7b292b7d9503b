// Compresses log text in 1 MiB blocks, each on its own so that blocks can
// be deflated in parallel and joined into one stream, two ways: zlib at
// level 6 ending each block with a sync flush (byte-aligned, joinable as it
// is), and libdeflate at level 6 followed by the scan that finds the last
// block's header so the writer can clear its final bit (what the ZIP
// writer does). Prints CPU time per block kind and the output sizes.
//
//   g++ -O2 -std=c++17 -Iapps/diagnostics/src bench/deflate_blocks.cpp \
//       apps/diagnostics/src/zip/deflate_scan.cpp -lz -ldeflate -o /tmp/deflate_blocks
//   /tmp/deflate_blocks FILE [rounds]
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "zip/deflate_scan.h"

namespace {

constexpr std::size_t kBlock = 1 << 20;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::size_t zlib_sync_flush(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out(deflateBound(&z, kBlock) + 16);
    std::size_t total = 0;
    for (std::size_t at = 0; at < data.size(); at += kBlock) {
        deflateReset(&z);
        const std::size_t n = std::min(kBlock, data.size() - at);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
        z.avail_in = static_cast<uInt>(n);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_SYNC_FLUSH);
        total += out.size() - z.avail_out;
    }
    deflateEnd(&z);
    return total;
}

std::size_t libdeflate_and_scan(const std::string& data) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    std::vector<unsigned char> out(libdeflate_deflate_compress_bound(c, kBlock) + 5);
    std::size_t total = 0;
    for (std::size_t at = 0; at < data.size(); at += kBlock) {
        const std::size_t n = std::min(kBlock, data.size() - at);
        const std::size_t m = libdeflate_deflate_compress(c, data.data() + at, n, out.data(), out.size());
        const auto end = diagnostic::zip::scan_deflate_stream(out.data(), m);
        if (!end) std::fprintf(stderr, "scan failed\n");
        total += m + 1;  // the empty stored block that follows adds about a byte
    }
    libdeflate_free_compressor(c);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::vector<double> z_times, l_times;
    std::size_t z_size = 0, l_size = 0;
    for (int r = 0; r < rounds; ++r) {  // alternated
        double t = cpu_seconds();
        z_size = zlib_sync_flush(data);
        z_times.push_back(cpu_seconds() - t);
        t = cpu_seconds();
        l_size = libdeflate_and_scan(data);
        l_times.push_back(cpu_seconds() - t);
    }
    std::sort(z_times.begin(), z_times.end());
    std::sort(l_times.begin(), l_times.end());
    const double mib = static_cast<double>(data.size()) / (1 << 20);
    std::printf("input %.1f MiB, %d rounds, median CPU\n", mib, rounds);
    std::printf("zlib 6 + sync flush:     %.3f s (%.0f MiB/s), %zu bytes (%.2f%%)\n", z_times[rounds / 2],
                mib / z_times[rounds / 2], z_size, 100.0 * static_cast<double>(z_size) / static_cast<double>(data.size()));
    std::printf("libdeflate 6 + scanner:  %.3f s (%.0f MiB/s), %zu bytes (%.2f%%)\n", l_times[rounds / 2],
                mib / l_times[rounds / 2], l_size, 100.0 * static_cast<double>(l_size) / static_cast<double>(data.size()));
    return 0;
}
