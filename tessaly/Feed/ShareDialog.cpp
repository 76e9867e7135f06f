/*
 * Builds the share window once and from then on redraws it from its model. The buttons, the name
 * field and the check box only call the model; what they changed shows up when the model emits
 * changed and refresh copies its state back into the widgets. The current row of the people list
 * lives only in the widget, and the permission and remove buttons act on the person it names. Some
 * of the widgets refresh writes to have signals that lead back to refresh or into the model, so it
 * blocks those while it writes.
 */
#include "tessaly/Feed/ShareDialog.h"

#include "tessaly/UIKit/WindowPlacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tessaly {

namespace {

// A permission other than readWrite, none included, reads as "can view".
QString permissionText(CloudSharePermission permission)
{
    return permission == CloudSharePermission::readWrite ? ShareDialog::tr("can edit")
                                                         : ShareDialog::tr("can view");
}

// Anything but accepted reads as "invited"; the model's people() has already left out removed
// participants.
QString acceptanceText(CloudParticipantAcceptance acceptance)
{
    return acceptance == CloudParticipantAcceptance::accepted ? ShareDialog::tr("joined")
                                                              : ShareDialog::tr("invited");
}

QPushButton *button(const QString &text, const QString &accessible, QWidget *parent)
{
    auto *made = new QPushButton(text, parent);
    made->setAccessibleName(accessible);
    // Push buttons in a QDialog are auto-default unless told otherwise, so a focused one would
    // take the default role from Done.
    made->setAutoDefault(false);
    return made;
}

} // namespace

ShareDialog::ShareDialog(ShareDialogModel *model, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(QLatin1String(objectNameText));
    setWindowTitle(tr("Share Screenshot"));
    setAccessibleName(tr("Share Screenshot"));
    // The dialog owns the model from here on, whatever parent it had: the two are destroyed
    // together, and a save still in flight then finds its model gone.
    model->setParent(this);

    m_person = new QLineEdit(this);
    m_person->setPlaceholderText(tr("Account name"));
    m_person->setAccessibleName(tr("Person to invite"));
    m_permission = new QComboBox(this);
    // The item data holds the enum value as an int; the invite slot casts it back, so the visible
    // text can be translated freely.
    m_permission->addItem(tr("Can view"), int(CloudSharePermission::readOnly));
    m_permission->addItem(tr("Can edit"), int(CloudSharePermission::readWrite));
    m_permission->setAccessibleName(tr("Permission of the person to invite"));
    m_invite = button(tr("Invite"), tr("Invite"), this);
    m_problem = new QLabel(this);
    // The problem text repeats what the user typed, so it must not be read as rich text: a typed
    // <b> shows as it is.
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setAccessibleName(tr("Invitation problem"));
    m_problem->setWordWrap(true);

    m_people = new QListWidget(this);
    m_people->setAccessibleName(tr("People with access"));
    m_readOnly = button(tr("Can View"), tr("Make read-only"), this);
    m_readWrite = button(tr("Can Edit"), tr("Allow editing"), this);
    m_remove = button(tr("Remove"), tr("Remove person"), this);

    m_publicLink = new QCheckBox(tr("Anyone with the link can view"), this);
    m_publicLink->setAccessibleName(tr("Public link"));
    m_linkField = new QLineEdit(this);
    m_linkField->setReadOnly(true);
    m_linkField->setAccessibleName(tr("Share link"));
    m_copyLink = button(tr("Copy Link"), tr("Copy Link"), this);
    m_stop = button(tr("Stop Sharing"), tr("Stop Sharing"), this);
    m_done = button(tr("Done"), tr("Done"), this);
    m_done->setDefault(true);

    auto *inviteRow = new QHBoxLayout;
    inviteRow->addWidget(m_person, 1);
    inviteRow->addWidget(m_permission);
    inviteRow->addWidget(m_invite);
    auto *personRow = new QHBoxLayout;
    personRow->addWidget(m_readOnly);
    personRow->addWidget(m_readWrite);
    personRow->addWidget(m_remove);
    auto *linkRow = new QHBoxLayout;
    linkRow->addWidget(m_linkField, 1);
    linkRow->addWidget(m_copyLink);
    auto *endRow = new QHBoxLayout;
    endRow->addWidget(m_stop);
    endRow->addStretch(1);
    endRow->addWidget(m_done);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(inviteRow);
    layout->addWidget(m_problem);
    layout->addWidget(m_people, 1);
    layout->addLayout(personRow);
    layout->addWidget(m_publicLink);
    layout->addLayout(linkRow);
    layout->addLayout(endRow);

    // Tab order follows the reading order.
    setTabOrder(m_person, m_permission);
    setTabOrder(m_permission, m_invite);
    setTabOrder(m_invite, m_people);
    setTabOrder(m_people, m_readOnly);
    setTabOrder(m_readOnly, m_readWrite);
    setTabOrder(m_readWrite, m_remove);
    setTabOrder(m_remove, m_publicLink);
    setTabOrder(m_publicLink, m_linkField);
    setTabOrder(m_linkField, m_copyLink);
    setTabOrder(m_copyLink, m_stop);
    setTabOrder(m_stop, m_done);

    // Passes the text as typed; the model trims and checks it and answers through problem().
    const auto invite = [this] {
        m_model->invite(m_person->text(), CloudSharePermission(m_permission->currentData().toInt()));
    };
    connect(m_invite, &QPushButton::clicked, this, invite);
    connect(m_person, &QLineEdit::returnPressed, this, invite);
    connect(m_readOnly, &QPushButton::clicked, this,
        [this] { m_model->setPermission(selectedPerson(), CloudSharePermission::readOnly); });
    connect(m_readWrite, &QPushButton::clicked, this,
        [this] { m_model->setPermission(selectedPerson(), CloudSharePermission::readWrite); });
    connect(m_remove, &QPushButton::clicked, this, [this] { m_model->remove(selectedPerson()); });
    // toggled also fires when code changes the box, which is why refresh blocks it.
    connect(m_publicLink, &QCheckBox::toggled, this, [this](bool on) { m_model->setPublicLink(on); });
    connect(m_copyLink, &QPushButton::clicked, this, [this] { m_model->copyLink(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_model->stopSharing(); });
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    // Choosing another person changes no model state, but the three person buttons depend on
    // whether a row is current.
    connect(m_people, &QListWidget::currentRowChanged, this, [this] { refresh(); });
    connect(m_model, &ShareDialogModel::changed, this, [this] { refresh(); });
    // The model has emitted nothing yet, so the first fill is done by hand.
    refresh();
}

void ShareDialog::placeBeside(std::optional<QRect> anchor)
{
    // Both placements below work from size(), which has to be the final one by then.
    adjustSize();
    if (!anchor) {
        WindowPlacement::place(this, size());
        return;
    }
    QScreen *screen = WindowPlacement::screenOf(anchor);
    if (!screen)
        return;
    move(WindowPlacement::beside(*anchor, size(), screen->availableGeometry()));
}

QString ShareDialog::selectedPerson() const
{
    // The account name comes from the item's data, not from its text, which also holds the
    // permission and acceptance. Empty means no current row.
    const QListWidgetItem *item = m_people->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void ShareDialog::refresh()
{
    // Read before the list is cleared, since clearing drops the current item.
    const QString selected = selectedPerson();
    // False for good once sharing has stopped, so the editing controls stay disabled while the
    // dialog closes.
    const bool idle = !m_model->isBusy() && !m_model->hasStopped();
    {
        // Clearing and reselecting would emit currentRowChanged, which calls refresh again in the
        // middle of the rebuild.
        const QSignalBlocker blocker(m_people);
        m_people->clear();
        for (const CloudShareParticipant &person : m_model->people()) {
            // Creating the item with the list as parent also appends it. A row reads like "sam —
            // can edit, invited". The three texts go in through one arg call, so a "%2" inside a
            // name is not replaced in turn.
            auto *item = new QListWidgetItem(QStringLiteral("%1 — %2, %3")
                                                 .arg(person.userName, permissionText(person.permission),
                                                     acceptanceText(person.acceptance)),
                m_people);
            item->setData(Qt::UserRole, person.userName);
            if (person.userName == selected)
                m_people->setCurrentItem(item);
        }
    }
    // Asked again rather than taken from the name saved above: after a removal that person has no
    // row, and the buttons must go off.
    const bool hasSelection = !selectedPerson().isEmpty();
    m_person->setEnabled(idle);
    m_permission->setEnabled(idle);
    m_invite->setEnabled(idle);
    m_readOnly->setEnabled(idle && hasSelection);
    m_readWrite->setEnabled(idle && hasSelection);
    m_remove->setEnabled(idle && hasSelection);
    {
        // Without the block, setChecked would call setPublicLink as if the user had clicked. While
        // a save runs the model still has the old value, so a box just ticked goes back to
        // unticked and is ticked again once the cloud has answered.
        const QSignalBlocker blocker(m_publicLink);
        m_publicLink->setChecked(m_model->publicLink());
    }
    m_publicLink->setEnabled(idle);
    const QString link = m_model->link().toString();
    // Left alone when equal, so a selection or cursor position in the field survives unrelated
    // refreshes.
    if (m_linkField->text() != link) {
        m_linkField->setText(link);
        // A link is told apart by its beginning (the cloud and the share): the field shows it
        // from the start, not scrolled to its end as setText leaves it.
        m_linkField->setCursorPosition(0);
    }
    // Depends on the link alone: copying changes nothing on the share, so it stays possible during
    // a save.
    m_copyLink->setEnabled(!m_model->link().isEmpty());
    m_stop->setEnabled(idle);
    m_problem->setText(m_model->problem());
    m_problem->setVisible(!m_model->problem().isEmpty());
}

} // namespace tessaly
