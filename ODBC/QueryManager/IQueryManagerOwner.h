// What the query managers, the query executor and its executions read of the statement that
// owns them, beyond what its cursor reads. The statement implements it; tests implement it over
// a DSI test driver, so that executions run without the whole statement. Signatures that the
// statement already has are repeated exactly, so that its existing members serve them.
#ifndef QUARN_ODBC_IQUERYMANAGEROWNER_H
#define QUARN_ODBC_IQUERYMANAGEROWNER_H

#include "Cursor/ICursorOwner.h"

#include <cstdint>

namespace Quarn {
namespace DSI {
class IParameterSource;
}
namespace ODBC {

class AppDescriptor;
class AppDescriptorRecord;
class Connection;
class ImplParamDescriptor;
class ImplRowDescriptor;

class IQueryManagerOwner : public ICursorOwner {
public:
    ~IQueryManagerOwner() override {}

    // The statement's connection; may be null where only the DSI connection exists.
    virtual Connection* GetParentConnection() = 0;

    // The descriptors in use now: the APD and ARD may be explicit ones. Never null.
    virtual AppDescriptor* GetAPD() = 0;
    virtual AppDescriptor* GetARD() = 0;
    virtual ImplParamDescriptor* GetIPD() = 0;
    virtual ImplRowDescriptor* GetIRD() = 0;

    // The statement attributes SQL_ATTR_CURSOR_TYPE and SQL_ATTR_USE_BOOKMARKS as set.
    virtual std::uint64_t GetCursorType() = 0;
    virtual std::uint64_t GetUseBookmarks() = 0;

    // False only when the parameter's SQL type and the record's C type are both binary, both
    // character or both wide character: the DSI then takes the value's pieces itself.
    virtual bool ShouldTAVHandlePushedParamsFor(DSI::IParameterSource* in_parameter,
                                                const AppDescriptorRecord& in_record) const = 0;
};

}
}

#endif
