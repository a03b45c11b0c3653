#pragma once
// The bronzer: the blush's picture, placement and alpha rule, in the bronzer's colour and with
// bronzer_opacity_offset. There is no separate bronzer texture.

#include "app/makeup/Blush.h"

namespace veluna {

class Bronzer : public Blush {
public:
    explicit Bronzer(Model& model);
    const char* typeName() const override { return "Bronzer"; }
};

} // namespace veluna
