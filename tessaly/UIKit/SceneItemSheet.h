#pragma once

#include "tessaly/UIKit/SceneSheetHost.h"

#include <functional>
#include <optional>

namespace tessaly {

// A sheet driven by an item: it shows while it holds an item, built by `sheet` for that item
// and given the presenter's scene objects; clearing the item closes it, and closing it clears
// the item. `onDismiss` runs each time a sheet goes away. Another item while one is shown
// replaces the sheet. Owned by the presenter. Main thread.
template<class Item>
class SceneItemSheet final : public SceneSheetHost {
public:
    using Builder = std::function<QWidget *(const Item &)>;

    SceneItemSheet(QWidget *presenter, Builder sheet, std::function<void()> onDismiss = {})
        : SceneSheetHost(presenter, std::move(onDismiss))
        , m_build(std::move(sheet))
    {
    }

    const std::optional<Item> &item() const { return m_item; }

    void setItem(std::optional<Item> item)
    {
        if (item == m_item)
            return;
        m_item = std::move(item);
        if (m_item)
            showSheet(m_build(*m_item));
        else
            closeSheet();
    }

protected:
    void sheetClosed() override { m_item.reset(); }

private:
    Builder m_build;
    std::optional<Item> m_item;
};

} // namespace tessaly
