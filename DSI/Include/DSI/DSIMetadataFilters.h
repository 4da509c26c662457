// The kinds of catalog-argument filters. String filters compare the cell, fetched as a wide or
// narrow character value, with the argument in the form its ODBC rule gives it: unchanged
// (ordinary), as a LIKE pattern, as an identifier (quotes or trailing blanks dropped, any case),
// as a comma-separated list of values, or as "no value at all". The small-integer filter
// compares a 16-bit cell.
#ifndef QUARN_DSI_DSIMETADATAFILTERS_H
#define QUARN_DSI_DSIMETADATAFILTERS_H

#include "DSI/DSIMetadataFilter.h"
#include "Support/AutoArrayPtr.h"
#include "Support/EncodingType.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quarn {
namespace Support {
class SqlTypeMetadata;
}

namespace DSI {

class IConnection;
class ILikeMatcher;

class StringMetadataFilter : public DSIMetadataFilter {
public:
    ~StringMetadataFilter() override;

    Support::SqlData* GetSqlData() const override { return m_data; }

protected:
    /// The buffer is SQL_WVARCHAR when in_isWide, else SQL_VARCHAR, made by the connection's
    /// factories.
    StringMetadataFilter(IConnection* in_connection, DSIOutputMetadataColumnTag in_tag,
                         bool in_isWide);

    IConnection* GetConnection() const { return m_connection; }
    bool IsWide() const;
    Support::EncodingType GetEncoding() const { return m_encoding; }

    /// The cell now in the buffer as text; NULL for a NULL cell.
    Support::quarn_wstring GetCellAsWString() const;

    /// The text in the buffer's encoding; nothing for NULL.
    void ConvertToEncoding(const Support::quarn_wstring& in_text,
                           Support::AutoArrayPtr<unsigned char>& out_bytes,
                           std::uint32_t& out_length) const;

private:
    Support::SqlTypeMetadata* m_type;
    Support::SqlData* m_data;
    Support::EncodingType m_encoding;
    IConnection* m_connection;
};

// An identifier argument (metadata-id on): compared with the cell ignoring case.
class IDMetadataFilter : public StringMetadataFilter {
public:
    IDMetadataFilter(IConnection* in_connection, const Support::quarn_wstring& in_identifier,
                     const Support::quarn_wstring& in_identifierQuote,
                     DSIOutputMetadataColumnTag in_tag, bool in_isWide);

    Support::AutoPtr<DSIMetadataFilter> Clone() const override;
    bool Filter() const override;
    void LogFilter(Support::ILogger* in_log) const override;
    void Accept(DSIMetadataRestrictionGenerator* in_generator) const override;

    /// The processed identifier.
    virtual void GetStringFilterValue(Support::quarn_wstring& out_value) const;

    /// An argument that, without the blanks around it, begins and ends with in_quote, a double
    /// quote or a backtick: the text inside, taken literally (a doubled quote is one). Else the
    /// text strictly between the first two identifier quotes, else the text without its
    /// trailing blanks; NULL stays NULL.
    static Support::quarn_wstring ProcessIdentifier(const Support::quarn_wstring& in_identifier,
                                                    const Support::quarn_wstring& in_quote);

    /// The text inside in_quote at both ends of in_text, its doubled quotes made single; false
    /// when in_text is not so delimited, or holds a quote that is not doubled.
    static bool Unquote(const Support::quarn_wstring& in_text,
                        const Support::quarn_wstring& in_quote, Support::quarn_wstring& out_inner);

private:
    struct Processed {};
    IDMetadataFilter(IConnection* in_connection, const Support::quarn_wstring& in_processed,
                     DSIOutputMetadataColumnTag in_tag, bool in_isWide, Processed);

    Support::quarn_wstring m_identifier;
};

// An empty catalog or schema argument: the row has no catalog or schema.
class IsNullOrEmptyMetadataFilter : public StringMetadataFilter {
public:
    IsNullOrEmptyMetadataFilter(IConnection* in_connection, DSIOutputMetadataColumnTag in_tag,
                                bool in_isWide);

    Support::AutoPtr<DSIMetadataFilter> Clone() const override;
    bool Filter() const override;
    void LogFilter(Support::ILogger* in_log) const override;
    void Accept(DSIMetadataRestrictionGenerator* in_generator) const override;
};

// An ordinary argument: byte-exact, so case-sensitive.
class OAMetadataFilter : public StringMetadataFilter {
public:
    OAMetadataFilter(IConnection* in_connection, const Support::quarn_wstring& in_value,
                     DSIOutputMetadataColumnTag in_tag, bool in_isWide);

    Support::AutoPtr<DSIMetadataFilter> Clone() const override;
    bool Filter() const override;
    void LogFilter(Support::ILogger* in_log) const override;
    void Accept(DSIMetadataRestrictionGenerator* in_generator) const override;

    virtual void GetStringFilterValue(Support::quarn_wstring& out_value) const;

private:
    Support::quarn_wstring m_value;
    Support::AutoArrayPtr<unsigned char> m_bytes;
    std::uint32_t m_length;
};

// A pattern value argument: SQL LIKE with "_", "%" and the search-pattern escape.
class PVMetadataFilter : public StringMetadataFilter {
public:
    /// A bad escape throws as the collation's matcher does (22019, 22025).
    PVMetadataFilter(IConnection* in_connection, const Support::quarn_wstring& in_pattern,
                     const Support::quarn_wstring& in_escape, DSIOutputMetadataColumnTag in_tag,
                     bool in_isWide);
    ~PVMetadataFilter() override;

    Support::AutoPtr<DSIMetadataFilter> Clone() const override;
    bool Filter() const override;
    void LogFilter(Support::ILogger* in_log) const override;
    void Accept(DSIMetadataRestrictionGenerator* in_generator) const override;

    virtual void GetStringFilterValue(Support::quarn_wstring& out_value) const;

    /// Whether the pattern holds "_", "%" or the escape; false for NULL.
    virtual bool HasSearchPattern() const;

private:
    Support::quarn_wstring m_filterValue;
    Support::quarn_wstring m_escape;
    Support::AutoPtr<ILikeMatcher> m_likeMatcher;
};

// The table-type argument: a comma-separated list compared ignoring case.
class VLMetadataFilter : public StringMetadataFilter {
public:
    VLMetadataFilter(IConnection* in_connection, const Support::quarn_wstring& in_list,
                     const Support::quarn_wstring& in_identifierQuote,
                     DSIOutputMetadataColumnTag in_tag, bool in_isWide);

    Support::AutoPtr<DSIMetadataFilter> Clone() const override;
    bool Filter() const override;
    void LogFilter(Support::ILogger* in_log) const override;
    void Accept(DSIMetadataRestrictionGenerator* in_generator) const override;

    /// The argument as given, untrimmed.
    virtual void GetStringFilterValue(Support::quarn_wstring& out_value) const;

    const std::vector<Support::quarn_wstring>& GetValues() const { return m_values; }
    bool MatchesNothing() const { return m_matchNothing; }

    /// Splits a table-type list by the one rule every user of it must share. NULL and "%"
    /// give no values and false (every type); a blank list gives no values and true (none).
    static void ParseFilter(const Support::quarn_wstring& in_list,
                            const Support::quarn_wstring& in_identifierQuote,
                            std::vector<Support::quarn_wstring>& out_values,
                            bool& out_matchNothing);

private:
    Support::quarn_wstring m_list;
    std::vector<Support::quarn_wstring> m_values;
    bool m_matchNothing;
};

// A 16-bit argument: the cell equals it, or for the scope column is NULL or at least it.
class SmallIntMetadataFilter : public DSIMetadataFilter {
public:
    SmallIntMetadataFilter(IConnection* in_connection, DSIOutputMetadataColumnTag in_tag,
                           std::int16_t in_value);
    ~SmallIntMetadataFilter() override;

    Support::AutoPtr<DSIMetadataFilter> Clone() const override;
    bool Filter() const override;
    Support::SqlData* GetSqlData() const override { return m_data; }
    void LogFilter(Support::ILogger* in_log) const override;
    void Accept(DSIMetadataRestrictionGenerator* in_generator) const override;

    virtual std::int16_t GetInt16FilterValue() const { return m_value; }

private:
    std::int16_t m_value;
    Support::SqlTypeMetadata* m_type;
    Support::SqlData* m_data;
    IConnection* m_connection;
};

}
}

#endif
