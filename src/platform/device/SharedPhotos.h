#pragma once
// Where the desktop keeps the photos the app shares: the user's pictures folder as the XDG user
// directories name it (XDG_PICTURES_DIR in the environment, else in user-dirs.dirs of the
// configuration folder, else ~/Pictures). A shared photo is written there under a new name; a file
// that already exists is never replaced.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Expected.h"

namespace veluna {

class SharedPhotos {
public:
    static constexpr const char* PREFIX = "Veluna-";
    static constexpr const char* EXTENSION = ".jpg";
    // Attempts at a free name before giving up (names differ by a counter).
    static constexpr int MAX_ATTEMPTS = 1000;

    // Reads an environment variable; nullptr when unset.
    using Environment = std::function<const char*(const char*)>;

    // The pictures folder; an error when not even the home folder is known.
    static Expected<std::string> picturesDir(const Environment& env);
    static Expected<std::string> picturesDir();
    // The value of XDG_PICTURES_DIR in the text of a user-dirs.dirs file ("" when absent), with
    // a leading $HOME replaced by `home`. Only absolute paths and paths under $HOME count.
    static std::string parseUserDirs(const std::string& text, const std::string& home);

    // Writes `bytes` as a new file in `dir` (created when missing), named by the local time `when`
    // ("Veluna-20261224-101530.jpg", then "Veluna-20261224-101530-2.jpg" ...), and returns its
    // path.
    static Expected<std::string> save(const std::string& dir, const std::vector<uint8_t>& bytes,
                                      std::time_t when);
};

} // namespace veluna
