#pragma once
// Starts a desktop helper program (xdg-open, xdg-email) detached from the app. Arguments are passed
// as a vector straight to exec: no shell ever sees them, so no text from the app or from a server
// can become a command.

#include <string>
#include <vector>

namespace veluna {

class ExternalLauncher {
public:
    // Runs argv[0] (looked up on PATH) with the given arguments without waiting for it. Returns
    // false when the program could not be started.
    static bool launch(const std::vector<std::string>& argv);
};

} // namespace veluna
