#include "platform/core/Event.h"

#include "platform/core/Value.h"

namespace veluna {

Event::Event(std::string type, bool bubbles) : type(std::move(type)), bubbles(bubbles) {}

Event::Event(std::string type, bool bubbles, Value data)
    : type(std::move(type)), bubbles(bubbles),
      _data(std::make_shared<const Value>(std::move(data))) {}

Event::~Event() = default;

const Value& Event::data() const {
    static const Value none;
    return _data ? *_data : none;
}

} // namespace veluna
