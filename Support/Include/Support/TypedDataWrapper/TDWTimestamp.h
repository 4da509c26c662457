// The value of a SQL TIMESTAMP, laid out as SQL_TIMESTAMP_STRUCT (fraction in nanoseconds).
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWTIMESTAMP_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_TDWTIMESTAMP_H

#include <cstdint>

namespace Quarn {
namespace Support {

class TDWTimestamp {
public:
    /// 1900-01-01 00:00:00.000000000.
    TDWTimestamp();

    /// Starts from the default and parses the text; with in_throwOnError the result must also
    /// lie in range (InvalidTimestampValue).
    TDWTimestamp(const char* in_text, unsigned long in_length, bool in_throwOnError);

    /// Parses [-]YYYY-MM-DD[ [HH:MM:SS[.f{1,9}]]] or HH:MM:SS[.f{1,9}] (today's local date),
    /// writing fields as they are read; ranges are not checked. A failure throws
    /// InvalidTimestampFormat or InvalidTimestampValue with in_throwOnError, else it leaves
    /// the invalid marker (year 32767, every other field at its maximum).
    void Set(const char* in_text, unsigned long in_length, bool in_throwOnError);

    bool IsValid() const { return Validate(*this); }

    static bool Validate(const TDWTimestamp& in_value);

    /// The hash of all 16 bytes at in_data.
    static uint64_t Hash(const unsigned char* in_data, uint32_t in_seed);

    int16_t m_year;
    uint16_t m_month;
    uint16_t m_day;
    uint16_t m_hour;
    uint16_t m_minute;
    uint16_t m_second;
    uint32_t m_fraction;

private:
    void SetToday();
    void SetInvalidMarker();

    /// Reads HH:MM:SS[.f]; false with the error kind when the text does not fit.
    bool ParseTime(const char* in_text, unsigned long in_length, bool& out_isFormatError);
};

}
}

#endif
