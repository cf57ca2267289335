// The subcommands of `lumidex`. Each lives in its own file
// (<name>_command.cpp) and gets the arguments after its name; it returns the
// process exit code: 0 done, 1 only for `search` when nothing matched, 2 bad
// usage or an error (the reason on stderr), kExitVolumeDamaged done but a
// volume was damaged (what was left out is counted on stderr).
// To add one: write the function here and in its file, and add its row to
// kCommands in main.cpp.
#pragma once

// Done, but records of a volume could not be read and were left out.
constexpr int kExitVolumeDamaged = 3;

// Prints a built-in set of names in the program's name order.
int RunDemoCommand(int argc, char** argv);
// Builds the index of NTFS images (--volume) and prints its counts and the
// scan's time; --list prints every path.
int RunScanCommand(int argc, char** argv);
// Scans the volumes, or catches up the index saved for them, and saves it
// for `search`.
int RunIndexCommand(int argc, char** argv);
// Prints what a query finds in the saved index (or in given volumes), as
// the window would list it.
int RunSearchCommand(int argc, char** argv);
// Loads a saved index pair (--db DIR) as the program does at start and
// tells whether it is current, stale or unusable; --list prints every path.
int RunLoadCommand(int argc, char** argv);
// Prints every indexed object of NTFS images (--volume) as
// recno, parent recno, D or F and full path.
int RunListCommand(int argc, char** argv);
// Prints the change journal of an NTFS image (--volume), one record per
// line, from its first record or --from USN.
int RunJournalCommand(int argc, char** argv);
