#include "platform/media/SensorLayout.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

namespace veluna {

SensorTurn sensorTurnFor(CameraFacing facing, int sdkLevel) {
    if (facing == CameraFacing::Front && sdkLevel <= 99) return SensorTurn::Clockwise;
    return SensorTurn::CounterClockwise;
}

bool uprightToSensor(const cv::Mat& upright, int modeWidth, int modeHeight, SensorTurn turn,
                     SensorScratch& scratch, VideoFrame& out) {
    if (upright.empty() || modeWidth <= 0 || modeHeight <= 0 || modeWidth > BitmapData::MAX_SIDE ||
        modeHeight > BitmapData::MAX_SIDE)
        return false;
    // The upright scene fills a portrait modeHeight x modeWidth picture, cropped to its aspect.
    const int portraitW = modeHeight, portraitH = modeWidth;
    const double scale =
        std::max(double(portraitW) / upright.cols, double(portraitH) / upright.rows);
    const int cropW = std::min(upright.cols, int(std::lround(portraitW / scale)));
    const int cropH = std::min(upright.rows, int(std::lround(portraitH / scale)));
    const cv::Rect roi((upright.cols - cropW) / 2, (upright.rows - cropH) / 2, cropW, cropH);
    cv::resize(upright(roi), scratch.scaled, cv::Size(portraitW, portraitH), 0, 0,
               scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);

    uint8_t* pixels = out.allocate(modeWidth, modeHeight);
    if (!pixels) return false;
    cv::Mat dst(modeHeight, modeWidth, CV_8UC4, pixels, out.stride);
    cv::Mat& turned = scratch.turned;
    cv::rotate(scratch.scaled, turned,
               turn == SensorTurn::Clockwise ? cv::ROTATE_90_CLOCKWISE
                                             : cv::ROTATE_90_COUNTERCLOCKWISE);
    switch (turned.channels()) {
    case 1: cv::cvtColor(turned, dst, cv::COLOR_GRAY2BGRA); break;
    case 3: cv::cvtColor(turned, dst, cv::COLOR_BGR2BGRA); break;
    default:
        turned.copyTo(dst);
        dst.reshape(1, modeHeight * modeWidth).col(3).setTo(255);
        break;
    }
    return true;
}

} // namespace veluna
