/*
 * Defines the DSFileLogger destructor outside the header, with the default behaviour.
 */
#include "DriverSupport/DSFileLogger.h"

namespace Quarn {
namespace DriverSupport {

DSFileLogger::~DSFileLogger() = default;

}
}
