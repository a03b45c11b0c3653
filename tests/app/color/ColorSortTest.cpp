#include "app/color/ColorSort.h"

#include <gtest/gtest.h>

#include "app/color/ScoutingFixture.h"
#include "app/types/ShadeRecord.h"

namespace veluna {
namespace {

// Requests are held until the test answers or fails them, in any order.
struct Pending {
    AMFPHP::MatchingColorsQuery query;
    AMFPHP::ResultFn onResult;
    AMFPHP::FailureFn onFailure;
};

struct ColorSortTest : test::ScoutingFixture {
    std::vector<Pending> sent;
    Requests::Transport searches() {
        Requests::Transport t;
        t.matchingColors = [this](const AMFPHP::MatchingColorsQuery& q, Requests::ValueReply r) {
            sent.push_back({q, [r](const Value& answer) { r(answer); },
                            [r] { r(Unexpected(std::string("no result"))); }});
        };
        return t;
    }
    std::vector<std::string> events;
    int blockers = 0;
    ColorSort sort{model, controller, 1574, Requests(searches())};
    Subscription s1 = sort.on(ColorSort::SORTED, [this] { events.push_back("sorted"); });
    Subscription s2 = sort.on(ColorSort::NO_RESULTS, [this] { events.push_back("noResults"); });
    Subscription s3 = sort.on(ColorSort::SEARCH_FAILED, [this](Event& e) {
        events.push_back("failed:" + e.data().toText());
    });
    Subscription s4;

    ColorSortTest() {
        s4 = sort.on(ColorSort::SEARCH_STARTED, [this] { ++blockers; });
    }

    // Builds a raw record of eleven positions. The colour id goes to position 4 and ten times that
    // id to position 5, so reading the wrong one shows up at once: id 2 would come back as 20.
    static Value shade(const char* color, int id) {
        return Value::list({Value(color), Value("Line"), Value("Shade"), Value("Brand"), Value(id),
                            Value(id * 10), Value::null(), Value(0.5), Value("http://b"),
                            Value("http://i"), Value("http://a")});
    }
};

TEST_F(ColorSortTest, SendsTheFourteenArgumentsInOrder) {
    // 0x81202C is red 129, green 32 and blue 44. The hue is 360 - 60 * 12 / 97 = 352.6, the
    // saturation 97 / 129 = 75.2% and the brightness 129 / 255 = 50.6%; the query must carry 352,
    // 75 and 50, so fractions are cut off, not rounded.
    model.setHex(0x81202C);
    model.setMakeupArea("Lipstick");
    model.setSearchBy({"A", "B"});
    model.companyString = "A,B,";
    ASSERT_EQ(sort.getColors(), ColorSort::Outcome::Sent);
    ASSERT_EQ(sent.size(), 1u);
    std::vector<AmfValue> args = AMFPHP::matchingColorsArguments(sent[0].query);
    ASSERT_EQ(args.size(), 14u);
    EXPECT_EQ(args[0].text(), "Lipstick");
    EXPECT_EQ(args[1].text(), "");
    const int64_t numbers[] = {352, 75, 50, 15, 1, 5, 5, 5};
    // The message counts arguments from one, so index 2 is reported as argument 3.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(args[2 + i].toValue().toInt(-1), numbers[i]) << "argument " << 3 + i;
    ASSERT_EQ(args[10].kind(), AmfValue::Kind::Array);
    ASSERT_EQ(args[10].elements().size(), 2u);
    EXPECT_EQ(args[10].elements()[0].text(), "A");
    EXPECT_EQ(args[10].elements()[1].text(), "B");
    EXPECT_EQ(args[11].toValue().toInt(), 10);
    EXPECT_EQ(args[12].text(), "A,B");
    // The number given to the constructor in the fixture comes out as the last argument.
    EXPECT_EQ(args[13].toValue().toInt(), 1574);
    // The trailing comma goes in the model itself.
    EXPECT_EQ(model.companyString, "A,B");
    EXPECT_EQ(blockers, 1);
    // The colour is tracked in decimal, here 8462380. Other entries may be in the list too, so it
    // is searched rather than compared whole.
    EXPECT_NE(std::find(tracked.begin(), tracked.end(),
                        "Main|Select Picker Color|" + std::to_string(0x81202C)),
              tracked.end());
}

TEST_F(ColorSortTest, UnfilteredSearchLeavesTheBrandsOut) {
    model.setSearchBy({"A"});
    model.companyString = "A";
    sort.getColors(ColorSort::BrandFilter::Unfiltered);
    std::vector<AmfValue> args = AMFPHP::matchingColorsArguments(sent.at(0).query);
    EXPECT_EQ(args[10].kind(), AmfValue::Kind::Text);
    EXPECT_EQ(args[10].text(), "");
    EXPECT_EQ(args[12].text(), "");
}

TEST_F(ColorSortTest, RepeatsOnlyWhenSomethingChanged) {
    model.setHex(0xC08040);
    model.setSearchBy({"A"});
    struct Step {
        const char* what;
        std::function<void()> change;
        bool force;
        ColorSort::Outcome outcome;
    };
    const Step steps[] = {
        {"first search", [] {}, false, ColorSort::Outcome::Sent},
        {"same colour, area and list", [] {}, false, ColorSort::Outcome::Unchanged},
        {"equal names, content compared", [this] { model.searchBy = {"A"}; }, false,
         ColorSort::Outcome::Unchanged},
        {"filter saved again with the same names", [this] { model.setSearchBy({"A"}); }, false,
         ColorSort::Outcome::Sent},
        {"forced", [] {}, true, ColorSort::Outcome::Sent},
        {"new colour", [this] { model.setHex(0xC08041); }, false, ColorSort::Outcome::Sent},
        {"new area", [this] { model.setMakeupArea("blush"); }, false, ColorSort::Outcome::Sent},
    };
    size_t expectedSent = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        EXPECT_EQ(
            sort.getColors(ColorSort::BrandFilter::Filtered,
                           s.force ? ColorSort::Repeat::Always : ColorSort::Repeat::IfChanged),
            s.outcome);
        if (s.outcome == ColorSort::Outcome::Sent) ++expectedSent;
        EXPECT_EQ(sent.size(), expectedSent);
    }
}

TEST_F(ColorSortTest, BlackRepeatsThePreviousColourArguments) {
    model.setHex(0x000000);
    sort.getColors();
    EXPECT_EQ(sent.back().query.hue, 0);
    EXPECT_EQ(sent.back().query.brightness, 0);
    model.setHex(0xC08040);
    sort.getColors();
    // 0xC08040 is red 192, green 128 and blue 64: hue 60 * 64 / 128 = 30, saturation 128 / 192 =
    // 66.7%, brightness 192 / 255 = 75.3%. The black search after it sends 30, 66 and 75 again,
    // brightness included, while the first black had no colour before it and sent zeros.
    model.setHex(0x000000);
    sort.getColors();
    EXPECT_EQ(sent.back().query.hue, 30);
    EXPECT_EQ(sent.back().query.saturation, 66);
    EXPECT_EQ(sent.back().query.brightness, 75);
}

TEST_F(ColorSortTest, NetworkDownSendsNothingAndAlerts) {
    Device::instance().setNetworkUp(false);
    EXPECT_EQ(sort.getColors(), ColorSort::Outcome::NoNetwork);
    EXPECT_TRUE(sent.empty());
    // The search stops before the blocker goes up, as no answer would come to take it down.
    EXPECT_EQ(blockers, 0);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title, "No Network Available");
}

TEST_F(ColorSortTest, AnnouncesAnswersAndKeepsOnlyShowableRecords) {
    sort.getColors();
    sent[0].onResult(Value::list({shade("111111", 1), Value("junk"), shade("222222", 2)}));
    ASSERT_EQ(events, std::vector<std::string>{"sorted"});
    ASSERT_EQ(sort.colors.size(), 2u);
    EXPECT_EQ(ShadeRecord::colorId(sort.colors[1]), 2);
    EXPECT_FALSE(sort.searching());

    sort.getColors(ColorSort::BrandFilter::Filtered, ColorSort::Repeat::Always);
    sent[1].onResult(Value::list({Value("junk")}));
    EXPECT_EQ(events.back(), "noResults");
    EXPECT_TRUE(sort.colors.empty());

    sort.getColors(ColorSort::BrandFilter::Filtered, ColorSort::Repeat::Always);
    sent[2].onResult(Value("not a list"));
    EXPECT_EQ(events.back(), "noResults");
}

TEST_F(ColorSortTest, OnlyTheLatestRequestsAnswerCounts) {
    model.setHex(0x111111);
    sort.getColors();
    model.setHex(0x222222);
    sort.getColors();
    ASSERT_EQ(sent.size(), 2u);
    // The newer request is answered first, then the older one gets both an answer and a failure.
    // Neither may add an event or replace the colours already shown.
    sent[1].onResult(Value::list({shade("222222", 2)}));
    sent[0].onResult(Value::list({shade("111111", 1)}));
    sent[0].onFailure();
    ASSERT_EQ(events, std::vector<std::string>{"sorted"});
    EXPECT_EQ(ShadeRecord::colorId(sort.colors.at(0)), 2);
}

TEST_F(ColorSortTest, AFailedSearchIsAnnouncedAndMayBeRepeated) {
    sort.getColors();
    EXPECT_TRUE(sort.searching());
    // The failure callback takes no argument, so the text after the colon is supplied by
    // ColorSort.
    sent[0].onFailure();
    EXPECT_EQ(events, std::vector<std::string>{"failed:fault"});
    EXPECT_FALSE(sort.searching());
    // The strip does not show that search's answer, so the same search is not a repeat.
    EXPECT_EQ(sort.getColors(), ColorSort::Outcome::Sent);
}

TEST_F(ColorSortTest, AnAnswerForAnAreaLeftMeanwhileIsNotShown) {
    sort.getColors();
    Device::instance().setNetworkUp(false);
    model.setMakeupArea("eyeshadow");
    // The new area's search stops at the network check, so the first request is still the latest
    // one sent. Its answer nevertheless belongs to the old area and has to be turned away as
    // stale.
    EXPECT_EQ(sort.getColors(), ColorSort::Outcome::NoNetwork);
    Device::instance().setNetworkUp(true);
    sent[0].onResult(Value::list({shade("111111", 1)}));
    EXPECT_EQ(events, std::vector<std::string>{"failed:stale"});
    EXPECT_TRUE(sort.colors.empty());
    EXPECT_EQ(sort.getColors(), ColorSort::Outcome::Sent);
    EXPECT_EQ(sent.back().query.makeupArea, "eyeshadow");
}

TEST_F(ColorSortTest, ALateAnswerAfterTheSearchIsGoneDoesNothing) {
    Requests::ValueReply late;
    int heard = 0;
    {
        Requests::Transport t;
        t.matchingColors = [&](const AMFPHP::MatchingColorsQuery&, Requests::ValueReply r) {
            late = std::move(r);
        };
        ColorSort gone(model, controller, 1574, Requests(std::move(t)));
        for (const char* type :
             {ColorSort::SORTED, ColorSort::NO_RESULTS, ColorSort::SEARCH_FAILED})
            gone.on(type, [&] { ++heard; }).detach();
        ASSERT_EQ(gone.getColors(), ColorSort::Outcome::Sent);
    }
    ASSERT_TRUE(late);
    late(Value::list({shade("111111", 1)})); // must not touch the destroyed search
    late(Unexpected(std::string("timeout")));
    EXPECT_EQ(heard, 0);
    EXPECT_TRUE(events.empty()); // nor the search that is still here
}

} // namespace
} // namespace veluna
