// Reads the message file of one base name in one locale, lazily: parsing stops as soon as the
// wanted message has been seen and resumes at the next miss. Every message passed on the way
// goes into the cache.
//
// A message file:
//   <Messages>
//     <Package ID="3" DefaultComponent="Support">
//       <Error Key="SomeKey" NativeErrorCode="12" Component="Optional" Params="1">Text %1%</Error>
//     </Package>
//   </Messages>
// is looked for as <messages dir><locale>/<base>.xml, then <messages dir><base>_<locale>.xml.
#ifndef QUARN_DSI_DSIXMLMESSAGEREADER_H
#define QUARN_DSI_DSIXMLMESSAGEREADER_H

#include "DSI/DSIMessageCache.h"
#include "Support/AutoPtr.h"
#include "Support/IFile.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quarn {
namespace DSI {

class ParserContext;

class DSIXmlMessageReader {
public:
    // No file is touched until the first lookup.
    DSIXmlMessageReader(const Support::quarn_wstring& in_fileName, const std::string& in_locale);
    ~DSIXmlMessageReader();

    DSIXmlMessageReader(const DSIXmlMessageReader&) = delete;
    DSIXmlMessageReader& operator=(const DSIXmlMessageReader&) = delete;

    // Reads on until in_key of in_componentId has been seen (out_found true) or the file ends
    // (out_found false); every message passed goes into io_messages under this reader's
    // locale, with in_prefix (may be null) in front of its text. False when no file could be
    // opened; the next call tries again. A file that was read to its end answers every later
    // call with true and out_found false. A parse failure throws; the next call opens the
    // file again and reads it from its start. A shortage of memory, while the file is looked
    // for or read, throws std::bad_alloc: it never counts as no file or a damaged one.
    bool GetErrorMessage(const Support::quarn_wstring& in_key, std::int32_t in_componentId,
                         const Support::quarn_wstring* in_prefix, LocaleMessageMap& io_messages,
                         bool& out_found);

    // Makes the next call open the file again and read it from its start, for a message that
    // was passed but could not be stored.
    void Restart();

    // The two paths tried, in order; quoted (between double quotes, inner quotes doubled)
    // when asked.
    std::vector<Support::quarn_wstring> GetCandidatePaths(bool in_quoted) const;

    // The quoted path of the file last opened, or null when the last attempt opened none.
    const Support::quarn_wstring* GetActualPath() const;

    const Support::quarn_wstring& GetFileName() const { return m_fileName; }
    const std::string& GetLocale() const { return m_locale; }

private:
    Support::AutoPtr<Support::IFile> OpenFile();
    bool CreateParserContext();

    Support::quarn_wstring m_fileName;
    std::string m_locale;
    Support::AutoPtr<ParserContext> m_parserContext;
    Support::quarn_wstring m_actualPath;
    // The file was parsed to its end: a later miss is a message the file lacks.
    bool m_isFileParsed;
};

}
}

#endif
