#include "platform/face/FaceModels.h"

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/face/FaceTypes.h"

namespace veluna {

FaceModels::FaceModels(std::unique_ptr<dlib::shape_predictor> predictor)
    : _predictor(std::move(predictor)) {}

FaceModels::~FaceModels() = default;

Expected<std::shared_ptr<const FaceModels>> FaceModels::load(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const FaceModels>> cache;
    auto fail = [](std::string why) { return Unexpected(std::move(why)); };

    std::lock_guard lock(mutex);
    if (auto it = cache.find(path); it != cache.end()) return it->second;

    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return fail("no predictor file at " + path);
    auto predictor = std::make_unique<dlib::shape_predictor>();
    try {
        dlib::deserialize(path) >> *predictor;
    } catch (const std::exception& e) {
        return fail("cannot read predictor " + path + ": " + e.what());
    }
    if (predictor->num_parts() != LANDMARK_COUNT) {
        return fail("predictor " + path + " has " + std::to_string(predictor->num_parts()) +
                    " points, not 68");
    }
    auto models = std::make_shared<const FaceModels>(std::move(predictor));
    cache[path] = models;
    return models;
}

} // namespace veluna
