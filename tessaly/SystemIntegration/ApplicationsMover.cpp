/*
 * Filters the launch arguments in one forward pass and returns the kept ones as a new list.
 */
#include "tessaly/SystemIntegration/ApplicationsMover.h"

#include "Core/Logging.h"

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcDirectInstall, "direct-install")

QStringList ApplicationsMover::withoutMoveArguments(const QStringList &arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--moved-to-applications"))
            continue;
        if (argument == QLatin1String("--eject-volume")) {
            qCInfo(lcDirectInstall) << "launch: --eject-volume ignored; nothing is ever ejected here";
            // Skips the next argument whatever it is; when the option comes last, i just passes
            // the end and the loop stops.
            ++i; // its path, if any
            continue;
        }
        kept << argument;
    }
    return kept;
}

} // namespace tessaly
