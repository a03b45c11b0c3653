// The camera sources that need OpenCV's video and picture readers: video files, V4L2 devices and
// stills in formats other than PNG and JPEG. Built as a module the app loads on first use
// (FrameSource.cpp), so that a run on PNG or JPEG stills never maps those readers and the many
// libraries behind them.

#include <filesystem>
#include <memory>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "platform/media/FrameSource.h"
#include "platform/media/OpenCvSources.h"
#include "platform/media/StillPictureSource.h"

namespace veluna {

namespace {

// Video files whose rate is missing or implausible play at this rate.
constexpr double DEFAULT_FILE_FPS = 30.0;
// Pictures larger than this on either side are refused rather than decoded.
constexpr int MAX_PICTURE_SIDE = 8192;

class StillFileSource : public StillPictureSource {
public:
    explicit StillFileSource(std::string path) : StillPictureSource(std::move(path)) {}

protected:
    cv::Mat decode(const std::string& path) override {
        try {
            cv::Mat p = cv::imread(path, cv::IMREAD_COLOR);
            if (p.empty() || p.cols > MAX_PICTURE_SIDE || p.rows > MAX_PICTURE_SIDE) return {};
            return p;
        } catch (const cv::Exception&) {
            return {};
        }
    }
};

class VideoFileSource : public FrameSource {
public:
    explicit VideoFileSource(std::string path) : _path(std::move(path)) {}
    Kind kind() const override { return Kind::VideoFile; }
    bool open() override {
        close();
        std::error_code ec;
        if (!std::filesystem::is_regular_file(_path, ec)) return false;
        try {
            if (!_capture.open(_path, cv::CAP_ANY)) return false;
            const double fps = _capture.get(cv::CAP_PROP_FPS);
            _fps = fps > 0.5 && fps < 1000.0 ? fps : DEFAULT_FILE_FPS;
        } catch (const cv::Exception&) {
            return false;
        }
        _next = 0;
        _startMs = -1.0;
        return true;
    }
    void close() override {
        if (_capture.isOpened()) _capture.release();
    }
    bool read(cv::Mat& upright, double timeMs) override {
        if (!_capture.isOpened()) return false;
        if (_startMs < 0) _startMs = timeMs;
        // Skip the pictures whose time has passed, so playback keeps the file's own speed.
        long due = std::lround((timeMs - _startMs) * _fps / 1000.0);
        try {
            for (int attempt = 0; attempt < 2; ++attempt) {
                while (_next < due && _capture.grab()) ++_next;
                if (_capture.read(_picture) && !_picture.empty()) {
                    ++_next;
                    upright = _picture;
                    return true;
                }
                // At the end: start over.
                _capture.set(cv::CAP_PROP_POS_FRAMES, 0);
                _next = 0;
                due = 0;
                _startMs = timeMs;
            }
        } catch (const cv::Exception&) {}
        return false;
    }

private:
    std::string _path;
    cv::VideoCapture _capture;
    cv::Mat _picture;
    double _fps = DEFAULT_FILE_FPS;
    long _next = 0;
    double _startMs = -1.0;
};

class DeviceSource : public FrameSource {
public:
    explicit DeviceSource(std::string path) : _path(std::move(path)) {}
    Kind kind() const override { return Kind::Device; }
    bool open() override {
        close();
        try {
            if (!_capture.open(_path, cv::CAP_V4L2)) return false;
            if (_width > 0) {
                _capture.set(cv::CAP_PROP_FRAME_WIDTH, _width);
                _capture.set(cv::CAP_PROP_FRAME_HEIGHT, _height);
                _capture.set(cv::CAP_PROP_FPS, _fps);
            }
        } catch (const cv::Exception&) {
            return false;
        }
        return true;
    }
    void close() override {
        if (_capture.isOpened()) _capture.release();
    }
    bool read(cv::Mat& upright, double) override {
        try {
            return _capture.isOpened() && _capture.read(upright) && !upright.empty();
        } catch (const cv::Exception&) {
            return false;
        }
    }
    void requestMode(int width, int height, double fps) override {
        _width = width;
        _height = height;
        _fps = fps;
    }

private:
    std::string _path;
    cv::VideoCapture _capture;
    int _width = 0, _height = 0;
    double _fps = 30.0;
};

} // namespace

} // namespace veluna

extern "C" veluna::FrameSource* VELUNA_OPENCV_SOURCE_ENTRY(const char* name, int kind) {
    using veluna::FrameSource;
    try {
        switch (FrameSource::Kind(kind)) {
        case FrameSource::Kind::Device: return new veluna::DeviceSource(name);
        case FrameSource::Kind::VideoFile: return new veluna::VideoFileSource(name);
        case FrameSource::Kind::Still: return new veluna::StillFileSource(name);
        }
    } catch (...) {}
    return nullptr;
}
