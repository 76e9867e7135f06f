#pragma once

#include "tessaly/UIKit/SymbolIcon.h"

#include <QWidget>

class QLabel;

namespace tessaly {

// What a list shows while it has nothing to list: a symbol, a title and a line of explanation,
// centred. Read by assistive technology as one element named by the title.
class ContentUnavailableView : public QWidget {
    Q_OBJECT
public:
    ContentUnavailableView(
        SymbolIcon symbol, const QString &title, const QString &description, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *descriptionLabel() const { return m_description; }

protected:
    bool event(QEvent *event) override;

private:
    void restyle();

    SymbolIcon m_symbol;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
};

} // namespace tessaly
