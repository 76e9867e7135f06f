#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace tessaly {

// The artwork at the top of an onboarding slide: a 16:9 picture inset at the top and both sides,
// fading out over its lowest 12 %. It reports the height it would like (before any cap) whenever
// that changes, so the slide around it can size itself.
class OnboardingSlide : public QWidget {
    Q_OBJECT
public:
    OnboardingSlide(QString name, qreal artworkInset, std::optional<qreal> heightCap = std::nullopt,
        std::function<void(qreal)> onNaturalHeight = {}, bool rendersArtwork = true,
        QWidget *parent = nullptr);

    // N = i + (w − 2i) × 9/16 when w > 2i, else 0.
    static qreal naturalHeight(qreal width, qreal inset);
    // min(cap, N) with a cap, else N.
    static qreal height(qreal width, qreal inset, std::optional<qreal> cap);

    // A new cap (none: the natural height); the layout around it follows.
    void setHeightCap(std::optional<qreal> cap);
    std::optional<qreal> heightCap() const { return m_cap; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void report();

    QString m_name;
    qreal m_inset;
    std::optional<qreal> m_cap;
    std::function<void(qreal)> m_onNaturalHeight;
    bool m_rendersArtwork;
    std::optional<qreal> m_reported;
    // The width the latest size hint was given at.
    mutable int m_hintWidth = -1;
};

} // namespace tessaly
