#include "Front/Front.h"
