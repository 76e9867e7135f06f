/*
 * Takes a typed password and hands it once to the store function given at construction, then shows
 * the outcome in a line beneath. Typing only switches the button; Return and the button both lead
 * to save(), which empties the field before the store is called. The wait for the answer is a
 * coroutine that may outlast the widget, so it reaches the row only through a guarded pointer.
 */
#include "tessaly/Settings/ServerPasswordRow.h"

#include "tessaly/Settings/SettingsResultLine.h"
#include "tessaly/Settings/SettingsText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

ServerPasswordRow::ServerPasswordRow(Store store, QWidget *parent)
    : QWidget(parent)
    , m_store(std::move(store))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("serverPasswordField"));
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setPlaceholderText(tr("Server password"));
    m_field->setAccessibleName(tr("Password of your account on the sync server"));
    row->addWidget(m_field, 1);
    m_save = new QPushButton(tr("Save to Keyring"), this);
    m_save->setObjectName(QStringLiteral("saveServerPasswordButton"));
    m_save->setAccessibleDescription(tr("Keeps the server password in the desktop keyring"));
    m_save->setEnabled(false);
    row->addWidget(m_save);
    column->addLayout(row);
    m_result = new SettingsResultLine(this);
    m_result->setObjectName(QStringLiteral("serverPasswordResult"));
    column->addWidget(m_result);
    column->addWidget(SettingsText::caption(
        tr("Tessaly signs in to your sync server with this password. It is kept in the desktop "
           "keyring, not in Tessaly's settings."),
        this));
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) { m_save->setEnabled(!text.isEmpty()); });
    connect(m_field, &QLineEdit::returnPressed, this, &ServerPasswordRow::save);
    connect(m_save, &QPushButton::clicked, this, &ServerPasswordRow::save);
}

void ServerPasswordRow::save()
{
    const QString password = m_field->text();
    // Return gets here even while the button is disabled, so the empty text is checked again.
    // Without a store the typed text stays in the field.
    if (password.isEmpty() || !m_store)
        return;
    m_field->clear();
    m_save->setEnabled(false);
    // Drops the previous outcome, so an old message does not stand beside a save still under way.
    m_result->clear();
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine's frame, while captures would die with the lambda at the end of this statement.
    // Dropping the task does not cancel it.
    [[maybe_unused]] QCoro::Task<> saving
        = [](QPointer<ServerPasswordRow> self, Store store, QString password) -> QCoro::Task<> {
        QCoro::Task<QString> storing = store(std::move(password));
        const QString failure = co_await std::move(storing);
        // The row may have been destroyed during the wait; the pointer is then null and the
        // outcome goes unshown.
        if (!self)
            co_return;
        if (failure.isEmpty())
            self->m_result->show(SettingsResultLine::Kind::success, tr("Saved in the desktop keyring."));
        else
            self->m_result->show(SettingsResultLine::Kind::failure, tr("Not saved: %1.").arg(failure));
    }(QPointer<ServerPasswordRow>(this), m_store, password);
}

} // namespace tessaly
