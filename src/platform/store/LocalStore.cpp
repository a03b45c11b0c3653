/*
 * Serves reads from an in-memory map loaded at construction and collects changes in a second map,
 * which flush hands to StoreDatabase as one write.
 */
#include "platform/store/LocalStore.h"

#include "platform/store/StoreDatabase.h"

namespace veluna {

LocalStore::LocalStore(StoreDatabase& db, std::string name, std::map<std::string, Value> values)
    : _db(db), _name(std::move(name)), _values(std::move(values)) {}

Value LocalStore::get(const std::string& key) const {
    auto it = _values.find(key);
    return it == _values.end() ? Value() : it->second.clone();
}

bool LocalStore::has(const std::string& key) const { return _values.contains(key); }

void LocalStore::set(const std::string& key, const Value& value) {
    if (value.isUndefined()) _values.erase(key);
    else _values[key] = value.clone();
    // Later changes replace earlier ones; an undefined value stays here as the order to delete the
    // row.
    _pending[key] = value.clone();
}

bool LocalStore::flush() {
    if (_pending.empty()) return true;
    if (!_db.write(_name, _pending)) return false;
    _pending.clear();
    return true;
}

} // namespace veluna
