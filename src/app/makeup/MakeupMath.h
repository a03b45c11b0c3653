#pragma once
// Pure helpers shared by the makeup renderers: measures on landmark points (face space, camera
// pixels), reading a makeup entry, tinting and the placement of texture layers. None of them
// touches a picture, so they are tested without a renderer.

#include <cstdint>
#include <string>
#include <vector>

#include "app/types/Landmarks.h"
#include "platform/core/Value.h"
#include "platform/display/ColorTransform.h"
#include "platform/display/Matrix.h"
#include "platform/display/Point.h"

namespace veluna {

class Node;

namespace makeup {

// Landmark indices of the eye line (outer corners of the left and right eye).
constexpr int EYE_LINE_START = landmark::LEFT_EYE_OUTER;
constexpr int EYE_LINE_END = landmark::RIGHT_EYE_OUTER;

// Distance with both points cut to integers (toward zero), the squared differences summed as an
// integer and the square root cut to an integer.
int wholeUnitDistance(const Point& a, const Point& b);

// atan2(y32 - y27, x32 - x27) in degrees; 0 for a level face, positive when the right eye lies
// lower (y grows downward).
double eyeLineAngle(const std::vector<Point>& pts);

Point midpoint(const Point& a, const Point& b);

// The text form of an entry's colour list: the elements' texts joined by "," (a one-element list
// gives its element); a value that is not a list gives its own text.
std::string colorListText(const Value& colorList);
// The colour list's text read as "0x" + text; 0 when that is not hexadecimal.
uint32_t entryColor(const Value& entry);
// Only the first element of the colour list, read the same way.
uint32_t entryFirstColor(const Value& entry);
// The entry's intensity (1 when absent or not a number).
double entryIntensity(const Value& entry);

// Red, green and blue become those of `rgb`; alpha stays.
ColorTransform tintTransform(uint32_t rgb);

// Where a texture layer goes: its content is scaled, then turned by `rotation` degrees
// (clockwise on the y-down picture), then moved to (x, y).
struct LayerPlacement {
    double x = 0.0;
    double y = 0.0;
    double scaleX = 1.0;
    double scaleY = 1.0;
    double rotation = 0.0;
    bool operator==(const LayerPlacement&) const = default;
};

// Outlines on the face for the areas a renderer keeps clear (face space, closed polygons).
// The eye opening: an ellipse through the corners (its long axis `widen` times their distance) as
// high as `heighten` times the larger of the lid top's and bottom's distances from the corner line.
std::vector<Point> eyeOutline(const std::vector<Point>& pts, bool left, double widen,
                              double heighten);
// An eyebrow: the loop of its six points, grown by `grow` about their mean.
std::vector<Point> browOutline(const std::vector<Point>& pts, bool left, double grow);
// `loop` grown by `grow` about the mean of its points.
std::vector<Point> grown(std::vector<Point> loop, double grow);

// The matrix of a placement: layer coordinates to its parent's.
Matrix layerMatrix(const LayerPlacement& p);
// Puts a node at a placement.
void applyPlacement(Node& layer, const LayerPlacement& p);

} // namespace makeup
} // namespace veluna
