/*
 * Keeps the list of toasts by building a changed copy and handing it to one setter, which emits
 * the signal only when the copy differs; the callbacks run after that either way.
 */
#include "tessaly/UIKit/ToastHUDModel.h"

#include <algorithm>

namespace tessaly {

QUuid ToastHUDModel::show(ToastKind kind, std::optional<ToastAction> action)
{
    const QUuid id = QUuid::createUuid();
    auto items = m_items;
    items.push_back({ id, std::move(kind), std::move(action) });
    setItems(items);
    // Going past the limit publishes twice: with A, B and C shown, adding D first sets A B C D and
    // then B C D, so itemsChanged fires two times but onItemsChanged once.
    if (int(items.size()) > maximumItems) {
        items.erase(items.begin(), items.end() - maximumItems);
        setItems(std::move(items));
    }
    if (onItemsChanged)
        onItemsChanged();
    return id;
}

void ToastHUDModel::dismiss(const QUuid &id)
{
    auto items = m_items;
    std::erase_if(items, [&](const Item &item) { return item.id == id; });
    setItems(std::move(items));
    if (onItemsChanged)
        onItemsChanged();
    if (m_items.empty() && onEmpty)
        onEmpty();
}

void ToastHUDModel::setItems(std::vector<Item> items)
{
    if (items == m_items)
        return;
    m_items = std::move(items);
    Q_EMIT itemsChanged();
}

} // namespace tessaly
