#pragma once

// Where the lines of the cache module go. They belong in the log of the module that links
// it (a driver's [Log] FileName). An outcome ('*': a failure) where that module keeps no log,
// and every line its log took but could not write (a log named by a path of another system,
// a folder the user may not write), goes to the log of the program hosting it (the engine's,
// through the platform's log hook), and without one to the error output as
// "<program>: <line>", where a desktop program's messages go: a refused hand-over is never
// lost without a word.

namespace cachefile {

void Tell(char category, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace cachefile
