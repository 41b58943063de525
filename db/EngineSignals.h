// What ending on a signal needs from the database layer, without fbclient's header.
#pragma once

namespace db {

/// Tells fbclient, once it is loaded, not to shut its engine down on SIGTERM or SIGINT
/// (which it otherwise does at the first attachment, leaving a window whose every database
/// action fails), so that the program decides what a signal means. Call before the first
/// database call.
void keepEngineOnSignals();

} // namespace db
