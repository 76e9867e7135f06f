#pragma once

#include "Core/AggregateMembers.h"

#include <string_view>
#include <tuple>

namespace tessaly {

// The members of one struct that the composition root fills, by name, in declaration order.
// Every member is named, hook or not: the list's length must equal the struct's member count
// (checked beside the lists and as the ledger records a struct), so a member added to a struct
// without a line in its list stops the build. The hook ledger reads the lists to find which
// std::function members were left unset.
template<class S>
struct HookList;

template<class S, class M>
struct HookMember {
    std::string_view name;
    M S::*member;
};

template<class S, class M>
constexpr HookMember<S, M> hookMember(std::string_view name, M S::*member)
{
    return { name, member };
}

template<class S>
concept HasHookList = requires
{
    HookList<S>::members;
};

template<class S>
consteval bool hookListNamesEveryMember()
{
    return std::tuple_size_v<
               std::remove_cvref_t<decltype(HookList<S>::members)>> == aggregateMemberCount<S>();
}

// The name and the member pointer are written once, so they cannot disagree.
#define TESSALY_HOOK(Struct, member) ::tessaly::hookMember<Struct>(#member, &Struct::member)

} // namespace tessaly
