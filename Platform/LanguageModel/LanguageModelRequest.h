#pragma once

#include "Platform/LanguageModel/GenerationSchema.h"

#include <QImage>
#include <QString>

#include <optional>

namespace tessaly {

// One request of a session: the prompt text, optionally followed by an image, and the output
// the answer must fit. The schema always goes into the prompt.
struct LanguageModelRequest {
    QString prompt;
    std::optional<QImage> image;
    GenerationSchema schema;
};

} // namespace tessaly
