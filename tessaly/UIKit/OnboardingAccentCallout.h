#pragma once

#include "Platform/Appearance/ColorScheme.h"
#include "tessaly/UIKit/AppIcon.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <optional>

class QLabel;

namespace tessaly {

// A note on an onboarding step, on a faintly tinted rounded card with an accent outline: either
// one paragraph (with an optional icon tile), or a list of rows, each an icon tile, a short
// heading and a body. It is as tall as its text needs at its width and never cuts text off.
// Texts are shown as given. A paragraph callout is one widget that draws its card, tile and text
// as one kept picture (it opens with the first onboarding page, where each widget counts) and is
// read by assistive technology as the static text it shows; a list of rows lays out labels.
class OnboardingAccentCallout : public QWidget {
    Q_OBJECT
public:
    struct Row {
        AppIcon icon;
        QColor color;
        QString lead;
        QString body;
    };

    OnboardingAccentCallout(const QString &text, std::optional<AppIcon> icon, const QColor &color,
        QWidget *parent = nullptr);
    explicit OnboardingAccentCallout(const QList<Row> &rows, QWidget *parent = nullptr);

    static constexpr int horizontalInset = 12;
    static constexpr int verticalInset = 8;
    static constexpr int spacing = 12;
    static constexpr int rowTextSpacing = 4;
    static constexpr qreal cornerRadius = 16;

    // The card's fill: the translucent material under the primary wash.
    static QColor fillUnderWash(ColorScheme scheme);

    // A paragraph callout's text and tile (empty and none for a list of rows).
    const QString &text() const { return m_text; }
    std::optional<AppIcon> icon() const { return m_icon; }
    QColor iconColor() const { return m_iconColor; }

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColors();
    // The paragraph's font: the caption's medium weight over the callout's own font.
    QFont paragraphFont() const;
    // Where the paragraph starts, and how wide it is in a callout `width` wide.
    int textLeft() const;
    int textWidth(int width) const;
    int textHeight(int width) const;
    // The kept picture's key for these colours.
    QString keptKey(const QColor &fill, const QColor &edge, ColorScheme scheme) const;

    bool m_paragraph = false;
    QString m_text;
    std::optional<AppIcon> m_icon;
    QColor m_iconColor;
    // The latest height asked for a width: layouts ask the same question many times.
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
    struct Hints {
        QSize size;
        QSize minimum;
    };
    mutable std::optional<Hints> m_hints;

    QList<QLabel *> m_inkLabels;
    QList<QLabel *> m_secondaryLabels;
};

} // namespace tessaly
