// libFuzzer target: the upload picture check on arbitrary bytes. Whatever the marker reader
// accepts must be within the limits it promises, and the decode behind it must not crash.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/JpegCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using veluna::server::JpegCheck;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string problem;
    JpegCheck::Header h = JpegCheck::readHeader(bytes, problem);
    if (problem.empty()) {
        bool within = h.sequential && (h.components == 1 || h.components == 3) && h.width > 0 &&
                      h.height > 0 && h.width <= JpegCheck::MAX_SIDE &&
                      h.height <= JpegCheck::MAX_SIDE && h.scans >= 1 &&
                      h.scans <= JpegCheck::MAX_SCANS;
        if (!within) std::abort();
        JpegCheck::problem(bytes);
    }
    return 0;
}
