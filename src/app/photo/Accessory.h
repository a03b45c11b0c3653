#pragma once
// The contract between the try-on compositor and a worn accessory: a display node in face space
// that loads its product file, places the product from the tracked face on every frame and can be
// unloaded. `load` sets isLoadRequested at once and isLoaded when the product is in place.

#include <string>

#include "platform/core/Value.h"
#include "platform/display/Node.h"

namespace veluna {

class Accessory : public Node {
public:
    bool isLoadRequested = false;
    bool isLoaded = false;

    // `path` is "configs/" + project + "/" + the asset entry's file.
    virtual void load(const std::string& path) = 0;
    // Places the product for the current frame from the asset entry.
    virtual void update(const Value& entry) = 0;
    virtual void unload() = 0;
};

} // namespace veluna
