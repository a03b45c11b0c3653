#pragma once
// A still picture file as a camera source: decoded once, at the first open(), and the same
// upright picture returned by every read(). The decoder is the subclass's (the display's codec
// for PNG and JPEG, OpenCV's readers for the other formats in their module); header only, so
// that the module needs no library of its own.

#include <filesystem>
#include <string>
#include <utility>

#include <opencv2/core.hpp>

#include "platform/media/FrameSource.h"

namespace veluna {

class StillPictureSource : public FrameSource {
public:
    Kind kind() const override { return Kind::Still; }
    bool open() override {
        if (!_picture.empty()) return true;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(_path, ec)) return false;
        _picture = decode(_path);
        return !_picture.empty();
    }
    void close() override {}
    bool read(cv::Mat& upright, double) override {
        if (_picture.empty()) return false;
        upright = _picture; // shared, never modified
        return true;
    }

protected:
    explicit StillPictureSource(std::string path) : _path(std::move(path)) {}
    // The file's upright BGR picture; empty when it cannot be decoded or is too large.
    virtual cv::Mat decode(const std::string& path) = 0;

private:
    std::string _path;
    cv::Mat _picture;
};

} // namespace veluna
