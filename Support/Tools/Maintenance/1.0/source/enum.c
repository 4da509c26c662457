// Symbolic names of the system's error numbers.
#include <limits.h>
#include <string.h>

#include "Support/Tools/enum.h"

const char* errname(int in_errno)
{
    // INT_MIN has no opposite; it names nothing anyway.
    if (in_errno == INT_MIN)
        return "Eunknown";
    int number = in_errno < 0 ? -in_errno : in_errno;
    if (number >= 10000)
        number -= 10000;
    if (number == 0)
        return "";
    const char* name = strerrorname_np(number);
    return name ? name : "Eunknown";
}
