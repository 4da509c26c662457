#include "SchemaPool.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include <cstddef>
#include <memory>
#include <new>

namespace Raziv {

extern const unsigned char RAZIV_SCHEMA_SET[];
extern const std::size_t RAZIV_SCHEMA_SET_SIZE;

namespace {

// BuildFile without a collector reports a bad file through protobuf's log handler, which is the
// application's; the schemas are the driver's own and their types are simply not found.
class SilentErrors : public google::protobuf::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string&, const std::string&, const google::protobuf::Message*,
                ErrorLocation, const std::string&) override {}
};

// One pool and the factory of its full messages. The factory makes its prototypes under its own
// lock; the pool stays as built.
struct TypeSet {
  google::protobuf::DescriptorPool pool;
  mutable google::protobuf::DynamicMessageFactory factory{&pool};
};

// The schemas as written, and the same schemas with every string field read as bytes: a full
// message checks the text of its string fields as it parses, and reports text that is not UTF-8
// through protobuf's log handler, which is the application's. The copies that the text form and
// the names of missing fields are made from are parsed as the second; the driver's own check
// (TextFieldCheck.h) has reported such text already, in the client's log.
struct Schemas {
  TypeSet asWritten;
  TypeSet textAsBytes;
};

// The factory keeps a type whose prototype ran short of memory half made, and hands it out from
// then on: every prototype is made with the pool instead, under its handling of a shortage.
void makePrototypes(const google::protobuf::Descriptor& in_type,
                    google::protobuf::DynamicMessageFactory& io_factory) {
  io_factory.GetPrototype(&in_type);
  for (int i = 0; i < in_type.nested_type_count(); ++i) {
    makePrototypes(*in_type.nested_type(i), io_factory);
  }
}

// Reads every string field of in_type, and of the types nested in it, as bytes. Neither the text
// form nor the names of missing fields read a default, which a bytes field would hold escaped.
void readStringsAsBytes(google::protobuf::DescriptorProto& io_type) {
  for (google::protobuf::FieldDescriptorProto& field : *io_type.mutable_field()) {
    if (field.type() == google::protobuf::FieldDescriptorProto::TYPE_STRING) {
      field.set_type(google::protobuf::FieldDescriptorProto::TYPE_BYTES);
      field.clear_default_value();
    }
  }
  for (google::protobuf::DescriptorProto& nested : *io_type.mutable_nested_type()) {
    readStringsAsBytes(nested);
  }
}

// Builds io_types from in_set; a file that does not build leaves its types out.
void buildTypes(const google::protobuf::FileDescriptorSet& in_set, TypeSet& io_types) {
  SilentErrors errors;
  // protoc wrote every file after the files it imports.
  for (const google::protobuf::FileDescriptorProto& file : in_set.file()) {
    const google::protobuf::FileDescriptor* built =
        io_types.pool.BuildFileCollectingErrors(file, &errors);
    for (int i = 0; built != nullptr && i < built->message_type_count(); ++i) {
      makePrototypes(*built->message_type(i), io_types.factory);
    }
  }
}

// Throws std::bad_alloc when memory runs short.
const Schemas* buildSchemas() {
  google::protobuf::FileDescriptorSet set;
  const bool parsed =
      set.ParsePartialFromArray(RAZIV_SCHEMA_SET, static_cast<int>(RAZIV_SCHEMA_SET_SIZE));
  auto schemas = std::make_unique<Schemas>();
  if (parsed) {
    try {
      buildTypes(set, schemas->asWritten);
      for (google::protobuf::FileDescriptorProto& file : *set.mutable_file()) {
        for (google::protobuf::DescriptorProto& type : *file.mutable_message_type()) {
          readStringsAsBytes(type);
        }
      }
      buildTypes(set, schemas->textAsBytes);
    } catch (const std::bad_alloc&) {
      // A pool left in the middle of a file ends the process in its destructor, and the
      // factory's half-made type stays: both are abandoned, and the next call builds another.
      static_cast<void>(schemas.release());
      throw;
    }
  }
  return schemas.release();
}

// Never destroyed: a log line or a parse may need it until the process has gone.
const Schemas* schemas() {
  try {
    // An exception leaves the static unset, so the next call builds again.
    static const Schemas* const s_schemas = buildSchemas();
    return s_schemas;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

const google::protobuf::DescriptorPool* schemaPool() {
  const Schemas* built = schemas();
  return built != nullptr ? &built->asWritten.pool : nullptr;
}

const google::protobuf::Descriptor* findSchemaMessage(const std::string& in_fullName) {
  const google::protobuf::DescriptorPool* pool = schemaPool();
  return pool != nullptr ? pool->FindMessageTypeByName(in_fullName) : nullptr;
}

google::protobuf::MessageFactory* schemaMessageFactory() {
  const Schemas* built = schemas();
  return built != nullptr ? &built->asWritten.factory : nullptr;
}

namespace {

// A full message of the lite message's type holding its fields, its string fields read as bytes;
// null when the pool does not describe the type.
std::unique_ptr<google::protobuf::Message> fullCopy(
    const google::protobuf::MessageLite& in_message) {
  const Schemas* built = schemas();
  if (built == nullptr) {
    return nullptr;
  }
  const TypeSet& copies = built->textAsBytes;
  const google::protobuf::Descriptor* type =
      copies.pool.FindMessageTypeByName(in_message.GetTypeName());
  if (type == nullptr) {
    return nullptr;
  }
  std::unique_ptr<google::protobuf::Message> copy(copies.factory.GetPrototype(type)->New());
  copy->ParsePartialFromString(in_message.SerializePartialAsString());
  return copy;
}

}  // namespace

std::string textForm(const google::protobuf::MessageLite& in_message) {
  const std::unique_ptr<google::protobuf::Message> copy = fullCopy(in_message);
  return copy != nullptr ? copy->DebugString() : in_message.GetTypeName();
}

std::string missingFields(const google::protobuf::MessageLite& in_message) {
  try {
    const std::unique_ptr<google::protobuf::Message> copy = fullCopy(in_message);
    if (copy != nullptr) {
      return copy->InitializationErrorString();
    }
  } catch (const std::bad_alloc&) {
    // Only the names are lost.
  }
  return in_message.InitializationErrorString();
}

}  // namespace Raziv
