#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <vector>

namespace tessaly {

// What the system-search index service needs of its store: writes from one writer thread,
// ranked queries from one reader thread, and an interrupt of a running query from any thread.
// SearchIndexFile is the one real store; failures are thrown as exceptions.
class SearchIndexStorage {
public:
    // One searchable item as it is stored.
    struct Item {
        QString uniqueIdentifier;
        QString domainIdentifier;
        QString title;
        QString displayName;
        std::optional<QString> contentDescription;
        std::optional<QString> textContent;
        QStringList keywords;
        std::optional<QDateTime> contentCreationDate;
        // The app entity attached to the item (its fields as a small JSON object), when any.
        std::optional<QString> appEntityJSON;

        friend bool operator==(const Item &, const Item &) = default;
    };

    struct Match {
        QString uniqueIdentifier;
        QString domainIdentifier;
    };

    virtual ~SearchIndexStorage() = default;

    virtual void index(const std::vector<Item> &items) = 0;
    virtual void deleteIdentifiers(const QStringList &identifiers) = 0;
    virtual void deleteAll() = 0;
    // Writer side: the unique identifier of every stored item, in no particular order.
    virtual QStringList identifiers() = 0;
    // The items matching every term of `text`, best rank first, at most `limit`. Ends early,
    // throwing, once `stop` is raised or interrupt() was called during it.
    virtual std::vector<Match> query(const QString &text, int limit, const std::atomic<bool> &stop) = 0;
    // The items matching, for every group, at least one of its words, best rank first, at most
    // `limit`; stops as query() does. A store without word alternatives matches each group's
    // first word alone.
    virtual std::vector<Match> queryAlternatives(
        const std::vector<QStringList> &groups, int limit, const std::atomic<bool> &stop)
    {
        QStringList firsts;
        for (const QStringList &group : groups) {
            if (!group.isEmpty())
                firsts << group.first();
        }
        return query(firsts.join(u' '), limit, stop);
    }
    // The distinct words of the indexed texts that begin with `prefix`, as the index folded them
    // (lower case, without diacritics), in code-point order, at most `limit`. None by default.
    virtual QStringList vocabulary(const QString &prefix, int limit)
    {
        Q_UNUSED(prefix);
        Q_UNUSED(limit);
        return {};
    }
    virtual void interrupt() = 0;
};

} // namespace tessaly
