// Windows onto a received record-batch body and the abstract column vector read through them.
// Nothing here copies or owns the body; every read of the wire format is bounds-checked.
#ifndef RAZIV_VALUEVECTORBASE_H
#define RAZIV_VALUEVECTORBASE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace Raziv {

namespace detail {

template <size_t N>
struct UnsignedOfSize;
template <>
struct UnsignedOfSize<1> {
  typedef uint8_t type;
};
template <>
struct UnsignedOfSize<2> {
  typedef uint16_t type;
};
template <>
struct UnsignedOfSize<4> {
  typedef uint32_t type;
};
template <>
struct UnsignedOfSize<8> {
  typedef uint64_t type;
};

}  // namespace detail

/// A non-owning window of m_length bytes starting m_start bytes into m_buffer.
class SlicedByteBuf {
 public:
  SlicedByteBuf(const uint8_t* in_buffer, size_t in_start, size_t in_length)
      : m_buffer(in_buffer),
        m_start(in_start),
        m_end(in_length != 0 ? in_start + in_length - 1 : in_start),
        m_length(in_length) {}

  /// A window in_offset bytes into in_parent over the same bytes. The caller keeps it inside
  /// the parent.
  SlicedByteBuf(const SlicedByteBuf& in_parent, size_t in_offset, size_t in_length)
      : SlicedByteBuf(in_parent.m_buffer, in_parent.m_start + in_offset, in_length) {}

  /// True when in_count bytes from in_index lie inside the window.
  bool contains(size_t in_index, size_t in_count) const {
    return in_index <= m_length && in_count <= m_length - in_index;
  }

  /// The little-endian T at byte in_index, or 0 when it does not lie wholly inside the window
  /// (nothing is read then).
  template <typename T>
  T readAt(size_t in_index) const {
    if (!contains(in_index, sizeof(T))) {
      return T();
    }
    return readInside<T>(in_index);
  }

  /// The little-endian T at byte in_index, which the caller found inside the window.
  template <typename T>
  T readInside(size_t in_index) const {
    static_assert(std::is_arithmetic<T>::value, "readAt reads numbers");
    const uint8_t* bytes = m_buffer + m_start + in_index;
    T value;
#if defined(__BYTE_ORDER__) && (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
    // The wire order is the host's: one load (the compiler does not merge the loop below).
    std::memcpy(&value, bytes, sizeof(T));
#else
    typedef typename detail::UnsignedOfSize<sizeof(T)>::type Bits;
    Bits bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
      bits = static_cast<Bits>(bits | (static_cast<Bits>(bytes[i]) << (8 * i)));
    }
    std::memcpy(&value, &bits, sizeof(T));
#endif
    return value;
  }

  uint8_t getByte(size_t in_index) const {
    return readAt<uint8_t>(in_index);
  }
  uint32_t getUint32(size_t in_index) const {
    return readAt<uint32_t>(in_index);
  }

  /// The address in_index bytes into the window, unchecked.
  const uint8_t* getAt(size_t in_index) const {
    return m_buffer + m_start + in_index;
  }
  const uint8_t* getSliceStart() const {
    return m_buffer + m_start;
  }
  size_t getLength() const {
    return m_length;
  }
  size_t getStart() const {
    return m_start;
  }
  size_t getEnd() const {
    return m_end;
  }

 private:
  const uint8_t* m_buffer;
  size_t m_start;
  size_t m_end;
  size_t m_length;
};

/// Copies in_text into out_buffer with the semantics of strncpy bounded by in_size: zero bytes
/// fill the rest of a longer buffer; a text of in_size bytes or more is cut without terminator.
void copyBounded(const std::string& in_text, char* out_buffer, size_t in_size);

/// One column of a record batch. Index arguments are value indexes; the vectors do not compare
/// them with the value count, but never read outside their slice.
class ValueVectorBase {
 public:
  /// in_buffer is lent (the field batch owns it). Null (an all-null column has no bytes) stands
  /// for an empty slice, so every vector can read through m_pBuffer.
  ValueVectorBase(const SlicedByteBuf* in_buffer, size_t in_numRecords)
      : m_pBuffer(in_buffer != nullptr ? in_buffer : &emptySlice()), m_numRecords(in_numRecords) {}
  virtual ~ValueVectorBase() = default;
  ValueVectorBase(const ValueVectorBase&) = delete;
  ValueVectorBase& operator=(const ValueVectorBase&) = delete;

  /// False here; a vector that overrides it overrides canHoldNulls too.
  virtual bool isNull(size_t in_index) const;

  /// Whether isNull can be true for some value: a reader of a vector that holds none need not
  /// ask for each value.
  virtual bool canHoldNulls() const { return false; }

  /// For the in_count values from in_first, writes in_nullMark where isNull is true and
  /// in_presentMark elsewhere into out_marks: a column's flags at once. A vector that overrides isNull
  /// overrides this too.
  virtual void markNulls(size_t in_first, size_t in_count, int64_t in_nullMark,
                         int64_t in_presentMark, int64_t* out_marks) const;

  /// Writes the value's text (or, for variable-width columns, its bytes) into at most in_size
  /// bytes of out_buffer.
  virtual void getValueAt(size_t in_index, char* out_buffer, size_t in_size) const = 0;

  /// The slice start whatever the index (null for a vector built without a slice); vectors
  /// with per-value positions override it.
  virtual const uint8_t* getRaw(size_t in_index) const;

  /// The value's size in bytes.
  virtual uint32_t getSize(size_t in_index) const = 0;

  /// Checks that the slice holds what the value count and the layout promise. On failure,
  /// returns false with a description in out_error; reads stay inside the slice either way.
  virtual bool validate(std::string& out_error) const;

  const SlicedByteBuf* getBuffer() const { return m_pBuffer; }
  size_t getNumRecords() const { return m_numRecords; }

 protected:
  static const SlicedByteBuf& emptySlice();

  size_t bufferLength() const { return m_pBuffer->getLength(); }

  /// Fails validation, naming what was expected, when in_count values of in_width bytes plus
  /// in_extra bytes do not fit in the slice (a product too large for size_t never fits).
  bool requireBytes(size_t in_count, size_t in_width, size_t in_extra,
                    std::string& out_error) const;

  /// As requireBytes, but the slice must hold exactly those bytes: a longer one describes more
  /// values than the count says.
  bool requireExactBytes(size_t in_count, size_t in_width, size_t in_extra,
                         std::string& out_error) const;

  const SlicedByteBuf* m_pBuffer;
  size_t m_numRecords;
};

}  // namespace Raziv

#endif  // RAZIV_VALUEVECTORBASE_H
