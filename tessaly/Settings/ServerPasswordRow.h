#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

namespace tessaly {

class SettingsResultLine;

// The password of the user's account on their sync server, put into the desktop keyring (never
// the settings file): a password field and "Save to Keyring", with the outcome beneath. Shown
// only while the cloud is a server. The field is emptied as soon as the password is handed on.
// Main thread; the keyring is written on a thread of its own.
class ServerPasswordRow : public QWidget {
    Q_OBJECT
public:
    // Stores the password; answers an empty text when it was stored, otherwise why not.
    using Store = std::function<QCoro::Task<QString>(QString password)>;

    explicit ServerPasswordRow(Store store, QWidget *parent = nullptr);

    // What "Save to Keyring" does.
    void save();

    QLineEdit *passwordField() const { return m_field; }
    QPushButton *saveButton() const { return m_save; }
    SettingsResultLine *result() const { return m_result; }

private:
    Store m_store;
    QLineEdit *m_field = nullptr;
    QPushButton *m_save = nullptr;
    SettingsResultLine *m_result = nullptr;
};

} // namespace tessaly
