// The screens' requests object: a reply reaches its screen only while the request's
// subscription lives, and a request without a transport is neither sent nor answered.

#include "app/utils/Requests.h"

#include <gtest/gtest.h>

using namespace veluna;

TEST(Requests, AReplyArrivesOnlyWhileItsSubscriptionLives) {
    std::vector<Requests::TextReply> pending;
    Requests::Transport t;
    t.shareTexts = [&](Requests::TextReply reply) { pending.push_back(std::move(reply)); };
    Requests requests(std::move(t));

    std::vector<std::string> heard;
    Subscription kept = requests.shareTexts(
        [&](Expected<std::string> r) { heard.push_back(r ? *r : "error:" + r.error()); });
    Subscription ended = requests.shareTexts(
        [&](Expected<std::string> r) { heard.push_back(r ? "late " + *r : "late error"); });
    ASSERT_EQ(pending.size(), 2u);
    ASSERT_TRUE(kept.active());
    ended.reset();
    pending[1](std::string("texts"));
    pending[0](Unexpected(std::string("timeout")));
    EXPECT_EQ(heard, std::vector<std::string>{"error:timeout"});
}

TEST(Requests, ARequestWithoutATransportIsNotSent) {
    Requests::Transport t;
    t.colorFromID = nullptr;
    t.matchingColors = nullptr;
    Requests none(std::move(t));
    bool answered = false;
    Subscription panels =
        none.featuredPanels("Default", [&](Expected<std::string>) { answered = true; });
    Subscription product = none.colorFromID(7, [&](Expected<Value>) { answered = true; });
    EXPECT_FALSE(panels.active());
    EXPECT_FALSE(product.active());
    EXPECT_FALSE(answered);
    EXPECT_FALSE(none.sendsShareUpload());
    EXPECT_FALSE(none.sendsScoutUpload());
}
