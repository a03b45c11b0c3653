#pragma once
// A key press delivered to the display surface. The hardware back key arrives as KEY_DOWN with
// keyCode BACK; its default action (leaving the app) runs unless a listener calls preventDefault().

#include "platform/core/Event.h"

namespace veluna {

class KeyboardEvent : public Event {
public:
    static constexpr const char* KEY_DOWN = "keyDown";
    static constexpr int BACK = 0x01000016;

    KeyboardEvent(std::string type, int keyCode)
        : Event(std::move(type), false), keyCode(keyCode) {}

    int keyCode;
};

} // namespace veluna
