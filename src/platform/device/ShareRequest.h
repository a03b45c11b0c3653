#pragma once
// What the app hands to the platform's share sheet.

#include <memory>
#include <string>

namespace veluna {

class BitmapData;

struct ShareRequest {
    std::string subject;
    std::string message;
    bool flag = false;
    std::shared_ptr<BitmapData> image;
    double anchorX = 0;
    double anchorY = 0;
};

} // namespace veluna
