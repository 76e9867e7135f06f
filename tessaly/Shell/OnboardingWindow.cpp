/*
 * Builds all the widgets once; after that showStep() only changes texts, visibility and focus. The
 * buttons call the engine, and its stepChanged signal brings the window back to showStep(), so the
 * window keeps no step of its own. The engine pointer is guarded, and the handlers do nothing
 * while it is null. The close button and Escape go through close() and so end in closeEvent(),
 * which tells the presenter.
 */
#include "tessaly/Shell/OnboardingWindow.h"

#include "Core/Logging.h"
#include "Telemetry/TelemetryConsent.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/Shell/OnboardingEngine.h"
#include "tessaly/Shell/OnboardingShortcutList.h"
#include "tessaly/UIKit/CallToAction.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcCapture)

OnboardingWindow::OnboardingWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("tessalyOnboardingWindow"));
    setWindowTitle(tr("Tessaly"));
    setAccessibleName(tr("Tessaly onboarding"));
    setFixedSize(contentSize);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(36, 12, 36, 28);
    layout->setSpacing(16);

    m_close = new QPushButton(this);
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_close->setFlat(true);
    m_close->setToolTip(tr("Close (Esc)"));
    m_close->setAccessibleName(tr("Close"));
    m_close->setAccessibleDescription(tr("Puts the introduction away; it comes back at your next capture"));
    // Tab reaches the button, but a click on it does not take the focus.
    m_close->setFocusPolicy(Qt::TabFocus);
    auto *top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(m_close);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);

    m_title = new QLabel(this);
    // Plain text shows characters such as < or & as they are instead of reading them as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setAccessibleName(tr("Step title"));

    m_body = new QLabel(this);
    m_body->setTextFormat(Qt::PlainText);
    m_body->setWordWrap(true);
    m_body->setAccessibleName(tr("Step description"));

    m_diagnostics = new QCheckBox(tr("Share crash reports and anonymous usage counts"), this);
    m_diagnostics->setAccessibleName(tr("Share diagnostics"));

    m_shortcuts = new OnboardingShortcutList(this);

    m_back = new QPushButton(tr("Back"), this);
    m_back->setAccessibleName(tr("Back"));
    CallToAction::secondary(*m_back);
    m_continue = new QPushButton(tr("Continue"), this);
    m_continue->setAccessibleName(tr("Continue"));
    // A focused push button answers Return only when it is default or auto-default. This window is
    // no dialog that would pass Return on to its default button, so the key also relies on
    // showStep() giving Continue the focus.
    m_continue->setDefault(true);
    CallToAction::primary(*m_continue);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_back);
    buttons->addStretch();
    buttons->addWidget(m_continue);

    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addWidget(m_title);
    layout->addWidget(m_body);
    layout->addWidget(m_diagnostics);
    layout->addWidget(m_shortcuts);
    layout->addStretch();
    layout->addLayout(buttons);

    // Without an explicit chain Tab would follow the order of creation and reach Close first; here
    // Close comes last. Hidden widgets are skipped.
    setTabOrder(m_diagnostics, m_shortcuts);
    setTabOrder(m_shortcuts, m_back);
    setTabOrder(m_back, m_continue);
    setTabOrder(m_continue, m_close);

    // Reads `m_engine` at the click, so a new engine needs no new connection.
    connect(m_back, &QPushButton::clicked, this, [this] {
        if (m_engine)
            m_engine->back();
    });
    connect(m_continue, &QPushButton::clicked, this, &OnboardingWindow::continuePressed);
}

void OnboardingWindow::setEngine(OnboardingEngine *engine, HotKeyConfig::CaptureDigits digits)
{
    // Cuts every connection from the old engine to this window, so its later steps cannot redraw
    // the new flow. If the old engine is already deleted, the pointer is null and Qt has removed
    // the connections itself.
    if (m_engine)
        disconnect(m_engine, nullptr, this, nullptr);
    m_engine = engine;
    m_digits = digits;
    m_shortcuts->setDigits(digits);
    if (m_engine)
        connect(m_engine, &OnboardingEngine::stepChanged, this, &OnboardingWindow::showStep);
    // Read once per flow and not in showStep(), so a changed tick survives going back and forth
    // between steps.
    m_diagnostics->setChecked(TelemetryConsent::isTelemetryEnabled());
    showStep();
}

QString OnboardingWindow::titleText() const
{
    return m_title->text();
}

void OnboardingWindow::showStep()
{
    if (!m_engine)
        return;
    const OnboardingStepKind step = m_engine->currentStep();
    const StepText text = stepText(step, m_digits);
    m_title->setText(text.title);
    m_body->setText(text.body);
    m_diagnostics->setVisible(step == OnboardingStepKind::diagnostics);
    m_shortcuts->setVisible(step == OnboardingStepKind::shortcuts);
    m_back->setEnabled(m_engine->canGoBack());
    // With five steps, index 3 still reads Continue and index 4 gets the finishing text.
    m_continue->setText(m_engine->isLast() ? tr("Start Using Tessaly") : tr("Continue"));
    m_continue->setAccessibleName(m_continue->text());
    // Taken back at each step, since a click on Back may have moved the focus there and Back is
    // disabled on the first step.
    m_continue->setFocus();
    // Which step a user reached, for a report of an onboarding that did not end.
    qCInfo(lcCapture).noquote() << QStringLiteral("onboarding step %1 of %2 shown")
                                       .arg(m_engine->index() + 1)
                                       .arg(m_engine->steps().size());
}

void OnboardingWindow::continuePressed()
{
    if (!m_engine)
        return;
    // Must run before next(), which changes the current step. Only Continue stores the choice;
    // Back and closing leave the consent as it was.
    if (m_engine->currentStep() == OnboardingStepKind::diagnostics)
        TelemetryService::setUserConsent(m_diagnostics->isChecked());
    m_engine->next();
}

void OnboardingWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingWindow::closeEvent(QCloseEvent *event)
{
    // Accepting the event hides the window. The constructor does not set WA_DeleteOnClose, so the
    // object remains and can be shown again.
    event->accept();
    Q_EMIT closedByUser();
}

// May run before the constructor has created the Back button, hence the null test.
void OnboardingWindow::changeEvent(QEvent *event)
{
    // A switch between light and dark restyles Back for the new window colour.
    if (event->type() == QEvent::PaletteChange && m_back)
        CallToAction::secondary(*m_back);
    QWidget::changeEvent(event);
}

void OnboardingWindow::mousePressEvent(QMouseEvent *event)
{
    // Keeps the distance from the window's corner to the pointer. With the window at (100, 100)
    // and a press at (130, 110) it is (30, 10); dragging to (230, 210) then moves the window to
    // (200, 200).
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void OnboardingWindow::mouseMoveEvent(QMouseEvent *event)
{
    // Move events report held buttons in buttons(); button() is NoButton for them.
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

} // namespace tessaly
