#pragma once
// A typed dynamic value: undefined (absent), null, boolean, integer, real, text, list, dictionary.
// Lists and dictionaries have reference semantics, as in the scripting model the app was designed
// on: copying a Value shares the container; `clone()` makes a deep copy.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/Expected.h"

namespace veluna {

class Value;
using ValueList = std::vector<Value>;
using ValueDict = std::map<std::string, Value>;

class Value {
public:
    enum class Kind { Undefined, Null, Boolean, Integer, Real, Text, List, Dictionary };

    Value() = default;
    Value(std::nullptr_t) : _data(Null{}) {}
    Value(bool b) : _data(b) {}
    Value(int i) : _data(static_cast<int64_t>(i)) {}
    Value(unsigned int i) : _data(static_cast<int64_t>(i)) {}
    Value(long i) : _data(static_cast<int64_t>(i)) {}
    Value(long long i) : _data(static_cast<int64_t>(i)) {}
    Value(unsigned long i) : _data(static_cast<int64_t>(i)) {}
    Value(double d) : _data(d) {}
    Value(const char* s) : _data(std::string(s)) {}
    Value(std::string s) : _data(std::move(s)) {}
    Value(ValueList l) : _data(std::make_shared<ValueList>(std::move(l))) {}
    Value(ValueDict d) : _data(std::make_shared<ValueDict>(std::move(d))) {}

    static Value undefined() { return Value(); }
    static Value null() { return Value(nullptr); }
    static Value list(ValueList l = {}) { return Value(std::move(l)); }
    static Value dict(ValueDict d = {}) { return Value(std::move(d)); }

    Kind kind() const { return static_cast<Kind>(_data.index()); }
    bool isUndefined() const { return kind() == Kind::Undefined; }
    bool isNull() const { return kind() == Kind::Null; }
    // Absent or null: the two ways a value can be missing.
    bool isNil() const { return isUndefined() || isNull(); }
    bool isBool() const { return kind() == Kind::Boolean; }
    bool isInt() const { return kind() == Kind::Integer; }
    bool isReal() const { return kind() == Kind::Real; }
    bool isNumber() const { return isInt() || isReal(); }
    bool isText() const { return kind() == Kind::Text; }
    bool isList() const { return kind() == Kind::List; }
    bool isDict() const { return kind() == Kind::Dictionary; }

    // Lenient conversions: a value of another kind gives the fallback (texts are parsed as numbers
    // for toInt/toReal; the whole text must be a number).
    bool toBool(bool fallback = false) const;
    int64_t toInt(int64_t fallback = 0) const;
    double toReal(double fallback = 0.0) const;
    // Text form: texts as they are, numbers in their shortest form, booleans "true"/"false",
    // null "null", undefined "" (lists and dictionaries as JSON).
    std::string toText() const;

    // Container access; on a value of another kind these give an empty container / undefined.
    const ValueList& asList() const;
    const ValueDict& asDict() const;
    ValueList& mutableList(); // turns an undefined value into an empty list first
    ValueDict& mutableDict(); // turns an undefined value into an empty dictionary first
    size_t size() const;
    const Value& operator[](size_t i) const;
    const Value& operator[](const std::string& key) const;
    const Value& get(const std::string& key) const { return (*this)[key]; }
    bool has(const std::string& key) const;
    void set(const std::string& key, Value v) { mutableDict()[key] = std::move(v); }
    void push(Value v) { mutableList().push_back(std::move(v)); }

    // The same container object (reference identity), for lists and dictionaries.
    bool sameObject(const Value& other) const;
    Value clone() const;

    // Structural equality (integers and reals compare by numeric value).
    bool operator==(const Value& other) const;

    nlohmann::json toJson() const;
    static Value fromJson(const nlohmann::json& j);
    // Parses JSON text; malformed or too deeply nested text gives an error.
    static Expected<Value> parseJson(const std::string& text);
    std::string dumpJson(int indent = -1) const;

private:
    struct Null {};
    std::variant<std::monostate, Null, bool, int64_t, double, std::string,
                 std::shared_ptr<ValueList>, std::shared_ptr<ValueDict>>
        _data;
};

} // namespace veluna
