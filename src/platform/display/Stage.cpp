/*
 * Stores a stage size clamped to zero or more and dispatches RESIZE only after both fields are
 * updated, so listeners read the new size.
 */
#include "platform/display/Stage.h"

#include <algorithm>

namespace veluna {

Stage::Stage(int width, int height, uint32_t color)
    : color(color), _stageWidth(std::max(0, width)), _stageHeight(std::max(0, height)) {}

void Stage::setSize(int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == _stageWidth && height == _stageHeight) return;
    _stageWidth = width;
    _stageHeight = height;
    dispatch(RESIZE);
}

} // namespace veluna
