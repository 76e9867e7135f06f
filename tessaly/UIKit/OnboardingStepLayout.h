#pragma once

#include "tessaly/UIKit/AppIcon.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tessaly {

class OnboardingSlide;

// One onboarding page: its artwork at the top, its content in the middle and its buttons at the
// bottom, content and buttons at most 560 px wide. The artwork gives way to the content: it shrinks
// (and goes below a useful size) before the content has to scroll. Content and buttons sit in rows
// of the page's own layout; the content moves into a scroll area only once it no longer fits (a
// small window, large text, a text that grew), which most pages never need and which is a good
// part of a page's cost to open. The helpers build the parts every slide shares (title, subtitle,
// a card with one feature row, the buttons).
class OnboardingStepLayout : public QWidget {
    Q_OBJECT
public:
    // The onboarding window's page, which a page is laid out for before it has a size of its own.
    static constexpr QSize pageSize { 480, 560 };
    static constexpr int artworkInset = 24;
    static constexpr int maximumColumnWidth = 560;
    // Below this height the artwork is left out rather than drawn as a sliver.
    static constexpr int smallestArtwork = 64;

    // Takes `content` and `actions` (actions may be null when `showsActions` is false).
    OnboardingStepLayout(const QString &illustration, QWidget *content, QWidget *actions, bool showsActions,
        QWidget *parent = nullptr);

    // The content's widget: null while the content is a column laid out on the page itself (see
    // placeWithContinue) and has not had to scroll.
    QWidget *content() const { return m_content; }
    QWidget *actions() const { return m_actions; }
    OnboardingSlide *artwork() const { return m_artwork; }
    // Null until the content first overflowed the page.
    QScrollArea *scrollArea() const { return m_scroll; }

    // The artwork's height when the page is `pageHeight` tall and its content and actions need
    // `contentHeight` and `actionsHeight`: its natural height `natural` while it fits, what is left
    // while that is at least `smallest`, else none.
    static int artworkHeight(int pageHeight, int contentHeight, int actionsHeight, int natural, int smallest);

    // A vertical column, centred, spacing 12, for a slide's content.
    static QVBoxLayout *column(QWidget *owner, int spacing = 12);
    // The slide's title: a header that takes accessibility focus when its page becomes current.
    static QLabel *title(const QString &text, QWidget *parent);
    static QLabel *subtitle(const QString &text, QWidget *parent);
    // The title over its subtitle, spacing 4, for a slide's content column.
    static QVBoxLayout *titleBlock(const QString &title, const QString &subtitle, QWidget *parent);
    // A glass card with one row: an icon tile, then the lead over its explanation.
    static QWidget *featureCard(AppIcon icon, const QString &lead, const QString &body, QWidget *parent);
    static QPushButton *primaryButton(const QString &text, const QString &identifier, QWidget *parent);
    static QPushButton *secondaryButton(const QString &text, const QString &identifier, QWidget *parent);
    // The status line under a live test's keys: the hint, until showSuccess() turns it green.
    static QLabel *statusLine(const QString &hint, const QString &identifier, QWidget *parent);
    static void showSuccess(QLabel *line, const QString &text);
    // A row of buttons, spacing 12, sharing the width.
    static QWidget *buttonRow(const QList<QWidget *> &buttons, QWidget *parent);

protected:
    // A page that is itself this layout, with no holder between them: its artwork now, its content
    // and actions once the page has made them (placeWithContinue).
    explicit OnboardingStepLayout(const QString &illustration, QWidget *parent = nullptr);
    // Lays `content` out with one Continue (at most 260 px) named `identifier` as its actions, and
    // returns that button.
    QPushButton *placeWithContinue(QWidget *content, const QString &identifier);
    // The same for a content that is a column of this page's own children (made by
    // contentColumn()), with no widget holding them: a holder is one more widget to make, show and
    // paint at every opening. The column moves into a holder only when it has to scroll.
    QPushButton *placeWithContinue(QVBoxLayout *column, const QString &identifier);
    // A column, as column() lays it out, not yet on any widget, at most the column width wide.
    static QVBoxLayout *contentColumn(int spacing = 12);

    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Lays the content and actions out under the artwork. `actionsRow`, when given, holds the
    // actions already (laid out as they should be) and stands for them in the page's layout.
    void place(QWidget *content, QWidget *actions, QLayout *actionsRow, bool showsActions);
    void placeActions(QWidget *actions, QLayout *actionsRow, bool showsActions);
    // Moves the content into a scroll area too when it no longer fits, unless `mayScroll` is false
    // (then a content that does not fit leaves the artwork as it is).
    void fitArtwork(bool mayScroll = true);
    void scrollContent();

    QWidget *m_content = nullptr;
    // The content's column while it sits on this page without a holder.
    QVBoxLayout *m_column = nullptr;
    QWidget *m_actions = nullptr;
    QVBoxLayout *m_layout = nullptr;
    OnboardingSlide *m_artwork = nullptr;
    // The content's row while it fits; the scroll area and its inner widget once it has not.
    QHBoxLayout *m_contentRow = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_inner = nullptr;
    QHBoxLayout *m_actionsRow = nullptr;
};

} // namespace tessaly
