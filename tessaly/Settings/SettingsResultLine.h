#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace tessaly {

// The outcome line of a card's action: a green check with the success text, or a red
// exclamation mark with the failure text; hidden while there is none. Follows light and dark.
class SettingsResultLine : public QWidget {
    Q_OBJECT
public:
    enum class Kind { success, failure };

    explicit SettingsResultLine(QWidget *parent = nullptr);

    void show(Kind kind, const QString &text);
    void clear();

    std::optional<Kind> kind() const { return m_kind; }
    QString text() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void paintIcon();

    std::optional<Kind> m_kind;
    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
};

} // namespace tessaly
