// Fuzz target: what systemctl leaves behind (its wait status and output).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "linux/diagnostics/service/service_answer.h"

// Builds a systemctl outcome from raw bytes and aborts if the verdict is not one of a fixed set of
// texts. The first byte's low bit says whether the program started, the next two form the wait
// status, and the rest is output.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    sys::CapturedRun answer;
    answer.started = data[0] & 1;
    // Low byte first: the bytes 0 and 1 give 256, the wait status of exit code 1.
    answer.wait_status = data[1] | (data[2] << 8);
    answer.output.assign(reinterpret_cast<const char*>(data) + 3, size - 3);
    const std::string error = diagnostic::judge_service_answer("kestrow.service", answer);
    static const std::string allowed[] = {"", "Failed to load service info", "Failed to load service file",
                                          "Service \"kestrow.service\" is not installed",
                                          "Service \"kestrow.service\" is not running"};
    for (const auto& text : allowed)
        if (error == text) return 0;
    std::abort();
}
