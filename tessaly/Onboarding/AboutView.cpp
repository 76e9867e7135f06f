#include "tessaly/Onboarding/AboutView.h"

#include "tessaly/App/BuildInfo.h"

#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace tessaly {

namespace {
constexpr int iconSize = 56;
const char *const logoResource = ":/tessaly/marks/app-logo.svg";

// Blank includes spaces only; any other value is returned untrimmed.
QString orDash(const QString &value)
{
    return value.trimmed().isEmpty() ? QStringLiteral("—") : value;
}
} // namespace

AboutView::AboutView(QWidget *parent)
    : AboutView(current(), parent)
{
}

AboutView::AboutView(const Info &info, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("aboutView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignCenter);

    auto *icon = new QLabel(this);
    // The size is in logical pixels: at a device ratio of 2 the icon is drawn with 112 pixels a
    // side and still takes up 56.
    icon->setPixmap(
        QIcon(QString::fromLatin1(logoResource)).pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignHCenter);
    icon->setAccessibleName(tr("Tessaly icon"));
    m_name = new QLabel(info.name.trimmed().isEmpty() ? QStringLiteral("Tessaly") : info.name, this);
    QFont nameFont = m_name->font();
    nameFont.setBold(true);
    m_name->setFont(nameFont);
    m_version = new QLabel(versionLine(info), this);
    m_version->setForegroundRole(QPalette::PlaceholderText);
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto *notice = new QLabel(copyright(), this);
    notice->setForegroundRole(QPalette::PlaceholderText);
    notice->setWordWrap(true);
    // Runs after the texts are set, since the accessible names are read from them. Plain text
    // keeps a name such as "<b>x</b>" from being rendered as markup.
    for (QLabel *label : { m_name, m_version, notice }) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter);
        label->setAccessibleName(label->text());
    }
    layout->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(m_name);
    texts->addWidget(m_version);
    layout->addLayout(texts);
    layout->addWidget(notice);
}

// The `build` field carries the channel, which versionLine() puts in the brackets.
AboutView::Info AboutView::current()
{
    return { QStringLiteral("Tessaly"), QString::fromLatin1(build::version),
        QString::fromLatin1(build::channel) };
}

QString AboutView::versionLine(const Info &info)
{
    return tr("Version %1 (%2)").arg(orDash(info.version), orDash(info.build));
}

QString AboutView::copyright()
{
    return tr("© 2026 The Tessaly developers. All rights reserved.");
}

} // namespace tessaly
