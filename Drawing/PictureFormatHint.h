#pragma once

class QImageReader;

namespace tessaly::PictureFormatHint {

// Names the format of the picture `reader` is about to read from its device, when the first
// bytes carry PNG's or JPEG's signature, the two the library stores. A reader of a device with
// neither a file name nor a format asks every image plugin Qt has whether it reads the bytes,
// and so loads all of them (TIFF, WebP, MNG with their codecs and colour management), which
// then stay mapped for the life of the program; named, the one handler opens. Bytes of another
// format are left to Qt to recognise; bytes that carry a signature and do not decode as that
// format fail to read, as they would have. The device must be open; nothing is consumed.
void apply(QImageReader &reader);

} // namespace tessaly::PictureFormatHint
