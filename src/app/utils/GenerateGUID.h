#pragma once
// The installation identifier: SHA-1 over the time in milliseconds, the runtime's capability
// text, a random real number and a process-wide counter, written as the first 32 of its 40
// capital hexadecimal digits in groups 8-4-4-4-12 (no version or variant digits are set).

#include <cstdint>
#include <functional>
#include <string>

namespace veluna {

class GenerateGUID {
public:
    // Where the inputs come from; tests replace them.
    struct Sources {
        std::function<int64_t()> clockMs;          // milliseconds since the Unix epoch
        std::function<double()> random;            // a real number in [0, 1)
        std::function<std::string()> capabilities; // the runtime's capability description
    };
    static std::string create();

    static void setSources(Sources sources);
    // Back to the clock, std::random_device and the device's capability text.
    static void resetSources();
};

} // namespace veluna
