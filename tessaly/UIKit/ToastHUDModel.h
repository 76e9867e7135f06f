#pragma once

#include "tessaly/UIKit/ToastKind.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace tessaly {

// The toasts on screen, oldest first, at most three after a show. Main thread.
class ToastHUDModel : public QObject {
    Q_OBJECT
public:
    static constexpr int maximumItems = 3;

    struct Item {
        QUuid id;
        ToastKind kind;
        std::optional<ToastAction> action;
        friend bool operator==(const Item &, const Item &) = default;
    };

    using QObject::QObject;

    const std::vector<Item> &items() const { return m_items; }
    // Adds a toast; drops the oldest beyond three. Returns the new item's id.
    QUuid show(ToastKind kind, std::optional<ToastAction> action = std::nullopt);
    // Removes the item with `id` (if present), then reports a change either way.
    void dismiss(const QUuid &id);

    // Called when a dismissal leaves the list empty.
    std::function<void()> onEmpty;
    // Called after every show and every dismissal.
    std::function<void()> onItemsChanged;

Q_SIGNALS:
    void itemsChanged();

private:
    void setItems(std::vector<Item> items);

    std::vector<Item> m_items;
};

} // namespace tessaly
