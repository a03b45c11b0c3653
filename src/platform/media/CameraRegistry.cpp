#include "platform/media/CameraRegistry.h"

namespace veluna {

CameraRegistry& CameraRegistry::instance() {
    static CameraRegistry registry;
    return registry;
}

void CameraRegistry::setSource(const std::string& index, const std::string& source) {
    if (index != BACK && index != FRONT) return;
    _cameras.erase(index);
    if (source.empty()) _sources.erase(index);
    else _sources[index] = source;
}

std::string CameraRegistry::source(const std::string& index) const {
    const auto it = _sources.find(index);
    return it == _sources.end() ? std::string() : it->second;
}

void CameraRegistry::defineSource(const std::string& name,
                                  std::function<std::unique_ptr<FrameSource>()> make) {
    if (make) _defined[name] = std::move(make);
    else _defined.erase(name);
}

void CameraRegistry::setSdkLevel(int level) {
    if (level == _sdkLevel) return;
    _sdkLevel = level;
    _cameras.erase(FRONT); // the front sensor's turn depends on it
}

// The SDK level survives.
void CameraRegistry::clear() {
    _cameras.clear();
    _sources.clear();
    _defined.clear();
}

std::shared_ptr<Camera> CameraRegistry::getCamera(const std::string& index) {
    if (auto it = _cameras.find(index); it != _cameras.end()) return it->second;
    const auto src = _sources.find(index);
    if (src == _sources.end()) return nullptr;
    // A defined name wins over a device or file of the same name.
    const auto defined = _defined.find(src->second);
    std::unique_ptr<FrameSource> source =
        defined != _defined.end() ? defined->second() : FrameSource::fromName(src->second);
    if (!source) return nullptr;
    // Probe once so that a missing file or device means no camera.
    if (!source->open()) return nullptr;
    // Camera::start opens the source itself. A failed probe caches nothing, so the next call tries
    // again.
    source->close();
    const CameraFacing facing = index == FRONT ? CameraFacing::Front : CameraFacing::Back;
    auto camera =
        std::make_shared<Camera>(index, std::move(source), sensorTurnFor(facing, _sdkLevel));
    _cameras[index] = camera;
    return camera;
}

} // namespace veluna
