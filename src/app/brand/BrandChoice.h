#pragma once
// The brand filter's choice as it is kept: the list of chosen brand names under "list" in the
// local store "settings", mirrored in the model as `searchBy` (the list) and `companyString` (each
// name followed by a comma). Names are kept exactly as the server sent them, commas and markup
// included; the store keeps them as a list, so no name can run into the next.

#include <string>
#include <vector>

#include "platform/core/Expected.h"

namespace veluna {

class Model;
class StoreDatabase;

struct BrandChoice {
    // The stored names, in order; an absent key is no choice (`exists` false). Entries that are
    // not text, and a value that is not a list, count as nothing chosen.
    struct Stored {
        std::vector<std::string> names;
        bool exists = false;
    };
    static Stored read(StoreDatabase* stores);
    // Each name followed by a comma, joined: A and B give "A,B,".
    static std::string companyText(const std::vector<std::string>& names);
    // Writes the list to the store and flushes it at once, then sets the model's searchBy (a new
    // list) and companyString. The model is set even when the store refuses the write; the error
    // says so.
    static Expected<void> save(StoreDatabase* stores, Model& model,
                               const std::vector<std::string>& names);
    // The stored choice into the model, as at launch.
    static void restore(StoreDatabase* stores, Model& model);
};

} // namespace veluna
