/*
 * Checks a configured artwork path part by part and returns the location to load, or a refusal
 * with its reason. The text is judged first, which also builds the relative file; after that the
 * project folder is resolved and the parts below it are looked up on disk.
 */
#include "app/assets/ArtworkPath.h"

#include <filesystem>

#include "platform/display/Loader.h"

namespace fs = std::filesystem;

namespace veluna {

Expected<std::string> confinedArtworkPath(const std::string& path) {
    auto refuse = [&](const char* why) {
        return Unexpected("artwork path \"" + path + "\" refused: " + why);
    };
    // "configs/<project>/<file>": the first two parts name the project folder.
    fs::path whole(path);
    auto it = whole.begin();
    if (whole.is_absolute() || it == whole.end() || *it != "configs")
        return refuse("not under the configuration folder");
    ++it;
    if (it == whole.end() || *it == ".." || *it == "." || it->empty())
        return refuse("no project folder");
    fs::path project = fs::path("configs") / *it;
    ++it;
    // An absolute file part shows as an empty part right after the project folder.
    const size_t fileStart = path.find('/', path.find('/') + 1);
    if (fileStart != std::string::npos && fileStart + 1 < path.size() &&
        (path[fileStart + 1] == '/' || path[fileStart + 1] == '\\'))
        return refuse("the file is an absolute path");
    fs::path file;
    for (; it != whole.end(); ++it) {
        if (*it == "..") return refuse("it leaves the project folder");
        if (*it == "." || it->empty()) continue;
        file /= *it;
    }
    if (file.empty()) return refuse("no file named");

    const fs::path root(Loader::resolvePackaged(project.string()));
    std::error_code ec;
    fs::path walk = root;
    for (const fs::path& part : file) {
        walk /= part;
        // symlink_status looks at the link itself, not its target. A part that does not exist is
        // no link, so a missing file passes here.
        if (fs::is_symlink(fs::symlink_status(walk, ec)))
            return refuse("it passes through a symbolic link");
    }
    return walk.string();
}

} // namespace veluna
