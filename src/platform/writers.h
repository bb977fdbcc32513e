// The processes that hold a file open for writing, found without a lease.
//
// A read lease tells a run that another process has a message open for
// writing, and holds off one that comes while the message is swapped
// (replace, settle). Where no lease can be had (NFS, CIFS, many FUSE file
// systems, a message of another owner without CAP_LEASE), the open files of
// the processes in /proc tell it instead: a descriptor in /proc/PID/fd that
// leads to the same file (its device and inode) and is open for writing
// (the mode of its link, and "flags:" in /proc/PID/fdinfo).
//
// Only the processes of the users who may write the file are looked at:
// its owner and root, the members of its group when its group may write
// it, everyone when others may. And only the processes whose descriptors
// this process may see: its own user's, everyone's when it runs as root
// (with the right to trace them). A process of another user, one hidden by
// /proc's hidepid, one that made itself undumpable, or one on another
// machine is not seen; LookAtWriterSight tells what a run on a station can
// see.
#ifndef PENMARK_PLATFORM_WRITERS_H_
#define PENMARK_PLATFORM_WRITERS_H_

#include <string>
#include <string_view>

#include "platform/folder.h"

// Whether a process other than this one, among those above, has the file
// of the open descriptor |fd| open for writing, as /proc shows it. False
// when it cannot be looked at (no /proc).
bool HeldOpenForWriting(int fd);

// The file of |fd| is watched from now on (inotify) for processes that open
// it, until OpenedSinceWatched. One file at a time: a new watch ends the
// last.
void WatchForOpeners(int fd);
// Whether a process may have opened the file of |fd| since WatchForOpeners
// (true when it was not watched, or could not be); the watch ends. So a
// look at /proc after the swap is needed only when one came.
bool OpenedSinceWatched(int fd);

// What a run can see of the writers of the messages in a mail directory.
struct WriterSight {
  // 0 when a read lease can be had there; else the errno of the refusal.
  // Left 0 when there was nothing to try a lease on.
  int leaseError = 0;
  // /proc shows the open files of this user's processes.
  bool ownProcesses = false;
  // ... and those of every other user's (a run as root).
  bool otherUsersProcesses = false;
  // The kind of file system that the directory is on when other machines
  // may share it ("nfs", "cifs", "fuse", ...): their processes write its
  // files unseen. Empty for a local one.
  std::string sharedFileSystem;
};

// Looks at the mail directory |mail|: a lease is tried on its message
// |entry|, opened for reading (on an unnamed scratch file in |mail| when
// |entry| is empty or cannot be opened), and let go at once.
WriterSight LookAtWriterSight(const Folder& mail, std::string_view entry);

// Whether a user other than the one this process works as may write the
// file of |facts|: it is another user's, others may write it, or its group
// may, and that group is not the user's own (another user is its member,
// or it is not the user's group).
bool OtherUsersMayWrite(const FileFacts& facts);

#endif  // PENMARK_PLATFORM_WRITERS_H_
