#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace tessaly {

namespace aggregate_members_detail {

// Stands in for any one member in a brace initialiser. A nested aggregate member takes it whole
// (it converts to that type directly), so brace elision never splits one member into several.
struct AnyMember {
    template<class T>
    operator T &() const;
};

template<class T, class... Members>
concept BraceInitialisable = requires
{
    T { std::declval<Members>()... };
};

template<class T, class... Members>
consteval std::size_t count()
{
    if constexpr (BraceInitialisable<T, Members..., AnyMember>)
        return count<T, Members..., AnyMember>();
    else
        return sizeof...(Members);
}

} // namespace aggregate_members_detail

// The number of direct members of an aggregate: the longest brace initialiser it accepts. A
// list of names kept beside a struct compares its length with this, so a member added to the
// struct without being named there stops the build.
template<class T>
requires std::is_aggregate_v<T>
consteval std::size_t aggregateMemberCount()
{
    return aggregate_members_detail::count<T>();
}

} // namespace tessaly
