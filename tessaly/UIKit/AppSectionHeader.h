#pragma once

#include <QLabel>

namespace tessaly {

// The heading of a settings card or sheet section: the title as written (never upper-cased),
// in the headline font and the ink colour.
class AppSectionHeader : public QLabel {
    Q_OBJECT
public:
    explicit AppSectionHeader(const QString &title, QWidget *parent = nullptr);
};

} // namespace tessaly
