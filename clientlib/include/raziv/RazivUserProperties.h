// Named connection properties given to connect: credentials, schema, authentication and TLS
// settings. The known names carry flag bits that tell the handshake how to treat them.
#ifndef RAZIV_RAZIVUSERPROPERTIES_H
#define RAZIV_RAZIVUSERPROPERTIES_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace Raziv {

/// Flag bits of the known property names.
enum : uint32_t {
  USERPROP_SERVER = 0x01,    ///< sent to the server in the handshake
  USERPROP_TLS = 0x02,       ///< a TLS setting
  USERPROP_USERNAME = 0x04,  ///< the user name, copied into the handshake's credentials
  USERPROP_SECRET = 0x08,    ///< never written to the log
  USERPROP_FILEPATH = 0x20,  ///< a file path
  USERPROP_TEXT = 0x40,      ///< text
  USERPROP_ONOFF = 0x80      ///< "true" when on
};

class RazivUserProperties {
 public:
  typedef std::map<std::string, std::string> PropertyMap;
  typedef PropertyMap::const_iterator const_iterator;

  /// The property names the client knows, with their flag bits.
  // Made on first use, so that loading the library allocates nothing.
  static const std::map<std::string, uint32_t>& USER_PROPERTIES();

  RazivUserProperties() = default;

  /// Inserts the pair only when the name is absent: the first value given for a name wins.
  void setProperty(const std::string& in_name, const std::string& in_value);

  /// Stores the value when the name is absent or its value is empty.
  void setDefaultProperty(const std::string& in_name, const std::string& in_value);

  /// Whether the name is present, whatever its value.
  bool isPropSet(const std::string& in_name) const;

  /// Copies the value of a present name into out_value; leaves out_value as it is otherwise, so
  /// the caller's initial value acts as the default.
  std::string& getProp(const std::string& in_name, std::string& out_value) const;

  /// Always true; out_error is not touched.
  bool validate(std::string& out_error);

  size_t size() const { return m_properties.size(); }

  /// Ascending byte-wise order of the names.
  const_iterator begin() const { return m_properties.begin(); }
  const_iterator end() const { return m_properties.end(); }

 private:
  PropertyMap m_properties;
};

}  // namespace Raziv

#endif  // RAZIV_RAZIVUSERPROPERTIES_H
