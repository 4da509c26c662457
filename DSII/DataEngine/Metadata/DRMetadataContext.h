// What a catalog source borrows from the statement that runs the catalog function. All three
// belong to the statement's connection and outlive the source.
#ifndef QUARN_DSII_DRMETADATACONTEXT_H
#define QUARN_DSII_DRMETADATACONTEXT_H

namespace Quarn {
namespace DSI {
class IStatement;
}

namespace Orvan {

class OrvanClient;
struct Settings;

struct DRMetadataContext {
    // Its log (may be null) and its parent connection, which a lost connection marks dead.
    DSI::IStatement* m_statement;
    OrvanClient* m_client;
    const Settings* m_settings;
};

}
}

#endif
