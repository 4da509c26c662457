/*
 * Carries SQL text from an ODBC call to the statement or its connection. Constructing a text task
 * stores the parameter record and, for wide text, repoints it at a copy the task owns.
 * DoSynchronously is static and reads only the record it is handed, so calling it without a task
 * makes no such copy. Both text tasks go through WithWideText, so the layer below receives wide
 * text whichever variant was called.
 */
#include "CInterface/ExecutionTasks.h"

#include "CInterface/CInterfaceUtilities.h"
#include "CInterface/NarrowText.h"

namespace Quarn {
namespace ODBC {

namespace {

// The wide text tasks run on their own copy, with an explicit length. A null text stays null.
void CopyStatementText(StatementTextParameters<true>& io_parameters,
                       Support::AutoArrayPtr<unsigned char>& io_copy)
{
    if (!io_parameters.m_statementText)
        return;
    io_parameters.m_textLength = CInterfaceUtilities::CopySQLWCHARBufferFromDriverManager(
        reinterpret_cast<const wchar_t*>(io_parameters.m_statementText), io_parameters.m_textLength,
        io_copy);
    // Repointed only after the copy has read the original. The record now borrows io_copy's
    // memory, so both must live equally long; the tasks keep them as sibling members.
    io_parameters.m_statementText = reinterpret_cast<SQLWCHAR*>(io_copy.Get());
}

// Runs in_call with the statement text in the driver manager's wide encoding.
template <bool WIDE, typename TCall>
SQLRETURN WithWideText(const StatementTextParameters<WIDE>& in_parameters, TCall in_call)
{
    // The choice must be made at compile time: in_call takes SQLWCHAR*, so the wide branch would
    // not compile for narrow text.
    if constexpr (WIDE)
    {
        return in_call(in_parameters.m_statementText, in_parameters.m_textLength);
    }
    else
    {
        // The converted text lives only until in_call returns, so in_call must not keep the
        // pointer.
        WideInput text(in_parameters.m_statementText, in_parameters.m_textLength);
        return in_call(text.Get(), text.GetLength());
    }
}

}

template <bool WIDE>
SQLExecDirectTask<WIDE>::SQLExecDirectTask(Statement* in_statement,
                                           const TaskParameters& in_parameters)
    : StatementTask<SQLExecDirectTask>(in_statement),
      m_parameters(in_parameters)
{
    if constexpr (WIDE)
        CopyStatementText(m_parameters, m_statementTextBuffer);
}

template <bool WIDE>
SQLRETURN SQLExecDirectTask<WIDE>::DoSynchronously(Statement& io_statement,
                                                   const TaskParameters& in_parameters)
{
    return WithWideText<WIDE>(in_parameters, [&](SQLWCHAR* in_text, SQLINTEGER in_length) {
        return io_statement.GetParentConnection()->SQLExecDirectW(&io_statement, in_text,
                                                                  in_length);
    });
}

template <bool WIDE>
SQLPrepareTask<WIDE>::SQLPrepareTask(Statement* in_statement, const TaskParameters& in_parameters)
    : StatementTask<SQLPrepareTask>(in_statement),
      m_parameters(in_parameters)
{
    if constexpr (WIDE)
        CopyStatementText(m_parameters, m_statementTextBuffer);
}

template <bool WIDE>
SQLRETURN SQLPrepareTask<WIDE>::DoSynchronously(Statement& io_statement,
                                                const TaskParameters& in_parameters)
{
    return WithWideText<WIDE>(in_parameters, [&](SQLWCHAR* in_text, SQLINTEGER in_length) {
        return io_statement.SQLPrepareW(in_text, in_length);
    });
}

SQLRETURN SQLExecuteTask::DoSynchronously(Statement& io_statement, const TaskParameters&)
{
    return io_statement.GetParentConnection()->SQLExecute(&io_statement);
}

// The member definitions above are visible only in this file, so other files link against these
// instantiations.
template class SQLExecDirectTask<false>;
template class SQLExecDirectTask<true>;
template class SQLPrepareTask<false>;
template class SQLPrepareTask<true>;

}
}
