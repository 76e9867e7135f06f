#include "tessaly/Onboarding/ImportFolderStep.h"

#include "Core/Logging.h"
#include "Telemetry/ActionFailureReporter.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/UIKit/OnboardingStepLayout.h"
#include "tessaly/SystemIntegration/ScreenshotFolderPicker.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/MiddleElidedLabel.h"
#include "tessaly/UIKit/OnboardingAccentCallout.h"
#include "tessaly/UIKit/OnboardingIconTile.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcOnboarding)

namespace {

QString displayName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

// Qt's own folder dialog, not blocking: the page goes on drawing while it is up.
void openFolderDialog(const QString &start, QWidget *parent,
    std::function<void(std::optional<QString>, std::optional<QString>)> done)
{
    auto *dialog = new QFileDialog(parent, ImportFolderStep::tr("Choose a Screenshot Folder"), start);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("onboardingFolderDialog"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    auto finished = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, finished](const QString &folder) {
        *finished = true;
        done(folder, std::nullopt);
    });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [done, finished] {
        if (!std::exchange(*finished, true))
            done(std::nullopt, std::nullopt);
    });
    dialog->open();
}

} // namespace

ImportFolderStep::ImportFolderStep(
    OnboardingEngine &engine, const OnboardingPageServices &services, QWidget *parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_services(services)
{
    setObjectName(QStringLiteral("onboardingImportFolder"));
    const std::optional<QString> granted = ScreenshotFolderPicker::bookmarkedFolderPath(defaults());
    m_hasGranted = granted.has_value();
    m_folderPath = granted ? *granted : ScreenshotFolderPicker::defaultFolderPath();

    auto *content = new QWidget;
    QVBoxLayout *column = OnboardingStepLayout::column(content);
    column->addWidget(OnboardingStepLayout::title(tr("Clean Up Your Screenshots"), content));
    column->addWidget(OnboardingStepLayout::subtitle(
        tr("Organize and clear screenshot clutter from your screenshot folder."), content));

    auto *row = new QWidget(content);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    rowLayout->addWidget(new OnboardingIconTile(AppIcon::photos, AppColor::accent(), row));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // The whole path: a folder's name alone ("Screenshots") does not tell which one is read.
    m_name = new MiddleElidedLabel(row);
    m_name->setObjectName(QStringLiteral("onboardingImportFolderName"));
    auto *caption = new QLabel(tr("Screenshot folder to scan and organize"), row);
    caption->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(m_name);
    texts->addWidget(caption);
    rowLayout->addLayout(texts, 1);
    m_change = new QPushButton(tr("Change…"), row);
    m_change->setObjectName(QStringLiteral("onboardingImportFolderChange"));
    m_change->setAccessibleName(tr("Change folder"));
    rowLayout->addWidget(m_change);
    column->addWidget(row);
    column->addWidget(new OnboardingAccentCallout(
        tr("Only screenshots in this folder are read, and they are read here on this computer."),
        std::nullopt, AppColor::accent(), content));

    m_skip = OnboardingStepLayout::secondaryButton(
        tr("Skip"), QStringLiteral("onboardingImportFolderSkip"), this);
    m_continue = OnboardingStepLayout::primaryButton(
        tr("Continue"), QStringLiteral("onboardingImportFolderContinue"), this);
    m_continue->setDefault(true);
    QWidget *actions = OnboardingStepLayout::buttonRow({ m_skip, m_continue }, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        new OnboardingStepLayout(QStringLiteral("onb-slide-import-folder"), content, actions, true, this));

    showFolder();
    connect(m_change, &QPushButton::clicked, this, [this] { openPicker(FolderPickerIntent::change); });
    connect(m_skip, &QPushButton::clicked, this, [this] { m_engine.advance(); });
    connect(m_continue, &QPushButton::clicked, this, [this] {
        if (m_hasGranted)
            m_engine.advance();
        else
            openPicker(FolderPickerIntent::syncAndContinue);
    });
}

void ImportFolderStep::showFolder()
{
    m_name->setFullText(QDir::toNativeSeparators(m_folderPath));
    qCInfo(lcOnboarding).noquote()
        << QStringLiteral("import folder page: the row shows %1").arg(m_name->fullText());
}

QSettings &ImportFolderStep::defaults() const
{
    return m_services.defaults ? *m_services.defaults : AppSettings::shared().defaults();
}

QMessageBox *ImportFolderStep::alert() const
{
    return m_alert;
}

QString ImportFolderStep::startFolder() const
{
    if (m_folderPath.startsWith(QLatin1Char('/')))
        return m_folderPath;
    if (const std::optional<QString> granted = ScreenshotFolderPicker::bookmarkedFolderPath(defaults()))
        return *granted;
    return QDir::homePath();
}

void ImportFolderStep::openPicker(FolderPickerIntent intent)
{
    m_intent = intent;
    QPointer<ImportFolderStep> self(this);
    auto done = [self](std::optional<QString> folder, std::optional<QString> failure) {
        if (self)
            self->pickerFinished(std::move(folder), std::move(failure));
    };
    if (m_services.chooseFolder)
        m_services.chooseFolder(startFolder(), this, std::move(done));
    else
        openFolderDialog(startFolder(), window(), std::move(done));
}

QString ImportFolderStep::pickerFailureText()
{
    return tr("Tessaly couldn't access the chosen folder. Choose a folder you have permission to open, or "
              "click Skip.");
}

QString ImportFolderStep::accessFailureText(
    const QString &folder, bool exists, std::optional<int> accessError)
{
    const QString name = displayName(folder);
    using E = ScreenshotFolderPicker::AccessError;
    if (exists && accessError == int(E::bookmarkUnavailable))
        return tr(
            "Tessaly couldn't keep access to “%1”. Quit and reopen Tessaly, then choose the folder again.")
            .arg(name);
    if (exists && accessError == int(E::securityScopeUnavailable))
        return tr("Your system didn't let Tessaly read “%1”. Allow your user to read and open this folder in "
                  "its permissions, then choose it again.")
            .arg(name);
    return tr("Tessaly couldn't access “%1”. Choose a folder you have permission to open, or click Skip.")
        .arg(name);
}

void ImportFolderStep::pickerFinished(std::optional<QString> folder, std::optional<QString> failure)
{
    const std::optional<FolderPickerIntent> intent = std::exchange(m_intent, std::nullopt);
    if (!folder) {
        if (!failure)
            return; // cancelled: nothing to say
        ActionFailureReporter::report(QStringLiteral("onboarding_folder_pick_import"), *failure);
        showFailure(pickerFailureText());
        return;
    }
    const ScreenshotFolderPicker::Stored stored = ScreenshotFolderPicker::storeBookmark(defaults(), *folder);
    if (!stored.path) {
        const bool exists = QFileInfo(*folder).isDir();
        const QString message = accessFailureText(
            *folder, exists, stored.error ? std::optional<int>(int(*stored.error)) : std::nullopt);
        ActionFailureReporter::report(QStringLiteral("onboarding_folder_pick_accept"),
            exists && stored.error ? ScreenshotFolderPicker::description(*stored.error)
                                   : QStringLiteral("the chosen folder does not exist"));
        showFailure(message);
        return;
    }
    m_folderPath = *stored.path;
    m_hasGranted = true;
    qCInfo(lcOnboarding).noquote() << QStringLiteral("import folder granted: %1").arg(m_folderPath);
    showFolder();
    if (intent == FolderPickerIntent::syncAndContinue)
        m_engine.advance();
}

void ImportFolderStep::showFailure(const QString &message)
{
    m_error = message;
    qCInfo(lcOnboarding).noquote() << QStringLiteral("import folder alert: %1").arg(message);
    if (m_alert)
        m_alert->deleteLater();
    m_alert = new QMessageBox(QMessageBox::Warning, tr("Action Failed"), message, QMessageBox::Ok, window());
    m_alert->setObjectName(QStringLiteral("onboardingImportFolderAlert"));
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert->setTextFormat(Qt::PlainText);
    QPointer<ImportFolderStep> self(this);
    connect(m_alert, &QMessageBox::finished, this, [self] {
        if (!self)
            return;
        self->m_error.reset();
        self->m_alert = nullptr;
    });
    m_alert->open();
}

} // namespace tessaly
