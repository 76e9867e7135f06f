#pragma once

#include <QMovie>
#include <QPointer>
#include <QWidget>

namespace tessaly {

// A short tutorial animation bundled with the program, played without sound in an endless loop on a
// rounded card (835 : 883, fitted, corner radius 16, a hairline border). Linux has no bundled
// movie player for the original's video, so the animation is any format QMovie reads (GIF, WebP).
// When the file is missing or unreadable the card shows a faint placeholder drawing of the keys
// instead: never an error. Main thread.
class LoopingVideoPlayer : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize aspect { 835, 883 };
    static constexpr int cornerRadius = 16;

    // `resource` is the file name without extension, `ext` its extension.
    LoopingVideoPlayer(const QString &resource, const QString &ext, QWidget *parent = nullptr);
    ~LoopingVideoPlayer() override;

    // Where the program's bundled `resource`.`ext` lives: beside the executable (the build tree),
    // its share/tessaly folder, then the data folders of XDG_DATA_DIRS (tessaly/); empty when none
    // holds it.
    static QString bundledPath(const QString &resource, const QString &ext);

    // Plays `path` (a placeholder when it cannot be read). For the bundled lookup's callers and
    // tests that bring their own file.
    void setSource(const QString &path);

    bool showsPlaceholder() const { return !m_movie; }
    QMovie *movie() const { return m_movie; }
    // How often the animation started over at its end.
    int loopsCompleted() const { return m_loops; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QRectF cardRect() const;
    void paintPlaceholder(QPainter &painter, const QRectF &card) const;

    QPointer<QMovie> m_movie;
    int m_loops = 0;
};

} // namespace tessaly
