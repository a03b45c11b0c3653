#pragma once
// The 68-point shape predictor, loaded once per file and shared by every tracker (the file takes
// about a second to read and ~74 MB of memory). Thread-safe; the cache lives as long as the
// process.

#include <memory>
#include <string>

#include "platform/core/Expected.h"

namespace dlib {
class shape_predictor;
}

namespace veluna {

class FaceModels {
public:
    static constexpr const char* DEFAULT_PREDICTOR_PATH =
        "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

    // The predictor stored at `path` (never null), loading it on first use; an error when the file
    // is missing, unreadable or not a 68-point predictor. A failed load is not cached, so a later
    // call retries.
    static Expected<std::shared_ptr<const FaceModels>> load(const std::string& path);

    explicit FaceModels(std::unique_ptr<dlib::shape_predictor> predictor);
    ~FaceModels();
    const dlib::shape_predictor& predictor() const { return *_predictor; }

private:
    std::unique_ptr<dlib::shape_predictor> _predictor;
};

} // namespace veluna
