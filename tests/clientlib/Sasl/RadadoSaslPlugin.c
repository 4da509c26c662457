/* A test-only Cyrus SASL plugin for the "radado-security" mechanism, client and server halves.
 * Never shipped.
 *
 * Exchange (server first): the server's challenge is "RADADO:1" when it allows a security
 * layer, "RADADO:0" otherwise; the client answers "<user>\0<password>", which the server checks
 * through the library's check-password path (the client's secret: see client_step). The layer has strength 56; both sides take their
 * largest plain piece per chunk (maxoutbuf) from RADADO_SASL_MAXOUTBUF (default 65536).
 *
 * Wrapped chunk: 4-byte big-endian length N, then 'R', then N - 1 bytes of data XORed with a
 * fixed key. A chunk with N = 1 unwraps to nothing. */
#include <sys/uio.h>

#include <sasl/sasl.h>
#include <sasl/saslplug.h>

#include <stdlib.h>
#include <string.h>

/* Implements both halves of a SASL mechanism that a test can load into the Cyrus library. The
   library calls an init function for the plugin table, then creates a context, runs the step
   function until it is done, and from then on uses the encode and decode functions that the step
   left in the out parameters. One context per side carries everything between those calls, and the
   library hands it back for disposal. Encoding and decoding share the context's single buffer, so
   a returned chunk or plain text lasts only until the next call of either. */
#define RADADO_SSF 56
#define RADADO_TAG 'R'

static const char RADADO_KEY[] = "radado";

typedef struct {
  /* Used by the server half only: 0 until the challenge is sent, then 1. */
  int state;
  /* Nonzero once both sides are to wrap their data; the server decides it and the client reads it
     from the challenge. */
  int layer;
  const sasl_utils_t* utils;
  /* Grown by reserve() and kept until disposal. */
  char* buffer;
  unsigned bufferSize;
  /* The client's answer. The library gets a pointer to it, so it has to live on after the step
     returns. */
  char* response;
} radado_context;

/* The environment is read when a step completes, so a test has to set the variable before the
   exchange ends. */
static unsigned maxOutBuf(void) {
  const char* text = getenv("RADADO_SASL_MAXOUTBUF");
  return text != NULL ? (unsigned)strtoul(text, NULL, 10) : 65536u;
}

/* The buffer only grows, so repeated calls with small pieces allocate nothing. */
static int reserve(radado_context* io_context, unsigned in_size) {
  if (io_context->bufferSize >= in_size) {
    return SASL_OK;
  }
  /* The result goes to a separate pointer because a failed realloc leaves the old block allocated;
     the context still owns it and frees it on disposal. */
  char* grown = realloc(io_context->buffer, in_size);
  if (grown == NULL) {
    return SASL_NOMEM;
  }
  io_context->buffer = grown;
  io_context->bufferSize = in_size;
  return SASL_OK;
}

/* On the thread that set it, the encodes left before one fails for want of memory; 0: none. */
static __thread int t_encodesBeforeFailure = 0;

/* For tests: the calling thread's in_count-th encode from now fails with SASL_NOMEM. */
void radado_fail_encode(int in_count) {
  t_encodesBeforeFailure = in_count;
}

static int radado_encode(void* in_context, const struct iovec* in_vectors, unsigned in_count,
                         const char** out_data, unsigned* out_length) {
  radado_context* context = in_context;
  /* With a count of 3, two encodes succeed and the third brings the counter to 0 and fails. At 0
     the first test is false, so later encodes work again without a reset. */
  if (t_encodesBeforeFailure > 0 && --t_encodesBeforeFailure == 0) {
    return SASL_NOMEM;
  }
  unsigned total = 0;
  for (unsigned i = 0; i < in_count; ++i) {
    total += (unsigned)in_vectors[i].iov_len;
  }
  /* Five bytes go in front of the data: four for the length and one for the tag. */
  if (reserve(context, total + 5) != SASL_OK) {
    return SASL_NOMEM;
  }
  /* The length counts the tag but not itself: 10 plain bytes give n = 11 and a chunk of 15 bytes. */
  unsigned n = total + 1;
  unsigned char* out = (unsigned char*)context->buffer;
  out[0] = (unsigned char)(n >> 24);
  out[1] = (unsigned char)(n >> 16);
  out[2] = (unsigned char)(n >> 8);
  out[3] = (unsigned char)n;
  out[4] = RADADO_TAG;
  /* This index runs on across the vectors, so the key does not start over at each one and the
     chunk is the same however the input was split. */
  unsigned k = 0;
  for (unsigned i = 0; i < in_count; ++i) {
    const unsigned char* in = in_vectors[i].iov_base;
    for (size_t j = 0; j < in_vectors[i].iov_len; ++j, ++k) {
      /* sizeof counts the closing zero byte, so one is taken off: the key has 6 bytes, and
         position 6 uses its first byte again. */
      out[5 + k] = in[j] ^ (unsigned char)RADADO_KEY[k % (sizeof(RADADO_KEY) - 1)];
    }
  }
  *out_data = context->buffer;
  *out_length = total + 5;
  return SASL_OK;
}

static int radado_decode(void* in_context, const char* in_data, unsigned in_length,
                         const char** out_data, unsigned* out_length) {
  radado_context* context = in_context;
  const unsigned char* in = (const unsigned char*)in_data;
  /* The smallest chunk is a length and a tag with no data. The check also makes the reads of in[0]
     to in[4] below valid. */
  if (in_length < 5) {
    return SASL_FAIL;
  }
  /* The casts come before the shifts: a byte of 0x80 or more, shifted by 24 as a signed int, would
     overflow. */
  unsigned n = ((unsigned)in[0] << 24) | ((unsigned)in[1] << 16) | ((unsigned)in[2] << 8) | in[3];
  /* The input must be exactly one whole chunk. Since in_length is at least 5 here, a match also
     means that n is at least 1, so n - 1 below cannot wrap. */
  if (n + 4 != in_length || in[4] != RADADO_TAG) {
    return SASL_FAIL;
  }
  unsigned size = n - 1;
  /* The extra byte keeps the request above zero, so an empty chunk still yields a valid pointer
     with length 0. */
  if (reserve(context, size + 1) != SASL_OK) {
    return SASL_NOMEM;
  }
  for (unsigned k = 0; k < size; ++k) {
    context->buffer[k] = (char)(in[5 + k] ^ (unsigned char)RADADO_KEY[k % (sizeof(RADADO_KEY) - 1)]);
  }
  *out_data = context->buffer;
  *out_length = size;
  return SASL_OK;
}

/* Both steps call this last, after every check has passed, because doneflag tells the library that
   the exchange succeeded. Without a layer the strength is 0 and the functions are null, so data
   goes unwrapped. */
static void setOutcome(radado_context* in_context, sasl_out_params_t* io_params) {
  io_params->doneflag = 1;
  io_params->mech_ssf = in_context->layer ? RADADO_SSF : 0;
  io_params->maxoutbuf = in_context->layer ? maxOutBuf() : 0;
  io_params->encode_context = in_context;
  io_params->encode = in_context->layer ? radado_encode : NULL;
  io_params->decode_context = in_context;
  io_params->decode = in_context->layer ? radado_decode : NULL;
  io_params->param_version = 0;
}

static int newContext(const sasl_utils_t* in_utils, void** out_context) {
  /* Zeroed memory is the starting state the other functions rely on: the challenge is not sent,
     the layer is off, and the null pointers suit realloc and free. */
  radado_context* context = calloc(1, sizeof(radado_context));
  if (context == NULL) {
    return SASL_NOMEM;
  }
  context->utils = in_utils;
  *out_context = context;
  return SASL_OK;
}

/* Also handles a context whose exchange ended early, as freeing a null buffer or response does
   nothing. Pointers returned by earlier calls end here. */
static void disposeContext(void* in_context, const sasl_utils_t* in_utils) {
  (void)in_utils;
  radado_context* context = in_context;
  if (context != NULL) {
    free(context->buffer);
    free(context->response);
    free(context);
  }
}

/* ---- client ---- */

static int client_new(void* in_glob, sasl_client_params_t* in_params, void** out_context) {
  (void)in_glob;
  return newContext(in_params->utils, out_context);
}

static int client_step(void* in_context, sasl_client_params_t* in_params, const char* in_server,
                       unsigned in_serverLength, sasl_interact_t** io_prompts,
                       const char** out_client, unsigned* out_clientLength,
                       sasl_out_params_t* io_out) {
  (void)io_prompts;
  radado_context* context = in_context;
  *out_client = NULL;
  *out_clientLength = 0;
  /* The length is tested first, so the comparison never reads past the challenge. It covers seven
     characters; the eighth is the layer flag. */
  if (in_serverLength != 8 || strncmp(in_server, "RADADO:", 7) != 0) {
    return SASL_BADPROT;
  }
  context->layer = in_server[7] == '1';
  /* Protection from outside, such as TLS, counts towards the minimum. With a minimum of 56, no
     layer and no outside strength, 56 > 0 fails; an outside strength of 256 lets the same
     challenge pass. */
  if (in_params->props.min_ssf > (context->layer ? RADADO_SSF : 0u) + in_params->external_ssf) {
    return SASL_TOOWEAK;
  }

  sasl_getsimple_t* getName = NULL;
  void* nameContext = NULL;
  const char* user = NULL;
  if (in_params->utils->getcallback(in_params->utils->conn, SASL_CB_AUTHNAME,
                                    (sasl_callback_ft*)&getName, &nameContext) != SASL_OK ||
      getName(nameContext, SASL_CB_AUTHNAME, &user, NULL) != SASL_OK || user == NULL) {
    return SASL_BADPARAM;
  }
  /* A client whose properties hold a password runs PLAIN, so the secret comes from the password
   * callback when it has one, else from RADADO_SASL_PASSWORD. */
  sasl_getsecret_t* getSecret = NULL;
  void* secretContext = NULL;
  sasl_secret_t* secret = NULL;
  const char* password = NULL;
  size_t passwordLength = 0;
  /* A missing callback, a failing one and a null secret all lead to the environment variable; if
     that is unset too, the step fails. */
  if (in_params->utils->getcallback(in_params->utils->conn, SASL_CB_PASS,
                                    (sasl_callback_ft*)&getSecret, &secretContext) == SASL_OK &&
      getSecret(in_params->utils->conn, secretContext, SASL_CB_PASS, &secret) == SASL_OK &&
      secret != NULL) {
    password = (const char*)secret->data;
    /* The secret carries its own length, so it is not measured as a C string. It is copied into
       the response below, not kept. */
    passwordLength = secret->len;
  } else if ((password = getenv("RADADO_SASL_PASSWORD")) != NULL) {
    passwordLength = strlen(password);
  } else {
    return SASL_BADPARAM;
  }
  size_t userLength = strlen(user);
  /* Releases an answer left from an earlier step on the same context. */
  free(context->response);
  context->response = malloc(userLength + 1 + passwordLength);
  if (context->response == NULL) {
    return SASL_NOMEM;
  }
  /* Copying userLength + 1 bytes brings the name's closing zero along as the separator: "bob" and
     "pw" make 3 + 1 + 2 = 6 bytes. */
  memcpy(context->response, user, userLength + 1);
  memcpy(context->response + userLength + 1, password, passwordLength);
  /* A length of 0 tells the library to measure the name itself. This runs before the outcome is
     set, so a refused name does not end as a finished exchange. */
  int result = in_params->canon_user(in_params->utils->conn, user, 0,
                                     SASL_CU_AUTHID | SASL_CU_AUTHZID, io_out);
  if (result != SASL_OK) {
    return result;
  }
  setOutcome(context, io_out);
  *out_client = context->response;
  *out_clientLength = (unsigned)(userLength + 1 + passwordLength);
  return SASL_OK;
}

/* The entries are positional and must keep the order of the library's struct. The table is static
   because the library goes on using it after init returns. The server-first flag is what ensures
   that client_step has a challenge to read. */
static sasl_client_plug_t client_plugins[] = {{
    "radado-security", RADADO_SSF, SASL_SEC_NOPLAINTEXT | SASL_SEC_NOANONYMOUS,
    SASL_FEAT_SERVER_FIRST, NULL, NULL, client_new, client_step, disposeContext, NULL, NULL,
    NULL, NULL}};

/* The library finds this function by its exact name, so it must stay exported and unrenamed. A
   library that supports only an older plugin interface is refused before any out parameter is
   written. */
int sasl_client_plug_init(const sasl_utils_t* in_utils, int in_maxVersion, int* out_version,
                          sasl_client_plug_t** out_plugins, int* out_count) {
  (void)in_utils;
  if (in_maxVersion < SASL_CLIENT_PLUG_VERSION) {
    return SASL_BADVERS;
  }
  *out_version = SASL_CLIENT_PLUG_VERSION;
  *out_plugins = client_plugins;
  *out_count = 1;
  return SASL_OK;
}

/* ---- server ---- */

static int server_new(void* in_glob, sasl_server_params_t* in_params, const char* in_challenge,
                      unsigned in_challengeLength, void** out_context) {
  (void)in_glob;
  (void)in_challenge;
  (void)in_challengeLength;
  return newContext(in_params->utils, out_context);
}

/* Runs twice for each exchange: the first call sends the challenge and asks to continue, the
   second judges the client's answer. */
static int server_step(void* in_context, sasl_server_params_t* in_params, const char* in_client,
                       unsigned in_clientLength, const char** out_server,
                       unsigned* out_serverLength, sasl_out_params_t* io_out) {
  radado_context* context = in_context;
  *out_server = NULL;
  *out_serverLength = 0;
  if (context->state == 0) {
    context->state = 1;
    /* The layer is offered only if the allowed maximum reaches its strength: 56 turns it on, while
       55 or 0 gives the challenge without it. */
    context->layer = in_params->props.max_ssf >= RADADO_SSF;
    *out_server = context->layer ? "RADADO:1" : "RADADO:0";
    *out_serverLength = 8;
    return SASL_CONTINUE;
  }
  /* The answer is not a C string, so the search is bounded by its length. Only the first zero byte
     separates; later ones belong to the password. */
  const char* end = memchr(in_client, '\0', in_clientLength);
  if (end == NULL) {
    return SASL_BADPROT;
  }
  /* For the six bytes of "bob", a zero byte and "pw", this gives 3, and the password length below
     is 6 - 3 - 1 = 2. */
  unsigned userLength = (unsigned)(end - in_client);
  /* The same test as on the client, but against the server's own minimum, and made before the
     password is looked at. */
  if (in_params->props.min_ssf > (context->layer ? RADADO_SSF : 0u) + in_params->external_ssf) {
    return SASL_TOOWEAK;
  }
  int result = in_params->utils->checkpass(in_params->utils->conn, in_client, userLength,
                                           end + 1, in_clientLength - userLength - 1);
  if (result != SASL_OK) {
    return result;
  }
  /* Verified by the check above: no property lookup is needed for the user. */
  result = in_params->canon_user(in_params->utils->conn, in_client, userLength,
                                 SASL_CU_AUTHID | SASL_CU_AUTHZID | SASL_CU_EXTERNALLY_VERIFIED,
                                 io_out);
  if (result != SASL_OK) {
    return result;
  }
  /* Reached only after the password and the name were accepted, so no failure path sets doneflag. */
  setOutcome(context, io_out);
  return SASL_OK;
}

/* The server struct has its own field order, so the entries do not line up with those of the
   client table. Name, strength and flags must agree between the two. */
static sasl_server_plug_t server_plugins[] = {{
    "radado-security", RADADO_SSF, SASL_SEC_NOPLAINTEXT | SASL_SEC_NOANONYMOUS,
    SASL_FEAT_SERVER_FIRST, NULL, server_new, server_step, disposeContext, NULL, NULL, NULL,
    NULL, NULL, NULL}};

/* Counterpart of the client's init function, likewise found by name, but checked against the
   server interface's own version constant. */
int sasl_server_plug_init(const sasl_utils_t* in_utils, int in_maxVersion, int* out_version,
                          sasl_server_plug_t** out_plugins, int* out_count) {
  (void)in_utils;
  if (in_maxVersion < SASL_SERVER_PLUG_VERSION) {
    return SASL_BADVERS;
  }
  *out_version = SASL_SERVER_PLUG_VERSION;
  *out_plugins = server_plugins;
  *out_count = 1;
  return SASL_OK;
}
