// The brand choice as it is kept: the store "settings" and the model's mirror of it, with
// untrusted brand names kept exactly.

#include "app/brand/BrandChoice.h"

#include <gtest/gtest.h>

#include "app/model/Model.h"
#include "app/model/StoreNames.h"
#include "platform/store/StoreDatabase.h"
#include "support/TempDir.h"

using namespace veluna;

namespace {

// A comma follows the last name too, and commas inside a name are not escaped: {"X, Inc",
// "<b>B</b>"} gives "X, Inc,<b>B</b>,". The text therefore cannot be split back into names; the
// list is the exact form.
TEST(BrandChoiceText, EachNameIsFollowedByAComma) {
    struct Case {
        std::vector<std::string> names;
        const char* text;
    };
    const Case cases[] = {{{}, ""},
                          {{"A"}, "A,"},
                          {{"A", "B"}, "A,B,"},
                          {{"X, Inc", "<b>B</b>"}, "X, Inc,<b>B</b>,"}};
    for (const Case& c : cases) EXPECT_EQ(BrandChoice::companyText(c.names), c.text);
}

class BrandChoiceTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Declared after dir and before model, because members are built in this order and destroyed
    // in reverse: the folder outlives the database, and the database outlives the model that
    // points to it.
    StoreDatabase stores{dir.path()};
    Model model{&stores};

    // What a later launch reads: a second database on the same folder sees only what was flushed.
    std::vector<std::string> storedList() {
        StoreDatabase other(dir.path());
        Value v = other.store(StoreNames::SETTINGS).get(StoreNames::KEY_LIST);
        std::vector<std::string> out;
        // A missing or non-list value also gives an empty vector, so tests that must tell "no
        // choice" from "empty choice" ask BrandChoice::read for exists.
        if (v.isList())
            for (const Value& e : v.asList()) out.push_back(e.toText());
        return out;
    }
};

TEST_F(BrandChoiceTest, SavingWritesTheStoreAtOnceAndTheModel) {
    const std::vector<std::string> names = {"Maison Aurelle Cosmetics Paris", "Fiorai, Milano",
                                            "<b>Bold</b> & \"Co\"", "O'Brien; DROP TABLE shades"};
    ASSERT_TRUE(BrandChoice::save(&stores, model, names));
    EXPECT_EQ(storedList(), names);
    EXPECT_EQ(model.searchBy, names);
    EXPECT_EQ(model.companyString, "Maison Aurelle Cosmetics Paris,Fiorai, Milano,<b>Bold</b> & "
                                   "\"Co\",O'Brien; DROP TABLE shades,");

    // A new model on the same database stands in for a restart: restore must refill both the list
    // and the joined text from the store.
    Model later{&stores};
    BrandChoice::restore(&stores, later);
    EXPECT_EQ(later.searchBy, names);
    EXPECT_EQ(later.companyString, model.companyString);

    ASSERT_TRUE(BrandChoice::save(&stores, model, {}));
    EXPECT_TRUE(storedList().empty());
    EXPECT_EQ(model.companyString, "");
    EXPECT_TRUE(BrandChoice::read(&stores).exists) << "an empty choice is still a choice";
}

TEST_F(BrandChoiceTest, UnreadableStoredValuesChooseNothing) {
    EXPECT_FALSE(BrandChoice::read(&stores).exists);
    Value mixed = Value::list();
    mixed.push(Value(3.0));
    mixed.push(Value(std::string("A")));
    struct Case {
        const char* what;
        Value stored;
        std::vector<std::string> names;
    };
    const Case cases[] = {{"text, not a list", Value(std::string("A,B")), {}},
                          {"number", Value(7.0), {}},
                          {"list with a number", mixed, {"A"}}};
    for (const Case& c : cases) {
        // No flush is needed here, since the read goes through the same database object.
        stores.store(StoreNames::SETTINGS).set(StoreNames::KEY_LIST, c.stored);
        BrandChoice::Stored read = BrandChoice::read(&stores);
        EXPECT_TRUE(read.exists) << c.what;
        // Text is not split at its comma, and a non-text entry is skipped without losing its
        // neighbours: the list 3.0, "A" gives just "A".
        EXPECT_EQ(read.names, c.names) << c.what;
    }
    EXPECT_FALSE(BrandChoice::read(nullptr).exists);
}

} // namespace
