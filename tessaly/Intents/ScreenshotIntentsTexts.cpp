#include "tessaly/Intents/ScreenshotIntents.h"

#include "Core/Uuid.h"

// The texts and links the command-line verbs share with the intents. They live apart from the
// intents' library work so that the verbs' small client links none of it.

namespace tessaly {

QString ScreenshotIntents::unavailableDialog()
{
    return QStringLiteral("Open Tessaly once, then try again.");
}

QUrl ScreenshotIntents::deepLinkURL(const QUuid &screenshot)
{
    return QUrl(QStringLiteral("tessaly://shot/") + uuidText(screenshot));
}

} // namespace tessaly
