// Where shared photos go: the XDG pictures folder, and names that never replace an earlier file.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/device/SharedPhotos.h"
#include "support/TempDir.h"

using namespace veluna;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SharedPhotos, UserDirsNameThePicturesFolder) {
    struct Case {
        const char* text;
        const char* dir;
    };
    // The value must be quoted and either absolute or start with $HOME as a whole name, so
    // $HOMEWARD is not expanded to "/home/annWARD". Whatever does not qualify gives an empty
    // string.
    const Case cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/ann/Bilder"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_PICTURES_DIR=\"/srv/pics\"  \n",
         "/srv/pics"},
        {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/ann"},
        {"XDG_PICTURES_DIR=\"relative/pics\"\n", ""},
        {"XDG_PICTURES_DIR=\"$HOMEWARD/x\"\n", ""},
        {"XDG_PICTURES_DIR=$HOME/Pictures\n", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SharedPhotos::parseUserDirs(c.text, "/home/ann"), c.dir) << c.text;
}

TEST(SharedPhotos, PicturesFolderFromTheEnvironmentOrTheConfiguration) {
    test::TempDir home;
    fs::create_directories(fs::path(home.path()) / ".config");
    std::map<std::string, std::string> vars{{"HOME", home.path()}};
    // Plays the part of getenv: null for an unset name, otherwise a pointer into the map's string,
    // which holds only while that entry is unchanged.
    auto env = [&](const char* name) -> const char* {
        auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    };
    // The steps below go up in precedence: the default under HOME, then the configuration file,
    // then the environment variable. Each is added while the lower ones are still in place.
    EXPECT_EQ(*SharedPhotos::picturesDir(env), home.path() + "/Pictures");

    // The temporary stream closes at the end of this statement, so the text is on disk before
    // picturesDir() looks for it.
    std::ofstream(fs::path(home.path()) / ".config" / "user-dirs.dirs")
        << "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n";
    EXPECT_EQ(*SharedPhotos::picturesDir(env), home.path() + "/Fotos");

    vars["XDG_PICTURES_DIR"] = "/data/shots";
    EXPECT_EQ(*SharedPhotos::picturesDir(env), "/data/shots");

    // Without HOME there is nothing to build even the default from, so the result is an error and
    // not a relative path.
    vars.clear();
    EXPECT_FALSE(SharedPhotos::picturesDir(env).ok());
}

TEST(SharedPhotos, SavingNeverReplacesAnEarlierFile) {
    test::TempDir dir;
    // Neither folder level exists yet, so save() has to create both.
    const std::string folder = dir.path() + "/Pictures/new";
    // Every save uses the same time, so names built from it collide and have to be told apart by a
    // suffix.
    const std::time_t when = 1798107330;
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        // The pictures differ in length and content (10 times 'a', 11 times 'b', 12 times 'c'), so
        // an overwritten file would show.
        std::vector<uint8_t> bytes(10 + i, uint8_t('a' + i));
        Expected<std::string> saved = SharedPhotos::save(folder, bytes, when);
        ASSERT_TRUE(saved.ok()) << saved.error();
        EXPECT_EQ(fs::path(*saved).parent_path(), fs::path(folder));
        EXPECT_EQ(fs::path(*saved).extension(), ".jpg");
        EXPECT_EQ(readFile(*saved), std::string(bytes.begin(), bytes.end()));
        paths.push_back(*saved);
    }
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), 3u);
    // The first picture is still the one written first.
    const std::string first = paths.front();
    EXPECT_EQ(readFile(first).size(), 10u);

    // A dangling link under the next name is not followed either.
    const std::string base = fs::path(first).stem().string();
    // The link's target does not exist, so a check that follows links would call this name free,
    // and a plain write would then create the file elsewhere.
    fs::create_symlink(dir.path() + "/elsewhere", fs::path(folder) / (base + "-4.jpg"));
    Expected<std::string> next = SharedPhotos::save(folder, {1, 2, 3}, when);
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(fs::path(*next).filename().string(), base + "-5.jpg");
    // exists() follows the link, so false means that nothing was written through it.
    EXPECT_FALSE(fs::exists(dir.path() + "/elsewhere"));
}

TEST(SharedPhotos, AFolderThatCannotBeMadeIsAnError) {
    test::TempDir dir;
    // A regular file stands where a parent folder is needed. This fails for every user, whereas a
    // permission error would not stop root.
    std::ofstream(dir.path() + "/file") << "x";
    Expected<std::string> saved = SharedPhotos::save(dir.path() + "/file/sub", {1}, 0);
    EXPECT_FALSE(saved.ok());
    EXPECT_FALSE(saved.error().empty());
}

} // namespace
