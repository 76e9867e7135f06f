/*
 * Answers from a colour scheme held in memory, which the setter replaces and announces.
 */
#pragma once

#include "Platform/Appearance/AppearanceSource.h"

namespace tessaly {

// A preference the test sets by hand.
class FakeAppearanceSource final : public AppearanceSource {
    Q_OBJECT
public:
    explicit FakeAppearanceSource(ColorScheme scheme = ColorScheme::light, QObject *parent = nullptr)
        : AppearanceSource(parent)
        , m_scheme(scheme)
    {
    }

    ColorScheme colorScheme() const override { return m_scheme; }
    void setColorScheme(ColorScheme scheme)
    {
        // Keeps the base class's rule: setting light while light is held emits nothing.
        if (scheme == m_scheme)
            return;
        // Stored before the emit, so a slot calling colorScheme() already reads the new value.
        m_scheme = scheme;
        Q_EMIT colorSchemeChanged(scheme);
    }

private:
    ColorScheme m_scheme;
};

} // namespace tessaly
