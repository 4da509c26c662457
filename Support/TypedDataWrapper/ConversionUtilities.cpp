#include "Support/TypedDataWrapper/ConversionUtilities.h"

namespace Quarn {
namespace Support {

bool ConversionUtilities::s_UseStdlibStrtod = false;

}
}
