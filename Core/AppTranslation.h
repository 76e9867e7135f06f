#pragma once

namespace tessaly {

// The program's own English texts with their plural forms: a text with a count ("%n screenshots")
// reads "1 screenshot" for one only through a loaded translation, so the program installs this
// one before it makes any window. The application library embeds it (tessaly/i18n); in an
// executable without that library there is nothing to install. Main thread.
class AppTranslation {
public:
    // Installs the embedded translation on the running application; installing again changes
    // nothing. False when there is none or it could not be loaded (texts then keep their plural
    // source form).
    static bool install();
    // Takes it off again (tests that check the program installs it itself).
    static void remove();
    static bool isInstalled();
};

} // namespace tessaly
