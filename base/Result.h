#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// The outcome of an operation that can fail: a value, or an error of the one
// kind that the operation defines. Nothing in this program throws.
//
// A result is meant to be looked at: the compiler warns where one is dropped
// unread (an error in this project's builds), since a failed write that
// nobody checks is data lost without a word. Where dropping one is right,
// cast it to void and say why beside it.
template<typename T, typename E> class [[nodiscard]] Result
{
    static_assert(!std::is_same_v<T, E>, "a value and an error of one type could not be told apart");

public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    { }
    Result(E error)
        : m_state(std::in_place_index<1>, std::move(error))
    { }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(m_state); }
    // The value itself, not a copy, so that a caller can wipe a secret in place.
    T& value() & { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const E& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

// The outcome of an operation that gives nothing but can fail: success, or
// the error. `return {};` is success.
template<typename E> class [[nodiscard]] Result<void, E>
{
public:
    Result() = default;
    Result(E error)
        : m_error(std::move(error))
    { }

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const E& error() const { return *m_error; }

private:
    std::optional<E> m_error;
};
