// The pass phrase and salt from which the driver-identity file's key and initialisation vector
// are derived. Only a file encrypted with these values can be read; the tool that writes such
// files includes this header too.
#ifndef QUARN_DRIVERSUPPORT_DRIVERIDSECRET_H
#define QUARN_DRIVERSUPPORT_DRIVERIDSECRET_H

namespace Quarn {
namespace DriverSupport {

// 32 printable ASCII characters; the terminator is not part of the input.
constexpr char DID_PASS_PHRASE[] = "q7Rz!Kv2#Lm9@Wx4$Tn8%Bp3&Hd6*Jf1";
constexpr unsigned char DID_SALT[8] = {0x51, 0x8a, 0x2e, 0xc4, 0x07, 0xb9, 0x63, 0xf0};
// EVP_BytesToKey's iteration count.
constexpr int DID_KEY_ITERATIONS = 5;

static_assert(sizeof(DID_PASS_PHRASE) == 33, "the pass phrase has 32 characters");

}
}

#endif
