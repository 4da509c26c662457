// The descriptions of the Raziv schemas, in a descriptor pool of the driver's own: the message
// classes are lite and register nothing in the protobuf library's process-wide pool, so these
// descriptions cannot meet the application's schema files or another copy of the driver.
#ifndef RAZIV_SCHEMAPOOL_H
#define RAZIV_SCHEMAPOOL_H

#include <string>

namespace google {
namespace protobuf {
class Descriptor;
class DescriptorPool;
class Message;
class MessageFactory;
class MessageLite;
}  // namespace protobuf
}  // namespace google

namespace Raziv {

/// The pool of every Raziv schema, built on the first call from the descriptor set compiled into
/// the library, and never destroyed. Null when it could not be built for want of memory; a later
/// call tries again.
const google::protobuf::DescriptorPool* schemaPool();

/// The description of a Raziv message by its full name ("exec.user.RunQuery"); null when the
/// schemas hold no such message or the pool could not be built.
const google::protobuf::Descriptor* findSchemaMessage(const std::string& in_fullName);

/// Makes full (reflective) messages of the pool's types; null as schemaPool() is.
google::protobuf::MessageFactory* schemaMessageFactory();

/// The message's protobuf text form, the DebugString() of a full message of its type, for logs.
/// The type's name alone when the pool has no description of it. Neither this nor missingFields
/// writes to protobuf's log (its handler is the application's): string fields are read as bytes,
/// so text that is not UTF-8 is shown escaped, as any text beyond ASCII is.
std::string textForm(const google::protobuf::MessageLite& in_message);

/// The required fields the message leaves unset, by path, as a full message of its type names
/// them (InitializationErrorString()), for logs. The lite class's placeholder when the pool has
/// no description of the type.
std::string missingFields(const google::protobuf::MessageLite& in_message);

}  // namespace Raziv

#endif  // RAZIV_SCHEMAPOOL_H
