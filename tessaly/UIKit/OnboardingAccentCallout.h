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
// Texts are shown as given.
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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColors();

    QList<QLabel *> m_inkLabels;
    QList<QLabel *> m_secondaryLabels;
};

} // namespace tessaly
