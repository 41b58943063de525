// Platform details kept in one place: where the profile lives.
#include "db/Platform.h"

#include "ProfilePath.h" // generated per target: TW_PROFILE_PATH

namespace db {

QString profilePath()
{
    return QStringLiteral(TW_PROFILE_PATH);
}

} // namespace db
