#pragma once

#include "platform/sys/run_folder.h"

#include <string>
#include <vector>

// Finishes what runs of this user that were killed, or lost their power, left in the folder, so
// that each content is in the folder once, doing only what the killed run would itself have
// done: journals are taken only when they are bound to this folder, this user and the files
// they were written to (a journal copied in from elsewhere is left as it is), and only their
// entries of the run's own shapes, one name of this folder each, are acted on. An original is
// deleted only when its copy under the new name is a regular file with one name, made by this
// user (or for a run as root, which leaves a copy its original's owner, of that owner), and holds
// the same bytes over its whole length, and the original is itself unchanged; an original moved
// aside is removed when its copy is so, else put back under its name (or a free counter name
// beside it). A journal goes once each of its entries is finished or shown to be moot, and the
// folder flushed; one that cannot be finished now (out of descriptors, a writer) stays for the
// next run. Then the hidden temporaries of the runs whose journals vouched for them go, unless a
// running program holds them. True when a visible name of the folder changed. IoError when the
// folder cannot be flushed; the journal then stays.
bool FinishKilledRuns(const RunFolder& folder);
// The same, with the names of the folder that begin with HiddenPrefix() as a listing of the folder
// made since the last run of this user there found them.
bool FinishKilledRuns(const RunFolder& folder, const std::vector<std::string>& hiddenNames);
