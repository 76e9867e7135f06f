#pragma once

#include "VisionTypes/OCRLine.h"

#include <QByteArrayView>

#include <optional>
#include <vector>

namespace tessaly {

// Reads column "ocrLinesJSON" in the one shape the row writer stores: an array of objects
// with the keys "text" (a string), "boundingBox" ([[x, y], [width, height]]) and "confidence"
// (a number), each once, in any order. It builds the lines straight from the bytes, without
// the general JSON tree a search page would otherwise build and throw away for every row.
//
// Whatever it takes it reads exactly as parseJson and the lines' JSON decoding would. Anything
// else (another shape, a null, an extra key, a number that needs care, bytes that are not
// strict UTF-8) is not its to judge: it answers nothing, and the caller reads the text the
// general way, which also reports what is wrong with it.
class StoredOcrLinesReader {
public:
    static std::optional<std::vector<OCRLine>> read(QByteArrayView utf8);
};

} // namespace tessaly
