#pragma once

#include "Core/Clock.h"
#include "Intelligence/DetectedDataItem.h"

#include <QMap>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QMenu;

namespace tessaly {

class CopyFeedback;
class Pasteboard;
class DetailChip;

// The detected data of one screenshot as a strip of chips: codes, passwords, IBANs, links, e-mail
// addresses, phone numbers and postal addresses. A click copies the value (codes and passwords
// concealed from clipboard histories) and shows a check mark for 1.5 s; a web link opens instead.
// A copy chip's context menu offers "Copy" and, for e-mail, phone and address, writing, calling
// or looking the address up on the configured maps site.
class DetectedDataSection : public QWidget {
    Q_OBJECT
public:
    using Track = std::function<void(const QString &name, const QMap<QString, QString> &properties)>;

    struct Services {
        Clock *clock = nullptr;
        Pasteboard *pasteboard = nullptr;
        std::function<void(const QUrl &)> openURL;
        Track track; // absent: the telemetry service
        // The host of the maps site's search ("https://<host>/?q=<address>").
        QString mapsSearchHost;
    };

    // What a kind looks like and does.
    struct Presentation {
        QString icon;
        QString spokenName;
        bool monospaced = false;
        bool accentIcon = false;
        bool accentText = false;
        Qt::TextElideMode truncation = Qt::ElideRight;
        bool concealedCopy = false;
        std::optional<QString> telemetryType;
    };
    static Presentation presentation(DetectedDataItem::Kind kind);

    // The context menu's open action of an item: "mailto:", "tel:" with the numerals and "+" of
    // the value, or the maps search; none when it cannot be built or the kind has none.
    static std::optional<QUrl> openActionURL(const DetectedDataItem &item, const QString &mapsSearchHost);
    static QString openActionTitle(DetectedDataItem::Kind kind);
    // Whether an item's chip opens (a web link) rather than copies.
    static bool isLinkRow(const DetectedDataItem &item);

    DetectedDataSection(std::vector<DetectedDataItem> items, Services services, QWidget *parent = nullptr);

    // A primary click on the chip of item `index`.
    void activate(int index);
    // The copy chip's context menu (none for a link chip); the caller owns it.
    QMenu *contextMenu(int index);

    QAbstractButton *chipButton(int index) const { return m_buttons[size_t(index)]; }
    DetailChip *chip(int index) const { return m_chips[size_t(index)]; }
    const std::optional<QString> &copiedID() const;

Q_SIGNALS:
    void copied(const QString &id);
    void opened(const QUrl &url);

private:
    void refreshChips();
    void copy(const DetectedDataItem &item);
    void track(const DetectedDataItem &item);

    std::vector<DetectedDataItem> m_items;
    Services m_services;
    CopyFeedback *m_copied = nullptr;
    std::vector<QAbstractButton *> m_buttons;
    std::vector<DetailChip *> m_chips;
};

} // namespace tessaly
