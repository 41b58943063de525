// The platform's converter behind TextCodec: iconv, or Windows' code pages. Exactly one
// implementation is built (see db/CMakeLists.txt).
#pragma once

#include "db/TextCodec.h"

namespace db::codecbackend {

/// Whether this platform converts `charset` at all.
bool available(const CharsetEncoding& charset);

/// `text` in the character set. `*complete` becomes false when a character could not be
/// carried as it is, broken UTF-16 included (it is replaced then).
QByteArray encode(const CharsetEncoding& charset, QStringView text, bool* complete);

/// Never fails: bytes that are not valid in the character set become substitutes.
QString decode(const CharsetEncoding& charset, QByteArrayView bytes);

} // namespace db::codecbackend
