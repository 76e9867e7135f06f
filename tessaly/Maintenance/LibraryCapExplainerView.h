#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;

namespace tessaly {

// The sheet shown before a lower library limit is confirmed: the numbers (the new limit, how
// many of the oldest screenshots go, how many there are), what is removed and what stays, and
// two ways out. It decides nothing: "Continue" reports continued() and leaves closing to the
// caller; "Cancel" reports cancelled() and then closes; Escape or closing the window reject it
// without either signal.
class LibraryCapExplainerView : public QDialog {
    Q_OBJECT
public:
    static constexpr const char *objectName = "tessalyLibraryCapExplainer";

    struct Values {
        int64_t newCap = 0;
        int64_t totalCount = 0;
        // What the limit removes; the caller clamps it at 0.
        int64_t excessCount = 0;
        // Syncing has not finished, so more screenshots may still arrive.
        bool countMayGrow = false;
    };

    // `isImporting` is read when the headline is written; unset counts as no import.
    LibraryCapExplainerView(
        const Values &values, std::function<bool()> isImporting, QWidget *parent = nullptr);

    static QString headline(const Values &values, bool isImporting);

    QLabel *headlineLabel() const { return m_headline; }
    QPushButton *continueButton() const { return m_continue; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Writes the headline again (an import started or ended while the sheet is open).
    void refreshHeadline();

Q_SIGNALS:
    void continued();
    void cancelled();

private:
    QWidget *makeCard();

    Values m_values;
    std::function<bool()> m_isImporting;
    QLabel *m_headline = nullptr;
    QPushButton *m_continue = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace tessaly
