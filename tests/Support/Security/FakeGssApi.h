/* The observable state of the fake GSS-API library that the security tests load in place of
 * the system's. */
#ifndef QUARN_TESTS_FAKEGSSAPI_H
#define QUARN_TESTS_FAKEGSSAPI_H

#ifdef __cplusplus
extern "C" {
#endif

/* Live objects count what the library handed out and was not given back. */
typedef struct FakeGssState
{
    int liveNames;
    int liveCredentials;
    int liveContexts;
    int liveBuffers;
    int acquireCalls;
    int lastUsage;
    unsigned int lastRequestFlags;
} FakeGssState;

/* The name of the accessor that the library exports. */
#define FAKE_GSS_STATE_SYMBOL "fake_gss_state"

/* Names and tokens with a meaning to the fake. */
#define FAKE_DEFAULT_PRINCIPAL "fakeuser@FAKE.TEST"   /* the current user */
#define FAKE_PEER_PRINCIPAL "peer@FAKE.TEST"          /* every accepted peer */
#define FAKE_UNKNOWN_PRINCIPAL "nobody@FAKE.TEST"     /* acquire: GSS_S_NO_CRED, minor 7 */
#define FAKE_BAD_NAME "bad name"                      /* import: GSS_S_BAD_NAME */
#define FAKE_REJECTING_TARGET "reject@FAKE.TEST"      /* init: GSS_S_FAILURE, minor 13 */
#define FAKE_BAD_TOKEN "bad"                          /* accept: GSS_S_DEFECTIVE_TOKEN */
#define FAKE_INIT_TOKEN "init-token"
#define FAKE_ACCEPT_TOKEN "accept-token"
#define FAKE_ERROR_TOKEN "error-token"
/* Mechanism codes: two texts, and one the library cannot display. */
#define FAKE_TWO_PART_MINOR 100u
#define FAKE_UNDISPLAYABLE_MINOR 666u

#ifdef __cplusplus
}
#endif

#endif
