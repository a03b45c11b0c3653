#pragma once
// One named key-value store of the app's local storage. Values keep their types (text, number,
// boolean, lists of these, lists of lists); a key never written reads as absent (an undefined
// Value), which is distinct from every present value, null included.
//
// Writes are held until `flush()`, which makes every pending write durable in one transaction.
// Values are copied in and out, so a caller's list never aliases the stored one.

#include <map>
#include <string>

#include "platform/core/Value.h"

namespace veluna {

class StoreDatabase;

class LocalStore {
public:
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;

    const std::string& name() const { return _name; }
    // A copy of the value under `key`, or undefined when absent.
    Value get(const std::string& key) const;
    bool has(const std::string& key) const;
    // An undefined value removes the key.
    void set(const std::string& key, const Value& value);
    // Writes the pending changes durably. Returns false when the storage refused them; they stay
    // pending and the next flush tries again.
    bool flush();
    bool hasPending() const { return !_pending.empty(); }

private:
    friend class StoreDatabase;
    LocalStore(StoreDatabase& db, std::string name, std::map<std::string, Value> values);

    StoreDatabase& _db;
    std::string _name;
    std::map<std::string, Value> _values;
    std::map<std::string, Value> _pending; // undefined = remove
};

} // namespace veluna
