#include "tools/testscene/SceneMatcher.h"

#include <utility>

#include "app/utils/ColorUtils.h"
#include "platform/net/AmfValue.h"

namespace veluna {

SceneMatcher::SceneMatcher(const std::string& base, std::string area)
    : _loop(EventLoop::ClockMode::Real), _connection(_loop), _area(std::move(area)) {
    _connection.setObjectEncoding(RemotingConnection::ObjectEncoding::Amf3);
    _connection.connect(base + "/amfphp/gateway.php");
}

std::vector<int64_t> SceneMatcher::match(uint32_t colour) {
    auto found = _cache.find(colour);
    if (found != _cache.end()) return found->second;
    const ColorUtils::WholeHSV hsv = ColorUtils::wholeHSV(colour);
    std::vector<AmfValue> args = {AmfValue::text(_area),
                                  AmfValue::text(""),
                                  AmfValue::integer(hsv.hue),
                                  AmfValue::integer(hsv.saturation),
                                  AmfValue::integer(hsv.brightness),
                                  AmfValue::integer(15),
                                  AmfValue::integer(1),
                                  AmfValue::integer(5),
                                  AmfValue::integer(5),
                                  AmfValue::integer(5),
                                  AmfValue::array({}),
                                  AmfValue::integer(10),
                                  AmfValue::text(""),
                                  AmfValue::integer(1574)};
    std::vector<int64_t> ids;
    bool done = false;
    _connection.callWith(
        "Veluna.KRDataAccess.GetMatchingColors",
        [&](const AmfValue& v) {
            for (const AmfValue& r : v.elements())
                if (r.elements().size() > 4) ids.push_back(r.elements()[4].toValue().toInt(0));
            done = true;
        },
        [&](const AmfValue&) { done = true; }, std::move(args));
    _loop.runUntil([&] { return done; }, 10000);
    _cache[colour] = ids;
    return ids;
}

} // namespace veluna
