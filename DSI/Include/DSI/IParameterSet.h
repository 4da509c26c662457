// The parameter sets an execution walks, and where it records how each set went. The ODBC
// layer implements them over the application's bindings; sets are numbered from 1.
#ifndef QUARN_DSI_IPARAMETERSET_H
#define QUARN_DSI_IPARAMETERSET_H

#include <cstdint>
#include <vector>

namespace Quarn {
namespace DSI {

class IParameterSource;

enum DSIParamSetStatus : std::int32_t
{
    DSI_PARAMSET_SUCCESS = 0,
    DSI_PARAMSET_SUCCESS_WITH_INFO = 1,
    DSI_PARAMSET_UNUSED = 2,
    DSI_PARAMSET_DIAG_UNAVAILABLE = 3,
    DSI_PARAMSET_ERROR = 4
};

class IParameterSet {
public:
    virtual ~IParameterSet() {}

    // Replaces the vector's content with the set's sources (lent).
    virtual void GetParamSources(std::vector<IParameterSource*>& out_sources) = 0;
    virtual std::uint16_t GetTotalNumParams() = 0;
};

class IParameterSetIter {
public:
    virtual ~IParameterSetIter() {}

    // True while a parameter set is current.
    virtual bool Next() = 0;
    virtual IParameterSet* GetParameterSet() = 0;
    virtual std::uint64_t GetParameterSetIndex() = 0;
    virtual std::uint64_t GetParameterSetCount() = 0;
    virtual bool IsEmpty() = 0;
};

class IParameterSetStatusSet {
public:
    virtual ~IParameterSetStatusSet() {}

    virtual DSIParamSetStatus GetStatus(std::uint64_t in_statusIndex) = 0;
    virtual void SetStatus(std::uint64_t in_statusIndex, DSIParamSetStatus in_status) = 0;
    virtual std::uint64_t GetStatusSetCount() const = 0;
    virtual bool IsEmpty() = 0;
};

}
}

#endif
