#include "app/color/ColorSort.h"

#include "app/controller/Controller.h"
#include "app/metrics/TrackingActions.h"
#include "app/model/Model.h"
#include "app/types/ShadeRecord.h"
#include "app/utils/ColorUtils.h"
#include "platform/core/EventLoop.h"

namespace veluna {

ColorSort::ColorSort(Model& model, Controller& controller, int64_t appID, Requests requests)
    : _model(model), _controller(controller), _appID(appID), _requests(std::move(requests)) {}

ColorSort::~ColorSort() = default;

ColorSort::Outcome ColorSort::getColors(BrandFilter brands, Repeat repeat) {
    if (!_controller.isNetworkUp()) return Outcome::NoNetwork;
    if (repeat == Repeat::IfChanged && _model.makeupArea() == _lastSearchedMakeupArea &&
        _model.hex() == _lastSearchedHex && _model.searchByGeneration() == _lastSearchedBy)
        return Outcome::Unchanged;
    _lastSearchedMakeupArea = _model.makeupArea();
    _lastSearchedHex = _model.hex();
    _lastSearchedBy = _model.searchByGeneration();

    dispatch(SEARCH_STARTED);

    _hex = _model.hex();
    _model.track("Main", "-1", TrackingActions::SELECT_PICKER_COLOR, "-1", "-1",
                 std::to_string(_hex));
    // Black carries no hue: the colour arguments of the previous request are sent again.
    if (_hex > 0) {
        const ColorUtils::WholeHSV hsv = ColorUtils::wholeHSV(_hex);
        _hue = hsv.hue;
        _saturation = hsv.saturation;
        _brightness = hsv.brightness;
    }
    if (_model.companyString.ends_with(',')) _model.companyString.pop_back();

    AMFPHP::MatchingColorsQuery query;
    query.makeupArea = _model.makeupArea();
    query.hue = _hue;
    query.saturation = _saturation;
    query.brightness = _brightness;
    if (brands == BrandFilter::Unfiltered) {
        query.brandList = Value("");
        query.companyText = "";
    } else {
        ValueList brands;
        for (const std::string& name : _model.searchBy) brands.push_back(Value(name));
        query.brandList = Value::list(std::move(brands));
        query.companyText = _model.companyString;
    }
    query.tolerance = _model.tolerance;
    query.appID = _appID;

    const uint64_t number = ++_sent;
    _pending = number;
    _deadline.reset();
    if (EventLoop* loop = EventLoop::instanceIfAny())
        _deadline = loop->setTimeout(WAIT_MS, [this, number] { onFailure(number); });
    const std::string area = query.makeupArea;
    _search = _requests.matchingColors(query, [this, number, area](Expected<Value> answer) {
        if (answer) onAnswer(number, area, *answer);
        else onFailure(number);
    });
    return Outcome::Sent;
}

void ColorSort::abandon() {
    if (!_pending) return;
    _deadline.reset();
    _pending = 0;
    _search = {}; // its answer, if it comes, is heard by nobody
    ++_sent;
    _lastSearchedMakeupArea.clear();
}

void ColorSort::onAnswer(uint64_t request, const std::string& area, const Value& answer) {
    // An answer overtaken by a later request is dropped; the later one's answer will come.
    if (request != _sent || _pending != request) return;
    _pending = 0;
    _deadline.reset();
    if (area != _model.makeupArea()) {
        // The user switched areas while no newer request could be sent: these shades belong to
        // the old area, and the next search for the new one must not count as a repeat.
        _lastSearchedMakeupArea.clear();
        dispatch(SEARCH_FAILED, Value(STALE));
        return;
    }
    colors = ShadeRecord::sanitizeList(answer);
    dispatch(colors.empty() ? NO_RESULTS : SORTED);
}

void ColorSort::onFailure(uint64_t request) {
    // A fault after the deadline has already been told, or belongs to an abandoned request.
    if (request != _sent || _pending != request) return;
    _pending = 0;
    _deadline.reset();
    // The strip does not show this search's answer, so asking again is not a repeat.
    _lastSearchedMakeupArea.clear();
    dispatch(SEARCH_FAILED, Value(FAULT));
}

} // namespace veluna
