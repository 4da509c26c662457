// The scope of a statement function that SQLCancel must not overlap: it holds the statement's
// state lock from construction to destruction, so that a cancel from another thread waits.
#ifndef QUARN_ODBC_NONCANCELABLESTATEMENTSECTION_H
#define QUARN_ODBC_NONCANCELABLESTATEMENTSECTION_H

namespace Quarn {
namespace ODBC {

class Statement;

// Construct it with the statement lock held. A pending cancel is cleared on the DSI statement
// first; when that fails the exception passes on with the state lock released and the cancel
// still pending.
class NonCancelableStatementSection {
public:
    explicit NonCancelableStatementSection(Statement& in_statement);
    ~NonCancelableStatementSection();

    NonCancelableStatementSection(const NonCancelableStatementSection&) = delete;
    NonCancelableStatementSection& operator=(const NonCancelableStatementSection&) = delete;

private:
    Statement& m_statement;
};

}
}

#endif
