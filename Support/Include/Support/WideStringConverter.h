// The platform's whole-text converter: the C transcoders for UTF-8, UTF-16, UTF-32 and latin1
// (and from cp1252) where one exists for the pair, pooled converters for everything else (the C
// library's for the legacy narrow sets, ICU's for the rest).
#ifndef QUARN_SUPPORT_WIDESTRINGCONVERTER_H
#define QUARN_SUPPORT_WIDESTRINGCONVERTER_H

#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"
#include "Support/ICU/ICUUtils.h"
#include "Support/IWStringConverter.h"

#include <vector>

namespace Quarn {
namespace Support {

namespace Impl {
class EncodingConverter;
}

class WideStringConverter : public IWStringConverter {
public:
    // Idle converters of one encoding. The converter's lock, which every pool of it shares, is
    // held only to take or give back a converter, never during a conversion; the pool never
    // shrinks.
    class ConverterPool {
    public:
        ConverterPool() {}
        ~ConverterPool();
        ConverterPool(const ConverterPool&) = delete;
        ConverterPool& operator=(const ConverterPool&) = delete;

        // The last idle converter, or a new one; throws "ICUCreateUConverterErr".
        Impl::EncodingConverter* Take(EncodingType in_encoding);
        void Give(Impl::EncodingConverter* in_converter);
        // Idle converters held now.
        std::size_t GetIdleCount() const;

    private:
        friend class WideStringConverter;

        std::vector<Impl::EncodingConverter*> m_converters;
        CriticalSection* m_lock = nullptr;
    };

    WideStringConverter();

    void ConvertToWString(const unsigned char* in_bytes, int in_byteLength,
                          EncodingType in_encoding, quarn_wstring& io_target) override;

    int GetUpperBoundLengthAsEncoding(const quarn_wstring& in_text,
                                      EncodingType in_encoding) override;
    int GetUpperBoundLengthAsEncoding(const void* in_units, unsigned int in_count,
                                      EncodingType in_encoding) override;

    int GetLengthAsEncoding(const quarn_wstring& in_text, EncodingType in_encoding) override;
    int GetLengthAsEncoding(const void* in_units, unsigned int in_count,
                            EncodingType in_encoding) override;

    int ConvertFromWString(const quarn_wstring& in_text, unsigned char* out_buffer,
                           int in_bufferLength, EncodingType in_encoding,
                           bool& out_isTruncated) override;
    int ConvertFromWString(const void* in_units, unsigned int in_count, unsigned char* out_buffer,
                           int in_bufferLength, EncodingType in_encoding,
                           bool& out_isTruncated) override;

    std::size_t GetNulTerminatedStringLength(const void* in_text,
                                             EncodingType in_encoding) override;

    bool ConvertFromASCIIString(const char* in_text, int in_count, void* out_buffer,
                                int in_bufferLength, EncodingType in_encoding,
                                bool in_addTerminator) override;

    bool ConvertToASCIIString(const void* in_bytes, int in_byteLength, EncodingType in_encoding,
                              char* out_buffer, int in_bufferLength) override;

    // The pool of an encoding (for the converters that borrow from it).
    ConverterPool& GetPool(EncodingType in_encoding);

private:
    WideStringConverter(const WideStringConverter&) = delete;
    WideStringConverter& operator=(const WideStringConverter&) = delete;

    // One lock for all the pools: a lock of its own for each of some 150 pools, each made and
    // registered for forks with every platform, cost each environment 55,000 instructions.
    ForkGuardedCriticalSection m_lock{"WideStringConverter"};
    ConverterPool m_pools[ENC_MAX + 1];
    // The locale's sets outside the table, from ENC_LOCALE_FIRST.
    ConverterPool m_localePools[ENC_LOCALE_LAST - ENC_LOCALE_FIRST + 1];
};

}  // namespace Support
}  // namespace Quarn

#endif
