/*
 * Decides whether a language-model notice is due, supplies its texts and shows it as a message
 * box. pending() picks the kind and marks the notice as shown in the settings; present() takes
 * that kind and builds the box from title(), message() and buttons(). A kind that is picked and
 * then dropped is not offered again, so pending() belongs right before present().
 */
#include "tessaly/Shell/LanguageModelNotice.h"

#include "tessaly/App/AppSettings.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace tessaly {

namespace {
// LanguageModelNotice is no QObject and has no tr() of its own. The context string must stay the
// one the translations are filed under.
QString tr(const char *text)
{
    return QCoreApplication::translate("LanguageModelNotice", text);
}
} // namespace

LanguageModelNotice::Kind LanguageModelNotice::pending(
    AppSettings &settings, const LanguageModelAvailability &availability, IntelligenceTier tier)
{
    if (settings.intelligenceNoticeShown())
        return Kind::none;
    Kind kind = Kind::none;
    switch (availability.reason) {
    case LanguageModelAvailability::Reason::notEnabled:
        kind = Kind::turnedOff;
        break;
    case LanguageModelAvailability::Reason::deviceNotEligible:
        // Returning here skips the flag below, so a later call with another tier or reason can
        // still give a notice.
        if (tier == IntelligenceTier::baseline)
            return Kind::none;
        kind = Kind::unsupported;
        break;
    case LanguageModelAvailability::Reason::modelNotReady:
    case LanguageModelAvailability::Reason::none:
        return Kind::none;
    }
    // Set when handed out, before it shows: a crash while it is up does not show it again.
    settings.setIntelligenceNoticeShown(true);
    return kind;
}

QString LanguageModelNotice::title(Kind kind)
{
    switch (kind) {
    case Kind::turnedOff:
        return tr("The Language Model Is Off");
    case Kind::unsupported:
        return tr("A Language Model Isn\u2019t Available");
    case Kind::none:
        break;
    }
    return {};
}

QString LanguageModelNotice::message(Kind kind)
{
    switch (kind) {
    case Kind::turnedOff:
        return tr("Naming and summaries run on your computer with a local language model, which is not set up. "
                  "Set one up in Tessaly Settings \u203A About & Support \u203A On-device AI to use them.");
    case Kind::unsupported:
        return tr("This computer can\u2019t run a language model, so naming and summaries stay off. Everything else "
                  "in Tessaly works as usual.");
    case Kind::none:
        break;
    }
    return {};
}

QStringList LanguageModelNotice::buttons(Kind kind)
{
    switch (kind) {
    case Kind::turnedOff:
        return { tr("Open Settings"), tr("Not Now") };
    case Kind::unsupported:
        return { tr("OK") };
    case Kind::none:
        break;
    }
    return {};
}

QMessageBox *LanguageModelNotice::present(Kind kind, std::function<void()> openSettings, QWidget *parent)
{
    if (kind == Kind::none)
        return nullptr;
    auto *box = new QMessageBox(QMessageBox::Information, title(kind), message(kind), QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    // The box deletes itself on closing, so a caller that keeps the returned pointer needs a
    // QPointer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAccessibleName(title(kind));
    const QStringList texts = buttons(kind);
    QPushButton *first = box->addButton(texts.value(0), QMessageBox::AcceptRole);
    box->setDefaultButton(first);
    // turnedOff has two texts, so Escape means the second; unsupported has one, and its OK also
    // answers Escape.
    if (texts.size() > 1)
        box->setEscapeButton(box->addButton(texts.value(1), QMessageBox::RejectRole));
    else
        box->setEscapeButton(first);
    if (kind == Kind::turnedOff) {
        // The box is both sender and context, so the connection ends with it, as does the captured
        // button it owns. openSettings may be empty.
        QObject::connect(box, &QMessageBox::buttonClicked, box, [first, openSettings = std::move(openSettings)](QAbstractButton *chosen) {
            if (chosen == first && openSettings)
                openSettings();
        });
    }
    box->open();
    return box;
}

} // namespace tessaly
