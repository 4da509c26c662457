// atod: a fast decimal-text-to-double parser. A number whose digits and power of ten are both
// exact doubles takes one correctly rounded multiplication or division; any other goes to the
// correctly rounded reader. It allocates nothing.
#include <stdint.h>
#include <string.h>

#include "Support/Tools/atod.h"
#include "Support/quarn_strtod.h"

#define ATOD_COPY_MAX 1279
// Above this a further digit could overflow the 64-bit mantissa.
#define MANTISSA_TAKE_MAX 1844674407370955160ULL
#define EXPONENT_READ_LIMIT 309

// Every power of ten up to 10^22 is a double exactly; so is every integer up to 2^53.
#define EXACT_POWER_MAX 22
#define EXACT_MANTISSA_MAX (1ULL << 53)

static const double ExactPowerOfTen[EXACT_POWER_MAX + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

static inline int is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

double atod(const char* in_text, unsigned int* io_length)
{
    char copy[ATOD_COPY_MAX + 1];
    const unsigned char* start = (const unsigned char*)in_text;
    if (io_length)
    {
        if (*io_length == 0)
            return 0.0;
        size_t n = *io_length < ATOD_COPY_MAX ? *io_length : ATOD_COPY_MAX;
        memcpy(copy, in_text, n);
        copy[n] = '\0';
        start = (const unsigned char*)copy;
    }

    const unsigned char* p = start;
    while (*p >= 0x01 && *p <= 0x20)
        ++p;
    const unsigned char* number = p;
    int negative = 0;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }
    while (*p == '0')
        ++p;

    uint64_t m = 0;
    int e = 0;
    int integerSkipped = 0;

    int taken = 0;
    while (taken < 19 && is_digit(*p))
    {
        m = m * 10 + (uint64_t)(*p++ - '0');
        ++taken;
    }
    if (taken == 19 && is_digit(*p) && m <= MANTISSA_TAKE_MAX)
        m = m * 10 + (uint64_t)(*p++ - '0');
    if (is_digit(*p))
    {
        if (*p >= '5' && m != UINT64_MAX)
            ++m;
        integerSkipped = 1;
        while (is_digit(*p))
        {
            ++e;
            ++p;
        }
    }

    if (*p == '.')
    {
        ++p;
        if (!integerSkipped)
        {
            while (is_digit(*p) && m <= MANTISSA_TAKE_MAX)
            {
                m = m * 10 + (uint64_t)(*p++ - '0');
                --e;
            }
            if (is_digit(*p) && *p >= '5' && m != UINT64_MAX)
                ++m;
        }
        while (is_digit(*p))
            ++p;
    }

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        int exponentNegative = 0;
        if (*p == '+' || *p == '-')
        {
            exponentNegative = *p == '-';
            ++p;
        }
        int exponent = 0;
        while (is_digit(*p) && exponent < EXPONENT_READ_LIMIT)
            exponent = exponent * 10 + (*p++ - '0');
        // Further digits cannot change the outcome (infinity or zero) but belong to the number.
        while (is_digit(*p))
            ++p;
        e += exponentNegative ? -exponent : exponent;
    }

    if (io_length)
    {
        const unsigned char* end = p;
        const unsigned char* q = end;
        if (q > start && q[-1] == '.')
            --q;
        if (q > start && is_digit(q[-1]))
            *io_length = (unsigned int)(end - start);
        else
            *io_length = (unsigned int)-1;
    }

    if (m == 0)
        return negative ? -0.0 : 0.0;
    // Both operands exact: the one rounding of the operation is the correct rounding.
    if (m <= EXACT_MANTISSA_MAX && e >= -EXACT_POWER_MAX && e <= EXACT_POWER_MAX)
    {
        const double d = e < 0 ? (double)m / ExactPowerOfTen[-e] : (double)m * ExactPowerOfTen[e];
        return negative ? -d : d;
    }
    // More digits than a double holds or a power of ten beyond the exact ones: the number is
    // read again by a reader that rounds correctly, and beyond the doubles' range by one that
    // also tells infinity from zero.
    const unsigned char* digits = number + (number < p && (*number == '+' || *number == '-'));
    double d = 0.0;
    if (quarn_nearest_double((const char*)digits, (const char*)p, &d))
        return negative ? -d : d;
    return quarn_strtod((const char*)number, NULL);
}
