/*
 * Builds the question and its two buttons. A button first emits its own signal and then ends the
 * dialog through accept() or reject(), so a listener such as ConfirmationBinding knows of the
 * answer before finished() arrives.
 */
#include "tessaly/UIKit/ConfirmationDialog.h"

#include "tessaly/UIKit/DesignTokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

ConfirmationDialog::ConfirmationDialog(const Texts &texts, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(texts.title);
    setAccessibleName(texts.title);
    setModal(true);
    // With a parent only that window and its ancestors are blocked; without one, the whole
    // application is.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(10);

    m_title = new QLabel(texts.title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(AppFont::headline());
    m_title->setWordWrap(true);
    column->addWidget(m_title);

    m_message = new QLabel(texts.message, this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(AppFont::body());
    m_message->setWordWrap(true);
    m_message->setMinimumWidth(320);
    m_message->setAccessibleName(texts.message);
    column->addWidget(m_message);
    m_message->setVisible(!texts.message.isEmpty()); // a question may stand alone

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const QString keep = texts.cancelButton.isEmpty() ? tr("Cancel") : texts.cancelButton;
    m_cancel = new QPushButton(keep, this);
    m_cancel->setAccessibleName(keep);
    m_cancel->setDefault(true);
    buttons->addWidget(m_cancel);
    m_destructive = new QPushButton(texts.destructiveButton, this);
    m_destructive->setAccessibleName(texts.destructiveButton);
    // A QDialog makes a focused auto-default button its default. Turning that off keeps Return on
    // the cancel button even when the focus is on the destructive one.
    m_destructive->setAutoDefault(false);
    QPalette destructive = m_destructive->palette();
    destructive.setColor(QPalette::ButtonText, AppColor::destructive());
    m_destructive->setPalette(destructive);
    buttons->addWidget(m_destructive);
    column->addLayout(buttons);

    connect(m_destructive, &QPushButton::clicked, this, [this] {
        Q_EMIT destructiveChosen();
        accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Escape also ends in reject(), so this signal is what tells a click on the button from a
        // dismissal.
        Q_EMIT cancelChosen();
        reject();
    });
}

} // namespace tessaly
