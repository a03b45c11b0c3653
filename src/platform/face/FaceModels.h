#pragma once
// The 68-point landmark model, loaded once per file and shared by every tracker (the file takes
// about a second to read; the model holds ~35 MB). Thread-safe; the cache lives as long as the
// process.

#include <memory>
#include <string>

#include "platform/core/Expected.h"
#include "platform/face/LandmarkModel.h"

namespace veluna {

class FaceModels {
public:
    static constexpr const char* DEFAULT_PREDICTOR_PATH =
        "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

    // The predictor stored at `path` (never null), loading it on first use; an error when the file
    // is missing, unreadable or not a 68-point predictor. A failed load is not cached, so a later
    // call retries.
    static Expected<std::shared_ptr<const FaceModels>> load(const std::string& path);

    explicit FaceModels(std::unique_ptr<LandmarkModel> landmarks);
    ~FaceModels();
    const LandmarkModel& landmarks() const { return *_landmarks; }

private:
    std::unique_ptr<LandmarkModel> _landmarks;
};

} // namespace veluna
