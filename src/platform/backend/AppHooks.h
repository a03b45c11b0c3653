#pragma once
// What a backend needs of the app it runs, without knowing the app: how to create its root on the
// stage, and how to describe its state as JSON for inspection.

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/display/Node.h"
#include "platform/display/Stage.h"

namespace veluna {

struct AppHooks {
    // Creates the app's root and adds it to the stage; the backend keeps the returned node.
    std::function<std::shared_ptr<Node>(Stage&)> create;
    // The app state for `model FILE`; may be empty.
    std::function<nlohmann::json()> modelJson;
};

} // namespace veluna
