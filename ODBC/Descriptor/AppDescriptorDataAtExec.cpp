/*
 * Walks the parameter sets, starting with the iterator's current one, until this parameter needs
 * its data at execution time; the iterator then stays on the set found.
 */
#include "Descriptor/AppDescriptor.h"

#include <sqlext.h>

namespace Quarn {
namespace ODBC {

bool AppDescriptor::FindNextDataAtExecParam(ParameterSets::Iterator& io_iterator,
                                            std::uint16_t in_param)
{
    AppDescriptorRecord& record = FindOrCreateRecord(in_param);
    if (nullptr == record.GetOctetLengthPtr())
        return false;
    std::uint64_t set = io_iterator.GetApplicationParameterSet();
    while (0 != set)
    {
        record.SetOffset(GetBindType(), GetBindOffset(), set);
        const std::int64_t* indicator = record.GetCurrentIndicator();
        const std::int64_t length = *record.GetCurrentOctetLength();
        const bool isNull = (nullptr != indicator) && (SQL_NULL_DATA == *indicator);
        // SQL_LEN_DATA_AT_EXEC(5) is stored as -105, which is at or below the -100 offset and so
        // matches; a NULL indicator overrides both forms.
        if (!isNull && ((SQL_DATA_AT_EXEC == length) || (length <= SQL_LEN_DATA_AT_EXEC_OFFSET)))
            return true;
        set = io_iterator.Next() ? io_iterator.GetApplicationParameterSet() : 0;
    }
    return false;
}

}
}
