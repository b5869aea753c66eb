#pragma once

#include "platform/sys/run_folder.h"

// Finishes what runs that were killed, or lost their power, left in the folder, as recorded in
// their journals, so that each content is in the folder once: an original whose copy is whole
// under its new name, read through, and that is itself unchanged is deleted as a run deletes it;
// an original moved aside is removed when its copy is whole, else put back under its name (or a
// free counter name beside it). Nothing whose content is not also under another name is ever
// deleted. Then the journals and the hidden temporaries that no running program holds go.
// True when a visible name of the folder changed. IoError when the folder cannot be flushed
// afterwards; the journals then stay for the next run.
bool FinishKilledRuns(const RunFolder& folder);
