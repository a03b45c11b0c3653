#pragma once
// Which source stands for camera "0" (back) and "1" (front), and the SDK level that decides how
// the front sensor is mounted (SensorLayout.h). A camera without a configured source does not
// exist: getCamera returns null, as a device without that camera would.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/media/Camera.h"

namespace veluna {

class CameraRegistry {
public:
    static constexpr const char* BACK = "0";
    static constexpr const char* FRONT = "1";

    // The registry of this process.
    static CameraRegistry& instance();

    // `source` is "/dev/videoN", a video file or a picture file (FrameSource::fromName); an empty
    // source removes the camera. Replacing a source drops the camera made from the old one.
    void setSource(const std::string& index, const std::string& source);
    std::string source(const std::string& index) const;
    // A source made in memory (moved pictures for a benchmark or a test) under `name`: a camera
    // whose source is `name` reads from a source `make` returns, until clear().
    void defineSource(const std::string& name, std::function<std::unique_ptr<FrameSource>()> make);
    void setSdkLevel(int level);
    int sdkLevel() const { return _sdkLevel; }
    void clear();

    // The camera for "0" or "1", the same object on every call until its source or the SDK level
    // changes; null for other indices, for an unconfigured camera, or when its source cannot be
    // opened.
    std::shared_ptr<Camera> getCamera(const std::string& index);

private:
    std::map<std::string, std::string> _sources;
    std::map<std::string, std::shared_ptr<Camera>> _cameras;
    std::map<std::string, std::function<std::unique_ptr<FrameSource>()>> _defined;
    int _sdkLevel = 22;
};

} // namespace veluna
