// The descriptors a board handed the door, told apart from the ones the door makes itself. A board
// names the caller's socket by its number (on the command line, in DOOR_SOCKET_FD, on DOOR32.SYS
// line 2); a number it named but did not pass must never find one of the door's own.
#pragma once

namespace marchfield {

// The lowest number the door gives a descriptor of its own that it keeps. Boards hand a caller's
// socket over on the small numbers; the door keeps off them, so that a number a board names is
// either what the board passed or nothing at all.
inline constexpr int kFirstOwnDescriptor = 11;

// Notes which descriptors the door was started with. Called once, before the door opens anything.
// Those above the standard streams are made close-on-exec, never closed: the door uses at most
// the caller's socket among them, and nothing it starts (the sysop's shell) may hold a board's
// listening socket, the caller's socket or a board's file open for as long as it lives.
void NoteHandedOverDescriptors();

// Whether `fd` was open when the door started and still is. Where nothing was noted (a test of a
// part of the door), every open descriptor counts as handed over.
bool HandedOver(int fd);

// `fd` moved to kFirstOwnDescriptor or above, close-on-exec, and the old number closed; `fd`
// itself when it is negative or no such number is free. For every descriptor the door makes
// and keeps.
int KeepAsOwn(int fd);

// open(2), the new descriptor kept as the door's own (KeepAsOwn): for a library that opens files
// of its own and lets the program say how.
int OpenAsOwn(const char* path, int flags, int mode);

}  // namespace marchfield
