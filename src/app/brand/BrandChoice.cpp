/*
 * Keeps the chosen brands in the local store and copies them to the Model in two forms. save
 * writes the store first and the Model second; restore fills the Model from what read returns.
 * Both build the text with companyText, so list and text agree.
 */
#include "app/brand/BrandChoice.h"

#include "app/model/Model.h"
#include "app/model/StoreNames.h"
#include "platform/store/StoreDatabase.h"

namespace veluna {

BrandChoice::Stored BrandChoice::read(StoreDatabase* stores) {
    Stored out;
    if (!stores) return out;
    Value v = stores->store(StoreNames::SETTINGS).get(StoreNames::KEY_LIST);
    if (v.isUndefined()) return out;
    out.exists = true;
    if (!v.isList()) return out;
    for (const Value& e : v.asList())
        if (e.isText()) out.names.push_back(e.toText());
    return out;
}

// Works one way only: a name that holds a comma cannot be told from two names in the result.
std::string BrandChoice::companyText(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += n + ",";
    return text;
}

Expected<void> BrandChoice::save(StoreDatabase* stores, Model& model,
                                 const std::vector<std::string>& names) {
    // Without a store there is nothing to flush, so the call just sets the Model and succeeds.
    bool flushed = true;
    if (stores) {
        Value list = Value::list();
        for (const std::string& n : names) list.push(Value(n));
        LocalStore& settings = stores->store(StoreNames::SETTINGS);
        settings.set(StoreNames::KEY_LIST, list);
        flushed = settings.flush();
    }
    model.setSearchBy(names);
    model.companyString = companyText(names);
    if (!flushed) return Unexpected("the brand choice could not be written to the local store");
    return {};
}

// A missing store or key gives an empty list, which clears any earlier choice in the Model.
void BrandChoice::restore(StoreDatabase* stores, Model& model) {
    Stored stored = read(stores);
    model.setSearchBy(stored.names);
    model.companyString = companyText(stored.names);
}

} // namespace veluna
