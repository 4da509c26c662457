// Makes the filters that narrow a catalog call's rows; each connection owns one. Its creation
// operations come with the metadata filters themselves.
#ifndef QUARN_DSI_IMETADATAFILTERFACTORY_H
#define QUARN_DSI_IMETADATAFILTERFACTORY_H

namespace Quarn {
namespace DSI {

class IMetadataFilterFactory {
public:
    virtual ~IMetadataFilterFactory() {}
};

}
}

#endif
