#pragma once

#include <QMessageBox>

#include <cstdint>

namespace tessaly {

// "Action Failed" after a library limit's trim did not complete, naming how many screenshots
// could not be deleted. Not modal: it blocks nothing, and "OK", Escape or closing put it away
// (it deletes itself then).
class LibraryCapFailureAlert : public QMessageBox {
    Q_OBJECT
public:
    static constexpr const char *objectName = "tessalyLibraryCapFailure";

    explicit LibraryCapFailureAlert(int64_t count, QWidget *parent = nullptr);

    // Makes one and shows it in front.
    static LibraryCapFailureAlert *present(int64_t count, QWidget *parent = nullptr);
};

} // namespace tessaly
