#pragma once

#include "tessaly/Export/DataExportModel.h"

#include <QColor>
#include <QDialog>
#include <QPixmap>
#include <QPointer>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace tessaly {

// The window-modal sheet one export runs in: it starts the export when first shown, draws the
// phase (a progress bar and a short line), offers Cancel while the export runs, then the outcome
// with the presenter's actions for the finished archive and Close. Going away cancels a running
// export and deletes a finished archive, so the presenter's actions copy it out first.
class DataExportProgressView : public QDialog {
    Q_OBJECT
public:
    // The presenter's actions for the finished archive, built for its path.
    using CompletedActions = std::function<QWidget *(const QString &archivePath, QWidget *parent)>;

    enum class Outcome { completed, failed, cancelled };
    // How an outcome's headline is drawn: its colour and the symbol before it, drawn in that
    // colour (none: no symbol). The composition root gives the design's green and red with their
    // symbols; unset, the palette's text colour without a symbol.
    struct OutcomeLook {
        std::function<QColor(Outcome)> colour;
        std::function<QPixmap(Outcome, const QColor &colour, int size, qreal devicePixelRatio)> symbol;
    };

    DataExportProgressView(DataExportModel::Inputs inputs, CompletedActions completedActions,
        QWidget *parent = nullptr, OutcomeLook look = {});
    ~DataExportProgressView() override;

    DataExportModel &model() { return m_model; }
    // While true, Close is disabled and an ended sheet cannot be dismissed (the presenter is
    // saving the archive elsewhere).
    void setCloseDisabled(bool disabled);
    bool closeDisabled() const { return m_closeDisabled; }

    // The status line under the bar: the title alone without a total, else "title done/total".
    static QString progressLine(const QString &title, int64_t done, int64_t total);

    QLabel *statusLabel() const { return m_status; }
    QLabel *headlineLabel() const { return m_headline; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *closeButton() const { return m_close; }

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void render(const DataExportModel::Phase &phase);
    void showProgress(const QString &title, int64_t done, int64_t total);
    // The outcome's headline in its colour, after its symbol drawn in the same colour.
    void showOutcome(Outcome outcome, const QString &headline, const QString &note);
    bool mayDismiss() const;
    void goAway();

    DataExportModel m_model;
    DataExportModel::Inputs m_inputs;
    CompletedActions m_completedActions;
    OutcomeLook m_look;
    bool m_closeDisabled = false;
    bool m_wentAway = false;
    QLabel *m_icon = nullptr;
    QLabel *m_headline = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_status = nullptr;
    QVBoxLayout *m_buttons = nullptr;
    QPointer<QWidget> m_actions;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_close = nullptr;
};

} // namespace tessaly
