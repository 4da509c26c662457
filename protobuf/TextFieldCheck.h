// The check that string fields hold UTF-8, which lite message classes leave out: invalid text
// fails neither a parse nor a serialisation, but is reported in protobuf's log by the field's
// full name, as the full classes report it.
#ifndef RAZIV_TEXTFIELDCHECK_H
#define RAZIV_TEXTFIELDCHECK_H

#include <google/protobuf/message_lite.h>

#include <cstddef>

namespace Raziv {

enum class TextFieldUse { PARSING, SERIALIZING };

/// Reads the in_size bytes at in_bytes as an encoded message of in_message's type and logs one
/// protobuf error for each string field, at any depth, that holds no valid UTF-8, in the order
/// of the bytes. Fields the schemas do not know and bytes that do not decode end the check
/// quietly, as does a shortage of memory.
void checkTextFields(const google::protobuf::MessageLite& in_message, const void* in_bytes,
                     std::size_t in_size, TextFieldUse in_use);

}  // namespace Raziv

#endif  // RAZIV_TEXTFIELDCHECK_H
