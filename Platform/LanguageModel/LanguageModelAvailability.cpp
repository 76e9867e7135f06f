/*
 * Maps each reason to a fixed log word that matches its enumerator's name, except that none reads
 * "available".
 */
#include "Platform/LanguageModel/LanguageModelAvailability.h"

namespace tessaly {

QString LanguageModelAvailability::description() const
{
    switch (reason) {
    case Reason::none:
        return QStringLiteral("available");
    case Reason::deviceNotEligible:
        return QStringLiteral("deviceNotEligible");
    case Reason::notEnabled:
        return QStringLiteral("notEnabled");
    case Reason::modelNotReady:
        // Leaves the switch to share the fallback below.
        break;
    }
    return QStringLiteral("modelNotReady");
}

} // namespace tessaly
