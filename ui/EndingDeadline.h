// The last bound on the program's end: once it has been asked to end, the process is gone
// within two seconds, whatever any of its threads is waiting for.
#pragma once

/// Starts the clock of the program's end; later calls add nothing. Should the process
/// still run 1.8 s later (each step of the ending has a bound of its own, so only a wait
/// inside the client library that none of them reaches gets there), it says so on the
/// error output and ends with status 0, destroying nothing: a thread still in a call may
/// use anything of the program's until the process is gone.
void startEndingDeadline();
