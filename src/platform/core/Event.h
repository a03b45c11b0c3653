#pragma once
// An announcement delivered synchronously to listeners. Types are text constants of the sending
// class. The payload is held behind a pointer so that this header, which every display node
// includes, does not include Value.h: only the code that reads or sends a payload does.

#include <memory>
#include <string>

namespace veluna {

class EventDispatcher;
class Value;

class Event {
public:
    explicit Event(std::string type, bool bubbles = false);
    Event(std::string type, bool bubbles, Value data);
    virtual ~Event();

    std::string type;
    bool bubbles;
    // Optional payload for events that carry a value (a sorted list, an answer, an offset); an
    // undefined Value for the others.
    const Value& data() const;
    EventDispatcher* target = nullptr;
    EventDispatcher* currentTarget = nullptr;

    void stopPropagation() { _stopped = true; }
    bool propagationStopped() const { return _stopped; }
    void preventDefault() { _defaultPrevented = true; }
    bool defaultPrevented() const { return _defaultPrevented; }

private:
    std::shared_ptr<const Value> _data;
    bool _stopped = false;
    bool _defaultPrevented = false;
};

} // namespace veluna
