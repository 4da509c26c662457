// The server side of the SASL exchange: Cyrus SASL as the server for service "raziv", with
// PLAIN passwords checked against the test's table, and the security layer switched on after a
// success when the handshake reply asked for encryption.
#include "SaslHandler.h"

#include <sasl/sasl.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "SaslLayerTransport.h"
#include "ServerCore.h"
#include "Session.h"
#include "GeneralRPC.pb.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"

namespace Raziv::TestServer {

namespace {

constexpr unsigned REQUIRED_SSF = 56;
constexpr unsigned MAX_SSF = 256;

typedef int (*GenericCallback)();

// Cyrus SASL keeps every callback as int (*)(void) and calls it with its own type; the cast goes
// through void (*)(), the pointer type that converts to any other without a warning.
template <typename Function>
GenericCallback asGenericCallback(Function* in_function) {
  return reinterpret_cast<GenericCallback>(reinterpret_cast<void (*)()>(in_function));
}

// What a connection's SASL session points to: its callback table and the settings behind it.
struct ServerCallbacks {
  std::shared_ptr<const SaslSettings> settings;
  sasl_callback_t table[2];
};

int checkPassword(sasl_conn_t* /*in_conn*/, void* in_context, const char* in_user,
                  const char* in_password, unsigned in_length, struct propctx* /*in_props*/) {
  const auto* callbacks = static_cast<const ServerCallbacks*>(in_context);
  const auto found = callbacks->settings->passwords.find(in_user != nullptr ? in_user : "");
  if (found == callbacks->settings->passwords.end()) {
    return SASL_NOUSER;
  }
  return found->second == std::string(in_password, in_length) ? SASL_OK : SASL_BADAUTH;
}

int discardLog(void* /*in_context*/, int /*in_level*/, const char* /*in_message*/) {
  return SASL_OK;
}

void initialiseLibrary(const SaslSettings& in_settings) {
  static std::mutex s_mutex;
  static bool s_initialised = false;
  static const sasl_callback_t s_global[] = {{SASL_CB_LOG, asGenericCallback(&discardLog), nullptr},
                                             {SASL_CB_LIST_END, nullptr, nullptr}};
  std::lock_guard<std::mutex> lock(s_mutex);
  if (s_initialised) {
    return;
  }
  if (in_settings.pluginPath) {
    sasl_set_path(SASL_PATH_TYPE_PLUGIN, const_cast<char*>(in_settings.pluginPath->c_str()));
  }
  // The library keeps this pointer, not a copy, for every later connection, while the settings
  // belong to one server and go with it. Never destroyed, so that a connection still served
  // while the process exits finds it too.
  static const std::string* s_service = new std::string(in_settings.service);
  const int result = sasl_server_init(s_global, s_service->c_str());
  if (result != SASL_OK) {
    throw std::runtime_error("sasl_server_init failed: " + std::to_string(result));
  }
  s_initialised = true;
}

std::string saslMechanism(const std::string& in_razivName) {
  if (in_razivName == "kerberos") {
    return "GSSAPI";
  }
  if (in_razivName == "radadosasl") {
    return "radado-security";
  }
  return in_razivName;
}

}  // namespace

RequestHandler makeSaslHandler(const SaslSettings& in_settings) {
  auto settings = std::make_shared<const SaslSettings>(in_settings);
  return [settings](RequestContext& io_context) {
    initialiseLibrary(*settings);
    auto* transport = dynamic_cast<SaslLayerTransport*>(&io_context.session().transport());
    const auto* message = io_context.request().bodyAs<exec::shared::SaslMessage>();
    exec::shared::SaslMessage reply;
    if (transport == nullptr || message == nullptr) {
      reply.set_status(exec::shared::SASL_FAILED);
      io_context.reply(exec::rpc::RESPONSE, exec::user::SASL_MESSAGE, reply);
      return;
    }
    const bool encrypted = io_context.core().handshakeReply().encrypted.value_or(false);

    const char* output = nullptr;
    unsigned outputLength = 0;
    int result = SASL_FAIL;
    if (message->status() == exec::shared::SASL_START) {
      auto callbacks = std::make_shared<ServerCallbacks>();
      callbacks->settings = settings;
      callbacks->table[0] = {SASL_CB_SERVER_USERDB_CHECKPASS, asGenericCallback(&checkPassword),
                             callbacks.get()};
      callbacks->table[1] = {SASL_CB_LIST_END, nullptr, nullptr};
      sasl_conn_t* conn = nullptr;
      result = sasl_server_new(settings->service.c_str(), settings->serverFqdn.c_str(), nullptr,
                               nullptr, nullptr, callbacks->table, 0, &conn);
      if (result == SASL_OK) {
        sasl_security_properties_t properties;
        std::memset(&properties, 0, sizeof(properties));
        properties.min_ssf = encrypted ? REQUIRED_SSF : 0;
        properties.max_ssf = encrypted ? MAX_SSF : 0;
        properties.maxbufsize = settings->maxBufferSize;
        sasl_setprop(conn, SASL_SEC_PROPS, &properties);
        transport->setSasl(conn, callbacks);
        const std::string mechanism = saslMechanism(message->mechanism());
        // No initial response at all (rather than an empty one) lets a server-first mechanism
        // start.
        const std::string& initial = message->data();
        result =
            sasl_server_start(conn, mechanism.c_str(), initial.empty() ? nullptr : initial.data(),
                              static_cast<unsigned>(initial.size()), &output, &outputLength);
      }
    } else if (transport->sasl() != nullptr) {
      result =
          sasl_server_step(transport->sasl(), message->data().data(),
                           static_cast<unsigned>(message->data().size()), &output, &outputLength);
    }

    if (output != nullptr) {
      reply.set_data(std::string(output, outputLength));
    }
    if (result == SASL_CONTINUE) {
      reply.set_status(exec::shared::SASL_IN_PROGRESS);
      io_context.reply(exec::rpc::RESPONSE, exec::user::SASL_MESSAGE, reply);
      return;
    }
    if (result != SASL_OK) {
      reply.clear_data();
      reply.set_status(exec::shared::SASL_FAILED);
      io_context.reply(exec::rpc::RESPONSE, exec::user::SASL_MESSAGE, reply);
      return;
    }
    reply.set_status(exec::shared::SASL_SUCCESS);
    io_context.reply(exec::rpc::RESPONSE, exec::user::SASL_MESSAGE, reply);
    io_context.setState(SessionState::READY);
    const void* value = nullptr;
    if (encrypted && sasl_getprop(transport->sasl(), SASL_SSF, &value) == SASL_OK &&
        *static_cast<const sasl_ssf_t*>(value) > 0 &&
        sasl_getprop(transport->sasl(), SASL_MAXOUTBUF, &value) == SASL_OK) {
      // Everything after the success answer travels through the layer.
      transport->enableLayer(*static_cast<const unsigned*>(value), io_context.connection(),
                             *settings);
    }
  };
}

}  // namespace Raziv::TestServer
