#pragma once

#include <QDebug>
#include <QLoggingCategory>
#include <QString>

// Logging conventions
//
// One category per component, named "halvrn7.tessaly.<category>". Declare it in the
// component's header or source and define it once in a source file:
//
//     TESSALY_DECLARE_LOGGING_CATEGORY(lcStore)          // Store.h
//     TESSALY_LOGGING_CATEGORY(lcStore, "store")          // Store.cpp
//
// Every message starts with the name of the operation it reports, then the facts:
//
//     qCWarning(lcStore) << "importFile: cannot read" << tessaly::privateArg(path) << error;
//
// User content (paths, names, recognised text, URLs) goes through privateArg(): the log file
// shows "<private>" in its place, so exported logs carry no personal data. The console shows
// the value in debug builds only. Debug output is off by default and turned on per category
// with QT_LOGGING_RULES="halvrn7.tessaly.store.debug=true".

#define TESSALY_DECLARE_LOGGING_CATEGORY(name) Q_DECLARE_LOGGING_CATEGORY(name)
#define TESSALY_LOGGING_CATEGORY(name, category) Q_LOGGING_CATEGORY(name, "halvrn7.tessaly." category)

namespace tessaly {

// A value that log sinks must not write out. It travels inside the message text between two
// Unicode noncharacters (U+FDD0 ... U+FDD1), which the sinks replace.
class PrivateArg {
public:
    explicit PrivateArg(QString value)
        : m_value(std::move(value))
    {
    }
    const QString &value() const { return m_value; }
    // The value with its markers, for building message text by hand (QString::arg).
    QString marked() const;
    operator QString() const { return marked(); }

    static constexpr char16_t begin = u'\uFDD0';
    static constexpr char16_t end = u'\uFDD1';

    // The message with each private value replaced by "<private>", or with the markers
    // removed and the values shown.
    static QString redact(const QString &message);
    static QString reveal(const QString &message);

private:
    QString m_value;
};

inline PrivateArg privateArg(const QString &value)
{
    return PrivateArg(value);
}

// Written unquoted so the markers reach the sink as they are.
QDebug operator<<(QDebug debug, const PrivateArg &argument);

} // namespace tessaly
