// A transport that runs plain until a SASL exchange has succeeded and then, when a security
// layer was negotiated, wraps everything written and unwraps everything read. It also owns the
// connection's server-side SASL session.
#pragma once

#include <sasl/sasl.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Transport.h"
#include "testserver/SaslSettings.h"

namespace Raziv::TestServer {

class SaslLayerTransport : public Transport {
 public:
  explicit SaslLayerTransport(std::unique_ptr<Transport> in_inner);
  ~SaslLayerTransport() override;

  size_t readSome(uint8_t* out_buffer, size_t in_size,
                  boost::system::error_code& out_error) override;
  void writeAll(const uint8_t* in_data, size_t in_size,
                boost::system::error_code& out_error) override;
  void shutdown() override { m_inner->shutdown(); }
  void close() override { m_inner->close(); }
  void reset() override { m_inner->reset(); }

  // Writes bytes as they are, past the security layer.
  void writeRaw(const uint8_t* in_data, size_t in_size, boost::system::error_code& out_error) {
    m_inner->writeAll(in_data, in_size, out_error);
  }

  // The server-side SASL session of the connection; null before the first SASL message.
  sasl_conn_t* sasl() const { return m_conn; }
  // Takes the session over; in_keepAlive holds what its callbacks point to.
  void setSasl(sasl_conn_t* in_conn, std::shared_ptr<void> in_keepAlive);
  // Protects everything after this call; in_maxOut is the largest plain piece per chunk.
  void enableLayer(unsigned in_maxOut, size_t in_connection, const SaslSettings& in_settings);

 private:
  bool readExact(uint8_t* out_buffer, size_t in_size, boost::system::error_code& out_error);

  std::unique_ptr<Transport> m_inner;
  std::shared_ptr<void> m_keepAlive;
  sasl_conn_t* m_conn = nullptr;
  // Guards the layer switch and every encode and decode: a query stream writes from its own
  // thread while the serving thread reads.
  std::mutex m_layerMutex;
  bool m_layerOn = false;
  unsigned m_maxOut = 0;
  size_t m_connection = 0;
  std::function<void(size_t, size_t)> m_onChunk;
  std::vector<uint8_t> m_plain;
  size_t m_plainBegin = 0;
};

}  // namespace Raziv::TestServer
