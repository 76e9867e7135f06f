#include "tessaly/Feed/FeedSharePicker.h"

#include "tessaly/Feed/FeedFileExport.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

namespace tessaly {

// One menu on screen and the caller waiting for its outcome, told exactly once.
struct DesktopSharePicker::Presentation {
    QPointer<QMenu> menu;
    Finished finished;
    bool done = false;

    void finish(std::optional<SharingService> service)
    {
        if (done)
            return;
        done = true;
        if (finished)
            finished(std::move(service));
    }
};

DesktopSharePicker::~DesktopSharePicker()
{
    if (!m_current)
        return;
    m_current->finish(std::nullopt);
    if (m_current->menu)
        m_current->menu->close();
}

SharingService DesktopSharePicker::copyService()
{
    return { SharingService::Kind::other, QObject::tr("Copy") };
}

SharingService DesktopSharePicker::openService()
{
    return { SharingService::Kind::other, QObject::tr("Open") };
}

SharingService DesktopSharePicker::emailService()
{
    return { SharingService::Kind::composeEmail, QObject::tr("E-mail") };
}

QStringList DesktopSharePicker::emailArguments(const QStringList &files)
{
    QStringList arguments;
    for (const QString &file : files)
        arguments << QStringLiteral("--attach") << QFileInfo(file).absoluteFilePath();
    return arguments;
}

namespace {
void tellOpenFailed(const QString &file)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QObject::tr("Tessaly"),
        QObject::tr("Couldn't open \u201c%1\u201d").arg(QFileInfo(file).fileName()), QMessageBox::Ok);
    box->setObjectName(QLatin1String(DesktopSharePicker::openFailedName));
    box->setInformativeText(
        QObject::tr("No application for images is set up on this computer. Install an image "
                    "viewer, or use Copy and paste the screenshot where you need it."));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

// xdg-open starts at once and answers later: its exit code says whether a program took the
// file (QDesktopServices only reports that xdg-open started, so a desktop without an image
// viewer would fail in silence).
bool openWithDesktop(const QString &file)
{
    // No parent: a program that opens the file in the foreground (xdg-open waits for it on some
    // desktops) must outlive our quitting, and a QProcess that is destroyed kills its child.
    auto *opener = new QProcess;
    QObject::connect(
        opener, &QProcess::finished, opener, [opener, file](int exitCode, QProcess::ExitStatus status) {
            if (status != QProcess::NormalExit || exitCode != 0)
                tellOpenFailed(file);
            opener->deleteLater();
        });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, file](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        tellOpenFailed(file);
        opener->deleteLater();
    });
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    opener->start(QStringLiteral("xdg-open"), { QFileInfo(file).absoluteFilePath() });
    return true;
}
} // namespace

bool DesktopSharePicker::perform(const SharingService &service, const QStringList &files)
{
    if (files.isEmpty())
        return false;
    if (service == copyService()) {
        std::vector<QString> list(files.begin(), files.end());
        QGuiApplication::clipboard()->setMimeData(FeedFileExport::clipboardData(list));
        return true;
    }
    if (service == openService())
        return openWithDesktop(files.front());
    if (service == emailService())
        return QProcess::startDetached(QStringLiteral("xdg-email"), emailArguments(files));
    return false;
}

void DesktopSharePicker::present(QStringList files, QWidget *anchor, QRect anchorRect, Qt::Edge towards, Finished finished)
{
    // Only one menu is up at a time: the older one ends before the newer one shows.
    if (const std::shared_ptr<Presentation> earlier = std::exchange(m_current, nullptr)) {
        earlier->finish(std::nullopt);
        if (earlier->menu)
            earlier->menu->close();
    }
    if (files.isEmpty()) {
        if (finished)
            finished(std::nullopt);
        return;
    }
    auto shown = std::make_shared<Presentation>();
    shown->finished = std::move(finished);
    auto *menu = new QMenu(anchor);
    shown->menu = menu;
    m_current = shown;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QObject::tr("Share"));
    std::vector<SharingService> services { copyService(), emailService() };
    if (files.size() == 1)
        services.insert(services.begin() + 1, openService());
    for (const SharingService &service : services) {
        QAction *action = menu->addAction(service.title);
        QObject::connect(action, &QAction::triggered, menu, [service, files, shown] {
            shown->finish(DesktopSharePicker::perform(service, files) ? std::optional(service) : std::nullopt);
        });
    }
    QObject::connect(menu, &QMenu::aboutToHide, menu, [shown] {
        // A choice is delivered before the menu hides; closing without one finishes empty.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [shown] { shown->finish(std::nullopt); }, Qt::QueuedConnection);
    });
    // A menu destroyed while up (its anchor went) hides without telling anyone.
    QObject::connect(menu, &QObject::destroyed, [shown] { shown->finish(std::nullopt); });
    const QPoint at = towards == Qt::LeftEdge ? anchorRect.topLeft() - QPoint(menu->sizeHint().width(), 0)
                                              : anchorRect.topRight();
    menu->popup(at);
}

} // namespace tessaly
