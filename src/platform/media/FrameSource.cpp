#include "platform/media/FrameSource.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

namespace veluna {

namespace {

// Video files whose rate is missing or implausible play at this rate.
constexpr double DEFAULT_FILE_FPS = 30.0;
// Pictures larger than this on either side are refused rather than decoded.
constexpr int MAX_PICTURE_SIDE = 8192;

class StillSource : public FrameSource {
public:
    explicit StillSource(std::string path) : _path(std::move(path)) {}
    Kind kind() const override { return Kind::Still; }
    bool open() override {
        if (!_picture.empty()) return true;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(_path, ec)) return false;
        try {
            cv::Mat p = cv::imread(_path, cv::IMREAD_COLOR);
            if (p.empty() || p.cols > MAX_PICTURE_SIDE || p.rows > MAX_PICTURE_SIDE) return false;
            _picture = p;
        } catch (const cv::Exception&) {
            return false;
        }
        return true;
    }
    void close() override {}
    bool read(cv::Mat& upright, double) override {
        if (_picture.empty()) return false;
        upright = _picture; // shared, never modified
        return true;
    }

private:
    std::string _path;
    cv::Mat _picture;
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
        } catch (const cv::Exception&) {
        }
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

bool isPictureName(const std::string& name) {
    std::string ext = std::filesystem::path(name).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
        return static_cast<char>(std::tolower(c));
    });
    for (const char* e : {".png", ".jpg", ".jpeg", ".bmp", ".webp", ".tif", ".tiff"}) {
        if (ext == e) return true;
    }
    return false;
}

} // namespace

std::unique_ptr<FrameSource> FrameSource::fromName(const std::string& name) {
    if (name.rfind("/dev/video", 0) == 0) return std::make_unique<DeviceSource>(name);
    if (isPictureName(name)) return std::make_unique<StillSource>(name);
    return std::make_unique<VideoFileSource>(name);
}

} // namespace veluna
