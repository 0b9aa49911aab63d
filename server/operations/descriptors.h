#pragma once

// Raises the soft limit on open files to the hard limit: each connection holds one.
void raiseOpenFilesLimit();

// How many connections the server can hold at once when the operator set no number: what the
// open-files limit allows, less a reserve for the log, the page server and Qt's own descriptors.
int connectionCapacity(int configured);
