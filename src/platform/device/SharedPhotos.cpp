/*
 * Finds the folder for shared photos from environment values and an optional configuration file,
 * then writes image bytes there under a name not yet taken. The folder lookup gets its environment
 * through a callable, and the overload without arguments supplies getenv. The text of the
 * configuration file goes through parseUserDirs, which gives an empty string when no entry is
 * usable, so the lookup falls back to Pictures under the home folder. Saving is a separate step
 * that takes the folder as an argument.
 */
#include "platform/device/SharedPhotos.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace veluna {

namespace {

// Stripping "\r" too lets files with Windows line ends parse; a blank line gives an empty string.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// One write may take fewer bytes than asked, so the loop resumes at `done`. An interrupted call is
// retried, and a result of 0 counts as failure so that the loop cannot spin.
bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

// The last usable entry wins, and an unusable one leaves an earlier find in place. With home
// "/home/u", the line XDG_PICTURES_DIR="$HOME/Bilder" gives "/home/u/Bilder".
std::string SharedPhotos::parseUserDirs(const std::string& text, const std::string& home) {
    std::istringstream in(text);
    std::string line, found;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.rfind("XDG_PICTURES_DIR=", 0) != 0) continue;
        std::string value = trim(line.substr(std::strlen("XDG_PICTURES_DIR=")));
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) {
            std::string rest = value.substr(5);
            // Text such as "$HOMEX/a" leaves "X/a" here and is skipped, since it names a different
            // variable.
            if (!rest.empty() && rest[0] != '/') continue;
            value = home + rest;
        } else if (value.empty() || value[0] != '/') {
            continue;
        }
        found = value;
    }
    return found;
}

Expected<std::string> SharedPhotos::picturesDir(const Environment& env) {
    const char* home = env("HOME");
    if (const char* direct = env("XDG_PICTURES_DIR"); direct && direct[0] == '/')
        return std::string(direct);
    // Checked only now, because an absolute XDG_PICTURES_DIR needs no home folder.
    if (!home || home[0] != '/')
        return Unexpected("the home folder is not known (HOME is not set)");
    namespace fs = std::filesystem;
    const char* config = env("XDG_CONFIG_HOME");
    fs::path dirs = (config && config[0] == '/') ? fs::path(config) : fs::path(home) / ".config";
    std::ifstream file(dirs / "user-dirs.dirs");
    if (file) {
        std::stringstream text;
        text << file.rdbuf();
        std::string named = parseUserDirs(text.str(), home);
        // A pictures folder set to the home folder itself still gets a folder of its own.
        if (!named.empty() && fs::path(named) != fs::path(home)) return named;
    }
    return (fs::path(home) / "Pictures").string();
}

Expected<std::string> SharedPhotos::picturesDir() {
    return picturesDir(
        [](const char* name) { return static_cast<const char*>(std::getenv(name)); });
}

Expected<std::string> SharedPhotos::save(const std::string& dir, const std::vector<uint8_t>& bytes,
                                         std::time_t when) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Unexpected("cannot create " + dir + ": " + ec.message());
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    for (int attempt = 1; attempt <= MAX_ATTEMPTS; ++attempt) {
        std::string name = std::string(PREFIX) + stamp;
        if (attempt > 1) name += "-" + std::to_string(attempt);
        const std::string path = (fs::path(dir) / (name + EXTENSION)).string();
        // O_EXCL: the name is taken only if no file (or link) of that name exists yet.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            // A second photo within the same second lands here and tries "-2" next; any other
            // error would repeat, so it ends the search.
            if (errno == EEXIST) continue;
            return Unexpected("cannot write " + path + ": " + std::strerror(errno));
        }
        const bool written = writeAll(fd, bytes);
        // Closing comes before the check so the descriptor is released on both outcomes, and a
        // write error reported only at close still counts. The partial file is then removed.
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlink(path.c_str());
            return Unexpected("cannot write " + path);
        }
        return path;
    }
    return Unexpected("no free file name in " + dir);
}

} // namespace veluna
