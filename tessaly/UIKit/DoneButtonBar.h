#pragma once

class QWidget;

namespace tessaly {

// The bar along the bottom of a window opened over the settings for one task (the Trash, junk
// triage): its one confirmation button "Done" at the trailing edge closes the window. The
// button's object name is "doneButton".
QWidget *makeDoneButtonBar(QWidget *window);

} // namespace tessaly
