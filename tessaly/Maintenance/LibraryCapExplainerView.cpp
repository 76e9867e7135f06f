/*
 * Builds the whole sheet once, in the constructor: a title bar with Cancel, a scrolling column of
 * sentences around a two-row card, and Continue at the bottom, all stacked over a dotted canvas.
 * The numbers are copied in and stay fixed while the sheet is open. Only the headline is written
 * again, through refreshHeadline, which asks the import callback afresh each time.
 */
#include "tessaly/Maintenance/LibraryCapExplainerView.h"

#include "tessaly/Maintenance/LibraryCapTexts.h"
#include "tessaly/UIKit/AppIcon.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/DotGridBackground.h"
#include "tessaly/UIKit/GlassSurface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tessaly {

namespace {

constexpr int iconSize = 24;

// The card behind the two rows: the kit's surface with the card fill, corner radius 16.
class ExplainerCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        GlassSurface::paint(painter, QRectF(rect()), 16, AppColor::card());
    }
};

// Plain text keeps a sentence from being read as markup. The colour is set on a copy of the
// label's palette, under the role a QLabel draws its text with, so the other roles keep their
// values.
QLabel *wrapped(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QWidget *row(AppIcon icon, const QString &text, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto *picture = new QLabel(line);
    // The device pixel ratio is passed on so that the pixmap can suit a scaled screen; the label
    // itself stays 24 logical pixels square.
    QPixmap pixmap = appIconContent(icon, iconSize, line->devicePixelRatioF());
    picture->setPixmap(pixmap);
    picture->setFixedSize(iconSize, iconSize);
    // The sentence beside it says everything; a reader need not hear the picture.
    picture->setAccessibleName(QString());
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(picture, 0, Qt::AlignVCenter);
    QLabel *label = wrapped(text, AppFont::body(), AppColor::ink(), line);
    label->setAccessibleName(text);
    // The stretch gives the sentence all the width the icon leaves, and it wraps within that.
    layout->addWidget(label, 1, Qt::AlignVCenter);
    return line;
}

} // namespace

LibraryCapExplainerView::LibraryCapExplainerView(
    const Values &values, std::function<bool()> isImporting, QWidget *parent)
    : QDialog(parent)
    , m_values(values)
    , m_isImporting(std::move(isImporting))
{
    setObjectName(QLatin1String(objectName));
    setWindowTitle(tr("Library limit"));
    setAccessibleName(tr("Library limit"));
    setModal(true);
    // With a parent, only that parent's window is blocked; without one there is no window to tie
    // the sheet to, so the whole application is.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    resize(480, 440);

    auto *stack = new QStackedLayout(this);
    // StackAll keeps both pages visible at once, so the canvas can serve as a backdrop.
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget(this);
    auto *canvas = new AppCanvas(DotGridBackground::Strength::subdued, true, this);
    stack->addWidget(content);
    stack->addWidget(canvas);
    // The content has to lie above the canvas, to be drawn over it and to receive the clicks.
    content->raise();

    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(16, 12, 16, 0);
    auto *title = new QLabel(tr("Library limit"), content);
    title->setFont(AppFont::headline());
    bar->addWidget(title, 1);
    m_cancel = new QPushButton(tr("Cancel"), content);
    m_cancel->setAccessibleName(tr("Cancel"));
    // An auto-default button takes over Enter while it has the focus. With that off, Enter goes to
    // Continue, the default button, even when Cancel is focused.
    m_cancel->setAutoDefault(false);
    bar->addWidget(m_cancel);
    outer->addLayout(bar);

    auto *scroll = new QScrollArea(content);
    // The column follows the width of the viewport, which makes the sentences wrap. This matters
    // because the horizontal scroll bar is off: anything wider could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *column = new QWidget(scroll);
    column->setAutoFillBackground(false);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(32, 32, 32, 32);
    columnLayout->setSpacing(24);
    m_headline = wrapped(QString(), AppFont::body(), AppColor::ink(), column);
    columnLayout->addWidget(m_headline);
    columnLayout->addWidget(makeCard());
    if (m_values.countMayGrow)
        columnLayout->addWidget(wrapped(
            LibraryCapTexts::countMayGrowSentence(), AppFont::caption(), AppColor::secondary(), column));
    columnLayout->addWidget(
        wrapped(tr("This can't be undone."), AppFont::caption(), AppColor::secondary(), column));
    // Takes up the spare height, so the sentences and the card stay together at the top.
    columnLayout->addStretch(1);
    scroll->setWidget(column);
    outer->addWidget(scroll, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 16, 16, 16);
    bottom->addStretch(1);
    m_continue = new QPushButton(tr("Continue"), content);
    m_continue->setAccessibleName(tr("Continue"));
    m_continue->setDefault(true);
    bottom->addWidget(m_continue);
    bottom->addStretch(1);
    outer->addLayout(bottom);

    // The headline label was made empty; its first text takes the same path as every later
    // refresh.
    refreshHeadline();

    connect(m_continue, &QPushButton::clicked, this, &LibraryCapExplainerView::continued);
    // The signal goes out before reject(), so a directly connected listener has handled the cancel
    // by the time finished() arrives.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        Q_EMIT cancelled();
        reject();
    });
}

// With a limit of 1000, a total of 1250 and an excess of 250 it reads "to 1000 removes the oldest
// 250 of your 1250". The excess is taken as given, not worked out from the other two.
QString LibraryCapExplainerView::headline(const Values &values, bool isImporting)
{
    QString text = tr("Lowering your library limit to %1 removes the oldest %2 of your %3 screenshots from "
                      "Tessaly's cloud copy, on every computer that syncs with it \u2014 not just this one.")
                       .arg(values.newCap)
                       .arg(values.excessCount)
                       .arg(values.totalCount);
    if (isImporting)
        text += QLatin1Char(' ') + LibraryCapTexts::importStopsSentence();
    return text;
}

// An unset callback has to be tested first, because calling an empty std::function throws.
void LibraryCapExplainerView::refreshHeadline()
{
    const QString text = headline(m_values, m_isImporting && m_isImporting());
    m_headline->setText(text);
    m_headline->setAccessibleName(text);
}

QWidget *LibraryCapExplainerView::makeCard()
{
    // Made without a parent: the column's layout adopts the card when the constructor adds it. The
    // rows are parented to the card and go with it.
    auto *card = new ExplainerCard;
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(row(AppIcon::icloud,
        tr("Removed from Tessaly's library and its cloud storage, on every computer that syncs with it"),
        card));
    layout->addWidget(row(AppIcon::folder,
        tr("Kept \u2014 Tessaly never deletes anything from your screenshot folder on its own. Free Up Space "
           "moves synced screenshots to the Trash only after you confirm."),
        card));
    return card;
}

} // namespace tessaly
