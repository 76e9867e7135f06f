// `tessaly-feed` shows the library feed in a window of its own: the user's library, or with
// `--demo <count>` a generated library in a temporary folder (nothing of the user's is touched).

#include "Core/AppTranslation.h"
#include "Core/Clock.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ScreenshotRow.h"
#include "tessaly/App/AppIdentity.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/ThumbnailCache.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <optional>

using namespace tessaly;

namespace {

// Waits for a task and gives its failure as text. QCoro::waitFor alone never returns when the
// task throws (QCoro 0.8), which would leave the window-less program hanging for good.
template<class T>
std::optional<T> waitOrFail(QCoro::Task<T> task, QString *failure)
{
    // The task and the pointer are passed as parameters, not captured: a coroutine keeps its
    // parameters in its frame, whereas captures would go with the temporary lambda.
    auto guarded = [](QCoro::Task<T> inner, QString *why) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(inner);
        } catch (const std::exception &error) {
            *why = QString::fromLocal8Bit(error.what());
        } catch (...) {
            *why = QStringLiteral("unknown error");
        }
        co_return std::nullopt;
    }(std::move(task), failure);
    // Runs an event loop until the task ends, so the application object must exist by then. An
    // empty result means failure, with the reason in `failure`.
    return QCoro::waitFor(guarded);
}

// Returns the exit code for main to pass on.
int libraryUnusable(const QString &databasePath, const QString &why)
{
    std::fprintf(stderr, "tessaly-feed: the library at %s cannot be opened: %s\n",
        qPrintable(QDir::toNativeSeparators(databasePath)), qPrintable(why));
    return 1;
}

// Writes one picture per row into `thumbs` and then all rows in a single database write. A failed
// write is only reported, and the program goes on with what the library holds.
void fillDemoLibrary(AppDatabase &database, const QString &thumbs, int count)
{
    QDir().mkpath(thumbs);
    std::vector<Screenshot> rows;
    QDateTime at = QDateTime::currentDateTimeUtc().addSecs(-int64_t(count) * 120);
    for (int i = 0; i < count; ++i) {
        // Every fourth row comes 400 s after the one before and the others 6 s, which gives bursts
        // of four shots with clear gaps between them.
        at = at.addSecs(i % 4 == 0 ? 400 : 6);
        Screenshot s(QUuid::createUuid());
        s.createdAt = at;
        s.source = i % 5 == 0 ? Screenshot::Source::iphone : Screenshot::Source::macos;
        s.width = 1600;
        s.height = 1000;
        // Padded to 32 characters so each row has a hash of its own: row 12 gets thirty zeros and
        // then 12.
        s.sha256 = QByteArray::number(i).rightJustified(32, '0');
        s.generatedName = QStringLiteral("Demo screenshot %1").arg(i + 1);
        s.ocrText = i % 7 == 0 ? QStringLiteral("invoice %1").arg(i) : QStringLiteral("notes %1").arg(i);
        s.ocrIndexed = true;
        QImage image(480, 300, QImage::Format_RGB32);
        // Steps the hue by 37 degrees and wraps at 360, so neighbouring pictures differ clearly:
        // row 9 has hue 333, row 10 has hue 10.
        image.fill(QColor::fromHsv((i * 37) % 360, 90, 230));
        QPainter painter(&image);
        painter.setFont(QFont(QStringLiteral("Sans"), 40));
        painter.drawText(image.rect(), Qt::AlignCenter, QString::number(i + 1));
        // The painter has to finish before the image is saved.
        painter.end();
        const QString path = QDir(thumbs).filePath(QStringLiteral("%1.png").arg(i));
        image.save(path);
        s.thumbnailPath = path;
        rows.push_back(s);
    }
    // The closure holds its own copy of the rows. It returns a value because waitOrFail wraps the
    // result in an optional, which can't hold void.
    auto write = database.dbWriter().write([rows](SqlConnection &c) {
        for (const Screenshot &s : rows)
            ScreenshotRow::insert(c, s);
        return true;
    });
    QString failure;
    if (!waitOrFail(std::move(write), &failure))
        std::fprintf(stderr, "tessaly-feed: the demo library could not be filled: %s\n", qPrintable(failure));
}

} // namespace

int main(int argc, char **argv)
{
    // A demo lives wholly in a temporary folder: its database, files and settings.
    QTemporaryDir demoDir;
    // The parser needs the application object, and the folders must be redirected before anything
    // looks them up, so the raw arguments are searched first. Matching the prefix covers both
    // `--demo 50` and `--demo=50`.
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]).startsWith("--demo")) {
            qputenv("XDG_DATA_HOME", demoDir.filePath(QStringLiteral("data")).toUtf8());
            qputenv("XDG_CACHE_HOME", demoDir.filePath(QStringLiteral("cache")).toUtf8());
        }
    }
    QApplication app(argc, argv);
    AppIdentity::applyTo(app);
    AppTranslation::install();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The Tessaly library feed in a window."));
    parser.addHelpOption();
    parser.addOption({ QStringLiteral("demo"), QStringLiteral("Shows a generated library of <count> screenshots."),
        QStringLiteral("count") });
    parser.process(app);

    const bool demo = parser.isSet(QStringLiteral("demo"));
    // The folder has to exist before the database file can be created in it.
    QDir().mkpath(AppFileLocations::libraryDirectory());
    const QString databasePath = AppFileLocations::databasePath();
    QString failure;
    std::optional<std::shared_ptr<AppDatabase>> opened
        = waitOrFail(AppDatabase::open(databasePath, Clock::system()), &failure);
    // Tests whether the opening failed; the pointer itself is taken out afterwards.
    if (!opened)
        return libraryUnusable(databasePath, failure);
    std::shared_ptr<AppDatabase> database = std::move(*opened);
    // Migration runs directly, not as a task, so its errors are caught here and end the program
    // the same way.
    try {
        database->migrate();
    } catch (const std::exception &error) {
        return libraryUnusable(databasePath, QString::fromLocal8Bit(error.what()));
    }
    // The store gets only a raw pointer to this, so it is declared first and destroyed after the
    // store.
    auto files = std::make_unique<FileStore>();
    // The rows are in place before the store starts observing. A count that isn't a number parses
    // as 0 and is raised to 1.
    if (demo)
        fillDemoLibrary(*database, AppFileLocations::thumbsDirectory(),
            std::max(1, parser.value(QStringLiteral("demo")).toInt()));

    ScreenshotStore::Services services;
    services.fileStore = files.get();
    ScreenshotStore store(database, services);
    store.startObserving();
    // A demo keeps its filter and search text to itself.
    QSettings demoDefaults(demoDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    // Declared after demoDefaults, which it is built on, and before the model that uses it, so
    // destruction in reverse order keeps each one valid for its user.
    std::unique_ptr<AppSettings> demoSettings;
    if (demo)
        demoSettings = std::make_unique<AppSettings>(demoDefaults, nullptr, [] { return true; });
    // Without `--demo` the demo settings are null, so the shared settings are used and the pointer
    // isn't followed.
    FeedViewModel model(store, demo ? *demoSettings : AppSettings::shared());
    FeedScreen screen(model, ThumbnailCache::shared());
    screen.setWindowTitle(QStringLiteral("Tessaly"));
    screen.resize(380, 760);
    screen.show();
    // The variable's value is the path the picture is saved to. The wait of 2.5 s starts now but
    // runs out only inside the event loop below, while the captured locals are still alive.
    if (qEnvironmentVariableIsSet("TESSALY_FEED_SNAPSHOT")) {
        // Writes a picture of the window after it settled, then quits (for checking the look).
        QTimer::singleShot(2500, &app, [&] {
            screen.grab().save(qEnvironmentVariable("TESSALY_FEED_SNAPSHOT"));
            app.quit();
        });
    }
    return app.exec();
}
