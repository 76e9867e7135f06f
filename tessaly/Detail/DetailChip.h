#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace tessaly {

// A small rounded chip of the detail screen: an optional icon, a text cut to fit, an optional
// checkmark. Library text is drawn as plain text.
class DetailChip : public QWidget {
    Q_OBJECT
public:
    struct Content {
        std::optional<QString> icon; // a theme icon name
        QString text;
        bool monospaced = false;
        std::optional<QColor> iconTint;
        QColor textTint;
        bool showsCheckmark = false;
        Qt::TextElideMode truncationMode = Qt::ElideRight;
    };

    // Longest chip before its text is cut, in device-independent pixels.
    static constexpr int maximumWidth = 240;

    explicit DetailChip(Content content, QWidget *parent = nullptr);

    const Content &content() const { return m_content; }
    // New content (the check mark after a copy); the chip resizes to it.
    void setContent(Content content);
    // The text as drawn at the chip's current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont chipFont() const;
    int decorationWidth() const;

    Content m_content;
};

} // namespace tessaly
