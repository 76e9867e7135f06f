#pragma once

#include <QObject>
#include <QPointer>

#include <array>

class QWidget;

namespace tessaly {

class AppSettings;
class ImportCoordinator;
class ScreenshotGridViewModel;
class ScreenshotStore;
class SharedSyncEngineService;
class SyncEngineService;
class SyncProgressModel;
class UploadProgressSource;
class VisionIndexer;

// The program's shared objects as a window's widgets find them. The root of a window places
// them on its top widget; any widget below finds each one on its nearest ancestor that placed
// it (placing one as absent hides what an ancestor placed). A window that is not a child of its
// presenter, such as a sheet, gets the presenter's set through capture() and apply(). What no
// ancestor placed is found in the application's own set, which the composition root gives once
// the library is open (setApplicationObjects), so every window of the program finds the same
// objects without each one being wired by hand.
//
// Every member comes back as its own type. The library objects, the settings, the grid model,
// the import coordinator, the indexer and the overall progress are QObjects and read as absent
// once destroyed. The sync progress model and the two sync engines are not; the composition
// root owns them for the life of the program, past every window.
//
// Main thread only.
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
    // Places only the members this set holds; `widget` keeps finding the others where it did.
    void placeHeld(QWidget *widget) const;
    // Places `member` on `widget` as absent, hiding what an ancestor or the application placed.
    static void hide(QWidget *widget, Member member);

    // The set found where no ancestor placed a member; empty until given.
    static void setApplicationObjects(const SceneObjects &objects);
    static SceneObjects applicationObjects();

    ScreenshotStore *store() const;
    SyncProgressModel *progressModel() const;
    UploadProgressSource *overallProgress() const;
    ImportCoordinator *importCoordinator() const;
    AppSettings *appSettings() const;
    ScreenshotGridViewModel *gridViewModel() const;
    SyncEngineService *syncEngine() const;
    SharedSyncEngineService *sharedSyncEngine() const;
    VisionIndexer *visionIndexer() const;

    SceneObjects &setStore(ScreenshotStore *store);
    SceneObjects &setProgressModel(SyncProgressModel *model);
    SceneObjects &setOverallProgress(UploadProgressSource *progress);
    SceneObjects &setImportCoordinator(ImportCoordinator *coordinator);
    SceneObjects &setAppSettings(AppSettings *settings);
    SceneObjects &setGridViewModel(ScreenshotGridViewModel *model);
    SceneObjects &setSyncEngine(SyncEngineService *engine);
    SceneObjects &setSharedSyncEngine(SharedSyncEngineService *engine);
    SceneObjects &setVisionIndexer(VisionIndexer *indexer);

    // Whether `member` holds an object (a destroyed QObject holds none).
    bool holds(Member member) const { return address(member) != nullptr; }
    // Two sets are equal when each member holds the same object or both hold none.
    friend bool operator==(const SceneObjects &a, const SceneObjects &b);

    // One member: a QObject tracked by a weak pointer, or a plain object by its address.
    struct Slot {
        QPointer<QObject> object;
        const void *plain = nullptr;
        bool tracked = false;
        const void *address() const { return tracked ? static_cast<const void *>(object.data()) : plain; }
    };

private:
    const void *address(Member member) const { return m_slots[size_t(member)].address(); }
    QObject *object(Member member) const { return m_slots[size_t(member)].object.data(); }
    void *plain(Member member) const { return const_cast<void *>(m_slots[size_t(member)].plain); }
    SceneObjects &track(Member member, QObject *object);
    SceneObjects &keep(Member member, void *object);

    std::array<Slot, memberCount> m_slots;
};

} // namespace tessaly
