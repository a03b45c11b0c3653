#pragma once
// Indices into the landmark list (Model::pts, 68 points in face space) by what each point is taken
// as. The tracker's own numbering is remapped to this layout in platform/face/LandmarkRemap.
// "Left" is the side of smaller x in face space, the left of the picture as shown; the list runs:
// face contour 0-14 (left end, down over the chin, to the right end), right eyebrow 15-20, left
// eyebrow 21-26, left eye 27-31, right eye 32-36, nose 37-47, outer lip line 48-59, inner lip
// line 60-65, mouth centre 66, nose tip 67. Only the points the app reads are named.

namespace veluna::landmark {

// Face contour.
inline constexpr int CONTOUR_LEFT_END = 0;
inline constexpr int CONTOUR_LEFT_CHEEK = 1;       // cheek height
inline constexpr int CONTOUR_LEFT_BELOW_CHEEK = 2; // next below 1
inline constexpr int CONTOUR_LEFT_JAW = 3;         // next below 2
inline constexpr int CHIN = 7;
inline constexpr int CONTOUR_RIGHT_LOWER = 10; // between the chin and 11
inline constexpr int CONTOUR_RIGHT_JAW = 11;
inline constexpr int CONTOUR_RIGHT_BELOW_CHEEK = 12;
inline constexpr int CONTOUR_RIGHT_CHEEK = 13;
inline constexpr int CONTOUR_RIGHT_END = 14;

// Eyebrows: outer end, inner end, and a point of the lower edge.
inline constexpr int RIGHT_BROW_OUTER = 15;
inline constexpr int RIGHT_BROW_INNER = 18;
inline constexpr int RIGHT_BROW_LOWER = 19;
inline constexpr int LEFT_BROW_OUTER = 21;
inline constexpr int LEFT_BROW_INNER = 24;
inline constexpr int LEFT_BROW_LOWER = 25;

// Eyes: outer corner, top of the lid (mid point, neither corner), inner corner, bottom.
inline constexpr int LEFT_EYE_OUTER = 27;
inline constexpr int LEFT_EYE_TOP = 28;
inline constexpr int LEFT_EYE_INNER = 29;
inline constexpr int LEFT_EYE_BOTTOM = 30;
inline constexpr int RIGHT_EYE_OUTER = 32;
inline constexpr int RIGHT_EYE_TOP = 33;
inline constexpr int RIGHT_EYE_INNER = 34;
inline constexpr int RIGHT_EYE_BOTTOM = 35;

// Nose: the sides of the nose and the base either side of its centre.
inline constexpr int NOSE_LEFT_SIDE = 39;
inline constexpr int NOSE_BASE_LEFT = 40;
inline constexpr int NOSE_BASE_RIGHT = 42;
inline constexpr int NOSE_RIGHT_SIDE = 43;

// Outer lip line.
inline constexpr int MOUTH_LEFT_CORNER = 48;
inline constexpr int UPPER_LIP_LEFT_PEAK = 50;
inline constexpr int UPPER_LIP_TOP = 51;
inline constexpr int UPPER_LIP_RIGHT_PEAK = 52;
inline constexpr int MOUTH_RIGHT_CORNER = 54;
inline constexpr int LOWER_LIP_RIGHT = 55;
inline constexpr int LOWER_LIP_RIGHT_OF_CENTRE = 56;
inline constexpr int LOWER_LIP_BOTTOM = 57;
inline constexpr int LOWER_LIP_LEFT_OF_CENTRE = 58;
inline constexpr int LOWER_LIP_LEFT = 59;

// Inner lip line: the lower lip's upper edge from left to right, then the upper lip's lower edge
// from right to left.
inline constexpr int INNER_LOWER_LEFT = 60;
inline constexpr int INNER_LOWER_CENTRE = 61;
inline constexpr int INNER_LOWER_RIGHT = 62;
inline constexpr int INNER_UPPER_RIGHT = 63;
inline constexpr int INNER_UPPER_CENTRE = 64;
inline constexpr int INNER_UPPER_LEFT = 65;

} // namespace veluna::landmark
