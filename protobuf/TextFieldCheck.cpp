#include "TextFieldCheck.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message_lite.h>
#include <google/protobuf/stubs/common.h>
#include <google/protobuf/wire_format_lite.h>

#include <atomic>
#include <climits>
#include <new>
#include <typeinfo>

#include "SchemaPool.h"

namespace Raziv {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;

// False when the bytes stop decoding. The stream's recursion limit is the parser's, so a
// message that parsed is checked to its deepest field.
bool checkFields(const Descriptor& in_type, const char* in_start, CodedInputStream& io_input,
                 TextFieldUse in_use, TextFieldReport in_report) {
  for (;;) {
    const uint32_t tag = io_input.ReadTag();
    if (tag == 0) {
      return true;
    }
    const FieldDescriptor* field =
        in_type.FindFieldByNumber(WireFormatLite::GetTagFieldNumber(tag));
    const bool delimited =
        WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED;
    if (field == nullptr || !delimited ||
        (field->type() != FieldDescriptor::TYPE_STRING &&
         field->type() != FieldDescriptor::TYPE_MESSAGE)) {
      if (!WireFormatLite::SkipField(&io_input, tag)) {
        return false;
      }
      continue;
    }
    int length = 0;
    if (!io_input.ReadVarintSizeAsInt(&length)) {
      return false;
    }
    if (field->type() == FieldDescriptor::TYPE_STRING) {
      const char* text = in_start + io_input.CurrentPosition();
      if (!io_input.Skip(length)) {
        return false;
      }
      if (!google::protobuf::internal::IsStructurallyValidUTF8(text, length)) {
        // The words of protobuf's own report.
        in_report("String field '" + field->full_name() + "' contains invalid UTF-8 data when " +
                  (in_use == TextFieldUse::PARSING ? "parsing" : "serializing") +
                  " a protocol buffer. Use the 'bytes' type if you intend to send raw bytes. ");
      }
      continue;
    }
    const auto limit = io_input.IncrementRecursionDepthAndPushLimit(length);
    if (limit.second < 0 ||
        !checkFields(*field->message_type(), in_start, io_input, in_use, in_report) ||
        !io_input.DecrementRecursionDepthAndPopLimit(limit.first)) {
      return false;
    }
  }
}

// The description of each message type met so far, found by its C++ type: finding it by name
// would make a string for every message. Nodes are never freed; a type is added once, or a few
// times when threads meet it at once.
struct KnownType {
  const std::type_info* m_type;
  const Descriptor* m_description;
  KnownType* m_next;
};

std::atomic<KnownType*> s_knownTypes{nullptr};

const Descriptor* descriptionOf(const google::protobuf::MessageLite& in_message) {
  const std::type_info& type = typeid(in_message);
  for (const KnownType* known = s_knownTypes.load(std::memory_order_acquire); known != nullptr;
       known = known->m_next) {
    if (*known->m_type == type) {
      return known->m_description;
    }
  }
  const Descriptor* description = findSchemaMessage(in_message.GetTypeName());
  if (description == nullptr) {
    return nullptr;
  }
  KnownType* added = new (std::nothrow)
      KnownType{&type, description, s_knownTypes.load(std::memory_order_relaxed)};
  // Without a node the type is looked up by name again next time.
  while (added != nullptr &&
         !s_knownTypes.compare_exchange_weak(added->m_next, added, std::memory_order_release,
                                             std::memory_order_relaxed)) {
  }
  return description;
}

}  // namespace

void checkTextFields(const google::protobuf::MessageLite& in_message, const void* in_bytes,
                     std::size_t in_size, TextFieldUse in_use, TextFieldReport in_report) {
  if (in_size > static_cast<std::size_t>(INT_MAX)) {
    return;
  }
  try {
    const Descriptor* type = descriptionOf(in_message);
    if (type == nullptr) {
      return;
    }
    const char* start = static_cast<const char*>(in_bytes);
    CodedInputStream input(reinterpret_cast<const uint8_t*>(start), static_cast<int>(in_size));
    checkFields(*type, start, input, in_use, in_report);
  } catch (const std::bad_alloc&) {
    // Only a report is lost.
  }
}

}  // namespace Raziv
