#pragma once

#include "tessaly/UIKit/SymbolIcon.h"

#include <QColor>
#include <QList>
#include <QPixmap>

class QWidget;

namespace tessaly {

struct SettingsContext;

// The content of each tab's page: its cards in order, in one column. One file per page
// (SettingsPage<Tab>.cpp), so each page changes on its own.
namespace SettingsPages {

QWidget *general(SettingsContext &context);
QWidget *capture(SettingsContext &context);
QWidget *syncStorage(SettingsContext &context);
QWidget *libraryCleanup(SettingsContext &context);
QWidget *dataPrivacy(SettingsContext &context);
QWidget *aboutAccount(SettingsContext &context);

// A tile of `side` points: `icon` in `tint`, `symbolSide` points, centred on a rounded square of
// `fill`. Drawn for at least a 2x screen.
QPixmap symbolTile(
    SymbolIcon icon, int side, int symbolSide, qreal radius, const QColor &fill, const QColor &tint);
QColor withAlpha(QColor color, qreal alpha);

// A page's column: the cards, 20 apart, with 20 around them, at the top.
QWidget *column(const QList<QWidget *> &cards);

} // namespace SettingsPages

} // namespace tessaly
