#pragma once

#include <QObject>
#include <QPointer>

#include <array>
#include <optional>

class QWidget;

namespace tessaly {

class AppSettings;
class ImportCoordinator;
class ScreenshotGridViewModel;
class ScreenshotStore;
class VisionIndexer;

// The program's shared objects as a window's widgets find them. The root of a window places
// them on its top widget; any widget below finds each one on its nearest ancestor that placed
// it (placing one as absent hides what an ancestor placed). A window that is not a child of its
// presenter, such as a sheet, gets the presenter's set through capture() and apply().
//
// The store, the settings, the grid model, the import coordinator and the indexer come back
// typed. The progress models and the sync engines stay plain QObjects here: the kit needs
// nothing of them, and the windows that read them cast to the narrow interfaces they use.
class SceneObjects {
public:
    enum class Member {
        store,
        progressModel,
        overallProgress,
        importCoordinator,
        appSettings,
        gridViewModel,
        syncEngine,
        sharedSyncEngine,
        visionIndexer,
    };
    static constexpr int memberCount = int(Member::visionIndexer) + 1;

    // The set `widget` finds now.
    static SceneObjects capture(const QWidget *widget);
    // Places every member on `widget`, in the order of Member, absent ones as absent.
    void apply(QWidget *widget) const;

    // Places one object (null: absent) on `widget` for it and the widgets below it.
    static void place(QWidget *widget, Member member, QObject *object);
    // The object `widget` finds for `member`, or null.
    static QObject *find(const QWidget *widget, Member member);

    QObject *get(Member member) const { return m_objects[size_t(member)].data(); }
    void set(Member member, QObject *object) { m_objects[size_t(member)] = object; }

    ScreenshotStore *store() const;
    AppSettings *appSettings() const;
    ScreenshotGridViewModel *gridViewModel() const;
    QObject *progressModel() const { return get(Member::progressModel); }
    QObject *overallProgress() const { return get(Member::overallProgress); }
    ImportCoordinator *importCoordinator() const;
    QObject *syncEngine() const { return get(Member::syncEngine); }
    QObject *sharedSyncEngine() const { return get(Member::sharedSyncEngine); }
    VisionIndexer *visionIndexer() const;

private:
    std::array<QPointer<QObject>, memberCount> m_objects;
};

} // namespace tessaly
