/*
 * Resolves typeface names to installed families and weights through a fixed table, and separately
 * records which names were registered. The table never changes once built and is read without
 * locking, while the registry is shared mutable state that is touched only under the mutex.
 */
#include "platform/display/Fonts.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace veluna {

namespace {

struct Entry {
    const char* family;
    int weight;
};

const std::map<std::string, Entry>& known() {
    static const std::map<std::string, Entry> table = {
        {Fonts::HELVETICA_45_LIGHT, {"Nimbus Sans", 300}},
        {Fonts::HELVETICA_55_ROMAN, {"Nimbus Sans", 400}},
        {Fonts::HELVETICA_67_MEDIUM_CONDENSED, {"Nimbus Sans Narrow", 400}},
        {Fonts::HELVETICA_87_HEAVY_CONDENSED, {"Nimbus Sans Narrow", 700}},
    };
    return table;
}

// A function-local static is built on first use, so registration also works while other globals
// are still being initialised.
std::mutex& lock() {
    static std::mutex m;
    return m;
}

std::set<std::string>& registry() {
    static std::set<std::string> r;
    return r;
}

} // namespace

bool Fonts::registerFont(const std::string& name) {
    if (!known().contains(name)) return false;
    std::lock_guard<std::mutex> g(lock());
    registry().insert(name);
    return true;
}

void Fonts::registerDefaults() {
    // registerFont takes the lock for each name, so this loop must not hold the non-recursive
    // mutex itself.
    for (auto& [name, entry] : known()) registerFont(name);
}

bool Fonts::isRegistered(const std::string& name) {
    std::lock_guard<std::mutex> g(lock());
    return registry().contains(name);
}

std::vector<std::string> Fonts::registered() {
    std::lock_guard<std::mutex> g(lock());
    // The copy is made under the lock and comes out sorted by name.
    return {registry().begin(), registry().end()};
}

FontFace Fonts::resolve(const std::string& name, bool bold) {
    FontFace f;
    auto it = known().find(name);
    if (it != known().end()) {
        // Known names resolve whether or not start-up registered them, so text never vanishes.
        f.family = it->second.family;
        f.weight = it->second.weight;
        f.registered = isRegistered(name);
    } else {
        f.family = name.empty() ? "Nimbus Sans" : name;
    }
    // Bold only raises: 300 and 400 become 700, and 700 stays.
    if (bold) f.weight = std::max(f.weight, 700);
    return f;
}

} // namespace veluna
