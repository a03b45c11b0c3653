#include "platform/media/FrameSource.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <mutex>

#include <dlfcn.h>

#include "platform/display/ImageCodec.h"
#include "platform/media/OpenCvSources.h"
#include "platform/media/StillPictureSource.h"

namespace veluna {

namespace {

// PNG and JPEG stills, decoded by the display's own codec.
class StillSource : public StillPictureSource {
public:
    explicit StillSource(std::string path) : StillPictureSource(std::move(path)) {}

protected:
    cv::Mat decode(const std::string& path) override {
        // Sizes are checked against the picture limits before decoding.
        std::shared_ptr<BitmapData> b = ImageCodec::loadFile(path).valueOr(nullptr);
        if (!b || b->empty()) return {};
        cv::Mat p(b->height(), b->width(), CV_8UC3);
        for (int y = 0; y < b->height(); ++y) {
            uint8_t* d = p.ptr<uint8_t>(y);
            for (int x = 0; x < b->width(); ++x, d += 3) {
                // Colour only: a still's alpha is dropped, as a camera has none.
                uint32_t c = b->getPixel32(x, y);
                d[0] = uint8_t(c & 0xFF);
                d[1] = uint8_t((c >> 8) & 0xFF);
                d[2] = uint8_t((c >> 16) & 0xFF);
            }
        }
        return p;
    }
};

using MakeSource = FrameSource* (*)(const char*, int);

// Where the module is: beside the build's or the installation's executables, in ../lib.
std::string moduleFile() {
    // An executable /opt/app/bin/run leads to /opt/app/lib. If the link cannot be read or no
    // module lies there, the directory fixed at build time is used.
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        std::filesystem::path beside =
            exe.parent_path().parent_path() / "lib" / VELUNA_MEDIA_MODULE;
        if (std::filesystem::is_regular_file(beside, ec)) return beside.string();
    }
    return std::string(VELUNA_MEDIA_MODULE_DIR) + "/" + VELUNA_MEDIA_MODULE;
}

// The module's factory, loaded once; null when the module is missing or broken (every source
// needing it then fails to open).
MakeSource opencvFactory() {
    static std::once_flag once;
    static MakeSource make = nullptr;
    // A failed load is remembered too: later opens get null without another attempt. The handle is
    // never closed, because the sources' code lives in the module and must stay mapped while they
    // exist.
    std::call_once(once, [] {
        void* handle = dlopen(moduleFile().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) make = reinterpret_cast<MakeSource>(dlsym(handle, VELUNA_OPENCV_SOURCE_SYMBOL));
    });
    return make;
}

// A source served by the OpenCV module, made the first time it is opened.
class ModuleSource : public FrameSource {
public:
    ModuleSource(std::string name, Kind kind) : _name(std::move(name)), _kind(kind) {}
    Kind kind() const override { return _kind; }
    bool open() override {
        if (!_inner) {
            MakeSource make = opencvFactory();
            if (!make) return false;
            // The module hands over a raw pointer and _inner takes ownership. The kind crosses the
            // C entry point as an int.
            _inner.reset(make(_name.c_str(), int(_kind)));
            if (!_inner) return false;
            // Camera::start requests the mode before it opens the source, when _inner may not
            // exist yet, so the stored request is passed on here. A width of 0 means none was
            // made.
            if (_width > 0) _inner->requestMode(_width, _height, _fps);
        }
        return _inner->open();
    }
    void close() override {
        if (_inner) _inner->close();
    }
    bool read(cv::Mat& upright, double timeMs) override {
        return _inner && _inner->read(upright, timeMs);
    }
    void requestMode(int width, int height, double fps) override {
        _width = width;
        _height = height;
        _fps = fps;
        if (_inner) _inner->requestMode(width, height, fps);
    }

private:
    std::string _name;
    Kind _kind;
    std::unique_ptr<FrameSource> _inner;
    int _width = 0, _height = 0;
    double _fps = 0.0;
};

std::string lowerExtension(const std::string& name) {
    std::string ext = std::filesystem::path(name).extension().string();
    // Taking unsigned char matters: std::tolower is undefined for negative values, which a plain
    // char can hold in non-ASCII names.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

bool isPictureName(const std::string& name) {
    const std::string ext = lowerExtension(name);
    for (const char* e : {".png", ".jpg", ".jpeg", ".bmp", ".webp", ".tif", ".tiff"})
        if (ext == e) return true;
    return false;
}

} // namespace

std::unique_ptr<FrameSource> FrameSource::fromName(const std::string& name) {
    // With position 0, rfind matches only at the start, making this a prefix test.
    if (name.rfind("/dev/video", 0) == 0) return std::make_unique<ModuleSource>(name, Kind::Device);
    if (isPictureName(name)) {
        const std::string ext = lowerExtension(name);
        if (ext == ".png" || ext == ".jpg" || ext == ".jpeg")
            return std::make_unique<StillSource>(name);
        // Still a still, so the camera converts it once, but read through the module: "a.WEBP"
        // ends here, "a.JPG" above.
        return std::make_unique<ModuleSource>(name, Kind::Still);
    }
    return std::make_unique<ModuleSource>(name, Kind::VideoFile);
}

} // namespace veluna
