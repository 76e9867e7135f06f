/*
 * Builds the alert for a fully failed batch copy in a function-local static, which fixes its
 * random id and translated texts at first call.
 */
#include "tessaly/Stacks/BatchCopyNotice.h"

#include <QCoreApplication>

namespace tessaly {

const BatchCopyNotice &BatchCopyNotice::nothingPrepared()
{
    static const BatchCopyNotice notice { QUuid::createUuid(),
        QCoreApplication::translate("BatchCopyNotice", "Couldn't Copy"),
        QCoreApplication::translate("BatchCopyNotice", "None of the selected screenshots could be prepared for copying.") };
    return notice;
}

} // namespace tessaly
