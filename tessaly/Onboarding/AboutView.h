#pragma once

#include <QWidget>

class QLabel;

namespace tessaly {

// What the About window shows: the program's mark, its name, "Version <version> (<build>)" and
// the copyright line. The settings window shows the same view. A missing value reads as "—".
class AboutView : public QWidget {
    Q_OBJECT
public:
    struct Info {
        QString name;
        QString version;
        QString build;
    };

    explicit AboutView(QWidget *parent = nullptr);
    AboutView(const Info &info, QWidget *parent = nullptr);

    // This program's name and version (its build channel stands in for the build number).
    static Info current();
    static QString versionLine(const Info &info);
    static QString copyright();

    QLabel *nameLabel() const { return m_name; }
    QLabel *versionLabel() const { return m_version; }

private:
    QLabel *m_name = nullptr;
    QLabel *m_version = nullptr;
};

} // namespace tessaly
