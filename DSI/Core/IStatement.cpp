/*
 * Starts a statement without a batch interceptor and deletes any it holds at the end.
 */
#include "DSI/IStatement.h"

#include "InterceptingWarningListener.h"

namespace Quarn {
namespace DSI {

IStatement::IStatement()
    : m_batchInterceptor(nullptr)
{
}

IStatement::~IStatement()
{
    delete m_batchInterceptor;
}

}
}
