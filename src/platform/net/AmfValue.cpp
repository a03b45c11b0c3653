/*
 * Builds, compares, converts and prints the tagged values of the AMF codec. The factories set the
 * kind and fill only the fields that kind uses; the other functions look at `_kind` to know which
 * field holds the content. Arrays and objects contain further values, so comparison, conversion
 * and printing recurse once per nesting level. `toValue` and `fromValue` are not inverses: a date
 * comes back as a real, and a typed object comes back anonymous.
 */
#include "platform/net/AmfValue.h"

#include <cmath>
#include <sstream>

namespace veluna {

AmfValue AmfValue::boolean(bool b) {
    AmfValue v = make(Kind::Boolean);
    v._bool = b;
    return v;
}

AmfValue AmfValue::integer(int64_t i) {
    AmfValue v = make(Kind::Integer);
    v._int = i;
    return v;
}

AmfValue AmfValue::real(double d) {
    AmfValue v = make(Kind::Real);
    v._real = d;
    return v;
}

AmfValue AmfValue::text(std::string s) {
    AmfValue v = make(Kind::Text);
    v._text = std::move(s);
    return v;
}

AmfValue AmfValue::date(double msSinceEpoch) {
    AmfValue v = make(Kind::Date);
    v._real = msSinceEpoch;
    return v;
}

AmfValue AmfValue::byteArray(std::vector<uint8_t> bytes) {
    AmfValue v = make(Kind::ByteArray);
    v._bytes = std::move(bytes);
    return v;
}

AmfValue AmfValue::xml(std::string s) {
    AmfValue v = make(Kind::Xml);
    v._text = std::move(s);
    return v;
}

AmfValue AmfValue::array(std::vector<AmfValue> elements, std::vector<Member> members) {
    AmfValue v = make(Kind::Array);
    v._elements = std::move(elements);
    v._members = std::move(members);
    return v;
}

// The class name is stored in `_text`, the field that Text and Xml use for their content, so
// `text()` on an object gives its class name. Check `kind()` before treating `text()` as a string
// value.
AmfValue AmfValue::object(std::vector<Member> members, std::string className) {
    AmfValue v = make(Kind::Object);
    v._members = std::move(members);
    v._text = std::move(className);
    return v;
}

// Kinds without a number give 0.0, so a caller that must tell that from a real zero has to check
// the kind first. `isNumber()` is false for a Date, although its milliseconds are returned here.
double AmfValue::number() const {
    if (_kind == Kind::Integer) return static_cast<double>(_int);
    if (_kind == Kind::Real || _kind == Kind::Date) return _real;
    return 0.0;
}

// Searches in stored order, so the first of several members with the same name wins. The fallback
// is static because a reference to it is returned; a reference to a found member holds only while
// this value's member list stays unchanged.
const AmfValue& AmfValue::member(const std::string& name) const {
    static const AmfValue none;
    for (const auto& m : _members)
        if (m.first == name) return m.second;
    return none;
}

bool AmfValue::operator==(const AmfValue& o) const {
    // Comes before the kind check so that integer 3 equals real 3.0. A Date does not count as a
    // number, so date 3 differs from real 3.0.
    if (isNumber() && o.isNumber()) return number() == o.number();
    if (_kind != o._kind) return false;
    switch (_kind) {
    case Kind::Undefined:
    case Kind::Null: return true;
    case Kind::Boolean: return _bool == o._bool;
    case Kind::Date: return _real == o._real;
    case Kind::Text:
    case Kind::Xml: return _text == o._text;
    case Kind::ByteArray: return _bytes == o._bytes;
    case Kind::Array:
    case Kind::Object:
        // Members compare as an ordered list: a=1, b=2 differs from b=2, a=1.
        return _text == o._text && _elements == o._elements && _members == o._members;
    default: return false;
    }
}

Value AmfValue::toValue() const {
    switch (_kind) {
    case Kind::Undefined: return Value();
    case Kind::Null: return Value(nullptr);
    case Kind::Boolean: return Value(_bool);
    case Kind::Integer: return Value(static_cast<long long>(_int));
    case Kind::Real:
    case Kind::Date: return Value(_real);
    case Kind::Text:
    case Kind::Xml: return Value(_text);
    case Kind::ByteArray: return Value(std::string(_bytes.begin(), _bytes.end()));
    case Kind::Array:
        if (_members.empty()) {
            ValueList list;
            list.reserve(_elements.size());
            for (const auto& e : _elements) list.push_back(e.toValue());
            return Value(std::move(list));
        }
        // A list has no place for names, so an array with members takes the dictionary path:
        // elements x, y with member k=z give the keys "0", "1" and "k".
        [[fallthrough]];
    case Kind::Object: {
        ValueDict dict;
        for (size_t i = 0; i < _elements.size(); ++i)
            dict[std::to_string(i)] = _elements[i].toValue();
        // Written after the elements, so a member named "0" replaces the element at index 0.
        for (const auto& m : _members) dict[m.first] = m.second.toValue();
        return Value(std::move(dict));
    }
    }
    return Value();
}

AmfValue AmfValue::fromValue(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Undefined: return AmfValue();
    case Value::Kind::Null: return null();
    case Value::Kind::Boolean: return boolean(v.toBool());
    case Value::Kind::Integer: return integer(v.toInt());
    case Value::Kind::Real: return real(v.toReal());
    case Value::Kind::Text: return text(v.toText());
    case Value::Kind::List: {
        std::vector<AmfValue> elements;
        elements.reserve(v.size());
        for (const auto& e : v.asList()) elements.push_back(fromValue(e));
        return array(std::move(elements));
    }
    case Value::Kind::Dictionary: {
        std::vector<Member> members;
        for (const auto& [k, e] : v.asDict()) members.emplace_back(k, fromValue(e));
        return object(std::move(members));
    }
    }
    return AmfValue();
}

std::string AmfValue::describe() const {
    std::ostringstream out;
    switch (_kind) {
    case Kind::Undefined: out << "undefined"; break;
    case Kind::Null: out << "null"; break;
    case Kind::Boolean: out << (_bool ? "true" : "false"); break;
    case Kind::Integer: out << _int; break;
    // Uses the stream's default of six significant digits: 1234567.0 prints as 1.23457e+06.
    case Kind::Real: out << _real; break;
    case Kind::Text: out << '"' << _text << '"'; break;
    case Kind::Date: out << "date(" << _real << ")"; break;
    case Kind::ByteArray: out << "bytes(" << _bytes.size() << ")"; break;
    case Kind::Xml: out << "xml(" << _text << ")"; break;
    case Kind::Array:
    case Kind::Object: {
        out << (_kind == Kind::Array ? "[" : "{");
        if (!_text.empty()) out << _text << ": ";
        bool first = true;
        // Elements and members share one separator flag: elements 1, 2 with member k=3 print as
        // [1, 2, k=3], and an object of class P with x=1 as {P: x=1}.
        for (const auto& e : _elements) {
            out << (first ? "" : ", ") << e.describe();
            first = false;
        }
        for (const auto& m : _members) {
            out << (first ? "" : ", ") << m.first << "=" << m.second.describe();
            first = false;
        }
        out << (_kind == Kind::Array ? "]" : "}");
        break;
    }
    }
    return out.str();
}

} // namespace veluna
