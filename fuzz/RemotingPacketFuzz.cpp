// libFuzzer target: the remoting packet decoder (and the AMF0/AMF3 readers below it) on
// arbitrary bytes. A decoded packet is re-encoded and decoded again, which must succeed
// (with room for twice the depth: a dictionary comes back as an array of pair arrays).

#include <cstdint>
#include <cstdlib>

#include "platform/net/RemotingPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace veluna;
    AmfLimits limits;
    limits.maxNodes = 1u << 16;
    limits.maxBytes = 4u << 20;
    RemotingPacket::Decoded d = RemotingPacket::decode(data, size, limits);
    if (d.ok()) {
        AmfLimits relaxed;
        relaxed.maxDepth = 2 * limits.maxDepth + 2;
        RemotingPacket::Decoded again = RemotingPacket::decode(d.packet.encode(), relaxed);
        if (!again.ok()) std::abort();
    }
    decodeAmf3(std::vector<uint8_t>(data, data + size), limits);
    return 0;
}
