#pragma once

// True when no other copy of this program file's name runs; shows its own message otherwise.
// The lock it takes is held until the process ends.
bool CheckSingleInstance();
