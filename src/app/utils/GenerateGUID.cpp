/*
 * Hashes four inputs into an identifier and formats the digest as grouped digits. create() copies
 * the replaceable sources under the mutex that setSources() and resetSources() also take, then
 * calls the copies; the counter is separate and survives a change of sources.
 */
#include "app/utils/GenerateGUID.h"

#include <openssl/evp.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <limits>
#include <mutex>
#include <random>

#include "platform/device/Device.h"

namespace veluna {

namespace {

GenerateGUID::Sources defaultSources() {
    GenerateGUID::Sources s;
    s.clockMs = [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
    };
    s.random = [] {
        static std::random_device device;
        static std::mutex m;
        // The generator is shared by all threads, so draws are taken one at a time.
        std::lock_guard<std::mutex> lock(m);
        std::uniform_real_distribution<double> dist(0.0, 1.0);
        return dist(device);
    };
    s.capabilities = [] { return Device::instance().capabilities(); };
    return s;
}

std::mutex g_sourcesMutex;
GenerateGUID::Sources& sources() {
    static GenerateGUID::Sources s = defaultSources();
    return s;
}

std::atomic<uint64_t> g_counter{0};

} // namespace

void GenerateGUID::setSources(Sources s) {
    std::lock_guard<std::mutex> lock(g_sourcesMutex);
    Sources d = defaultSources();
    // An empty function selects the default source, not the one set before.
    sources() = {s.clockMs ? s.clockMs : d.clockMs, s.random ? s.random : d.random,
                 s.capabilities ? s.capabilities : d.capabilities};
}

void GenerateGUID::resetSources() {
    std::lock_guard<std::mutex> lock(g_sourcesMutex);
    sources() = defaultSources();
}

std::string GenerateGUID::create() {
    Sources s;
    {
        std::lock_guard<std::mutex> lock(g_sourcesMutex);
        // The copy lets the sources run outside the lock, so a slow one holds nobody up and one
        // that calls setSources() does not deadlock.
        s = sources();
    }
    const int64_t time = s.clockMs();
    const double random = s.random() * std::numeric_limits<double>::max();
    const std::string capabilities = s.capabilities();
    // Keeps the inputs different when two calls see the same time and random number.
    const uint64_t counter = g_counter.fetch_add(1);

    char randomText[64];
    std::snprintf(randomText, sizeof randomText, "%.17g", random);
    const std::string text =
        std::to_string(time) + capabilities + randomText + std::to_string(counter);

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
    static const char* hex = "0123456789ABCDEF";
    std::string digits;
    for (unsigned int i = 0; i < length; ++i) {
        digits += hex[digest[i] >> 4];
        digits += hex[digest[i] & 15];
    }
    // SHA-1 yields 40 digits, of which 32 stay; a shorter text would be filled with zeros, keeping
    // the substr calls in range.
    digits.resize(32, '0');
    return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
           digits.substr(16, 4) + "-" + digits.substr(20, 12);
}

} // namespace veluna
