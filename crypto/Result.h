#pragma once

#include <utility>
#include <variant>

// The outcome of an operation that can fail: a value, or an error of the one
// kind that the operation's format defines. Nothing in crypto/ throws.
template<typename T, typename E> class Result
{
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    { }
    Result(E error)
        : m_state(std::in_place_index<1>, error)
    { }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    E error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};
