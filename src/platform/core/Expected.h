#pragma once
// The one way loading, parsing and fetching report their outcome: a value, or an error that says in
// a sentence what went wrong (the file or address named where there is one). Nothing is thrown.
//
//     Expected<Image> loadPng(const std::string& path);
//     auto image = loadPng(path);
//     if (!image) return Unexpected(image.error());
//     use(*image);

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace veluna {

// The error side of an Expected: carries the message until it is converted into any Expected<T>.
struct Unexpected {
    explicit Unexpected(std::string message) : message(std::move(message)) {}
    std::string message;
};

template <typename T> class [[nodiscard]] Expected {
public:
    Expected(T value) : _state(std::in_place_index<0>, std::move(value)) {}
    Expected(Unexpected error) : _state(std::in_place_index<1>, std::move(error.message)) {}

    bool ok() const { return _state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value; only when ok().
    T& value() & {
        assert(ok());
        return std::get<0>(_state);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(_state);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(_state));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    // The value, or `fallback` when there is none.
    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

    // The message; empty when ok().
    const std::string& error() const {
        static const std::string none;
        return ok() ? none : std::get<1>(_state);
    }

private:
    std::variant<T, std::string> _state;
};

// An outcome without a value.
template <> class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Unexpected error) : _error(std::move(error.message)) {}

    bool ok() const { return !_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const {
        static const std::string none;
        return _error ? *_error : none;
    }

private:
    std::optional<std::string> _error;
};

} // namespace veluna
