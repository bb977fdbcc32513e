// Who a run works as. The station's files belong to the user the host runs
// as; a run started by root (with sudo, say) on a station of another user
// becomes that user before it opens any of the station's files, so that
// everything it writes is that user's and it reads nothing that user could
// not read.
#ifndef PENMARK_PLATFORM_IDENTITY_H_
#define PENMARK_PLATFORM_IDENTITY_H_

#include <string>

#include "platform/user_names.h"

// When this process runs as root and the directory |dir| ("" for the
// current one) belongs to another user: takes that user's user id, group id
// and supplementary groups (those of the user's name; the directory's group
// alone when the user id has no name), for good. Otherwise changes nothing.
// False, with the errno in |error|, when the directory cannot be looked at
// (|owner| then -1) or the change to |owner| fails.
bool TakeStationOwner(const std::string& dir, UserId* owner, int* error);

// The user and the group that this process works as (its effective ids),
// looked up once: only TakeStationOwner changes them.
UserId WorkingUser();
GroupId WorkingGroup();
// The name of the user that this process works as.
std::string RunningUserName();

// Whether this process can give a new file the owner |owner| and the group
// |group| (of a file it replaces): 0, or kErrorNotOwner when the owner is
// another user and this process is not root, or kErrorNotGroup when the
// group is one that this user is no member of.
int KeepOwnerError(UserId owner, GroupId group);
// What is said of the file |path| (left out when empty) when KeepOwnerError
// gave |error|: whose the file is, and whom to run as.
std::string KeepOwnerText(const std::string& path, int error, UserId owner, GroupId group);

#endif  // PENMARK_PLATFORM_IDENTITY_H_
