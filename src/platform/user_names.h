// The names the system has for users and groups.
#ifndef PENMARK_PLATFORM_USER_NAMES_H_
#define PENMARK_PLATFORM_USER_NAMES_H_

#include <string>

#include "platform/file.h"

// The name of |uid| (or |gid|) as the system has it, or the number.
std::string UserName(UserId uid);
std::string GroupName(GroupId gid);

// The user |uid| as the system knows it: its name and its group. False when
// it has no entry.
struct KnownUser {
  std::string name;
  GroupId group = 0;
};
bool LookUpUser(UserId uid, KnownUser* user);

#endif  // PENMARK_PLATFORM_USER_NAMES_H_
