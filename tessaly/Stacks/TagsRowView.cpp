/*
 * Lays out one chip per tag in a row inside a scroll area whose scroll bars are hidden. The
 * presence of a tap handler decides the form: with one, a chip is wrapped in a flat button that
 * passes its tag to the handler; without one, it goes into the row directly. Everything is built
 * in the constructor, and the row's height is then fixed to the tallest chip.
 */
#include "tessaly/Stacks/TagsRowView.h"

#include "tessaly/Detail/DetailChip.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

namespace {

DetailChip *makeChip(const QString &tag, const QPalette &palette)
{
    DetailChip::Content content;
    content.text = tag;
    content.textTint = palette.color(QPalette::PlaceholderText); // the secondary label colour
    content.truncationMode = Qt::ElideRight;
    return new DetailChip(std::move(content));
}

} // namespace

TagsRowView::TagsRowView(QStringList tags, TagTapHandler onTagTap, QWidget *parent)
    : QScrollArea(parent)
    , m_tags(std::move(tags))
    , m_onTagTap(std::move(onTagTap))
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // The content fills the viewport when the chips fit, but is not squeezed below its minimum
    // size, so a longer row scrolls.
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (const QString &tag : std::as_const(m_tags)) {
        DetailChip *chip = makeChip(tag, palette());
        m_chips.append(chip);
        if (!m_onTagTap) {
            // The row speaks for its chips (its name lists every tag); they take no focus.
            row->addWidget(chip, 0, Qt::AlignVCenter);
            continue;
        }
        auto *button = new QPushButton;
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(tag);
        button->setAccessibleDescription(tr("Filter by this tag"));
        auto *inside = new QVBoxLayout(button);
        inside->setContentsMargins(0, 0, 0, 0);
        // The chip covers the button, so mouse events must pass through it for the button to be
        // clicked.
        chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        inside->addWidget(chip);
        // QPushButton computes its size hint from its own text and icon, not from the layout
        // inside it, so the chip's size is set explicitly.
        button->setFixedSize(chip->sizeHint());
        connect(button, &QPushButton::clicked, this, [this, tag] {
            if (m_onTagTap)
                m_onTagTap(tag);
        });
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    // Takes up the spare width, which keeps a short row's chips together at the leading edge.
    row->addStretch(1);
    setWidget(content);
    // Chips 22, 26 and 24 high give a row of 26; with no tags the height stays 0 and the row takes
    // no vertical space.
    int height = 0;
    for (const DetailChip *chip : std::as_const(m_chips))
        height = std::max(height, chip->sizeHint().height());
    setFixedHeight(height);

    if (m_onTagTap)
        setAccessibleName(tr("Tags"));
    else
        setAccessibleName(tr("Tags: ") + m_tags.join(QStringLiteral(", ")));
}

} // namespace tessaly
