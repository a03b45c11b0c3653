#pragma once
// The phase of one raw touch, as a backend reports it and the input manager passes it on: down,
// moved, lifted, or lost (the pointer left the surface or the touch was taken away).

namespace veluna {

enum class TouchPhase { Down, Move, Up, Leave };

} // namespace veluna
