// The states E1 (allocated) and E2 (connections allocated) of an environment. A state is made
// per environment and replaced on each transition.
#ifndef QUARN_ODBC_ENVIRONMENTSTATE_H
#define QUARN_ODBC_ENVIRONMENTSTATE_H

#include <sqltypes.h>

#include <cstdint>
#include <memory>

namespace Quarn {
namespace ODBC {

class Environment;

class EnvironmentState {
public:
    // The next state (owned by the receiver; null to stay) and the return code.
    struct TransitionResult {
        EnvironmentState* m_nextState;
        SQLRETURN m_returnCode;
    };

    explicit EnvironmentState(Environment* in_environment)
        : m_environment(in_environment)
    {
    }

    virtual ~EnvironmentState() {}

    EnvironmentState(const EnvironmentState&) = delete;
    EnvironmentState& operator=(const EnvironmentState&) = delete;

    virtual TransitionResult SQLAllocHandle(SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle,
                                            SQLHANDLE* out_outputHandle) = 0;

    virtual TransitionResult SQLEndTran(SQLSMALLINT in_completionType) = 0;

    // The next state, owned by the receiver; null to stay.
    virtual EnvironmentState* SQLFreeHandle(SQLSMALLINT in_handleType, SQLHANDLE in_handle) = 0;

    virtual void SQLSetEnvAttr(std::int32_t in_attribute, SQLPOINTER in_value,
                               std::int32_t in_stringLength) = 0;

    // The same in both states.
    void SQLGetEnvAttr(std::int32_t in_attribute, SQLPOINTER out_value,
                       std::int32_t in_bufferLength, std::int32_t* out_stringLength);

protected:
    // Not owned: the environment owns its state.
    Environment* m_environment;
};

// E1: no connection allocated.
class EnvironmentState1Allocated : public EnvironmentState {
public:
    using EnvironmentState::EnvironmentState;

    TransitionResult SQLAllocHandle(SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle,
                                    SQLHANDLE* out_outputHandle) override;
    TransitionResult SQLEndTran(SQLSMALLINT in_completionType) override;
    EnvironmentState* SQLFreeHandle(SQLSMALLINT in_handleType, SQLHANDLE in_handle) override;
    void SQLSetEnvAttr(std::int32_t in_attribute, SQLPOINTER in_value,
                       std::int32_t in_stringLength) override;
};

// E2: at least one connection allocated.
class EnvironmentState2Connection : public EnvironmentState {
public:
    // Makes the E1 that the free of the last connection hands on, so that the free never runs
    // short once the connection is taken apart, nor at all.
    explicit EnvironmentState2Connection(Environment* in_environment);

    TransitionResult SQLAllocHandle(SQLSMALLINT in_handleType, SQLHANDLE in_inputHandle,
                                    SQLHANDLE* out_outputHandle) override;
    TransitionResult SQLEndTran(SQLSMALLINT in_completionType) override;
    EnvironmentState* SQLFreeHandle(SQLSMALLINT in_handleType, SQLHANDLE in_handle) override;
    void SQLSetEnvAttr(std::int32_t in_attribute, SQLPOINTER in_value,
                       std::int32_t in_stringLength) override;

private:
    std::unique_ptr<EnvironmentState> m_emptied;
};

}
}

#endif
