#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class QPushButton;

namespace tessaly {

// "Support & Sharing": copies the address of the product's website (with a short confirmation),
// and offers the problem report while diagnostics are shared (always in tester builds). Whether
// the report is offered is decided again each time the page is shown, so switching diagnostics
// off in its card takes the button away.
class SupportSharingSettings : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        QUrl website;
        std::function<void()> confirmCopied;
        // Unset while the program has no problem report.
        std::function<void()> openProblemReport;
        // Whether the user shares diagnostics now.
        std::function<bool()> sharesDiagnostics;
        bool consentToggleShown = true;
    };

    explicit SupportSharingSettings(Actions actions, QWidget *parent = nullptr);

    void copyLink();
    bool offersProblemReport() const;

    QPushButton *shareButton() const { return m_share; }
    QPushButton *reportButton() const { return m_report; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    Actions m_actions;
    QPushButton *m_share = nullptr;
    QPushButton *m_report = nullptr;
};

} // namespace tessaly
