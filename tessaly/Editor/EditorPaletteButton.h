#pragma once

#include "tessaly/Editor/ToolKeyboardShortcut.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QAbstractButton>

#include <optional>

namespace tessaly {

// The one button of the editor's palette and toolbar: a symbol in a 28-pixel capsule inside a
// frame of at least 44 x 44 that takes clicks everywhere. Selected, the symbol is drawn in the
// accent colour on a faint accent capsule and the button reads as checked to assistive
// technologies; otherwise the symbol is in the secondary ink. Its tooltip is the hint (or the
// label) followed by its single-key shortcut, as "  (K)". Disabled, it stays visible at
// opacity 0.35 with a tooltip that says why (setAvailability).
class EditorPaletteButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int frameSize = 44;
    static constexpr int glyphFrame = 28;
    static constexpr qreal disabledOpacity = 0.35;

    enum class Ink { secondary, primary };

    EditorPaletteButton(SymbolIcon icon, const QString &label, std::optional<QString> hint = std::nullopt,
        std::optional<QChar> shortcutKey = std::nullopt, QWidget *parent = nullptr);

    void setSymbol(SymbolIcon icon);
    SymbolIcon symbol() const { return m_icon; }
    void setLabel(const QString &label);
    void setHint(std::optional<QString> hint);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // Whether text is being typed into an annotation: the single-key shortcut steps aside.
    void setTyping(bool typing);
    // Toolbar buttons draw their symbol in the full ink colour.
    void setInk(Ink ink);
    // Enabled at full opacity with the usual tooltip, or disabled at 0.35 with `whyNot` as the
    // tooltip.
    void setAvailability(bool enabled, const QString &whyNot = {});
    qreal opacity() const;

    // The tooltip for a hint (or label) and an optional shortcut key.
    static QString tooltipText(const QString &hintOrLabel, std::optional<QChar> shortcutKey);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    // The selected state comes from the owner, never from the click itself.
    void nextCheckState() override { }

private:
    void refresh();

    SymbolIcon m_icon;
    QString m_label;
    std::optional<QString> m_hint;
    std::optional<QChar> m_shortcutKey;
    bool m_selected = false;
    bool m_typing = false;
    Ink m_ink = Ink::secondary;
    QString m_whyNot;
};

} // namespace tessaly
