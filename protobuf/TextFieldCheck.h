// The check that string fields hold UTF-8, which lite message classes leave out: invalid text
// fails neither a parse nor a serialisation, but is reported by the field's full name, in the
// words the full classes use. The reports go to the caller's sink, never to protobuf's log, whose
// handler is the application's.
#ifndef RAZIV_TEXTFIELDCHECK_H
#define RAZIV_TEXTFIELDCHECK_H

#include <google/protobuf/message_lite.h>

#include <cstddef>
#include <string>

namespace Raziv {

enum class TextFieldUse { PARSING, SERIALIZING };

/// Receives one report, a whole sentence naming the field.
using TextFieldReport = void (*)(const std::string& in_report);

/// Reads the in_size bytes at in_bytes as an encoded message of in_message's type and hands
/// in_report one report for each string field, at any depth, that holds no valid UTF-8, in the order
/// of the bytes. Fields the schemas do not know and bytes that do not decode end the check
/// quietly, as does a shortage of memory.
void checkTextFields(const google::protobuf::MessageLite& in_message, const void* in_bytes,
                     std::size_t in_size, TextFieldUse in_use, TextFieldReport in_report);

}  // namespace Raziv

#endif  // RAZIV_TEXTFIELDCHECK_H
