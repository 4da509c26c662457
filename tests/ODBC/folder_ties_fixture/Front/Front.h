#include "Back/Back.h"
#include "Base/Base.h"
