// What several of the DSI layer's source files share.
#ifndef QUARN_DSI_DSISHARED_H
#define QUARN_DSI_DSISHARED_H

namespace Quarn {
namespace DSI {

// Log namespace of the DSI layer.
const char LOG_NAMESPACE[] = "Quarn::DSI";

}
}

#endif
