// The model file reader and the network build on arbitrary bytes: each input is refused with an
// error or builds, never reads out of bounds or runs away in memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/face/Network.h"
#include "platform/face/NetworkFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto file = veluna::NetworkFile::parse(std::vector<uint8_t>(data, data + size));
    if (file) (void)veluna::Network::build(*file);
    return 0;
}
