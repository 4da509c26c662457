// Makes the converters that move whole columns of SQL data into C buffers; each connection owns
// one. Its creation operation comes with the bulk converters themselves.
#ifndef QUARN_DSI_ISQLTOCBULKCONVERTERFACTORY_H
#define QUARN_DSI_ISQLTOCBULKCONVERTERFACTORY_H

namespace Quarn {
namespace DSI {

class ISqlToCBulkConverterFactory {
public:
    virtual ~ISqlToCBulkConverterFactory() {}
};

}
}

#endif
