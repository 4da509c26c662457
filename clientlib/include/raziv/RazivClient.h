// Public interface of the Raziv client library.
#ifndef RAZIV_RAZIVCLIENT_H
#define RAZIV_RAZIVCLIENT_H

#include "raziv/AllocatedBuffer.h"
#include "raziv/ErrorMessages.h"
#include "raziv/RazivClientConfig.h"
#include "raziv/RazivClientError.h"
#include "raziv/RazivTypes.h"
#include "raziv/RazivUserProperties.h"

#endif  // RAZIV_RAZIVCLIENT_H
