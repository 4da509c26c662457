// Copies character data that is already in the buffer's encoding, N bytes per code unit,
// straight from the source's buffer into the application's.
#ifndef QUARN_ODBC_OUTPUTDATACOPYSTRATEGY_H
#define QUARN_ODBC_OUTPUTDATACOPYSTRATEGY_H

#include "DataProcessing/OutputDataMultipartStrategy.h"

#include <cstdint>

namespace Quarn {
namespace DSI {
struct CellValue;
}
}

namespace Quarn {
namespace ODBC {

template <int N>
class OutputDataCopyStrategy : public OutputDataMultipartStrategy {
public:
    OutputDataCopyStrategy(OutputDataMultipartConverter* in_converter,
                           OutputDataSourceAdaptor* in_adaptor, std::int16_t in_cType,
                           bool in_calculateTotalLength);

    bool Convert(std::int64_t* out_length, std::int64_t* out_indicator) override;
    bool RestartWithWholeLentCell(std::int64_t* out_length, std::int64_t* out_indicator) override;

protected:
    void ChildReInitialize() override;

private:
    // Retrieves what is left of the value to learn its length; afterwards the value is read
    // again from the first byte not delivered.
    std::int64_t LengthOfRest();

    // Whether a lent cell of in_length bytes fits a buffer of in_capacity (whole code units)
    // with its terminator.
    static bool FitsWhole(std::uint32_t in_length, std::int64_t in_capacity)
    {
        return (in_capacity >= 2 * N) && (static_cast<std::int64_t>(in_length) <= in_capacity - N);
    }

    // Delivers in_cell whole, with its terminator, into in_dest: the value's only part.
    void DeliverWholeCell(const DSI::CellValue& in_cell, unsigned char* in_dest,
                          std::int64_t* out_length, std::int64_t* out_indicator);

    // Bytes retrieved but not yet copied; they end the adaptor's current value.
    std::int64_t m_pending;
    bool m_sourceHasMore;
    // RestartWithWholeLentCell found the value lent and too long for the buffer: the Convert
    // that follows it reads the value's first piece without asking for the cell again.
    bool m_isLentTooLong;
};

extern template class OutputDataCopyStrategy<1>;
extern template class OutputDataCopyStrategy<2>;
extern template class OutputDataCopyStrategy<4>;

}
}

#endif
