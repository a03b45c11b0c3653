// The featured replies as the screens read them: only whole panels, capped lists, and picture
// addresses limited to the web.

#include <gtest/gtest.h>

#include "app/featured/FeaturedReplies.h"

using namespace veluna;

namespace {

// Feeds hand-written XML and JSON to the featured-reply readers and checks what survives. The
// readers separate two outcomes: a reply that can't be read gives a false result, while a readable
// one gives a list from which unusable entries are dropped, possibly leaving it empty. The tests
// share only this wrapper and one complete attribute string, which they repeat or alter to build
// larger replies.
std::string panel(const std::string& attributes) { return "<panel " + attributes + "/>"; }

// The text "103" must occur only once here, because the mixed-reply test finds it and swaps in
// "106" to tell two panels apart.
const char* WHOLE = "file=\"https://cdn.example/p.jpg\" makeupArea=\"Lipstick\" company=\"A,\" "
                    "hex=\"0x81202C\" current=\"lipstick\" types=\"103\"";

TEST(FeaturedReplies, KeepsOnlyWholePanels) {
    struct Case {
        const char* what;
        std::string attributes;
        bool kept;
    };
    // An attribute may be empty but not absent for file and company, whereas an empty area or
    // colour drops the panel. Decimal 8462380 is the same colour as 0x81202C, and 0x1FFFFFFFF
    // needs 33 bits, one more than a 32-bit colour holds.
    const Case cases[] = {
        {"whole", WHOLE, true},
        {"decimal colour",
         "file=\"\" makeupArea=\"blush\" company=\"\" hex=\"8462380\" "
         "current=\"blush\" types=\"100\"",
         true},
        {"colour zero",
         "file=\"x\" makeupArea=\"blush\" company=\"\" hex=\"0\" current=\"blush\" "
         "types=\"100\"",
         true},
        {"no file", "makeupArea=\"blush\" company=\"\" hex=\"1\" current=\"blush\" types=\"100\"",
         false},
        {"no company", "file=\"x\" makeupArea=\"blush\" hex=\"1\" current=\"blush\" types=\"100\"",
         false},
        {"colour not a number",
         "file=\"x\" makeupArea=\"blush\" company=\"\" hex=\"pink\" "
         "current=\"blush\" types=\"100\"",
         false},
        {"colour empty",
         "file=\"x\" makeupArea=\"blush\" company=\"\" hex=\"\" current=\"blush\" "
         "types=\"100\"",
         false},
        {"colour too large",
         "file=\"x\" makeupArea=\"blush\" company=\"\" hex=\"0x1FFFFFFFF\" "
         "current=\"blush\" types=\"100\"",
         false},
        {"type not a number",
         "file=\"x\" makeupArea=\"blush\" company=\"\" hex=\"1\" "
         "current=\"blush\" types=\"blush\"",
         false},
        {"type unknown to the try-on",
         "file=\"x\" makeupArea=\"blush\" company=\"\" hex=\"1\" "
         "current=\"blush\" types=\"7\"",
         false},
        {"empty area",
         "file=\"x\" makeupArea=\"\" company=\"\" hex=\"1\" current=\"blush\" "
         "types=\"100\"",
         false},
    };
    for (const Case& c : cases) {
        auto panels =
            FeaturedReplies::readPanels("<featured>" + panel(c.attributes) + "</featured>");
        // Even a reply whose only panel is dropped counts as readable, so the result must hold a
        // list before its size is taken.
        ASSERT_TRUE(panels) << c.what;
        EXPECT_EQ(panels->size(), c.kept ? 1u : 0u) << c.what;
    }

    // A broken panel between whole ones leaves the others in order.
    auto mixed = FeaturedReplies::readPanels(
        "<any>" + panel(WHOLE) + panel("hex=\"zz\"") + "<other/>" +
        panel(std::string(WHOLE).replace(std::string(WHOLE).find("103"), 3, "106")) + "</any>");
    ASSERT_TRUE(mixed);
    // Three panels and one foreign element go in; the "zz" colour and the foreign element fall
    // out. The root is named "any" here, so the root's name does not decide readability.
    ASSERT_EQ(mixed->size(), 2u);
    EXPECT_EQ((*mixed)[0].hex, 0x81202Cu);
    // The trailing comma belongs to the company text and must not be trimmed or split off.
    EXPECT_EQ((*mixed)[0].company, "A,");
    EXPECT_EQ((*mixed)[0].file, "https://cdn.example/p.jpg");
    EXPECT_EQ((*mixed)[1].types, 106);
}

TEST(FeaturedReplies, ManyPanelsAreCapped) {
    std::string xml = "<featured>";
    // The count has to stay above MAX_PANELS, or the list would never reach the cap.
    for (int i = 0; i < 500; ++i) xml += panel(WHOLE);
    xml += "</featured>";
    auto panels = FeaturedReplies::readPanels(xml);
    ASSERT_TRUE(panels);
    EXPECT_EQ(panels->size(), FeaturedReplies::MAX_PANELS);
}

TEST(FeaturedReplies, UnreadableRepliesAreErrors) {
    for (const char* bad : {"", "<featured><panel", "{\"featured\":[]}", "<!-- only -->"})
        EXPECT_FALSE(FeaturedReplies::readPanels(bad)) << bad;
    // A root without panels is a valid empty reply, unlike the comment-only text above, which has
    // no root element.
    EXPECT_TRUE(FeaturedReplies::readPanels("<featured name=\"x\"/>"));

    // The last two are valid JSON of the wrong shape: a bare array, and a "featured" that is text
    // instead of a list.
    for (const char* bad : {"", "<xml/>", "[\"Summer\"]", "{\"featured\":\"Summer\"}"})
        EXPECT_FALSE(FeaturedReplies::readCollections(bad)) << bad;
    // The empty name and the number 7 are skipped without failing the reply; markup and commas
    // inside a name pass through unchanged.
    auto names = FeaturedReplies::readCollections(
        R"({"featured":["Summer", "", 7, "Berry <b>Bold</b>", "A,B"]})");
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{"Summer", "Berry <b>Bold</b>", "A,B"}));

    std::string many = "{\"featured\":[";
    for (int i = 0; i < 300; ++i) many += (i ? ",\"c" : "\"c") + std::to_string(i) + "\"";
    many += "]}";
    EXPECT_EQ(FeaturedReplies::readCollections(many)->size(), FeaturedReplies::MAX_COLLECTIONS);
}

TEST(FeaturedReplies, PicturesComeOnlyFromTheWeb) {
    struct Case {
        const char* address;
        bool web;
    };
    const Case cases[] = {{"https://cdn.example/p.jpg", true},
                          {"http://127.0.0.1:8080/c/p", true},
                          {"HTTPS://cdn.example/p.jpg", true},
                          {"configs/Veluna/art/x.svg", false},
                          {"/etc/passwd", false},
                          {"file:///etc/passwd", false},
                          {"https:///nohost", false},
                          {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(FeaturedReplies::isWebAddress(c.address), c.web) << c.address;
}

} // namespace
