/*
 * Decodes AMF0 and AMF3 bytes into AmfValue trees and encodes such trees back. The reader takes a
 * marker byte, dispatches on it and recurses for containers, while a shared position, first error,
 * depth and budget counters bound the work. Containers reserve a reference slot before their
 * contents are read and fill it afterwards, so indexes follow the order in which objects begin.
 * The writer keeps its own string and traits tables, whose numbering has to stay in step with the
 * reader's. AMF0 data can switch to AMF3 for a single value, but AMF3 does not switch back.
 */
#include "platform/net/Amf.h"

#include <bit>
#include <cstring>
#include <limits>

namespace veluna {

namespace {

// AMF0 markers.
constexpr uint8_t A0_NUMBER = 0x00, A0_BOOLEAN = 0x01, A0_STRING = 0x02, A0_OBJECT = 0x03,
                  A0_MOVIECLIP = 0x04, A0_NULL = 0x05, A0_UNDEFINED = 0x06, A0_REFERENCE = 0x07,
                  A0_ECMA_ARRAY = 0x08, A0_OBJECT_END = 0x09, A0_STRICT_ARRAY = 0x0a,
                  A0_DATE = 0x0b, A0_LONG_STRING = 0x0c, A0_UNSUPPORTED = 0x0d, A0_RECORDSET = 0x0e,
                  A0_XML = 0x0f, A0_TYPED_OBJECT = 0x10, A0_AVMPLUS = 0x11;

// AMF3 markers.
constexpr uint8_t A3_UNDEFINED = 0x00, A3_NULL = 0x01, A3_FALSE = 0x02, A3_TRUE = 0x03,
                  A3_INTEGER = 0x04, A3_DOUBLE = 0x05, A3_STRING = 0x06, A3_XML_DOC = 0x07,
                  A3_DATE = 0x08, A3_ARRAY = 0x09, A3_OBJECT = 0x0a, A3_XML = 0x0b,
                  A3_BYTE_ARRAY = 0x0c, A3_VECTOR_INT = 0x0d, A3_VECTOR_UINT = 0x0e,
                  A3_VECTOR_DOUBLE = 0x0f, A3_VECTOR_OBJECT = 0x10, A3_DICTIONARY = 0x11;

// AMF3 integers are 29-bit two's complement, so they run from -268435456 to 268435455. Integers
// outside that range are written as doubles.
constexpr int64_t AMF3_INT_MIN = -(int64_t(1) << 28);
constexpr int64_t AMF3_INT_MAX = (int64_t(1) << 28) - 1;
constexpr uint32_t U29_MAX = (uint32_t(1) << 29) - 1;

// Externalizable classes whose payload is a single AMF3 value (the wrapped array or object).
bool isWrapperClass(const std::string& name) {
    return name == "flex.messaging.io.ArrayCollection" || name == "flex.messaging.io.ObjectProxy";
}

// Counts one nesting level for the lifetime of a scope, so every early return restores the depth.
// It does not test the limit; enter() has to be called first.
struct DepthGuard {
    size_t& depth;
    explicit DepthGuard(size_t& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

} // namespace

// ---- Reader --------------------------------------------------------------------------------

AmfReader::AmfReader(const uint8_t* data, size_t size, AmfLimits limits)
    : _data(data), _size(data ? size : 0), _limits(limits) {}

// Keeps the first error only, since callers up the recursion may fail again with a less exact
// message. The position is where the problem was noticed, often just past the marker or length
// that caused it. Returning false lets a caller write "return fail(...)".
bool AmfReader::fail(const std::string& what) {
    if (_error.empty()) _error = what + " at byte " + std::to_string(_pos);
    return false;
}

// Relies on _pos never passing _size. Subtracting instead of testing _pos + n means a huge length
// from the input cannot wrap round and pass.
bool AmfReader::need(size_t n) {
    if (_size - _pos < n) return fail("truncated input");
    return true;
}

// Only tests the limit; the caller then creates a DepthGuard to take the level. With a maxDepth of
// 1, one container is accepted and a container inside it is refused.
bool AmfReader::enter() {
    if (_depth >= _limits.maxDepth)
        return fail("nesting deeper than " + std::to_string(_limits.maxDepth));
    return true;
}

// The two counters differ on purpose. _nodes is the total budget and also pays for table copies,
// while _produced counts values in the decoded result, which is what closeEntry needs to measure
// an entry.
bool AmfReader::countNode() {
    ++_produced;
    if (++_nodes > _limits.maxNodes)
        return fail("more than " + std::to_string(_limits.maxNodes) + " values");
    return true;
}

// Charges n bytes to the total budget before the caller copies them. The min() keeps the
// subtraction from wrapping if the budget is already overspent. Pass produced as false for bytes
// that only go into a reference table, or entry sizes would come out too large.
bool AmfReader::countBytes(size_t n, bool produced) {
    if (n > _limits.maxBytes - std::min(_bytes, _limits.maxBytes) || _bytes + n > _limits.maxBytes)
        return fail("more than " + std::to_string(_limits.maxBytes) + " bytes of text");
    _bytes += n;
    if (produced) _producedBytes += n;
    return true;
}

// Call this before allocating for a count taken from the input. Dividing what remains avoids an
// overflowing multiplication: with 20 bytes left and 8 bytes per element, a count of 2 passes and
// 3 is refused.
bool AmfReader::checkCount(uint64_t count, size_t minBytesEach) {
    if (count > _limits.maxElements)
        return fail("count " + std::to_string(count) + " over the limit");
    if (minBytesEach > 0 && count > remaining() / minBytesEach)
        return fail("count " + std::to_string(count) + " exceeds the input");
    return true;
}

// Expands a reference into a full copy, charging its size first so that a few short references
// cannot multiply into a huge tree. An entry is incomplete while its own contents are being read,
// so an object that refers to itself or to an enclosing object is refused.
bool AmfReader::copyEntry(const Entry& e, AmfValue& out) {
    if (!e.complete) return fail("reference to an object that is still being read");
    if (e.nodes > _limits.maxNodes - std::min(_nodes, _limits.maxNodes) ||
        _nodes + e.nodes > _limits.maxNodes)
        return fail("references expand beyond " + std::to_string(_limits.maxNodes) + " values");
    _nodes += e.nodes;
    _produced += e.nodes;
    if (!countBytes(e.bytes)) return false;
    out = e.value;
    return true;
}

// Reserves the slot before any nested value is read, so an outer object gets a lower index than
// the objects inside it. The start is remembered as an index because nested reads can grow the
// table and move its entries.
bool AmfReader::openEntry(std::vector<Entry>& table, const char* tooMany, EntryStart& start) {
    if (table.size() >= _limits.maxReferences) return fail(tooMany);
    start = {table.size(), _produced, _producedBytes};
    table.emplace_back();
    return true;
}

bool AmfReader::closeEntry(std::vector<Entry>& table, const EntryStart& start, AmfValue& v,
                           AmfValue& out) {
    Entry& e = table[start.slot];
    // The container's own node was counted before openEntry took the snapshot, hence the + 1. For
    // a first array of two numbers, start.nodes is 1 and _produced ends at 3, giving 3 - 1 + 1 = 3
    // nodes.
    e.nodes = _produced - start.nodes + 1;
    e.bytes = _producedBytes - start.bytes;
    if (!countBytes(e.bytes, false)) return false; // the table keeps a copy
    // The copy kept in the table is paid for as well, so the array of two numbers costs 6 nodes in
    // total. Nested containers are charged again at each enclosing level, because the outer entry
    // copies them too.
    _nodes += e.nodes;
    if (_nodes > _limits.maxNodes) return fail("too many values");
    e.value = v;
    e.complete = true;
    out = std::move(v);
    return true;
}

bool AmfReader::readU8(uint8_t& out) {
    if (!need(1)) return false;
    out = _data[_pos++];
    return true;
}

// Multi-byte numbers are big-endian on the wire, so they are assembled byte by byte regardless of
// the host's order. The bytes 01 02 give 258.
bool AmfReader::readU16(uint16_t& out) {
    if (!need(2)) return false;
    out = static_cast<uint16_t>((_data[_pos] << 8) | _data[_pos + 1]);
    _pos += 2;
    return true;
}

bool AmfReader::readU32(uint32_t& out) {
    if (!need(4)) return false;
    out = (uint32_t(_data[_pos]) << 24) | (uint32_t(_data[_pos + 1]) << 16) |
          (uint32_t(_data[_pos + 2]) << 8) | uint32_t(_data[_pos + 3]);
    _pos += 4;
    return true;
}

// The eight bytes are gathered as an integer, most significant first, and then reinterpreted as a
// double without numeric conversion.
bool AmfReader::readDouble(double& out) {
    if (!need(8)) return false;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | _data[_pos + i];
    _pos += 8;
    out = std::bit_cast<double>(bits);
    return true;
}

// A string with a 16-bit length counted in bytes, not characters. The order of tests matters: the
// length is read, then checked against the input, then charged, and only then is memory taken. The
// encoding of the text is not validated.
bool AmfReader::readUtf8(std::string& out) {
    uint16_t n = 0;
    if (!readU16(n) || !need(n) || !countBytes(n)) return false;
    out.assign(reinterpret_cast<const char*>(_data + _pos), n);
    _pos += n;
    return true;
}

bool AmfReader::skip(size_t n) {
    if (!need(n)) return false;
    _pos += n;
    return true;
}

// After this, reference indexes count from zero again. The position, the recorded error and the
// budget counters carry on, so the limits span everything one reader decodes.
void AmfReader::resetReferences() {
    _amf0Objects.clear();
    _amf3Strings.clear();
    _amf3Objects.clear();
    _amf3Traits.clear();
}

AmfDecoded AmfReader::readAmf0() {
    AmfDecoded d;
    if (!amf0(d.value)) d.error = _error.empty() ? "malformed AMF0" : _error;
    return d;
}

AmfDecoded AmfReader::readAmf3() {
    AmfDecoded d;
    if (!amf3(d.value)) d.error = _error.empty() ? "malformed AMF3" : _error;
    return d;
}

// ---- AMF0 ----------------------------------------------------------------------------------

bool AmfReader::amf0LongString(std::string& out) {
    uint32_t n = 0;
    if (!readU32(n)) return false;
    if (n > _limits.maxStringBytes) return fail("string of " + std::to_string(n) + " bytes");
    if (!need(n) || !countBytes(n)) return false;
    out.assign(reinterpret_cast<const char*>(_data + _pos), n);
    _pos += n;
    return true;
}

// Reads name and value pairs until an empty name followed by the end marker, which is the byte
// sequence 00 00 09. An empty name followed by any other marker is an error. Repeated names are
// all kept, in input order.
bool AmfReader::amf0Members(std::vector<AmfValue::Member>& out) {
    for (;;) {
        std::string name;
        if (!readUtf8(name)) return false;
        if (name.empty()) {
            uint8_t end = 0;
            if (!readU8(end)) return false;
            if (end != A0_OBJECT_END) return fail("missing object end marker");
            return true;
        }
        if (out.size() >= _limits.maxElements) return fail("too many object members");
        AmfValue v;
        if (!amf0(v)) return false;
        out.emplace_back(std::move(name), std::move(v));
    }
}

// Reads one value, including everything nested in it. Each case builds the value first and assigns
// out only on success. Containers share one case because they follow the same order: check depth,
// reserve a slot, read the contents, close the slot.
bool AmfReader::amf0(AmfValue& out) {
    uint8_t marker = 0;
    if (!readU8(marker) || !countNode()) return false;
    switch (marker) {
    case A0_NUMBER: {
        double d = 0;
        if (!readDouble(d)) return false;
        out = AmfValue::real(d);
        return true;
    }
    case A0_BOOLEAN: {
        uint8_t b = 0;
        if (!readU8(b)) return false;
        out = AmfValue::boolean(b != 0);
        return true;
    }
    case A0_STRING: {
        std::string s;
        if (!readUtf8(s)) return false;
        out = AmfValue::text(std::move(s));
        return true;
    }
    case A0_LONG_STRING: {
        std::string s;
        if (!amf0LongString(s)) return false;
        out = AmfValue::text(std::move(s));
        return true;
    }
    case A0_XML: {
        std::string s;
        if (!amf0LongString(s)) return false;
        out = AmfValue::xml(std::move(s));
        return true;
    }
    case A0_NULL: out = AmfValue::null(); return true;
    case A0_UNDEFINED:
    case A0_UNSUPPORTED: out = AmfValue::undefined(); return true;
    case A0_DATE: {
        double ms = 0;
        uint16_t tz = 0;
        if (!readDouble(ms) || !readU16(tz)) return false; // the time zone is reserved, unused
        out = AmfValue::date(ms);
        return true;
    }
    case A0_REFERENCE: {
        uint16_t index = 0;
        if (!readU16(index)) return false;
        if (index >= _amf0Objects.size()) return fail("AMF0 reference out of range");
        return copyEntry(_amf0Objects[index], out);
    }
    case A0_OBJECT:
    case A0_TYPED_OBJECT:
    case A0_ECMA_ARRAY:
    case A0_STRICT_ARRAY: {
        if (!enter()) return false;
        DepthGuard guard(_depth);
        EntryStart start;
        if (!openEntry(_amf0Objects, "too many AMF0 objects", start)) return false;
        AmfValue v;
        if (marker == A0_STRICT_ARRAY) {
            uint32_t count = 0;
            // Every AMF0 value takes at least its marker byte, so a count larger than the
            // remaining input is refused before the vector is allocated.
            if (!readU32(count) || !checkCount(count, 1)) return false;
            std::vector<AmfValue> elements(count);
            for (auto& e : elements)
                if (!amf0(e)) return false;
            v = AmfValue::array(std::move(elements));
        } else if (marker == A0_ECMA_ARRAY) {
            uint32_t count = 0; // a hint only; the members run to the end marker
            if (!readU32(count)) return false;
            std::vector<AmfValue::Member> members;
            if (!amf0Members(members)) return false;
            // Members stay in the named part even when their names are numbers such as "0"; they
            // are not moved into the dense elements.
            v = AmfValue::array({}, std::move(members));
        } else {
            std::string className;
            if (marker == A0_TYPED_OBJECT && !readUtf8(className)) return false;
            std::vector<AmfValue::Member> members;
            if (!amf0Members(members)) return false;
            v = AmfValue::object(std::move(members), std::move(className));
        }
        return closeEntry(_amf0Objects, start, v, out);
    }
    // The single value that follows is AMF3 and uses the AMF3 tables. Both amf0 and amf3 count a
    // node here, so a switched value costs one more than a plain one.
    case A0_AVMPLUS: return amf3(out);
    case A0_MOVIECLIP:
    case A0_RECORDSET: return fail("reserved AMF0 marker " + std::to_string(marker));
    default: return fail("unknown AMF0 marker " + std::to_string(marker));
    }
}

// ---- AMF3 ----------------------------------------------------------------------------------

bool AmfReader::u29(uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t b = 0;
        if (!readU8(b)) return false;
        if (i == 3) {
            out = (out << 8) | b;
            return true;
        }
        out = (out << 7) | (b & 0x7f);
        if (!(b & 0x80)) return true;
    }
    return true;
}

// The header's low bit tells an inline string (1) from a table reference (0), and the other bits
// are the byte length or the index. Header 02 therefore means string 1, and header 0B starts an
// inline string of 5 bytes.
bool AmfReader::amf3String(std::string& out) {
    uint32_t h = 0;
    if (!u29(h)) return false;
    if (!(h & 1)) {
        uint32_t index = h >> 1;
        if (index >= _amf3Strings.size()) return fail("AMF3 string reference out of range");
        if (!countBytes(_amf3Strings[index].size())) return false;
        out = _amf3Strings[index];
        return true;
    }
    uint32_t n = h >> 1;
    if (n > _limits.maxStringBytes) return fail("string of " + std::to_string(n) + " bytes");
    if (!need(n) || !countBytes(n)) return false;
    out.assign(reinterpret_cast<const char*>(_data + _pos), n);
    _pos += n;
    // Empty strings take no slot; adding them would shift the later indexes away from the
    // sender's. A non-empty inline string is charged twice, once for the result and once for the
    // table, so 5 bytes cost 10.
    if (n > 0) {
        if (_amf3Strings.size() >= _limits.maxReferences) return fail("too many AMF3 strings");
        if (!countBytes(n, false)) return false; // the table keeps a copy
        _amf3Strings.push_back(out);
    }
    return true;
}

// Success has two outcomes: with isRef true, out already holds the referenced value, and with
// isRef false the caller must read the inline body. A failed lookup returns false with isRef still
// true, so test the return value first.
bool AmfReader::amf3Reference(uint32_t header, AmfValue& out, bool& isRef) {
    isRef = !(header & 1);
    if (!isRef) return true;
    uint32_t index = header >> 1;
    if (index >= _amf3Objects.size()) return fail("AMF3 object reference out of range");
    return copyEntry(_amf3Objects[index], out);
}

// Simple values return from the first switch. The rest share a header and an object slot and are
// read in the second switch, which fills v so that closeEntry can both store and return it.
bool AmfReader::amf3(AmfValue& out) {
    uint8_t marker = 0;
    if (!readU8(marker) || !countNode()) return false;
    switch (marker) {
    case A3_UNDEFINED: out = AmfValue::undefined(); return true;
    case A3_NULL: out = AmfValue::null(); return true;
    case A3_FALSE: out = AmfValue::boolean(false); return true;
    case A3_TRUE: out = AmfValue::boolean(true); return true;
    case A3_INTEGER: {
        uint32_t v = 0;
        if (!u29(v)) return false;
        int64_t i = v;
        // Bit 28 is the sign. For 0x1FFFFFFF this gives 536870911 - 536870912 = -1.
        if (v & 0x10000000u) i -= int64_t(1) << 29; // 29-bit two's complement
        out = AmfValue::integer(i);
        return true;
    }
    case A3_DOUBLE: {
        double d = 0;
        if (!readDouble(d)) return false;
        out = AmfValue::real(d);
        return true;
    }
    case A3_STRING: {
        std::string s;
        if (!amf3String(s)) return false;
        out = AmfValue::text(std::move(s));
        return true;
    }
    default: break;
    }

    // Everything else is a complex value that takes a slot in the object table.
    if (marker > A3_DICTIONARY) return fail("unknown AMF3 marker " + std::to_string(marker));
    // The low bit separates inline values from references for every complex type. The remaining
    // bits depend on the marker: a length for XML and byte arrays, a count for arrays, vectors and
    // dictionaries, flags for objects, and nothing that is used for dates.
    uint32_t header = 0;
    if (!u29(header)) return false;
    bool isRef = false;
    if (!amf3Reference(header, out, isRef)) return false;
    if (isRef) return true;
    if (!enter()) return false;
    DepthGuard guard(_depth);
    EntryStart start;
    if (!openEntry(_amf3Objects, "too many AMF3 objects", start)) return false;
    AmfValue v;
    switch (marker) {
    case A3_DATE: {
        double ms = 0;
        if (!readDouble(ms)) return false;
        v = AmfValue::date(ms);
        break;
    }
    case A3_XML:
    case A3_XML_DOC:
    case A3_BYTE_ARRAY: {
        uint32_t n = header >> 1;
        if (n > _limits.maxStringBytes) return fail("block of " + std::to_string(n) + " bytes");
        if (!need(n) || !countBytes(n)) return false;
        const uint8_t* p = _data + _pos;
        _pos += n;
        if (marker == A3_BYTE_ARRAY) v = AmfValue::byteArray(std::vector<uint8_t>(p, p + n));
        else v = AmfValue::xml(std::string(reinterpret_cast<const char*>(p), n));
        break;
    }
    case A3_ARRAY:
        if (!amf3Array(v, header)) return false;
        break;
    case A3_OBJECT:
        if (!amf3Object(v, header)) return false;
        break;
    case A3_VECTOR_INT:
    case A3_VECTOR_UINT:
    case A3_VECTOR_DOUBLE:
    case A3_VECTOR_OBJECT:
        if (!amf3Vector(v, marker, header)) return false;
        break;
    case A3_DICTIONARY:
        if (!amf3Dictionary(v, header)) return false;
        break;
    default: return fail("unknown AMF3 marker " + std::to_string(marker));
    }
    return closeEntry(_amf3Objects, start, v, out);
}

// Here an empty key alone ends the list, with no end marker as in AMF0. Keys go through the string
// table, so a repeated key may arrive as a reference.
bool AmfReader::amf3DynamicMembers(std::vector<AmfValue::Member>& members, const char* tooMany) {
    for (;;) {
        std::string key;
        if (!amf3String(key)) return false;
        if (key.empty()) return true;
        if (members.size() >= _limits.maxElements) return fail(tooMany);
        AmfValue v;
        if (!amf3(v)) return false;
        members.emplace_back(std::move(key), std::move(v));
    }
}

// The dense count sits in the header, but the named members come first in the data. The count is
// checked after them, against the input that is really left for the elements.
bool AmfReader::amf3Array(AmfValue& out, uint32_t header) {
    uint32_t dense = header >> 1;
    std::vector<AmfValue::Member> members;
    if (!amf3DynamicMembers(members, "too many array members")) return false;
    if (!checkCount(dense, 1)) return false;
    std::vector<AmfValue> elements(dense);
    for (auto& e : elements)
        if (!amf3(e)) return false;
    out = AmfValue::array(std::move(elements), std::move(members));
    return true;
}

// Above the inline bit, bit 1 says the traits are inline, bit 2 externalizable, bit 3 dynamic, and
// the rest is the number of sealed names. Header 23 (hex) means two sealed names and no dynamic
// part. When bit 1 is clear, the bits above it are a traits index, so 05 means traits 1.
bool AmfReader::amf3Object(AmfValue& out, uint32_t header) {
    Traits traits;
    if (!(header & 2)) {
        uint32_t index = header >> 2;
        if (index >= _amf3Traits.size()) return fail("AMF3 traits reference out of range");
        // Copied rather than referenced, because reading the member values can add traits and
        // reallocate the table.
        traits = _amf3Traits[index];
    } else {
        traits.externalizable = (header & 4) != 0;
        traits.dynamic = (header & 8) != 0;
        uint32_t sealed = header >> 4;
        if (!amf3String(traits.className)) return false;
        if (!checkCount(sealed, 1)) return false;
        traits.sealed.resize(sealed);
        for (auto& name : traits.sealed)
            if (!amf3String(name)) return false;
        if (_amf3Traits.size() >= _limits.maxReferences) return fail("too many AMF3 traits");
        // Stored before any member value is read, so nested objects of the same shape can already
        // refer to these traits.
        _amf3Traits.push_back(traits);
    }
    if (traits.externalizable) return amf3Externalizable(traits, out);

    std::vector<AmfValue::Member> members;
    members.reserve(traits.sealed.size());
    // Sealed values arrive without names, in the order the traits list them. Dynamic members
    // follow with their names and are appended to the same list.
    for (const auto& name : traits.sealed) {
        AmfValue v;
        if (!amf3(v)) return false;
        members.emplace_back(name, std::move(v));
    }
    if (traits.dynamic && !amf3DynamicMembers(members, "too many object members")) return false;
    out = AmfValue::object(std::move(members), traits.className);
    return true;
}

// An externalizable body has a layout known only to its class and carries no length, so an unknown
// one cannot be skipped and must fail. For the wrappers, the inner value takes the object's place
// and the wrapper's class name is dropped.
bool AmfReader::amf3Externalizable(const Traits& traits, AmfValue& out) {
    if (!isWrapperClass(traits.className))
        return fail("externalizable class \"" + traits.className + "\" is not supported");
    return amf3(out);
}

bool AmfReader::amf3Vector(AmfValue& out, uint8_t marker, uint32_t header) {
    uint32_t count = header >> 1;
    uint8_t fixed = 0;
    if (!readU8(fixed)) return false;
    std::vector<AmfValue> elements;
    if (marker == A3_VECTOR_OBJECT) {
        std::string typeName; // the element class name; the elements carry their own types
        if (!amf3String(typeName) || !checkCount(count, 1)) return false;
        elements.resize(count);
        for (auto& e : elements)
            if (!amf3(e)) return false;
    } else {
        // Numeric elements have no marker, so each needs exactly 4 or 8 bytes. Once checkCount
        // passes, the reads in the loop cannot run out of input, and countNode is called by hand
        // because amf3 is not involved.
        const size_t width = marker == A3_VECTOR_DOUBLE ? 8 : 4;
        if (!checkCount(count, width)) return false;
        elements.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            if (!countNode()) return false;
            if (marker == A3_VECTOR_DOUBLE) {
                double d = 0;
                readDouble(d);
                elements.push_back(AmfValue::real(d));
            } else {
                uint32_t u = 0;
                readU32(u);
                elements.push_back(AmfValue::integer(
                    marker == A3_VECTOR_INT ? int64_t(static_cast<int32_t>(u)) : int64_t(u)));
            }
        }
    }
    out = AmfValue::array(std::move(elements));
    return true;
}

// A dictionary may have keys of any type; it comes back as a dense Array of [key, value] pairs.
bool AmfReader::amf3Dictionary(AmfValue& out, uint32_t header) {
    uint32_t count = header >> 1;
    uint8_t weakKeys = 0;
    // Each entry needs at least two bytes, one marker for the key and one for the value. The
    // weak-keys flag is read to stay aligned and then dropped.
    if (!readU8(weakKeys) || !checkCount(count, 2)) return false;
    std::vector<AmfValue> pairs(count);
    for (auto& p : pairs) {
        AmfValue key, value;
        if (!amf3(key) || !amf3(value)) return false;
        p = AmfValue::array({std::move(key), std::move(value)});
    }
    out = AmfValue::array(std::move(pairs));
    return true;
}

// ---- Writer --------------------------------------------------------------------------------

void AmfWriter::writeU8(uint8_t v) { _out.push_back(v); }

void AmfWriter::writeU16(uint16_t v) {
    _out.push_back(static_cast<uint8_t>(v >> 8));
    _out.push_back(static_cast<uint8_t>(v));
}

void AmfWriter::writeU32(uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) _out.push_back(static_cast<uint8_t>(v >> s));
}

void AmfWriter::writeBytes(const uint8_t* p, size_t n) { _out.insert(_out.end(), p, p + n); }

// The length field has 16 bits, so at most 65535 bytes are written, and the length always matches
// the bytes that follow.
void AmfWriter::writeUtf8(const std::string& s) {
    size_t n = std::min<size_t>(s.size(), 0xffff);
    writeU16(static_cast<uint16_t>(n));
    writeBytes(reinterpret_cast<const uint8_t*>(s.data()), n);
}

void AmfWriter::writeDouble(double d) {
    uint64_t bits = std::bit_cast<uint64_t>(d);
    for (int s = 56; s >= 0; s -= 8) _out.push_back(static_cast<uint8_t>(bits >> s));
}

// The reading side has to clear its tables at the same point in the stream, or later references
// will name the wrong entries.
void AmfWriter::resetReferences() {
    _strings.clear();
    _traits.clear();
}

// The inverse of the reader's u29, using the shortest form. The four-byte form shifts by 22, 15
// and 8 because its last byte holds 8 bits, not 7: 0x200000 becomes 80 C0 80 00. Bits above the
// 29th are dropped.
void AmfWriter::u29(uint32_t v) {
    v &= U29_MAX;
    if (v < 0x80) {
        _out.push_back(static_cast<uint8_t>(v));
    } else if (v < 0x4000) {
        _out.push_back(static_cast<uint8_t>((v >> 7) | 0x80));
        _out.push_back(static_cast<uint8_t>(v & 0x7f));
    } else if (v < 0x200000) {
        _out.push_back(static_cast<uint8_t>((v >> 14) | 0x80));
        _out.push_back(static_cast<uint8_t>(((v >> 7) & 0x7f) | 0x80));
        _out.push_back(static_cast<uint8_t>(v & 0x7f));
    } else {
        _out.push_back(static_cast<uint8_t>((v >> 22) | 0x80));
        _out.push_back(static_cast<uint8_t>(((v >> 15) & 0x7f) | 0x80));
        _out.push_back(static_cast<uint8_t>(((v >> 8) & 0x7f) | 0x80));
        _out.push_back(static_cast<uint8_t>(v & 0xff));
    }
}

// Writes a string's length and bytes the first time and a table index after that. The empty string
// is the fixed header 1 and never enters the table, matching the reader.
void AmfWriter::amf3String(const std::string& s) {
    if (s.empty()) {
        u29(1);
        return;
    }
    auto it = _strings.find(s);
    if (it != _strings.end()) {
        u29(it->second << 1);
        return;
    }
    size_t n = std::min<size_t>(s.size(), U29_MAX >> 1);
    // The size before insertion is the new index. The second distinct string gets index 1, and
    // when repeated it is written as 1 << 1 = 2.
    _strings.emplace(s, static_cast<uint32_t>(_strings.size()));
    u29(static_cast<uint32_t>(n << 1) | 1);
    writeBytes(reinterpret_cast<const uint8_t*>(s.data()), n);
}

// Complex values are always written inline, with the low header bit set; only strings and traits
// are sent as references. A subtree that occurs twice is therefore written twice.
void AmfWriter::writeAmf3(const AmfValue& v) {
    using K = AmfValue::Kind;
    switch (v.kind()) {
    case K::Undefined: writeU8(A3_UNDEFINED); return;
    case K::Null: writeU8(A3_NULL); return;
    case K::Boolean: writeU8(v.boolean() ? A3_TRUE : A3_FALSE); return;
    case K::Integer:
        if (v.integer() >= AMF3_INT_MIN && v.integer() <= AMF3_INT_MAX) {
            writeU8(A3_INTEGER);
            // Masking keeps the low 29 bits of the two's complement form, so -1 becomes 0x1FFFFFFF
            // and is written as FF FF FF FF.
            u29(static_cast<uint32_t>(v.integer()) & U29_MAX);
        } else {
            writeU8(A3_DOUBLE);
            writeDouble(static_cast<double>(v.integer()));
        }
        return;
    case K::Real:
        writeU8(A3_DOUBLE);
        writeDouble(v.number());
        return;
    case K::Text:
        writeU8(A3_STRING);
        amf3String(v.text());
        return;
    case K::Date:
        writeU8(A3_DATE);
        u29(1);
        writeDouble(v.number());
        return;
    case K::Xml: {
        writeU8(A3_XML);
        size_t n = std::min<size_t>(v.text().size(), U29_MAX >> 1);
        u29(static_cast<uint32_t>(n << 1) | 1);
        writeBytes(reinterpret_cast<const uint8_t*>(v.text().data()), n);
        return;
    }
    case K::ByteArray: {
        writeU8(A3_BYTE_ARRAY);
        size_t n = std::min<size_t>(v.bytes().size(), U29_MAX >> 1);
        u29(static_cast<uint32_t>(n << 1) | 1);
        writeBytes(v.bytes().data(), n);
        return;
    }
    case K::Array:
        writeU8(A3_ARRAY);
        u29(static_cast<uint32_t>(std::min<size_t>(v.elements().size(), U29_MAX >> 1) << 1) | 1);
        for (const auto& [k, m] : v.members()) {
            if (k.empty()) continue; // the empty key ends the associative part
            amf3String(k);
            writeAmf3(m);
        }
        // The empty key closes the named part and is needed even without members, because the
        // reader looks for it before the dense elements.
        u29(1);
        for (const auto& e : v.elements()) writeAmf3(e);
        return;
    case K::Object: {
        writeU8(A3_OBJECT);
        // An object without a class name is written as dynamic, with names beside its values. One
        // with a class name is written as sealed, with its names in the traits. Member names and
        // their order are part of the lookup key, so two objects share traits only when both
        // agree.
        const bool dynamic = v.className().empty();
        std::string key = v.className();
        if (!dynamic)
            for (const auto& m : v.members()) key += '\0' + m.first;
        auto it = _traits.find(key);
        if (it != _traits.end()) {
            u29((it->second << 2) | 1);
        } else {
            // The index is taken before the member values are written, just as the reader stores
            // traits before reading values. Class "P" with members x and y starts with header
            // 0x23; if its traits have index 0, the next object of that shape starts with 0x01.
            _traits.emplace(key, static_cast<uint32_t>(_traits.size()));
            uint32_t sealed = dynamic ? 0 : static_cast<uint32_t>(v.members().size());
            u29((sealed << 4) | (dynamic ? 0x08 : 0) | 0x03);
            amf3String(v.className());
            if (!dynamic)
                for (const auto& m : v.members()) amf3String(m.first);
        }
        if (dynamic) {
            for (const auto& [k, m] : v.members()) {
                if (k.empty()) continue;
                amf3String(k);
                writeAmf3(m);
            }
            u29(1);
        } else {
            // No names and no terminator here: the reader knows the number and order of values
            // from the traits.
            for (const auto& m : v.members()) writeAmf3(m.second);
        }
        return;
    }
    }
}

// Picks the form by byte length: 65535 bytes still fit the 16-bit length, and 65536 need the long
// form with 32 bits.
void AmfWriter::amf0String(const std::string& s) {
    if (s.size() > 0xffff) {
        writeU8(A0_LONG_STRING);
        writeU32(static_cast<uint32_t>(std::min<size_t>(s.size(), 0xffffffffu)));
        writeBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    } else {
        writeU8(A0_STRING);
        writeUtf8(s);
    }
}

// Writes one value with its contents in full and emits no AMF0 references. Integers and reals
// share the one number type, so an integer reads back as a real.
void AmfWriter::writeAmf0(const AmfValue& v) {
    using K = AmfValue::Kind;
    auto members = [this](const std::vector<AmfValue::Member>& ms) {
        for (const auto& [k, m] : ms) {
            // An empty name would be read as the end of the list, so such members are left out.
            if (k.empty()) continue;
            writeUtf8(k);
            writeAmf0(m);
        }
        writeU16(0);
        writeU8(A0_OBJECT_END);
    };
    switch (v.kind()) {
    case K::Undefined: writeU8(A0_UNDEFINED); return;
    case K::Null: writeU8(A0_NULL); return;
    case K::Boolean:
        writeU8(A0_BOOLEAN);
        writeU8(v.boolean() ? 1 : 0);
        return;
    case K::Integer:
    case K::Real:
        writeU8(A0_NUMBER);
        writeDouble(v.number());
        return;
    case K::Text: amf0String(v.text()); return;
    case K::Date:
        writeU8(A0_DATE);
        writeDouble(v.number());
        writeU16(0);
        return;
    case K::Xml:
        writeU8(A0_XML);
        writeU32(static_cast<uint32_t>(v.text().size()));
        writeBytes(reinterpret_cast<const uint8_t*>(v.text().data()), v.text().size());
        return;
    case K::ByteArray: writeAmf0SwitchToAmf3(v); return; // AMF0 has no byte array
    case K::Array:
        if (v.members().empty()) {
            writeU8(A0_STRICT_ARRAY);
            writeU32(static_cast<uint32_t>(v.elements().size()));
            for (const auto& e : v.elements()) writeAmf0(e);
        } else {
            writeU8(A0_ECMA_ARRAY);
            writeU32(static_cast<uint32_t>(v.elements().size() + v.members().size()));
            std::vector<AmfValue::Member> all;
            // This form has only named members, so dense elements are written under their index.
            // Two elements and a member "k" become "0", "1" and "k", and the reader returns all
            // three as members.
            for (size_t i = 0; i < v.elements().size(); ++i)
                all.emplace_back(std::to_string(i), v.elements()[i]);
            all.insert(all.end(), v.members().begin(), v.members().end());
            members(all);
        }
        return;
    case K::Object:
        if (v.className().empty()) {
            writeU8(A0_OBJECT);
        } else {
            writeU8(A0_TYPED_OBJECT);
            writeUtf8(v.className());
        }
        members(v.members());
        return;
    }
}

// The switch covers one value, and the next marker is AMF0 again. The string and traits tables
// carry over between switches until resetReferences is called.
void AmfWriter::writeAmf0SwitchToAmf3(const AmfValue& v) {
    writeU8(A0_AVMPLUS);
    writeAmf3(v);
}

// The outer array is AMF0 and each argument makes its own switch. Two arguments start with 0A 00
// 00 00 02, and then each is the byte 11 followed by an AMF3 value.
void AmfWriter::writeAmf3Arguments(const std::vector<AmfValue>& args) {
    writeU8(A0_STRICT_ARRAY);
    writeU32(static_cast<uint32_t>(args.size()));
    for (const auto& a : args) writeAmf0SwitchToAmf3(a);
}

// ---- Free functions ------------------------------------------------------------------------

AmfDecoded decodeAmf0(const std::vector<uint8_t>& bytes, const AmfLimits& limits) {
    AmfReader r(bytes.data(), bytes.size(), limits);
    return r.readAmf0();
}

AmfDecoded decodeAmf3(const std::vector<uint8_t>& bytes, const AmfLimits& limits) {
    AmfReader r(bytes.data(), bytes.size(), limits);
    return r.readAmf3();
}

std::vector<uint8_t> encodeAmf0(const AmfValue& v) {
    AmfWriter w;
    w.writeAmf0(v);
    return w.take();
}

// A new writer starts with empty tables, so the result can be decoded by itself.
std::vector<uint8_t> encodeAmf3(const AmfValue& v) {
    AmfWriter w;
    w.writeAmf3(v);
    return w.take();
}

} // namespace veluna
