// How the store's files are opened and when they are trusted. SQLite opens the store and the files
// beside it (its journal, its log, its shared memory) through one hook: none of them is followed
// through a symbolic link, none can hold the opener (a FIFO or a device), and once a process keeps
// records, none that another user owns is used. A store is made or written only in a folder no
// other user can change.
#pragma once

#include <string>

namespace marchfield {

// The system call the hook opens with (the program keeps its own descriptors off the numbers a
// board hands a caller over on). Set once, before any store is opened.
void SetStoreFileOpener(int (*open)(const char* path, int flags, int mode));

// Puts the hook in SQLite's place; done once, by the first store's open, before SQLite opens
// anything (and not before: a door that has not yet touched SQLite holds none of it).
void GuardStoreFiles();

// From now on every file of a store opened for writing must be the process's own user's: the
// door, which writes callers' names, keeps them in no file another user can read or has put in
// its place.
void RequireOwnStoreFiles();

// Why the last file the hook refused on this thread was refused ("'marchfield.db-journal' is a
// FIFO, not a regular file"), and forgotten; empty when none was.
std::string TakeStoreFileRefusal();

// Why the store at `path` may not be made or written by user `uid`, its folder or one of its
// files being open to another user; empty when it may.
std::string UntrustedStore(const std::string& path, unsigned uid);

// A user as "name (uid)", or the number alone.
std::string StoreUserName(unsigned uid);

}  // namespace marchfield
