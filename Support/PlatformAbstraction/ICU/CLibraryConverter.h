// Converts between UTF-16 and an application's narrow character set through the C library's
// iconv, whose tables are the ones the application's own C library reads; ICU's differ for
// several legacy sets (EUC-JP, EUC-TW, Big5-HKSCS). Its calls follow ICU's ucnv_fromUnicode and
// ucnv_toUnicode, so that the string and stream converters drive either one alike.
#ifndef QUARN_SUPPORT_PLATFORMABSTRACTION_ICU_CLIBRARYCONVERTER_H
#define QUARN_SUPPORT_PLATFORMABSTRACTION_ICU_CLIBRARYCONVERTER_H

#include "PlatformAbstraction/ICU/NarrowCharacterCache.h"
#include "Support/EncodingType.h"

#include <unicode/ucnv.h>

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Quarn {
namespace Support {
namespace Impl {

class CLibraryConverter {
public:
    // The converter of in_encoding, or null when it takes ICU's road: a Unicode form, ASCII,
    // a set that keeps a shift state, or one the C library knows under none of ICU's names
    // for it.
    static std::unique_ptr<CLibraryConverter> Open(EncodingType in_encoding);

    ~CLibraryConverter();
    CLibraryConverter(const CLibraryConverter&) = delete;
    CLibraryConverter& operator=(const CLibraryConverter&) = delete;

    // As ucnv_fromUnicode: a character without bytes that the C library reads back as itself
    // becomes the set's '?' and is counted; a character cut by the end of the target is
    // written in part and the rest comes first in the next call (U_BUFFER_OVERFLOW_ERROR). A
    // letter that the set may join with the next character waits for it, across calls too,
    // unless in_flush ends the text.
    void FromUnicode(char*& io_target, const char* in_targetLimit, const UChar*& io_source,
                     const UChar* in_sourceLimit, std::int32_t* out_offsets, bool in_flush,
                     UErrorCode* io_status);

    // As ucnv_toUnicode: bytes the C library reads become its characters; bytes it cannot read
    // are read as ICU reads them, with ICU's substitute for what neither reads.
    void ToUnicode(UChar*& io_target, const UChar* in_targetLimit, const char*& io_source,
                   const char* in_sourceLimit, bool in_flush, UErrorCode* io_status);

    void ResetFromUnicode();
    void ResetToUnicode();
    // Source bytes held for a character that the next call completes.
    std::int32_t PendingToUnicode() const { return m_pendingInCount; }
    // Text taken in and not written yet: a first half of a pair, or a held letter.
    bool HoldsFromUnicode() const { return m_hasLead || m_hasHeldLetter; }
    long long GetReplacedCount() const { return m_replacedCount; }

private:
    CLibraryConverter(EncodingType in_encoding, iconv_t in_encoder, iconv_t in_decoder,
                      NarrowCharacterCache& in_cache);

    // Writes in_bytes, as far as they fit; the rest waits for the next call. False when cut.
    bool Emit(const char* in_bytes, std::size_t in_count, std::int32_t in_offset, char*& io_target,
              const char* in_targetLimit, std::int32_t*& io_offsets);
    bool EmitQuestionMark(std::int32_t in_offset, char*& io_target, const char* in_targetLimit,
                          std::int32_t*& io_offsets);
    // The C library's bytes of in_units from a fresh state, what it held back included; 0 when
    // it refuses them. out_heldFrom is how many it wrote before the flush.
    std::size_t EncodeAlone(const UChar* in_units, std::size_t in_count, char (&out_bytes)[16],
                            std::size_t& out_heldFrom);
    // Whether the C library reads the bytes as exactly in_units.
    bool ReadsBackAs(const char* in_bytes, std::size_t in_count, const UChar* in_units,
                     std::size_t in_unitCount);
    // Whether the bytes of in_before and then of in_codePoint (in_answer) read back as those two
    // characters, not joined.
    bool ReadsApartAfter(UChar32 in_before, UChar32 in_codePoint,
                         const NarrowCharacterCache::Answer& in_answer);
    // The set's answer for the character: the kept one, or the C library's, kept.
    NarrowCharacterCache::Answer Ask(UChar32 in_codePoint);
    // Writes one character that began at in_offset (-1: in the last call), joining a held
    // letter with the character at io_source where the set joins them. False when cut.
    bool PutCharacter(UChar32 in_codePoint, std::int32_t in_offset, const UChar* in_start,
                      const UChar*& io_source, const UChar* in_sourceLimit, bool in_flush,
                      char*& io_target, const char* in_targetLimit, std::int32_t*& io_offsets);

    bool EmitUnits(const UChar* in_units, std::size_t in_count, UChar*& io_target,
                   const UChar* in_targetLimit);
    // Reads one character at io_source the way ICU reads it (the set's bytes that the C
    // library refuses); U+FFFD and one byte when ICU reads none.
    bool ReadWithIcu(const char*& io_source, const char* in_sourceLimit, UChar*& io_target,
                     const UChar* in_targetLimit);
    // Completes the character held from the last call with the first new bytes.
    bool CompletePending(const char*& io_source, const char* in_sourceLimit, bool in_flush,
                         UChar*& io_target, const UChar* in_targetLimit);

    EncodingType m_encoding;
    iconv_t m_encoder;
    iconv_t m_decoder;
    // The set's answers, shared by every converter of the set.
    NarrowCharacterCache* m_cache;
    // ICU's reader of the set, opened on the first bytes that the C library refuses; none for a
    // set that ICU has no converter for.
    UConverter* m_icuReader;
    bool m_hasIcuReader;
    // The C library's reader joins an accent with the letter before it (TCVN5712-1).
    bool m_joinsOnRead;
    // The last character written as its own bytes; -1 when none or '?'.
    UChar32 m_lastCodePoint;
    char m_questionMark[8];
    std::size_t m_questionMarkLength;
    // The bytes of a character that did not fit the last target.
    char m_overflow[32];
    std::size_t m_overflowCount;
    // A first half of a surrogate pair whose second half comes in the next call.
    UChar m_lead;
    bool m_hasLead;
    // A letter waiting for the character that may join it.
    UChar32 m_heldLetter;
    bool m_hasHeldLetter;
    // The bytes of a character that the end of the last source cut.
    char m_pendingIn[8];
    std::int32_t m_pendingInCount;
    // Code units decoded that did not fit the last target.
    UChar m_unitOverflow[16];
    std::size_t m_unitOverflowCount;
    long long m_replacedCount;
};

}  // namespace Impl
}  // namespace Support
}  // namespace Quarn

#endif
