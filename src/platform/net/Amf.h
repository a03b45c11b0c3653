#pragma once
// AMF0 and AMF3 encoding and decoding (the published Action Message Format), pure functions over
// byte buffers. Decoding treats its input as hostile: every size, count and the nesting depth is
// bounded by `AmfLimits`, and a violation or malformed input gives an error text, never a crash or
// an allocation larger than the input justifies.
//
// Reference tables: an `AmfReader`/`AmfWriter` keeps one AMF0 and one AMF3 table set (strings,
// objects, traits) for its whole life, so one instance per remoting message body gives the
// "one reference table per body" rule; the free functions use a fresh instance per call.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/net/AmfValue.h"

namespace veluna {

struct AmfLimits {
    size_t maxDepth = 64;              // nesting of arrays/objects
    size_t maxStringBytes = 16u << 20; // one string, XML text or byte array
    size_t maxElements = 1u << 20;     // entries of one array/object/vector/dictionary
    size_t maxNodes = 1u << 20;        // values produced in total (copies for references count)
    size_t maxBytes = 64u << 20;       // text and byte-array bytes produced in total, likewise
    size_t maxReferences = 1u << 20;   // entries of each reference table
};

// The outcome of one decode: `error` is empty on success.
struct AmfDecoded {
    AmfValue value;
    std::string error;
    bool ok() const { return error.empty(); }
};

class AmfReader {
public:
    AmfReader(const uint8_t* data, size_t size, AmfLimits limits = {});

    // One AMF0 value; an AVM+ marker (0x11) inside switches to AMF3 for that value.
    AmfDecoded readAmf0();
    // One AMF3 value.
    AmfDecoded readAmf3();

    // Raw big-endian fields used by the remoting packet framing. They return false at end of input.
    bool readU8(uint8_t& out);
    bool readU16(uint16_t& out);
    bool readU32(uint32_t& out);
    bool readUtf8(std::string& out); // u16 length + bytes
    bool skip(size_t n);

    size_t position() const { return _pos; }
    size_t remaining() const { return _size - _pos; }
    // The error of the last failed read (empty if none).
    const std::string& error() const { return _error; }
    // Clears the AMF0 and AMF3 reference tables (a new message body).
    void resetReferences();

private:
    struct Traits {
        std::string className;
        bool dynamic = false;
        bool externalizable = false;
        std::vector<std::string> sealed;
    };
    bool fail(const std::string& what);
    bool need(size_t n);
    bool enter();
    bool countNode();
    // `produced` is false for the copies the reference tables keep.
    bool countBytes(size_t n, bool produced = true);
    struct Entry {
        AmfValue value;
        size_t nodes = 0;
        size_t bytes = 0;
        bool complete = false;
    };
    // A reserved table slot and how much had been produced when its value began.
    struct EntryStart {
        size_t slot = 0;
        size_t nodes = 0;
        size_t bytes = 0;
    };
    bool copyEntry(const Entry& e, AmfValue& out);
    // Reserves a slot so that the value's own members may refer to it while it is read.
    bool openEntry(std::vector<Entry>& table, const char* tooMany, EntryStart& start);
    // Adds a completed value to its reference table with what it cost to produce.
    bool closeEntry(std::vector<Entry>& table, const EntryStart& start, AmfValue& v, AmfValue& out);
    bool checkCount(uint64_t count, size_t minBytesEach);

    bool amf0(AmfValue& out);
    bool amf0Members(std::vector<AmfValue::Member>& out);
    bool amf0LongString(std::string& out);
    bool amf3(AmfValue& out);
    bool u29(uint32_t& out);
    bool amf3String(std::string& out);
    bool amf3Object(AmfValue& out, uint32_t header);
    // Name-value pairs up to the empty name, appended to `members`.
    bool amf3DynamicMembers(std::vector<AmfValue::Member>& members, const char* tooMany);
    bool amf3Array(AmfValue& out, uint32_t header);
    bool amf3Vector(AmfValue& out, uint8_t marker, uint32_t header);
    bool amf3Dictionary(AmfValue& out, uint32_t header);
    bool amf3Reference(uint32_t header, AmfValue& out, bool& isRef);
    bool amf3Externalizable(const Traits& traits, AmfValue& out);
    bool readDouble(double& out);

    const uint8_t* _data;
    size_t _size;
    size_t _pos = 0;
    AmfLimits _limits;
    size_t _depth = 0;
    size_t _nodes = 0;
    std::string _error;
    size_t _bytes = 0;
    // What the decoded values themselves hold (budgets above also count the tables' copies).
    size_t _produced = 0;
    size_t _producedBytes = 0;
    std::vector<Entry> _amf0Objects;
    std::vector<std::string> _amf3Strings;
    std::vector<Entry> _amf3Objects; // `complete` is false while that object is being read
    std::vector<Traits> _amf3Traits;
};

class AmfWriter {
public:
    AmfWriter() = default;

    // One AMF0 value.
    void writeAmf0(const AmfValue& v);
    // One AMF3 value.
    void writeAmf3(const AmfValue& v);
    // The AVM+ marker 0x11 followed by the value in AMF3 (how AMF3 travels inside AMF0).
    void writeAmf0SwitchToAmf3(const AmfValue& v);
    // An AMF0 strict array whose elements are each sent as 0x11 + AMF3: the argument list of a
    // remoting call with object encoding AMF3.
    void writeAmf3Arguments(const std::vector<AmfValue>& args);

    void writeU8(uint8_t v);
    void writeU16(uint16_t v);
    void writeU32(uint32_t v);
    void writeUtf8(const std::string& s); // u16 length + bytes; longer text is cut at 65535 bytes
    void writeBytes(const uint8_t* p, size_t n);

    const std::vector<uint8_t>& bytes() const { return _out; }
    std::vector<uint8_t> take() { return std::move(_out); }
    void resetReferences();

private:
    void u29(uint32_t v);
    void amf3String(const std::string& s);
    void writeDouble(double d);
    void amf0String(const std::string& s);

    std::vector<uint8_t> _out;
    std::map<std::string, uint32_t> _strings;
    std::map<std::string, uint32_t> _traits; // class name + sealed names -> traits index
};

// One value from a whole buffer (trailing bytes are allowed and ignored).
AmfDecoded decodeAmf0(const std::vector<uint8_t>& bytes, const AmfLimits& limits = {});
AmfDecoded decodeAmf3(const std::vector<uint8_t>& bytes, const AmfLimits& limits = {});
std::vector<uint8_t> encodeAmf0(const AmfValue& v);
std::vector<uint8_t> encodeAmf3(const AmfValue& v);

} // namespace veluna
