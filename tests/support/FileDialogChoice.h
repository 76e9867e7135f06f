#pragma once

// Chooses a path in one of the program's own (non-native) file dialogs as a user does who types
// it into the name field and presses Return. QFileDialog::selectFile alone is not enough: it
// leaves the name field as it is once the field has the keyboard focus, so on a loaded machine,
// where the dialog may already be active when the test gets to it, the dialog would accept the
// name it suggested.

#include <QFileDialog>
#include <QLineEdit>
#include <QMetaObject>

namespace tessaly::test {

// False when the dialog has no name field (a native dialog).
inline bool chooseInFileDialog(QFileDialog *dialog, const QString &path)
{
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!name)
        return false;
    dialog->selectFile(path); // opens the folder and clears a selection in the list
    name->setText(path);
    QMetaObject::invokeMethod(dialog, "accept");
    return true;
}

} // namespace tessaly::test
