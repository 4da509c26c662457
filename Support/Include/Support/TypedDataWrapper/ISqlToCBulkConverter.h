// Converts a whole run of one column's SQL values into the application's bound array.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_ISQLTOCBULKCONVERTER_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_ISQLTOCBULKCONVERTER_H

#include <cstdint>

namespace Quarn {
namespace Support {

struct AbstractColumnSegment;
class IBulkConversionListener;

class ISqlToCBulkConverter {
public:
    virtual ~ISqlToCBulkConverter() {}

    /// Converts the segment's rows into in_target (row i at in_target + i * in_targetStride,
    /// or null for lengths only) and writes each row's length slot (in_lengths + i *
    /// in_lengthStride, bytes) the ODBC way: the length, -1 for NULL, -4 for no total. Each
    /// row's outcomes go to the listener while its row counter names the row. Returns the
    /// number of rows converted.
    virtual std::int64_t Convert(const AbstractColumnSegment& in_segment, void* in_target,
                                 std::int64_t in_capacity, std::int64_t in_targetStride,
                                 std::int64_t* io_lengths, std::int64_t in_lengthStride,
                                 IBulkConversionListener& in_listener) = 0;

    /// Whether the length slots hold ODBC values after Convert.
    virtual bool UsesODBCConventionsForOutputLengths() const = 0;

    /// The conversion of a custom segment kind; the lengths it leaves are mapped to ODBC
    /// values by Convert.
    virtual std::int64_t ConvertCustom(const AbstractColumnSegment& in_segment, void* in_target,
                                       std::int64_t in_capacity, std::int64_t in_targetStride,
                                       std::int64_t* io_lengths, std::int64_t in_lengthStride,
                                       IBulkConversionListener& in_listener) = 0;
};

}
}

#endif
