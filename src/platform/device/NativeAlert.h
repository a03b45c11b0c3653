#pragma once
// The platform's modal alert dialog: a title, a message and one or two buttons. It is drawn by the
// backend above the app's display tree and answered by a tap on a button (or by a script).

#include <functional>
#include <string>
#include <vector>

namespace veluna {

struct NativeAlert {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    // Receives the pressed button's position in `buttons` (0 for the first).
    std::function<void(int)> onPress;
};

} // namespace veluna
