#pragma once
// The 68-point shape predictor, loaded once per file and shared by every tracker (the file takes
// about a second to read and ~74 MB of memory). Thread-safe; the cache lives as long as the
// process.

#include <memory>
#include <string>

namespace dlib {
class shape_predictor;
}

namespace veluna {

class FaceModels {
public:
    static constexpr const char* DEFAULT_PREDICTOR_PATH =
        "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

    // The predictor stored at `path`, loading it on first use. Returns null when the file is
    // missing, unreadable or not a 68-point predictor; `error` then says why. A failed load is not
    // cached, so a later call retries.
    static std::shared_ptr<const FaceModels> load(const std::string& path,
                                                  std::string* error = nullptr);

    explicit FaceModels(std::unique_ptr<dlib::shape_predictor> predictor);
    ~FaceModels();
    const dlib::shape_predictor& predictor() const { return *_predictor; }

private:
    std::unique_ptr<dlib::shape_predictor> _predictor;
};

} // namespace veluna
