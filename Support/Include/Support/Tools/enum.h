// Symbolic names of error numbers.
#ifndef QUARN_SUPPORT_TOOLS_ENUM_H
#define QUARN_SUPPORT_TOOLS_ENUM_H

#ifdef __cplusplus
extern "C" {
#endif

// The symbolic name of an error number ("ENOENT"); "" for 0, "Eunknown" for a number without
// one. A negative number counts as its opposite; 10,000 is taken off numbers from 10,000 on.
const char* errname(int in_errno);

#ifdef __cplusplus
}
#endif

#endif
