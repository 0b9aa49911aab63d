#pragma once

// The soft limit on open files, raised to the hard limit first: each connection holds one.
int raiseOpenFilesLimit();

// How many connections the server can hold at once when the operator set no number: what the
// open-files limit allows, less a reserve for the log, the page server and Qt's own descriptors.
int connectionCapacity(int configured);
