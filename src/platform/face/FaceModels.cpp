/*
 * Loads landmark models through a process-wide cache keyed by path, returning shared pointers to
 * immutable objects. The key is the path text as given, so two spellings of one file load twice.
 */
#include "platform/face/FaceModels.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/face/FaceTypes.h"

namespace veluna {

FaceModels::FaceModels(std::unique_ptr<LandmarkModel> landmarks)
    : _landmarks(std::move(landmarks)) {}

FaceModels::~FaceModels() = default;

Expected<std::shared_ptr<const FaceModels>> FaceModels::load(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const FaceModels>> cache;
    auto fail = [](std::string why) { return Unexpected(std::move(why)); };

    // Held through the whole read, so simultaneous first calls for a path load it once; calls for
    // other paths wait too.
    std::lock_guard lock(mutex);
    if (auto it = cache.find(path); it != cache.end()) return it->second;

    std::error_code ec;
    // The error_code overload reports filesystem errors as false instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return fail("no predictor file at " + path);
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open predictor " + path);
    auto landmarks = LandmarkModel::read(in);
    if (!landmarks) return fail("predictor " + path + ": " + landmarks.error());
    auto models = std::make_shared<const FaceModels>(std::move(*landmarks));
    cache[path] = models;
    return models;
}

} // namespace veluna
