// Giving memory back to the system once a large piece of work is over.
#pragma once

// Returns the heap's free pages to the system. The C library keeps what a
// long list freed for later allocations, so the process would stay as large
// as at its peak; call it after closing something that held many small
// blocks (a dialog's list of 100 000 rows).
void ReturnFreedMemory();
