#pragma once
// Synchronous event delivery. Listeners are std::function; `on` returns a Subscription that
// unsubscribes when destroyed. Dispatch copies the listener list first, so a listener may remove
// itself or others (or destroy the dispatcher's owner's subscriptions) while the event is
// delivered. Bubbling events continue to `bubbleParent()` (the display tree's parent) until
// stopped.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Event.h"
#include "platform/core/Subscription.h"

namespace veluna {

class EventDispatcher {
public:
    using Listener = std::function<void(Event&)>;

    EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;
    virtual ~EventDispatcher();

    Subscription on(const std::string& type, Listener listener);
    // Convenience for listeners that ignore the event object.
    Subscription on(const std::string& type, std::function<void()> listener);
    bool hasListener(const std::string& type) const;

    // Delivers to this dispatcher's listeners, then (for bubbling events) up the parent chain.
    // Returns false when a listener called preventDefault().
    bool dispatch(Event& event);
    bool dispatch(const std::string& type);
    bool dispatch(const std::string& type, Value data);

protected:
    virtual EventDispatcher* bubbleParent() const { return nullptr; }

private:
    struct Entry {
        uint64_t id;
        std::string type;
        std::shared_ptr<Listener> fn;
    };
    struct Table {
        std::vector<Entry> entries;
        uint64_t nextId = 1;
    };
    void deliver(Event& event);
    std::shared_ptr<Table> _table;
};

} // namespace veluna
