#pragma once

#include <QString>

namespace tessaly {

// `text` for a button or check box label, shown as written: Qt reads a lone "&" as the mark of a
// keyboard mnemonic and would underline the next letter instead of showing the "&".
inline QString literalLabel(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace tessaly
