#include "platform/core/EventDispatcher.h"

#include <algorithm>

#include "platform/core/Value.h"

namespace veluna {

EventDispatcher::EventDispatcher() : _table(std::make_shared<Table>()) {}

EventDispatcher::~EventDispatcher() = default;

Subscription EventDispatcher::on(const std::string& type, Listener listener) {
    uint64_t id = _table->nextId++;
    _table->entries.push_back({id, type, std::make_shared<Listener>(std::move(listener))});
    std::weak_ptr<Table> weak = _table;
    return Subscription([weak, id] {
        if (auto t = weak.lock()) {
            auto& e = t->entries;
            e.erase(std::remove_if(e.begin(), e.end(), [id](const Entry& x) { return x.id == id; }),
                    e.end());
        }
    });
}

Subscription EventDispatcher::on(const std::string& type, std::function<void()> listener) {
    return on(type, Listener([l = std::move(listener)](Event&) { l(); }));
}

bool EventDispatcher::hasListener(const std::string& type) const {
    return std::any_of(
        _table->entries.begin(), _table->entries.end(),
        [&](const Entry& e) { return e.type == type; });
}

void EventDispatcher::deliver(Event& event) {
    // Snapshot: listeners added during delivery wait for the next event; removed ones are skipped.
    std::vector<std::pair<uint64_t, std::weak_ptr<Listener>>> snapshot;
    for (const auto& e : _table->entries)
        if (e.type == event.type) snapshot.emplace_back(e.id, e.fn);
    auto table = _table; // keeps the table alive if the owner dies inside a listener
    for (auto& [id, weakFn] : snapshot) {
        auto fn = weakFn.lock();
        if (!fn) continue;
        bool still = std::any_of(table->entries.begin(), table->entries.end(),
                                 [id = id](const Entry& x) { return x.id == id; });
        if (!still) continue;
        event.currentTarget = this;
        (*fn)(event);
    }
}

bool EventDispatcher::dispatch(Event& event) {
    event.target = this;
    deliver(event);
    if (event.bubbles)
        for (EventDispatcher* p = bubbleParent(); p && !event.propagationStopped();
             p = p->bubbleParent())
            p->deliver(event);
    return !event.defaultPrevented();
}

bool EventDispatcher::dispatch(const std::string& type) {
    Event e(type, false);
    return dispatch(e);
}

bool EventDispatcher::dispatch(const std::string& type, Value data) {
    Event e(type, false, std::move(data));
    return dispatch(e);
}

} // namespace veluna
