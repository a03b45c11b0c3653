#include "server/RateLimiter.h"

#include <algorithm>

namespace veluna::server {

bool RateLimiter::allow(const std::string& key) {
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(_mutex);
    auto it = _buckets.find(key);
    if (it == _buckets.end()) {
        if (_buckets.size() >= MAX_KEYS) _buckets.clear();
        it = _buckets.emplace(key, Bucket{_burst, now}).first;
    }
    Bucket& b = it->second;
    double elapsed = std::chrono::duration<double>(now - b.at).count();
    b.tokens = std::min(_burst, b.tokens + elapsed * _perSecond);
    b.at = now;
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

} // namespace veluna::server
