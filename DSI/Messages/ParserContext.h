// One message file being parsed with Expat, fed in 8,192-byte chunks. The parse can be
// suspended at any message and resumed later where it stopped.
#ifndef QUARN_DSI_MESSAGES_PARSERCONTEXT_H
#define QUARN_DSI_MESSAGES_PARSERCONTEXT_H

#include "Support/AutoPtr.h"
#include "Support/IFile.h"
#include "Support/quarn_wstring.h"

#include <expat.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Quarn {
namespace DSI {

class ParserContext {
public:
    // Receives every complete message of the file.
    class MessageSink {
    public:
        // True when this was the message wanted: the parse is then suspended.
        virtual bool Add(std::int32_t in_componentId, const Support::quarn_wstring& in_key,
                         Support::quarn_wstring in_text, std::int32_t in_nativeErrorCode) = 0;

    protected:
        ~MessageSink() {}
    };

    enum State
    {
        NO_TAG = 0,
        MESSAGES_TAG = 1,
        PACKAGE_TAG = 2,
        ERROR_TAG = 3,
        STOPPED = 4
    };

    static const std::int64_t BUFFER_SIZE = 8192;

    // Takes over the open file and reads its first chunk; an empty file throws.
    explicit ParserContext(Support::AutoPtr<Support::IFile> in_file);
    ~ParserContext();

    ParserContext(const ParserContext&) = delete;
    ParserContext& operator=(const ParserContext&) = delete;

    // Parses on, handing each message to in_sink. True when the sink asked to suspend; false
    // when the file has been parsed to its end. A malformed file throws std::runtime_error, a
    // shortage of memory (in a handler or in Expat) std::bad_alloc.
    bool ParseXMLFile(MessageSink& in_sink);

    // Expat's handlers, forwarded by plain functions that stop the parse when these throw.
    void StartElementHandler(const XML_Char* in_name, const XML_Char** in_attributes);
    void EndElementHandler(const XML_Char* in_name);
    void CharacterDataHandler(const XML_Char* in_data, int in_length);

    // Stops the parse for good and closes the file.
    void StopParser();

    // A handler ran out of memory: the parse that it stops fails as that shortage.
    void NoteShortage() { m_isShortOfMemory = true; }

    // The line the parser is on, or -1 once the parse is over.
    long long GetLineNumber() const;

    // The file's name in UTF-8, for log lines.
    std::string GetFileNameUtf8() const;

private:
    // A view of Expat's attribute list.
    class ExpatMap {
    public:
        explicit ExpatMap(const XML_Char** in_attributes)
            : m_attributes(in_attributes)
        {
        }
        // The first value of that name, or null when absent (or null).
        const XML_Char* Find(const char* in_name) const;

    private:
        const XML_Char** m_attributes;
    };

    // Sets the sink for one ParseXMLFile.
    class AutoSetter {
    public:
        AutoSetter(ParserContext& io_context, MessageSink& in_sink);
        ~AutoSetter();

    private:
        ParserContext& m_context;
    };

    struct ParserFree {
        void operator()(XML_Parser in_parser) const;
    };

    void FillBuffer();
    void ProcessPackage(const ExpatMap& in_attributes);
    void ProcessError(const ExpatMap& in_attributes);
    void LogParseError();

    Support::AutoPtr<Support::IFile> m_file;
    char m_buffer[BUFFER_SIZE];
    std::int64_t m_bufferFilled;
    MessageSink* m_sink;
    State m_state;
    std::int32_t m_packageId;
    Support::quarn_wstring m_key;
    Support::quarn_wstring m_component;
    std::int32_t m_nativeErrorCode;
    std::uint16_t m_paramCount;
    Support::quarn_wstring m_packageDefaultComponent;
    std::string m_messageText;
    std::unique_ptr<XML_ParserStruct, ParserFree> m_parser;
    int m_parseStatus;
    bool m_isFileDone;
    bool m_isStopped;
    bool m_hasPackage;
    bool m_isShortOfMemory;
    // Depth inside elements that a package or the root does not know; their content is skipped.
    int m_ignoredDepth;
};

}
}

#endif
