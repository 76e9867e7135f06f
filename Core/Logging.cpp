/*
 * Wraps private values in marker characters and later rewrites the finished message text, either
 * hiding or showing what lies between them.
 */
#include "Core/Logging.h"

namespace tessaly {

QString PrivateArg::marked() const
{
    QString text;
    // Two extra places for the markers.
    text.reserve(m_value.size() + 2);
    text.append(QChar(begin));
    // A marker inside the value itself must not end the private span early.
    for (const QChar c : m_value) {
        if (c.unicode() != begin && c.unicode() != end)
            text.append(c);
    }
    text.append(QChar(end));
    return text;
}

namespace {

// With hide, the placeholder is written at the begin marker and the span's characters are skipped,
// so a span with no end marker hides the rest of the message.
QString rewrite(const QString &message, bool hide)
{
    if (!message.contains(QChar(PrivateArg::begin)))
        return message;
    QString out;
    out.reserve(message.size());
    bool inside = false;
    for (const QChar c : message) {
        if (c.unicode() == PrivateArg::begin) {
            inside = true;
            if (hide)
                out.append(QLatin1String("<private>"));
        } else if (c.unicode() == PrivateArg::end) {
            inside = false;
        } else if (!inside || !hide) {
            out.append(c);
        }
    }
    return out;
}

} // namespace

QString PrivateArg::redact(const QString &message)
{
    return rewrite(message, true);
}

QString PrivateArg::reveal(const QString &message)
{
    return rewrite(message, false);
}

QDebug operator<<(QDebug debug, const PrivateArg &argument)
{
    // Restores the caller's quoting on return, so noquote() affects this argument only.
    QDebugStateSaver saver(debug);
    debug.noquote() << argument.marked();
    return debug;
}

} // namespace tessaly
