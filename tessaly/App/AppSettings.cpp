/*
 * Loads every setting from one QSettings object into the in-memory struct m_v at construction, and
 * from then on answers reads from memory and sends each change through a setter. Each setter
 * funnels into assign, which updates the field, emits the change signal and then runs a hook that
 * does the storing. The library limit and its confirmation have hooks of their own that also copy
 * the value to the cloud key-value store when one is attached and no test host is detected. The
 * m_isReloading flag is shared by all the storing hooks: while it is up, setters change memory and
 * notify but write to neither store.
 */
#include "tessaly/App/AppSettings.h"

#include "tessaly/App/PanelChrome.h"
#include "tessaly/App/PrivateSettingsFile.h"

#include "Platform/Cloud/CloudKeyValueStore.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>

#include <limits>

namespace tessaly {

namespace {

// The two library limit keys are spelled the same in the local settings and in the cloud store, so
// changing one here moves the value in both places.
Q_LOGGING_CATEGORY(lcSettings, "halvrn7.tessaly.settings")

constexpr const char *kLibraryCapKey = "import.screenshotCount";
constexpr const char *kLibraryCapConfirmedKey = "library.capConfirmed";

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// QSettings keeps values as text in its file, so every typed read also accepts the text
// form that the matching typed write leaves there.

std::optional<int64_t> integerValue(const QVariant &value)
{
    // Booleans are turned away because QVariant would convert them to 0 or 1; callers that want
    // that reading test booleanValue first. Text such as "1000" converts to 1000, while "abc"
    // leaves ok false and gives no value.
    if (!value.isValid() || value.typeId() == QMetaType::Bool)
        return std::nullopt;
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return int64_t(number);
}

// Only a real Boolean or the exact lower-case text "true" or "false" counts. The text "1" gives no
// value here, so readBool goes on to its number test and answers true, while readObjectBool
// answers its fallback.
std::optional<bool> booleanValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

// "bool": missing or unusable is false; true, yes and non-zero numbers are true.
bool readBool(const QSettings &settings, const char *name)
{
    const QVariant value = settings.value(key(name));
    if (auto flag = booleanValue(value))
        return *flag;
    if (auto number = integerValue(value))
        return *number != 0;
    return value.toString().compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

// "object as Boolean": used only when it is a Boolean.
bool readObjectBool(const QSettings &settings, const char *name, bool fallback)
{
    return booleanValue(settings.value(key(name))).value_or(fallback);
}

// Narrows by saturating instead of wrapping: a stored 3000000000 becomes 2147483647, not a
// negative number.
int clampToInt(int64_t number)
{
    return int(std::clamp<int64_t>(number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// "integer": missing or unusable is 0; a Boolean counts as 0 or 1.
int readInteger(const QSettings &settings, const char *name)
{
    const QVariant value = settings.value(key(name));
    if (auto flag = booleanValue(value))
        return *flag ? 1 : 0;
    return clampToInt(integerValue(value).value_or(0));
}

std::optional<QString> readString(const QSettings &settings, const char *name)
{
    const QVariant value = settings.value(key(name));
    // QSettings turns an unquoted comma-separated entry in an INI file into a string list. Such an
    // entry is treated like a missing one, so the caller's default applies.
    if (!value.isValid() || value.typeId() == QMetaType::QStringList)
        return std::nullopt;
    return value.toString();
}

} // namespace

// Keeps a reference to `defaults`, which must therefore outlive this object. The cloud store is
// not consulted here even when one is passed: the library limit starts from the local key, and
// readLibraryLimit or reconcileCloudLibraryLimit give the account's view.
AppSettings::AppSettings(
    QSettings &defaults, CloudKeyValueStore *keyValueStore, std::function<bool()> isTestHost, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_keyValueStore(keyValueStore)
    , m_isTestHost(std::move(isTestHost))
{
    // Assigned directly: no hook runs and nothing is written while the settings are read.
    m_v = readAll();
}

AppSettings &AppSettings::shared()
{
    // Both objects are created on first use and never deleted, so code that runs during static
    // destruction can still reach them. The two names must equal those in AppIdentity, because
    // applyTo builds the path of the settings lock from them. File access is narrowed to the owner
    // before the first setting is read.
    static QSettings *defaults = [] {
        auto *settings = new QSettings(QStringLiteral("halvrn7"), QStringLiteral("Tessaly"));
        PrivateSettingsFile::restrictToOwner(settings->fileName());
        return settings;
    }();
    static AppSettings *instance = new AppSettings(*defaults);
    return *instance;
}

bool AppSettings::runsUnderTestHost()
{
    // Only the presence of a variable counts, so TESSALY_TEST_HOST=0 also means a test host.
    return qEnvironmentVariableIsSet("XCTestConfigurationFilePath")
        || qEnvironmentVariableIsSet("TESSALY_TEST_HOST");
}

// Examples: 100 gives 200, 4999 stays 4999, and 5000 or the stored 1000000000 gives no limit.
// Normalising a result again changes nothing, and libraryCapHook depends on that to stop after one
// correction.
std::optional<int64_t> AppSettings::normalizedLibraryCap(std::optional<int64_t> cap)
{
    if (!cap || *cap >= 5000)
        return std::nullopt;
    return std::max<int64_t>(*cap, 200);
}

namespace {
// The key-value store's pair when it holds a limit above 0 together with a confirmation.
std::optional<AppSettings::LibraryLimit> confirmedCloudLibraryLimit(const CloudKeyValueStore &keyValueStore)
{
    // The test for a limit above 0 has to come before normalising, which would otherwise turn a
    // stored 0 into a valid-looking 200.
    const auto cap = keyValueStore.longLong(key(kLibraryCapKey));
    if (!cap || *cap <= 0 || !keyValueStore.boolValue(key(kLibraryCapConfirmedKey)).value_or(false))
        return std::nullopt;
    return AppSettings::LibraryLimit { AppSettings::normalizedLibraryCap(*cap), true };
}
} // namespace

AppSettings::LibraryLimit AppSettings::localLibraryLimit() const
{
    // The default replaces a missing or unusable number before normalising, since an absent value
    // passed to normalizedLibraryCap would mean no limit instead of 1000.
    const auto stored = integerValue(m_defaults.value(key(kLibraryCapKey))).value_or(defaultLibraryCap);
    return { normalizedLibraryCap(stored), readBool(m_defaults, kLibraryCapConfirmedKey) };
}

// Reads both stores afresh and leaves the libraryCap property as it is; a caller that wants the
// result in effect has to set it.
AppSettings::LibraryLimit AppSettings::readLibraryLimit(const CloudKeyValueStore *keyValueStore) const
{
    if (keyValueStore && !isUnderTestHost()) {
        if (auto cloud = confirmedCloudLibraryLimit(*keyValueStore))
            return *cloud;
    }
    return localLibraryLimit();
}

// Touches no member of the settings object, only its two arguments, which is what lets it run away
// from the main thread.
AppSettings::LibraryLimit AppSettings::reconcileCloudLibraryLimit(
    CloudKeyValueStore &keyValueStore, const LibraryLimit &local)
{
    // Has to precede the presence test below: a limit that has not been brought in yet would look
    // absent and be overwritten by the seed.
    keyValueStore.synchronize();
    // Tests for presence, not for a usable value. A limit that is 0 or unconfirmed is therefore
    // left in place, and the local pair is answered without seeding.
    if (keyValueStore.object(key(kLibraryCapKey)))
        return confirmedCloudLibraryLimit(keyValueStore).value_or(local);
    // No limit is written as a large number because an absent key already means that nothing was
    // seeded. It reads back through normalizedLibraryCap as no limit.
    const int64_t stored = local.cap ? std::max<int64_t>(*local.cap, 200) : unlimitedStoredLimit;
    // The two writes are independent: a failure is logged, the other is still tried, and the local
    // pair is answered either way.
    if (auto written = keyValueStore.setLongLong(key(kLibraryCapKey), stored); !written)
        qCWarning(lcSettings) << "libraryCap: cannot seed the key-value store:" << written.error().message;
    if (auto written = keyValueStore.setBool(key(kLibraryCapConfirmedKey), local.confirmed); !written)
        qCWarning(lcSettings) << "libraryCapConfirmed: cannot seed the key-value store:"
                              << written.error().message;
    return local;
}

// Builds a complete snapshot without touching m_v, so the constructor can assign it directly and
// reload can pass it through the setters. A missing key gives the same value as the initialiser in
// Values; keep the two in step when changing a default.
AppSettings::Values AppSettings::readAll() const
{
    const QSettings &s = m_defaults;
    Values v;
    if (auto raw = readString(s, "filter.activeSource"))
        v.activeSourceFilter = screenshotOriginFromRawValue(*raw); // a saved device family: no filter
    v.lastSearchQuery = readString(s, "search.lastQuery").value_or(QString());
    v.onboardingDone = readBool(s, "onboardingDone");
    v.intelligenceNoticeShown = readBool(s, "intelligence.noticeShown");
    v.actionButtonSetupHandled = readBool(s, "actionButtonSetupHandled");
    // Normalised already here, so the setLibraryCap call in reload never needs the corrective
    // second pass.
    v.libraryCap
        = normalizedLibraryCap(integerValue(s.value(key(kLibraryCapKey))).value_or(defaultLibraryCap));
    v.libraryCapConfirmed = readBool(s, kLibraryCapConfirmedKey);
    v.feedbackContactEmail = readString(s, "feedback.contactEmail").value_or(QString());
    v.panelVisibleInCaptures = readObjectBool(s, "panel.visibleInCaptures", false);
    v.hotSideEnabled = readObjectBool(s, "hotSide.enabled", true);
    v.desktopOnboardingDone = readBool(s, "macOnboardingDone");
    v.desktopOnboardingStep = readInteger(s, "macOnboardingStep");
    v.panelHotKeyCode = readInteger(s, "hotkey.keyCode");
    v.panelHotKeyModifiers = readInteger(s, "hotkey.modifiers");
    v.panelEdge = PanelChrome::edgeFromRawValue(readString(s, "panel.edge").value_or(QString()));
    v.panelPinned = readBool(s, "panel.pinned");
    v.openAtLogin = readObjectBool(s, "openAtLogin", false);
    v.directAccessWarmedUp = readBool(s, "directAccessWarmedUp");
    v.captureShortcutsFreed = readBool(s, "capture.shortcuts.freed");
    v.captureFullScreenKeyCode = readInteger(s, "hotkey.captureFullScreen.keyCode");
    v.captureRegionKeyCode = readInteger(s, "hotkey.captureRegion.keyCode");
    v.captureInteractiveKeyCode = readInteger(s, "hotkey.captureInteractive.keyCode");
    // Unlike readInteger, this treats a stored Boolean as unusable, so true gives a delay of 0,
    // not 1.
    v.captureDelay = clampToInt(integerValue(s.value(QStringLiteral("capture.delay"))).value_or(0));
    v.autoCopyAfterCapture = readObjectBool(s, "capture.autoCopy", true);
    v.captureSoundEnabled = readObjectBool(s, "capture.soundEnabled", true);
    v.desktopMultiSelectionHintShown = readBool(s, "macPanel.multiSelectionHintShown");
    v.panelCloseCount = readInteger(s, "coachmark.panelCloseCount");
    v.editorReduceMotion = readBool(s, "editor.reduceMotion");
    v.editorDifferentiateWithoutColor = readBool(s, "editor.differentiateWithoutColor");
    v.mapsSearchHost = normalizedMapsSearchHost(readString(s, "detail.mapsSearchHost").value_or(QString()));
    return v;
}

// A new setting needs a line both in readAll and here, or a reload would leave its old value in
// memory. Signals go out one property at a time, so a slot reacting to an early one can still see
// old values of the properties further down.
void AppSettings::reload()
{
    // Raised before the first setter so that no hook writes the values back. Observers get
    // isReloadingChanged at both ends, even if no setting differs.
    setIsReloading(true);
    const Values v = readAll();
    setActiveSourceFilter(v.activeSourceFilter);
    setLastSearchQuery(v.lastSearchQuery);
    setOnboardingDone(v.onboardingDone);
    setIntelligenceNoticeShown(v.intelligenceNoticeShown);
    setActionButtonSetupHandled(v.actionButtonSetupHandled);
    setLibraryCap(v.libraryCap);
    setLibraryCapConfirmed(v.libraryCapConfirmed);
    setFeedbackContactEmail(v.feedbackContactEmail);
    setPanelVisibleInCaptures(v.panelVisibleInCaptures);
    setHotSideEnabled(v.hotSideEnabled);
    setDesktopOnboardingDone(v.desktopOnboardingDone);
    setDesktopOnboardingStep(v.desktopOnboardingStep);
    setPanelHotKeyCode(v.panelHotKeyCode);
    setPanelHotKeyModifiers(v.panelHotKeyModifiers);
    setPanelEdge(v.panelEdge);
    setPanelPinned(v.panelPinned);
    setOpenAtLogin(v.openAtLogin);
    setDirectAccessWarmedUp(v.directAccessWarmedUp);
    setCaptureShortcutsFreed(v.captureShortcutsFreed);
    setCaptureFullScreenKeyCode(v.captureFullScreenKeyCode);
    setCaptureRegionKeyCode(v.captureRegionKeyCode);
    setCaptureInteractiveKeyCode(v.captureInteractiveKeyCode);
    setCaptureDelay(v.captureDelay);
    setAutoCopyAfterCapture(v.autoCopyAfterCapture);
    setCaptureSoundEnabled(v.captureSoundEnabled);
    setDesktopMultiSelectionHintShown(v.desktopMultiSelectionHintShown);
    setPanelCloseCount(v.panelCloseCount);
    setEditorReduceMotion(v.editorReduceMotion);
    setEditorDifferentiateWithoutColor(v.editorDifferentiateWithoutColor);
    setMapsSearchHost(v.mapsSearchHost);
    setIsReloading(false);
}

// The one setter rule: observers hear of a write only when it changes the value; the hook
// runs either way, with the value the property held before.
template<class T, class Signal, class Hook>
void AppSettings::assign(T &field, T value, Signal signal, Hook hook)
{
    // The hook needs the earlier value after the field has been overwritten.
    const T old = field;
    if (value == field) {
        hook(old);
        return;
    }
    // The field is updated before the signal, so slots that call the getter see the new value;
    // storing comes last, in the hook.
    field = std::move(value);
    Q_EMIT(this->*signal)(field);
    hook(old);
}

template<class T, class Signal>
void AppSettings::assignAndPersist(T &field, T value, Signal signal, const char *name)
{
    // The hook stores the field as it stands, not the argument. If a slot sets the property again
    // during the signal, the newest value is what ends up stored.
    assign(field, std::move(value), signal, [&](const T &old) {
        if (m_isReloading || field == old)
            return;
        persist(name, QVariant::fromValue(field));
    });
}

void AppSettings::persist(const char *name, const QVariant &value)
{
    m_defaults.setValue(key(name), value);
}

bool AppSettings::mayWriteKeyValueStore() const
{
    // Asked again at each write, since the store can be attached later through setKeyValueStore.
    // An empty test-host function counts as no test host.
    return m_keyValueStore && !(m_isTestHost && m_isTestHost());
}

void AppSettings::setIsReloading(bool value)
{
    assign(m_isReloading, value, &AppSettings::isReloadingChanged, [](bool) {});
}

void AppSettings::setActiveSourceFilter(std::optional<ScreenshotOrigin> value)
{
    assign(m_v.activeSourceFilter, value, &AppSettings::activeSourceFilterChanged, [this](const auto &old) {
        if (m_isReloading || m_v.activeSourceFilter == old)
            return;
        // No filter is expressed by removing the key, which readAll reads back as an absent value.
        if (m_v.activeSourceFilter)
            m_defaults.setValue(QStringLiteral("filter.activeSource"), toString(*m_v.activeSourceFilter));
        else
            m_defaults.remove(QStringLiteral("filter.activeSource"));
    });
}

void AppSettings::setPanelEdge(PanelEdge value)
{
    assign(m_v.panelEdge, value, &AppSettings::panelEdgeChanged, [this](PanelEdge old) {
        if (m_isReloading || m_v.panelEdge == old)
            return;
        // Stored as the text that edgeFromRawValue takes in readAll, which is why this setter does
        // not go through assignAndPersist.
        persist("panel.edge", PanelChrome::edgeRawValue(m_v.panelEdge));
    });
}

void AppSettings::setLibraryCap(std::optional<int64_t> value)
{
    assign(m_v.libraryCap, value, &AppSettings::libraryCapChanged,
        [this](std::optional<int64_t> old) { libraryCapHook(old); });
}

// Corrects an out-of-range limit by setting it again. Setting 6000 over 1000 first emits 6000,
// then this hook sets no limit, which emits once more; only the inner pass stores, writing
// 1000000000. Observers must therefore expect a short-lived raw value before the normalised one.
void AppSettings::libraryCapHook(std::optional<int64_t> old)
{
    const auto normalized = normalizedLibraryCap(m_v.libraryCap);
    if (normalized != m_v.libraryCap) {
        setLibraryCap(normalized);
        return;
    }
    if (m_isReloading || m_v.libraryCap == old)
        return;
    const int64_t stored = m_v.libraryCap ? std::max<int64_t>(*m_v.libraryCap, 200) : unlimitedStoredLimit;
    m_defaults.setValue(key(kLibraryCapKey), qlonglong(stored));
    // The local write has already happened, so a failing cloud write is only logged and this
    // machine keeps its new limit.
    if (mayWriteKeyValueStore()) {
        if (auto written = m_keyValueStore->setLongLong(key(kLibraryCapKey), stored); !written)
            qCWarning(lcSettings) << "libraryCap: cannot mirror the limit:" << written.error().message;
    }
}

void AppSettings::setLibraryCapConfirmed(bool value)
{
    assign(m_v.libraryCapConfirmed, value, &AppSettings::libraryCapConfirmedChanged,
        [this](bool old) { libraryCapConfirmedHook(old); });
}

// The confirmation is mirrored separately from the limit, but confirmedCloudLibraryLimit accepts a
// cloud limit only when both are there. Withdrawing it makes readers fall back to their local
// pair.
void AppSettings::libraryCapConfirmedHook(bool old)
{
    if (m_isReloading || m_v.libraryCapConfirmed == old)
        return;
    m_defaults.setValue(key(kLibraryCapConfirmedKey), m_v.libraryCapConfirmed);
    if (mayWriteKeyValueStore()) {
        if (auto written = m_keyValueStore->setBool(key(kLibraryCapConfirmedKey), m_v.libraryCapConfirmed);
            !written)
            qCWarning(lcSettings) << "libraryCapConfirmed: cannot mirror the confirmation:"
                                  << written.error().message;
    }
}

// Generates a setter for a property that needs no conversion or extra step. The signal name is
// pasted together from the member name, so the member `panelPinned` requires a signal
// `panelPinnedChanged`.
#define TESSALY_PLAIN_SETTER(Name, member, Type, settingKey)                                                 \
    void AppSettings::set##Name(Type value)                                                                  \
    {                                                                                                        \
        assignAndPersist(m_v.member, value, &AppSettings::member##Changed, settingKey);                      \
    }

void AppSettings::setMapsSearchHost(const QString &value)
{
    // Normalised before the comparison in assign, so an unusable host given while the default is
    // in force neither emits nor writes.
    assignAndPersist(m_v.mapsSearchHost, normalizedMapsSearchHost(value), &AppSettings::mapsSearchHostChanged,
        "detail.mapsSearchHost");
}

QString AppSettings::normalizedMapsSearchHost(const QString &host)
{
    // A host name with an optional port: nothing that could add a path, a query or credentials.
    static const QRegularExpression plainHost(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?"
                                                             "(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*(:[0-9]{1,5})?$"));
    // Trimming comes first because `$` in the pattern also matches before a final line break. For
    // example, " localhost:8080 " is kept as "localhost:8080", while "localhost/maps" contains a
    // slash and gives the default host.
    const QString trimmed = host.trimmed();
    return plainHost.match(trimmed).hasMatch() ? trimmed : QString::fromLatin1(defaultMapsSearchHost);
}

// Each key must be the one readAll uses for the same member, or the value would be stored but not
// found at the next start. Several differ from the property name, such as "macOnboardingStep" for
// desktopOnboardingStep.
TESSALY_PLAIN_SETTER(LastSearchQuery, lastSearchQuery, const QString &, "search.lastQuery")
TESSALY_PLAIN_SETTER(OnboardingDone, onboardingDone, bool, "onboardingDone")
TESSALY_PLAIN_SETTER(IntelligenceNoticeShown, intelligenceNoticeShown, bool, "intelligence.noticeShown")
TESSALY_PLAIN_SETTER(ActionButtonSetupHandled, actionButtonSetupHandled, bool, "actionButtonSetupHandled")
TESSALY_PLAIN_SETTER(FeedbackContactEmail, feedbackContactEmail, const QString &, "feedback.contactEmail")
TESSALY_PLAIN_SETTER(PanelVisibleInCaptures, panelVisibleInCaptures, bool, "panel.visibleInCaptures")
TESSALY_PLAIN_SETTER(HotSideEnabled, hotSideEnabled, bool, "hotSide.enabled")
TESSALY_PLAIN_SETTER(DesktopOnboardingDone, desktopOnboardingDone, bool, "macOnboardingDone")
TESSALY_PLAIN_SETTER(DesktopOnboardingStep, desktopOnboardingStep, int, "macOnboardingStep")
TESSALY_PLAIN_SETTER(PanelHotKeyCode, panelHotKeyCode, int, "hotkey.keyCode")
TESSALY_PLAIN_SETTER(PanelHotKeyModifiers, panelHotKeyModifiers, int, "hotkey.modifiers")
TESSALY_PLAIN_SETTER(PanelPinned, panelPinned, bool, "panel.pinned")
TESSALY_PLAIN_SETTER(OpenAtLogin, openAtLogin, bool, "openAtLogin")
TESSALY_PLAIN_SETTER(DirectAccessWarmedUp, directAccessWarmedUp, bool, "directAccessWarmedUp")
TESSALY_PLAIN_SETTER(CaptureShortcutsFreed, captureShortcutsFreed, bool, "capture.shortcuts.freed")
TESSALY_PLAIN_SETTER(
    CaptureFullScreenKeyCode, captureFullScreenKeyCode, int, "hotkey.captureFullScreen.keyCode")
TESSALY_PLAIN_SETTER(CaptureRegionKeyCode, captureRegionKeyCode, int, "hotkey.captureRegion.keyCode")
TESSALY_PLAIN_SETTER(
    CaptureInteractiveKeyCode, captureInteractiveKeyCode, int, "hotkey.captureInteractive.keyCode")
TESSALY_PLAIN_SETTER(CaptureDelay, captureDelay, int, "capture.delay")
TESSALY_PLAIN_SETTER(AutoCopyAfterCapture, autoCopyAfterCapture, bool, "capture.autoCopy")
TESSALY_PLAIN_SETTER(CaptureSoundEnabled, captureSoundEnabled, bool, "capture.soundEnabled")
TESSALY_PLAIN_SETTER(
    DesktopMultiSelectionHintShown, desktopMultiSelectionHintShown, bool, "macPanel.multiSelectionHintShown")
TESSALY_PLAIN_SETTER(PanelCloseCount, panelCloseCount, int, "coachmark.panelCloseCount")
TESSALY_PLAIN_SETTER(EditorReduceMotion, editorReduceMotion, bool, "editor.reduceMotion")
TESSALY_PLAIN_SETTER(EditorDifferentiateWithoutColor, editorDifferentiateWithoutColor, bool,
    "editor.differentiateWithoutColor")

#undef TESSALY_PLAIN_SETTER

} // namespace tessaly
