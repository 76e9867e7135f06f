#pragma once

#include <QWidget>

class QVBoxLayout;

namespace tessaly {

class AppSectionHeader;

// One titled section of a settings page: the section header, and under it the card body on the
// card surface (corner radius 16), its rows 12 apart with 12 around them, as wide as the page.
// An empty card still shows its header and an empty padded surface.
class SettingsCard : public QWidget {
    Q_OBJECT
public:
    explicit SettingsCard(const QString &title, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    // Adds a row (or a layout of rows) at the end of the body.
    void addRow(QWidget *row);
    QVBoxLayout *bodyLayout() const { return m_bodyLayout; }
    QWidget *body() const { return m_body; }

    static constexpr int cornerRadius = 16;
    static constexpr int padding = 12;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
};

} // namespace tessaly
