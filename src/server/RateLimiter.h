#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

// A token bucket per key (a client address): `burst` requests at once, refilled at `perSecond`.
// Thread-safe. The table forgets every key when it grows past MAX_KEYS, so memory stays bounded
// whatever addresses arrive.
namespace veluna::server {

class RateLimiter {
public:
    static constexpr std::size_t MAX_KEYS = 65536;

    RateLimiter(double perSecond, double burst) : _perSecond(perSecond), _burst(burst) {}

    // Whether one more request of `key` may go ahead now.
    bool allow(const std::string& key);

private:
    struct Bucket {
        double tokens = 0;
        std::chrono::steady_clock::time_point at;
    };
    double _perSecond;
    double _burst;
    std::mutex _mutex;
    std::unordered_map<std::string, Bucket> _buckets;
};

} // namespace veluna::server
