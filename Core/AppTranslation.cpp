#include "Core/AppTranslation.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTranslator>

namespace tessaly {

namespace {

Q_LOGGING_CATEGORY(translationLog, "halvrn7.tessaly.app")

struct Installed {
    QTranslator translator;
    bool loaded = false;
    bool installed = false;
};

Installed &shared()
{
    static Installed installed;
    static const bool once = [] {
        const QString path = QStringLiteral(":/tessaly/i18n/tessaly_en.qm");
        if (!QFile::exists(path))
            return true;
        installed.loaded = installed.translator.load(path);
        if (!installed.loaded)
            qCWarning(translationLog, "translation: the embedded English texts could not be loaded");
        return true;
    }();
    (void)once;
    return installed;
}

} // namespace

bool AppTranslation::install()
{
    Installed &state = shared();
    if (!state.loaded)
        return false;
    if (!state.installed)
        state.installed = QCoreApplication::installTranslator(&state.translator);
    return state.installed;
}

void AppTranslation::remove()
{
    Installed &state = shared();
    if (state.installed)
        QCoreApplication::removeTranslator(&state.translator);
    state.installed = false;
}

bool AppTranslation::isInstalled()
{
    return shared().installed;
}

} // namespace tessaly
