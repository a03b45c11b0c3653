#pragma once
// An announcement delivered synchronously to listeners. Types are text constants of the sending
// class.

#include <string>

#include "platform/core/Value.h"

namespace veluna {

class EventDispatcher;

class Event {
public:
    explicit Event(std::string type, bool bubbles = false, Value data = {})
        : type(std::move(type)), bubbles(bubbles), data(std::move(data)) {}
    virtual ~Event() = default;

    std::string type;
    bool bubbles;
    // Optional payload for events that carry a value (a sorted list, an answer, an offset).
    Value data;
    EventDispatcher* target = nullptr;
    EventDispatcher* currentTarget = nullptr;

    void stopPropagation() { _stopped = true; }
    bool propagationStopped() const { return _stopped; }
    void preventDefault() { _defaultPrevented = true; }
    bool defaultPrevented() const { return _defaultPrevented; }

private:
    bool _stopped = false;
    bool _defaultPrevented = false;
};

} // namespace veluna
