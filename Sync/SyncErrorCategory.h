#pragma once

#include <QString>

#include <cstdint>

namespace tessaly {

struct SyncError;

// The engine's view of why sync is failing.
struct SyncErrorCategory {
    enum class Kind { schemaError, notAuthenticated, quotaExceeded, other };
    // Whether retrying later can help, or a person has to act first.
    enum class Recovery { retryable, requiresHumanAttention };
    // What classifying one error gives: its category and how it can recover.
    struct Classification;

    Kind kind = Kind::other;
    int64_t schemaCode = 0; // schemaError only

    // The category and recovery class of any error (Sync/SyncErrorClassification.cpp).
    static Classification classify(const SyncError &error);

    // "notAuthenticated", "quotaExceeded", "other", or "schemaError(code: <code>)".
    QString text() const
    {
        switch (kind) {
        case Kind::schemaError:
            return QStringLiteral("schemaError(code: %1)").arg(schemaCode);
        case Kind::notAuthenticated:
            return QStringLiteral("notAuthenticated");
        case Kind::quotaExceeded:
            return QStringLiteral("quotaExceeded");
        case Kind::other:
            break;
        }
        return QStringLiteral("other");
    }

    // A schema error matches only one with the same code; the code means nothing for the others.
    friend bool operator==(const SyncErrorCategory &a, const SyncErrorCategory &b)
    {
        return a.kind == b.kind && (a.kind != Kind::schemaError || a.schemaCode == b.schemaCode);
    }
};

struct SyncErrorCategory::Classification {
    SyncErrorCategory category;
    Recovery recovery = Recovery::retryable;
    friend bool operator==(const Classification &, const Classification &) = default;
};

} // namespace tessaly
