/* A GSS-API library with just the functions the driver uses, whose tokens and failures are
 * chosen by names, and which counts the objects it hands out. It lets tests check exactly what
 * the driver passes and that it gives everything back. Built with FAKE_GSS_INCOMPLETE it lacks
 * gss_inquire_context; built with FAKE_GSS_UNBOUND one of its functions needs a symbol that no
 * library provides, which only binding every symbol at load time reveals. */
#include "FakeGssApi.h"

#include <gssapi/gssapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

struct gss_name_struct
{
    char* text;
};

struct gss_cred_id_struct
{
    char* principal;
};

struct gss_ctx_id_struct
{
    int rounds;
};

static FakeGssState g_state;

/* Threads of a test may call at once. */
#define COUNT(counter, delta) __atomic_add_fetch(&(counter), (delta), __ATOMIC_RELAXED)
#define RECORD(field, value) __atomic_store_n(&(field), (value), __ATOMIC_RELAXED)

EXPORT FakeGssState* fake_gss_state(void)
{
    return &g_state;
}

static gss_name_t NewName(const char* in_text, size_t in_length)
{
    gss_name_t name = malloc(sizeof(*name));
    name->text = strndup(in_text, in_length);
    COUNT(g_state.liveNames, 1);
    return name;
}

static void SetBuffer(gss_buffer_t out_buffer, const char* in_text)
{
    out_buffer->length = strlen(in_text);
    out_buffer->value = strdup(in_text);
    COUNT(g_state.liveBuffers, 1);
}

EXPORT OM_uint32 gss_import_name(OM_uint32* out_minor, gss_buffer_t in_buffer, gss_OID in_type,
                                 gss_name_t* out_name)
{
    (void)in_type;
    *out_minor = 0;
    if (in_buffer->length == strlen(FAKE_BAD_NAME) &&
        0 == memcmp(in_buffer->value, FAKE_BAD_NAME, in_buffer->length))
        return GSS_S_BAD_NAME;
    *out_name = NewName(in_buffer->value, in_buffer->length);
    return GSS_S_COMPLETE;
}

EXPORT OM_uint32 gss_release_name(OM_uint32* out_minor, gss_name_t* io_name)
{
    *out_minor = 0;
    if (GSS_C_NO_NAME == *io_name)
        return GSS_S_BAD_NAME;
    free((*io_name)->text);
    free(*io_name);
    *io_name = GSS_C_NO_NAME;
    COUNT(g_state.liveNames, -1);
    return GSS_S_COMPLETE;
}

EXPORT OM_uint32 gss_display_name(OM_uint32* out_minor, gss_name_t in_name, gss_buffer_t out_text,
                                  gss_OID* out_type)
{
    *out_minor = 0;
    if (out_type)
        *out_type = GSS_C_NO_OID;
    if (GSS_C_NO_NAME == in_name)
        return GSS_S_BAD_NAME;
    SetBuffer(out_text, in_name->text);
    return GSS_S_COMPLETE;
}

#ifdef FAKE_GSS_UNBOUND
extern void fake_gss_symbol_nobody_defines(void);
#endif

EXPORT OM_uint32 gss_release_buffer(OM_uint32* out_minor, gss_buffer_t io_buffer)
{
#ifdef FAKE_GSS_UNBOUND
    fake_gss_symbol_nobody_defines();
#endif
    *out_minor = 0;
    if (io_buffer->value)
    {
        free(io_buffer->value);
        COUNT(g_state.liveBuffers, -1);
    }
    io_buffer->value = NULL;
    io_buffer->length = 0;
    return GSS_S_COMPLETE;
}

EXPORT OM_uint32 gss_display_status(OM_uint32* out_minor, OM_uint32 in_status, int in_type,
                                    gss_OID in_mech, OM_uint32* io_context, gss_buffer_t out_text)
{
    char text[64];
    (void)in_mech;
    *out_minor = 0;
    if (GSS_C_MECH_CODE == in_type && FAKE_UNDISPLAYABLE_MINOR == in_status)
        return GSS_S_BAD_STATUS;
    if (GSS_C_MECH_CODE == in_type && FAKE_TWO_PART_MINOR == in_status)
    {
        snprintf(text, sizeof(text), "mech %u part %u", in_status, *io_context + 1);
        *io_context = (0 == *io_context) ? 1 : 0;
    }
    else
    {
        snprintf(text, sizeof(text), "%s %u", GSS_C_GSS_CODE == in_type ? "gss" : "mech",
                 in_status);
        *io_context = 0;
    }
    SetBuffer(out_text, text);
    return GSS_S_COMPLETE;
}

EXPORT OM_uint32 gss_acquire_cred(OM_uint32* out_minor, gss_name_t in_name, OM_uint32 in_time,
                                  gss_OID_set in_mechs, gss_cred_usage_t in_usage,
                                  gss_cred_id_t* out_cred, gss_OID_set* out_mechs,
                                  OM_uint32* out_time)
{
    const char* principal = (GSS_C_NO_NAME == in_name) ? FAKE_DEFAULT_PRINCIPAL : in_name->text;
    (void)in_time;
    (void)in_mechs;
    (void)out_mechs;
    (void)out_time;
    COUNT(g_state.acquireCalls, 1);
    RECORD(g_state.lastUsage, in_usage);
    *out_minor = 0;
    if (0 == strcmp(principal, FAKE_UNKNOWN_PRINCIPAL))
    {
        *out_minor = 7;
        return GSS_S_NO_CRED;
    }
    *out_cred = malloc(sizeof(**out_cred));
    (*out_cred)->principal = strdup(principal);
    COUNT(g_state.liveCredentials, 1);
    return GSS_S_COMPLETE;
}

EXPORT OM_uint32 gss_release_cred(OM_uint32* out_minor, gss_cred_id_t* io_cred)
{
    *out_minor = 0;
    if (GSS_C_NO_CREDENTIAL == *io_cred)
        return GSS_S_NO_CRED;
    free((*io_cred)->principal);
    free(*io_cred);
    *io_cred = GSS_C_NO_CREDENTIAL;
    COUNT(g_state.liveCredentials, -1);
    return GSS_S_COMPLETE;
}

EXPORT OM_uint32 gss_inquire_cred(OM_uint32* out_minor, gss_cred_id_t in_cred, gss_name_t* out_name,
                                  OM_uint32* out_lifetime, gss_cred_usage_t* out_usage,
                                  gss_OID_set* out_mechs)
{
    (void)out_lifetime;
    (void)out_usage;
    (void)out_mechs;
    *out_minor = 0;
    if (GSS_C_NO_CREDENTIAL == in_cred)
        return GSS_S_NO_CRED;
    if (out_name)
        *out_name = NewName(in_cred->principal, strlen(in_cred->principal));
    return GSS_S_COMPLETE;
}

static gss_ctx_id_t NewContext(void)
{
    gss_ctx_id_t context = malloc(sizeof(*context));
    context->rounds = 0;
    COUNT(g_state.liveContexts, 1);
    return context;
}

EXPORT OM_uint32 gss_init_sec_context(OM_uint32* out_minor, gss_cred_id_t in_cred,
                                      gss_ctx_id_t* io_context, gss_name_t in_target,
                                      gss_OID in_mech, OM_uint32 in_flags, OM_uint32 in_time,
                                      gss_channel_bindings_t in_bindings, gss_buffer_t in_token,
                                      gss_OID* out_mech, gss_buffer_t out_token,
                                      OM_uint32* out_flags, OM_uint32* out_time)
{
    (void)in_cred;
    (void)in_mech;
    (void)in_time;
    (void)in_bindings;
    (void)out_mech;
    (void)out_flags;
    (void)out_time;
    *out_minor = 0;
    RECORD(g_state.lastRequestFlags, in_flags);
    if (0 == strcmp(in_target->text, FAKE_REJECTING_TARGET))
    {
        /* Some libraries hand back an error token with a failure. */
        SetBuffer(out_token, FAKE_ERROR_TOKEN);
        *out_minor = 13;
        return GSS_S_FAILURE;
    }
    if (GSS_C_NO_CONTEXT == *io_context)
        *io_context = NewContext();
    ++(*io_context)->rounds;
    if (1 == (*io_context)->rounds)
    {
        SetBuffer(out_token, FAKE_INIT_TOKEN);
        return (in_flags & GSS_C_MUTUAL_FLAG) ? GSS_S_CONTINUE_NEEDED : GSS_S_COMPLETE;
    }
    if (GSS_C_NO_BUFFER == in_token || 0 == in_token->length)
        return GSS_S_DEFECTIVE_TOKEN;
    return GSS_S_COMPLETE;
}

EXPORT OM_uint32 gss_accept_sec_context(OM_uint32* out_minor, gss_ctx_id_t* io_context,
                                        gss_cred_id_t in_cred, gss_buffer_t in_token,
                                        gss_channel_bindings_t in_bindings, gss_name_t* out_source,
                                        gss_OID* out_mech, gss_buffer_t out_token,
                                        OM_uint32* out_flags, OM_uint32* out_time,
                                        gss_cred_id_t* out_delegated)
{
    (void)in_bindings;
    (void)out_source;
    (void)out_mech;
    (void)out_flags;
    (void)out_time;
    (void)out_delegated;
    *out_minor = 0;
    if (GSS_C_NO_CREDENTIAL == in_cred)
        return GSS_S_NO_CRED;
    if (GSS_C_NO_BUFFER == in_token || 0 == in_token->length)
        return GSS_S_DEFECTIVE_TOKEN;
    /* A bad token leaves the context as it was, as a real library may. */
    if (in_token->length == strlen(FAKE_BAD_TOKEN) &&
        0 == memcmp(in_token->value, FAKE_BAD_TOKEN, in_token->length))
        return GSS_S_DEFECTIVE_TOKEN;
    if (GSS_C_NO_CONTEXT == *io_context)
        *io_context = NewContext();
    ++(*io_context)->rounds;
    if (1 == (*io_context)->rounds)
    {
        SetBuffer(out_token, FAKE_ACCEPT_TOKEN);
        return GSS_S_CONTINUE_NEEDED;
    }
    return GSS_S_COMPLETE;
}

EXPORT OM_uint32 gss_delete_sec_context(OM_uint32* out_minor, gss_ctx_id_t* io_context,
                                        gss_buffer_t out_token)
{
    (void)out_token;
    *out_minor = 0;
    if (GSS_C_NO_CONTEXT == *io_context)
        return GSS_S_NO_CONTEXT;
    free(*io_context);
    *io_context = GSS_C_NO_CONTEXT;
    COUNT(g_state.liveContexts, -1);
    return GSS_S_COMPLETE;
}

#ifndef FAKE_GSS_INCOMPLETE
EXPORT OM_uint32 gss_inquire_context(OM_uint32* out_minor, gss_ctx_id_t in_context,
                                     gss_name_t* out_source, gss_name_t* out_target,
                                     OM_uint32* out_lifetime, gss_OID* out_mech,
                                     OM_uint32* out_flags, int* out_local, int* out_open)
{
    (void)out_target;
    (void)out_lifetime;
    (void)out_mech;
    (void)out_flags;
    (void)out_local;
    (void)out_open;
    *out_minor = 0;
    if (GSS_C_NO_CONTEXT == in_context)
        return GSS_S_NO_CONTEXT;
    if (out_source)
        *out_source = NewName(FAKE_PEER_PRINCIPAL, strlen(FAKE_PEER_PRINCIPAL));
    return GSS_S_COMPLETE;
}
#endif
