// The SASL security layer parameters of one connection: whether the server requires the layer,
// the largest wrapped buffer it accepts, and the largest plain chunk that may be wrapped at once.
#ifndef RAZIV_ENCRYPTIONCONTEXT_H
#define RAZIV_ENCRYPTIONCONTEXT_H

#include <cstdint>
#include <ostream>

namespace Raziv {

class EncryptionContext {
 public:
  EncryptionContext() { reset(); }

  void setEncryptionReqd(const bool& in_required) { m_encryptionReqd = in_required; }
  void setMaxWrappedSize(const int& in_size) { m_maxWrappedSize = in_size; }
  void setWrapSizeLimit(const int& in_limit) { m_wrapSizeLimit = in_limit; }

  bool isEncryptionReqd() const { return m_encryptionReqd; }
  int getMaxWrappedSize() const { return m_maxWrappedSize; }
  int getWrapSizeLimit() const { return m_wrapSizeLimit; }

  /// Back to the defaults: not required, 65536, 0.
  void reset() {
    m_encryptionReqd = false;
    m_maxWrappedSize = DEFAULT_MAX_WRAPPED_SIZE;
    m_wrapSizeLimit = 0;
  }

  static constexpr int32_t DEFAULT_MAX_WRAPPED_SIZE = 65536;

 private:
  bool m_encryptionReqd;
  int32_t m_maxWrappedSize;
  int32_t m_wrapSizeLimit;
};

/// " Encryption: enabled|disabled, MaxWrappedSize: n, WrapSizeLimit: n" (leading blank).
inline std::ostream& operator<<(std::ostream& io_stream, const EncryptionContext& in_context) {
  return io_stream << " Encryption: " << (in_context.isEncryptionReqd() ? "enabled" : "disabled")
                   << ", MaxWrappedSize: " << in_context.getMaxWrappedSize()
                   << ", WrapSizeLimit: " << in_context.getWrapSizeLimit();
}

}  // namespace Raziv

#endif  // RAZIV_ENCRYPTIONCONTEXT_H
