#pragma once
// The colour search: sends the model's colour, makeup area and brand filter to the catalogue's
// GetMatchingColors and announces the answer. The service matches and orders; the answer is
// shown as it comes, first shade first.
//
// A search is skipped when area, colour and brand list are those of the last one (the brand list
// compared as a list: a newly saved filter with the same names still searches again). Requests
// are numbered, and only the answer to the latest one counts: a late answer to an earlier request
// is dropped, as is an answer for an area the user has since left. A request that faults or gets
// no answer within WAIT_MS announces SEARCH_FAILED, so the caller can lift its blocker and tell
// the user; `abandon` gives up the wait for the latest request without announcing anything.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/utils/AMFPHP.h"
#include "app/utils/Requests.h"
#include "platform/core/EventDispatcher.h"
#include "platform/core/Subscription.h"
#include "platform/core/Value.h"

namespace veluna {

class Controller;
class Model;

class ColorSort : public EventDispatcher {
public:
    // A search is about to be sent (the view raises its input blocker).
    static constexpr const char* SEARCH_STARTED = "searchStarted";
    static constexpr const char* SORTED = "sorted";
    static constexpr const char* NO_RESULTS = "noResults";
    // The latest request ended without an answer to show. The event's data is FAULT (a fault
    // reply, or no answer within WAIT_MS) or STALE (the answer was for
    // an area the user has left meanwhile, with no newer request sent).
    static constexpr const char* SEARCH_FAILED = "searchFailed";
    static constexpr const char* FAULT = "fault";
    static constexpr const char* STALE = "stale";
    static constexpr const char* TRACK_PICKER_COLOR = "SELECT_PICKER_COLOR";

    // How long a search is waited for. The reference catalogue matches in milliseconds; a search
    // the user waits on behind the blocker gives up well before the transfer limit of uploads
    // and pictures (30 s), and the back key lifts the wait sooner.
    static constexpr double WAIT_MS = 12000;

    // What getColors did.
    enum class Outcome { Sent, Unchanged, NoNetwork };
    // Whether a search is sent when nothing changed since the last one.
    enum class Repeat { IfChanged, Always };
    using BrandFilter = AMFPHP::BrandFilter;

    // The search goes through `requests` (by default the gateway client's connection).
    ColorSort(Model& model, Controller& controller, int64_t appID, Requests requests = {});
    ~ColorSort() override;

    // Searches for the model's current colour in its area. BrandFilter::Unfiltered leaves the
    // brand filter out of the request; Repeat::Always searches even when nothing changed since the
    // last search.
    Outcome getColors(BrandFilter brands = BrandFilter::Filtered,
                      Repeat repeat = Repeat::IfChanged);

    // Stops waiting for the latest request: its answer is dropped when it comes, and the next
    // search for the same area and colour is sent again. Nothing is announced.
    void abandon();

    // The answer of the latest search, checked records only; empty at start.
    std::vector<Value> colors;
    // Whether the latest request is still waiting for its answer.
    bool searching() const { return _pending != 0; }

    // The colour arguments of the last request.
    uint32_t hex() const { return _hex; }
    int hue() const { return _hue; }
    int saturation() const { return _saturation; }
    int brightness() const { return _brightness; }

private:
    void onAnswer(uint64_t request, const std::string& area, const Value& answer);
    void onFailure(uint64_t request);

    Model& _model;
    Controller& _controller;
    int64_t _appID;
    Requests _requests;
    Subscription _search; // the latest search's answer; an earlier one is no longer heard

    uint32_t _hex = 0;
    int _hue = 0, _saturation = 0, _brightness = 0;
    uint32_t _lastSearchedHex = 0;
    std::string _lastSearchedMakeupArea;
    uint64_t _lastSearchedBy = 0;

    uint64_t _sent = 0;    // number of the latest request
    uint64_t _pending = 0; // number of the request still waiting, 0 when none
    Subscription _deadline;
};

} // namespace veluna
