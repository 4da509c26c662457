// The throw sites of the argument and operation errors that name where they were raised.
#ifndef QUARN_SUPPORT_EXCEPTIONS_USAGEERRORS_H
#define QUARN_SUPPORT_EXCEPTIONS_USAGEERRORS_H

namespace Quarn {
namespace Support {
namespace Impl {

/// InvalidArgumentException of SI_ERR_INVALID_ARG_PARAM ("InvalidArgumentParam") with the
/// argument's name, the source unit and the line as its three parameters.
[[noreturn]] void ThrowInvalidArgumentParam(const char* in_argument, const char* in_source,
                                            int in_line);

/// InvalidOperationException of SI_ERR_INVALID_OPR ("InvalidOperation") with the operation's
/// name, the source unit and the line as its three parameters.
[[noreturn]] void ThrowInvalidOperation(const char* in_operation, const char* in_source,
                                        int in_line);

}
}
}

#endif
