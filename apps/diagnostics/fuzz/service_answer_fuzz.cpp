// Fuzz target: what systemctl leaves behind (its wait status and output),
// fed in pieces of fuzzer-chosen sizes. The pieces must be judged exactly
// as the whole output at once.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "checks/service/service_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const sys::Result<int> run =
        (data[0] & 1) ? sys::Result<int>(data[1] | (data[2] << 8)) : sys::Result<int>(sys::Error{"not started"});
    const std::size_t piece_size = 1 + data[3] % 32;
    const std::string output(reinterpret_cast<const char*>(data) + 4, size - 4);

    diagnostic::ServiceOutputScan scan;
    for (std::size_t at = 0; at < output.size(); at += piece_size) scan.feed(std::string_view(output).substr(at, piece_size));
    if (scan.valid_utf8() != sys::is_valid_utf8(output)) std::abort();
    if (scan.loaded() != (output.find("LoadState=loaded") != std::string::npos)) std::abort();
    if (scan.active() != (output.find("ActiveState=active") != std::string::npos)) std::abort();

    const std::string error = diagnostic::judge_service_answer("kestrow.service", run, scan);
    static const std::string allowed[] = {"", "Failed to load service info", "Failed to load service file",
                                          "Service \"kestrow.service\" is not installed",
                                          "Service \"kestrow.service\" is not running"};
    for (const auto& text : allowed)
        if (error == text) return 0;
    std::abort();
}
