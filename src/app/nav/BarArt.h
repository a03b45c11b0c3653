#pragma once
// The bars' backdrop, drawn at the bar's size: translucent deep plum with a faint lighter edge on
// the side facing the picture, and the 2-pixel black outline around it.

#include "platform/display/Shape.h"

namespace veluna::BarArt {

constexpr uint32_t PLUM_DEEP = 0x3D1733;
constexpr uint32_t PLUM = 0x5E2A4F;
constexpr uint32_t MAUVE = 0xD98FA3;
constexpr uint32_t BLUSH = 0xF6D7DC;
constexpr uint32_t ROSE = 0xC8385C;
constexpr uint32_t GOLD = 0xC9A46A;
constexpr uint32_t SECONDARY_TEXT = 0x8A7F86;
constexpr uint32_t HAIRLINE = 0xE9DFE3;
constexpr double BAR_ALPHA = 0.85;

enum class Edge { Top, Bottom };

// Fills `bg` with the backdrop of a w x h bar whose light edge is on `edge`.
void drawBackdrop(Shape& bg, double w, double h, Edge edge);
// A 2-pixel black outline just inside the w x h rectangle.
void drawOutline(Shape& border, double w, double h);

} // namespace veluna::BarArt
