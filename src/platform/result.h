/*
 * Holds either a T or an E in one std::variant, index 0 for the value and 1 for the error. Passing
 * fail(e) picks the error constructor. A bare value picks the value constructor.
 */
#pragma once
// A value or an error, for code where errors are values.

#include <utility>
#include <variant>

namespace lumret {

template <class E>
struct Failure {
    E error;
};

template <class E>
Failure<E> fail(E error) { return Failure<E>{std::move(error)}; }

template <class T, class E>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure<E> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // value() and error() go through std::get, so reading the side that is not held throws
    // std::bad_variant_access; test ok() or the bool conversion first.
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    E& error() & { return std::get<1>(state_); }
    const E& error() const& { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, E> state_;
};

}  // namespace lumret
