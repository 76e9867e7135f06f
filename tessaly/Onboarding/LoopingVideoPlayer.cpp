#include "tessaly/Onboarding/LoopingVideoPlayer.h"

#include "Core/InstallLayout.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QDir>
#include <QFileInfo>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>

namespace tessaly {

LoopingVideoPlayer::LoopingVideoPlayer(const QString &resource, const QString &ext, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("loopingVideoPlayer"));
    setAccessibleName(tr("Tutorial animation"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setSource(bundledPath(resource, ext));
}

LoopingVideoPlayer::~LoopingVideoPlayer() = default;

QString LoopingVideoPlayer::bundledPath(const QString &resource, const QString &ext)
{
    const QString name = resource + QLatin1Char('.') + ext;
    // The program's own copy (the build tree's, or the installed one's), else one in the
    // desktop's data folders.
    QStringList candidates;
    if (const QString own = InstallLayout::dataFile(name); !own.isEmpty())
        candidates << own;
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        candidates << data + QStringLiteral("/tessaly/") + name;
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return QDir::cleanPath(candidate);
    }
    return {};
}

void LoopingVideoPlayer::setSource(const QString &path)
{
    delete m_movie.data();
    m_loops = 0;
    if (!path.isEmpty()) {
        auto *movie = new QMovie(path, QByteArray(), this);
        // Frames already decoded are kept, so the second and later rounds cost no decoding.
        movie->setCacheMode(QMovie::CacheAll);
        if (movie->isValid() && movie->frameCount() != 0) {
            m_movie = movie;
        } else {
            delete movie;
        }
    }
    if (m_movie) {
        connect(m_movie, &QMovie::frameChanged, this, [this] { update(); });
        // A file that plays once (or a few times) still loops here: start over at its end.
        connect(m_movie, &QMovie::finished, this, [this] {
            ++m_loops;
            if (m_movie && isVisible())
                m_movie->start();
        });
        if (isVisible())
            m_movie->start();
    }
    update();
}

int LoopingVideoPlayer::heightForWidth(int width) const
{
    return width * aspect.height() / aspect.width();
}

QSize LoopingVideoPlayer::sizeHint() const
{
    return { 456, heightForWidth(456) };
}

QRectF LoopingVideoPlayer::cardRect() const
{
    QSizeF card = QSizeF(aspect).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    QRectF rect(QPointF(0, 0), card);
    rect.moveCenter(QRectF(this->rect()).center());
    return rect;
}

void LoopingVideoPlayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF card = cardRect();
    QPainterPath shape;
    shape.addRoundedRect(card, cornerRadius, cornerRadius);
    painter.save();
    painter.setClipPath(shape);
    if (m_movie) {
        const QPixmap frame = m_movie->currentPixmap();
        QSizeF fitted = QSizeF(frame.size()).scaled(card.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), fitted);
        target.moveCenter(card.center());
        painter.drawPixmap(target, frame, QRectF(frame.rect()));
    } else {
        paintPlaceholder(painter, card);
    }
    painter.restore();
    const qreal line = 1;
    painter.setPen(QPen(AppColor::inkHairline(), line));
    painter.setBrush(Qt::NoBrush);
    const QRectF border = card.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    painter.drawRoundedRect(border, cornerRadius - line / 2, cornerRadius - line / 2);
}

void LoopingVideoPlayer::paintPlaceholder(QPainter &painter, const QRectF &card) const
{
    QColor fill = AppColor::secondary();
    fill.setAlphaF(0.10f);
    painter.fillRect(card, fill);
    // Three faint key caps (Ctrl, Shift, a digit) say what the animation would have shown.
    QColor ink = AppColor::secondary();
    ink.setAlphaF(0.35f);
    painter.setPen(QPen(ink, 1.5));
    const qreal key = std::min(card.width(), card.height()) / 6;
    const qreal gap = key / 4;
    const qreal rowWidth = 3 * key + 2 * gap;
    QFont font = painter.font();
    font.setPixelSize(std::max(8, int(key / 4)));
    painter.setFont(font);
    const QStringList glyphs { QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("3") };
    for (int i = 0; i < 3; ++i) {
        const QRectF cap(card.center().x() - rowWidth / 2 + i * (key + gap), card.center().y() - key / 2, key, key);
        painter.drawRoundedRect(cap, key / 6, key / 6);
        painter.drawText(cap, Qt::AlignCenter, glyphs[i]);
    }
}

void LoopingVideoPlayer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_movie)
        return;
    if (m_movie->state() == QMovie::Paused)
        m_movie->setPaused(false);
    else if (m_movie->state() == QMovie::NotRunning)
        m_movie->start();
}

void LoopingVideoPlayer::hideEvent(QHideEvent *event)
{
    // Hidden, the animation would only burn cycles: it waits where it is.
    if (m_movie && m_movie->state() == QMovie::Running)
        m_movie->setPaused(true);
    QWidget::hideEvent(event);
}

} // namespace tessaly
