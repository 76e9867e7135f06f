#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace tessaly {

class SettingsProgressRow;
class SettingsResultLine;

// The "AI Names" card: clears generated names that describe only window chrome so that the
// indexer writes them again. Its result line tells three outcomes apart: names cleared, none
// found, and a failure (no indexer running, or the library could not be read), which never
// reads as "none found". Main thread; the request outlives the window.
class AINamesSettings : public QWidget {
    Q_OBJECT
public:
    // The indexer's clean-up: the number cleared, none when the library could not be read.
    // Unset while no indexer runs.
    using ClearChromeNames = std::function<QCoro::Task<std::optional<int>>()>;

    explicit AINamesSettings(ClearChromeNames clearChromeNames, QWidget *parent = nullptr);

    // The result line for an outcome; `indexerRunning` false means there was no indexer to ask.
    static QString resultText(bool indexerRunning, const std::optional<int> &cleared);

    QCoro::Task<> regenerateNames();

    bool isRegenerating() const { return m_isRegenerating; }
    QPushButton *button() const { return m_button; }
    SettingsProgressRow *progressRow() const { return m_progress; }
    SettingsResultLine *resultLine() const { return m_result; }

Q_SIGNALS:
    void regenerationFinished();

private:
    void setRegenerating(bool value);

    ClearChromeNames m_clearChromeNames;
    bool m_isRegenerating = false;
    QPushButton *m_button = nullptr;
    SettingsProgressRow *m_progress = nullptr;
    SettingsResultLine *m_result = nullptr;
};

} // namespace tessaly
