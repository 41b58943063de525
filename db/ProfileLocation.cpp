// Where this build reads the connection profile. A file of its own, so that a test build
// can link another path in its place (tests/CMakeLists.txt, tests/e2e/CMakeLists.txt).
#include "ProfilePath.h" // generated per target: TW_PROFILE_PATH
#include "db/ProfileReader.h"

namespace db {

QString profilePath()
{
    return QStringLiteral(TW_PROFILE_PATH);
}

} // namespace db
