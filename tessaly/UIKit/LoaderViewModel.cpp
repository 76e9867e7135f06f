/*
 * Derives one line from two flags: both setters write through update(), which compares the line
 * before and after, so listeners hear of a new text and not of each flag.
 */
#include "tessaly/UIKit/LoaderViewModel.h"

#include "tessaly/Store/ScreenshotStore.h"

namespace tessaly {

LoaderViewModel::LoaderViewModel(QObject *parent)
    : QObject(parent)
{
}

QString LoaderViewModel::statusText(bool hasLoadedInitial, bool isSettled)
{
    if (!hasLoadedInitial)
        return tr("Loading your screenshots\u2026");
    return isSettled ? tr("Ready") : tr("Checking sync status\u2026");
}

void LoaderViewModel::follow(const ScreenshotStore &store)
{
    const ScreenshotStore *source = &store;
    connect(source, &ScreenshotStore::hasLoadedInitialChanged, this,
        [this, source] { setHasLoadedInitial(source->hasLoadedInitial()); });
    setHasLoadedInitial(store.hasLoadedInitial());
}

void LoaderViewModel::setHasLoadedInitial(bool value)
{
    update(m_hasLoadedInitial, value);
}

void LoaderViewModel::setIsSettled(bool value)
{
    update(m_isSettled, value);
}

// Settling before the first load is done raises the flag but leaves "Loading your screenshots…" in
// place, so no signal goes out.
void LoaderViewModel::update(bool &field, bool value)
{
    const QString before = statusText();
    field = value;
    const QString after = statusText();
    if (after != before)
        Q_EMIT statusTextChanged(after);
}

} // namespace tessaly
