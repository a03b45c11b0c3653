#pragma once
// The value model of the AMF codec: everything AMF0 and AMF3 can carry, with plain value semantics
// (copying copies the tree). Converts to and from the core `Value`; the AMF-only kinds (date, byte
// array, XML, typed object class names) are lost or flattened on the way to `Value` as noted below.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Value.h"

namespace veluna {

class AmfValue {
public:
    enum class Kind {
        Undefined,
        Null,
        Boolean,
        Integer, // AMF3 integer when it fits 29 bits signed, else sent as a double
        Real,
        Text,
        Date,      // milliseconds since the Unix epoch (UTC), in `number()`
        ByteArray, // bytes in `bytes()`
        Xml,       // XML text in `text()`
        Array,     // dense part in `elements()`, associative part in `members()`
        Object,    // anonymous (empty class name) or typed; properties in `members()`
    };
    using Member = std::pair<std::string, AmfValue>;

    AmfValue() = default;
    static AmfValue undefined() { return AmfValue(); }
    static AmfValue null() { return make(Kind::Null); }
    static AmfValue boolean(bool b);
    static AmfValue integer(int64_t i);
    static AmfValue real(double d);
    static AmfValue text(std::string s);
    static AmfValue date(double msSinceEpoch);
    static AmfValue byteArray(std::vector<uint8_t> bytes);
    static AmfValue xml(std::string s);
    static AmfValue array(std::vector<AmfValue> elements = {}, std::vector<Member> members = {});
    // An object; an empty class name makes it anonymous (dynamic), a class name makes it typed.
    static AmfValue object(std::vector<Member> members = {}, std::string className = {});

    Kind kind() const { return _kind; }
    bool isUndefined() const { return _kind == Kind::Undefined; }
    bool isNull() const { return _kind == Kind::Null; }
    bool isNumber() const { return _kind == Kind::Integer || _kind == Kind::Real; }

    bool boolean() const { return _bool; }
    // Integer and Real give their number; Date its milliseconds.
    double number() const;
    int64_t integer() const { return _int; }
    const std::string& text() const { return _text; } // Text, Xml; for Object the class name
    const std::string& className() const { return _text; }
    const std::vector<uint8_t>& bytes() const { return _bytes; }
    const std::vector<AmfValue>& elements() const { return _elements; }
    const std::vector<Member>& members() const { return _members; }
    std::vector<AmfValue>& mutableElements() { return _elements; }
    std::vector<Member>& mutableMembers() { return _members; }
    // The member of that name, or undefined.
    const AmfValue& member(const std::string& name) const;

    // Structural equality; Integer and Real compare by number.
    bool operator==(const AmfValue& other) const;

    // To the core model: Date -> real (milliseconds), Xml -> text, ByteArray -> text holding the
    // bytes, Array without associative part -> list, Array with one -> dictionary (dense elements
    // under their decimal index), Object -> dictionary (class name dropped).
    Value toValue() const;
    // From the core model: list -> dense Array, dictionary -> anonymous Object.
    static AmfValue fromValue(const Value& v);

    // A short readable rendering for test failures and diagnostics.
    std::string describe() const;

private:
    static AmfValue make(Kind k) {
        AmfValue v;
        v._kind = k;
        return v;
    }

    Kind _kind = Kind::Undefined;
    bool _bool = false;
    int64_t _int = 0;
    double _real = 0.0;
    std::string _text;
    std::vector<uint8_t> _bytes;
    std::vector<AmfValue> _elements;
    std::vector<Member> _members;
};

} // namespace veluna
