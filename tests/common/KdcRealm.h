// A throwaway Kerberos realm with a running KDC on 127.0.0.1, for the lifetime of the object.
#ifndef QUARN_TESTS_KDCREALM_H
#define QUARN_TESTS_KDCREALM_H

#include <sys/types.h>

#include <map>
#include <string>

namespace SecurityTest {

/// Starts the realm through the fixture script and exports its environment (KRB5_CONFIG,
/// KRB5_KDC_PROFILE, KRB5CCNAME, KRB5_KTNAME) into the process. The user's tickets are in the
/// credential cache and the service's key is in the default keytab. Destruction stops the KDC
/// and removes the realm; so does the end of the process, however it ends.
class KdcRealm
{
public:
    /// Throws std::runtime_error when no realm can be started.
    KdcRealm();
    ~KdcRealm();

    KdcRealm(const KdcRealm&) = delete;
    KdcRealm& operator=(const KdcRealm&) = delete;

    /// The user principal with tickets, e.g. "quarnuser@QUARN.TEST".
    const std::string& User() const { return m_values.at("QUARN_TEST_USER"); }

    /// The service principal in the keytab, e.g. "raziv/localhost@QUARN.TEST".
    const std::string& Service() const { return m_values.at("QUARN_TEST_SERVICE"); }

    const std::string& Realm() const { return m_values.at("QUARN_TEST_REALM"); }

private:
    // One attempt on one port; false with a reason when the realm did not come up.
    bool Start(int in_port, std::string& out_error);
    void Stop();

    pid_t m_pid;
    int m_input;
    std::map<std::string, std::string> m_values;
};

} // namespace SecurityTest

#endif
