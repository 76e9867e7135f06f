#pragma once

#include "tessaly/UIKit/SymbolIcon.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <functional>

namespace tessaly {

// What a toast says: one case per confirmed (or failed) user action.
class ToastKind {
    Q_DECLARE_TR_FUNCTIONS(ToastKind)

public:
    enum class Case {
        failed,
        imported,
        trashed,
        restored,
        deleted,
        restoredOriginal,
        copied,
        droppedOut,
        reportSent,
        markedPrivate,
        unmarkedPrivate,
        saved,
        keptInTessalyOnly,
        restoreFailed,
        restoreNeedsInternet,
        alreadyInLibrary,
    };

    static ToastKind failed(QString message);
    static ToastKind imported(int64_t newCount, int64_t scanned);
    static ToastKind trashed(int64_t count);
    static ToastKind restored(int64_t count);
    static ToastKind deleted(int64_t count);
    static ToastKind restoredOriginal(bool inTessalyOnly);
    static ToastKind copied() { return ToastKind(Case::copied); }
    static ToastKind droppedOut() { return ToastKind(Case::droppedOut); }
    static ToastKind reportSent() { return ToastKind(Case::reportSent); }
    static ToastKind markedPrivate() { return ToastKind(Case::markedPrivate); }
    static ToastKind unmarkedPrivate() { return ToastKind(Case::unmarkedPrivate); }
    static ToastKind saved() { return ToastKind(Case::saved); }
    static ToastKind keptInTessalyOnly() { return ToastKind(Case::keptInTessalyOnly); }
    static ToastKind restoreFailed() { return ToastKind(Case::restoreFailed); }
    static ToastKind restoreNeedsInternet() { return ToastKind(Case::restoreNeedsInternet); }
    // A capture whose very pixels the library already holds.
    static ToastKind alreadyInLibrary() { return ToastKind(Case::alreadyInLibrary); }

    // The shared failure messages callers wrap in failed().
    static QString copyFailedMessage();
    static QString importFailedMessage();

    Case kindCase() const { return m_case; }
    // The text the card shows (translated; counts below 2 read as the singular).
    QString title() const;
    SymbolIcon symbol() const;
    // The four kinds drawn with the error badge.
    bool isFailure() const { return symbol() == SymbolIcon::errorBadge; }

    friend bool operator==(const ToastKind &, const ToastKind &) = default;

private:
    static ToastKind counted(Case kindCase, int64_t count);
    explicit ToastKind(Case kindCase)
        : m_case(kindCase)
    {
    }

    Case m_case;
    QString m_message;
    int64_t m_first = 0;
    int64_t m_second = 0;
    bool m_flag = false;
};

// The optional button of a toast. Two actions are equal when their titles are.
struct ToastAction {
    QString title;
    std::function<void()> handler;

    friend bool operator==(const ToastAction &a, const ToastAction &b) { return a.title == b.title; }
};

} // namespace tessaly
