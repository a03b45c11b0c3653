#pragma once
// Artwork paths come from configuration ("configs/" + project + "/" + the asset entry's file) and
// must stay inside that project folder: a file part that is absolute, climbs with "..", or passes
// through a symbolic link is refused.

#include <string>

#include "platform/core/Expected.h"

namespace veluna {

// The path to hand the loader (packaged location resolved), or why it is refused.
Expected<std::string> confinedArtworkPath(const std::string& path);

} // namespace veluna
