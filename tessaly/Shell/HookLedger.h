#pragma once

#include "tessaly/Shell/HookList.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <span>
#include <type_traits>

namespace tessaly {

// Which hooks the composition root left unset. The root hands every struct it fills to
// record() before passing it on; a std::function member left empty must appear in the one
// table of deliberate gaps (unsetHooks(), with why), and a hook in that table must in fact be
// unset. problems() names every difference, so a new hook left unset, or a gap that was closed
// without its line going, shows up at once. Main thread.
class HookLedger {
public:
    struct Entry {
        QString structName;
        QString hook; // "topBarActions.onAbout" for a member of a nested struct
        bool set = false;
    };
    // One deliberate gap: the struct, the hook and why the program leaves it unset.
    struct UnsetHook {
        const char *structName;
        const char *hook;
        const char *why;
    };

    // The one table of hooks the program leaves unset on purpose.
    static std::span<const UnsetHook> unsetHooks();

    template<class S>
    requires HasHookList<S>
    void record(const S &filled)
    {
        static_assert(
            hookListNamesEveryMember<S>(), "every member of the struct needs a line in its HookList");
        recordMembers(QString::fromUtf8(HookList<S>::name.data(), qsizetype(HookList<S>::name.size())),
            QString(), filled);
    }

    const QList<Entry> &entries() const { return m_entries; }
    // Which listed gaps must have been recorded: all of them, or only those of structs recorded so
    // far (the launch's check, before the structs built on first use, such as the preview's).
    enum class Scope { everyListedStruct, recordedStructsOnly };
    // Empty when every unset hook is listed, every listed hook is unset, and every listed
    // struct was recorded with that hook. Checked against `gaps` (the program's table when
    // not given).
    QStringList problems(Scope scope = Scope::everyListedStruct) const;
    QStringList problems(std::span<const UnsetHook> gaps, Scope scope = Scope::everyListedStruct) const;

private:
    template<class M>
    struct IsFunction : std::false_type {
    };
    template<class R, class... A>
    struct IsFunction<std::function<R(A...)>> : std::true_type {
    };

    template<class S>
    void recordMembers(const QString &structName, const QString &prefix, const S &filled)
    {
        std::apply([&](const auto &...member) { (recordMember(structName, prefix, filled, member), ...); },
            HookList<S>::members);
    }

    template<class S, class M>
    void recordMember(
        const QString &structName, const QString &prefix, const S &filled, const HookMember<S, M> &member)
    {
        const QString name = prefix + QString::fromUtf8(member.name.data(), qsizetype(member.name.size()));
        const M &value = filled.*(member.member);
        if constexpr (IsFunction<M>::value)
            m_entries.append({ structName, name, bool(value) });
        else if constexpr (HasHookList<M>)
            recordMembers(structName, name + QLatin1Char('.'), value);
        // Any other member (a pointer, a flag, a text) is a value, not a hook.
    }

    QList<Entry> m_entries;
};

} // namespace tessaly
