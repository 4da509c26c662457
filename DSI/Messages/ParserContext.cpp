/*
 * Pulls messages out of an XML file by feeding it to Expat chunk by chunk and following the
 * nesting Messages, Package, Error with a small state machine. Expat calls the plain C functions,
 * which forward to the handlers of the context; the end of an Error element puts the message
 * together and offers it to the sink. A sink that has what it wants suspends the parse, and the
 * next ParseXMLFile resumes it at that point. Handlers report failure by stopping the parser,
 * which ParseXMLFile sees as an error status and turns into an exception.
 */
#include "Messages/ParserContext.h"

#include "DSIShared.h"
#include "Messages/MessageLog.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace Quarn {
namespace DSI {

using Support::AutoPtr;
using Support::IFile;
using Support::NumberConverter;
using Support::quarn_wstring;

namespace {

const char* const HANDLER_NAMESPACE = "<GLOBAL NAMESPACE DSIXmlMessageReader>";

quarn_wstring FromUtf8(const char* in_text, std::size_t in_length)
{
    // The string takes its length as an int, so a longer text is refused rather than cut by the
    // cast.
    if (in_length > static_cast<std::size_t>(INT_MAX))
        QUARN_THROW(std::length_error("Message text too long."));
    return quarn_wstring(reinterpret_cast<const unsigned char*>(in_text),
                         static_cast<int>(in_length), Support::ENC_UTF8);
}

quarn_wstring FromUtf8(const char* in_text)
{
    return FromUtf8(in_text, std::strlen(in_text));
}

// A handler must not let an exception unwind through Expat: it is logged and ends the parse.
void HandleFailure(ParserContext& io_context, const char* in_handler)
{
    try
    {
        // Bare on purpose: re-raises the exception in flight only to sort it by type.
        throw;
    }
    catch (const std::bad_alloc&)
    {
        // Expat will only report an aborted parse, so this flag is what lets ParseXMLFile throw
        // std::bad_alloc instead of a parse error.
        io_context.NoteShortage();
    }
    catch (...)
    {
    }
    // This runs inside the catch block of the calling thunk, so the original exception is current
    // again and its message can still be read. Building the line may itself throw, hence the
    // separate try.
    try
    {
        const std::string text = Support::ErrorException::GetCurrentExceptionMessage().GetAsUTF8();
        Impl::LogMessageEvent(Support::LOG_ERROR, HANDLER_NAMESPACE, "", in_handler,
                              "Exception occured at line %lld of file '%s': %s",
                              io_context.GetLineNumber(), io_context.GetFileNameUtf8().c_str(),
                              text.c_str());
    }
    catch (...)
    {
        QUARN_TRACE(1, "%s", "Exception thrown during EXCEPTION_LOG_SWALLOW_EXCEPTIONS.");
    }
    // Kept apart from the logging, so that a log line that fails cannot keep the parse from being
    // stopped.
    try
    {
        io_context.StopParser();
    }
    catch (...)
    {
        QUARN_ERROR_TRACE();
    }
}

extern "C" {

// The user data is the context that the constructor registered. Expat is C code, so these entry
// points have C linkage and let nothing escape.
void XMLCALL StartElementThunk(void* in_userData, const XML_Char* in_name,
                               const XML_Char** in_attributes)
{
    ParserContext* context = static_cast<ParserContext*>(in_userData);
    try
    {
        context->StartElementHandler(in_name, in_attributes);
    }
    catch (...)
    {
        HandleFailure(*context, "StartElementHandler");
    }
}

void XMLCALL EndElementThunk(void* in_userData, const XML_Char* in_name)
{
    ParserContext* context = static_cast<ParserContext*>(in_userData);
    try
    {
        context->EndElementHandler(in_name);
    }
    catch (...)
    {
        HandleFailure(*context, "EndElementHandler");
    }
}

void XMLCALL CharacterDataThunk(void* in_userData, const XML_Char* in_data, int in_length)
{
    ParserContext* context = static_cast<ParserContext*>(in_userData);
    try
    {
        context->CharacterDataHandler(in_data, in_length);
    }
    catch (...)
    {
        HandleFailure(*context, "CharacterDataHandler");
    }
}
}

}

void ParserContext::ParserFree::operator()(XML_Parser in_parser) const
{
    XML_ParserFree(in_parser);
}

const XML_Char* ParserContext::ExpatMap::Find(const char* in_name) const
{
    if (nullptr == m_attributes)
        return nullptr;
    // Expat lists names and values in turn and ends with a null name. With ID, 7, null, a search
    // for ID compares pair[0] and returns pair[1], which is 7. The result points into Expat's
    // memory and lasts only for the callback, so callers copy or convert it at once.
    for (const XML_Char** pair = m_attributes; nullptr != pair[0]; pair += 2)
    {
        if (0 == std::strcmp(pair[0], in_name))
            return pair[1];
    }
    return nullptr;
}

ParserContext::AutoSetter::AutoSetter(ParserContext& io_context, MessageSink& in_sink)
    : m_context(io_context)
{
    m_context.m_sink = &in_sink;
}

ParserContext::AutoSetter::~AutoSetter()
{
    // Also runs when the parse throws, so no pointer to the caller's sink outlives the call.
    m_context.m_sink = nullptr;
}

ParserContext::ParserContext(AutoPtr<IFile> in_file)
    : m_file(std::move(in_file)),
      m_bufferFilled(0),
      m_sink(nullptr),
      m_state(NO_TAG),
      m_packageId(0),
      m_nativeErrorCode(0),
      m_paramCount(0),
      m_parseStatus(0),
      m_isFileDone(false),
      m_isStopped(false),
      m_hasPackage(false),
      m_isShortOfMemory(false),
      m_ignoredDepth(0)
{
    QUARN_ASSERT(!m_file.IsNull());
    m_parser.reset(XML_ParserCreate(nullptr));
    // Expat answers null only when it cannot allocate the parser.
    if (!m_parser)
        QUARN_THROW(std::bad_alloc());
    // Expat keeps this address for every callback, so the context must stay where it was built;
    // its copy operations are deleted.
    XML_SetUserData(m_parser.get(), this);
    XML_SetElementHandler(m_parser.get(), StartElementThunk, EndElementThunk);
    XML_SetCharacterDataHandler(m_parser.get(), CharacterDataThunk);

    m_file->SetErrorMode(IFile::ERRORMODE_THROW);
    // The first chunk is read here, so ParseXMLFile can begin with a full buffer and refill only
    // after a chunk has been parsed.
    FillBuffer();
    if (0 == m_bufferFilled)
    {
        Impl::LogMessageEvent(Support::LOG_ERROR, LOG_NAMESPACE, "ParserContext", "ParserContext",
                              "Error message file '%s' was empty.", GetFileNameUtf8().c_str());
        QUARN_THROW(std::runtime_error("Error message file was empty."));
    }
}

ParserContext::~ParserContext()
{
    try
    {
        // A parse status of 1 means suspended, so a parse nobody will resume is ended here. An
        // exception must not leave the destructor, as that would terminate the process.
        if ((1 == m_parseStatus) && !m_isStopped)
            StopParser();
    }
    catch (...)
    {
        QUARN_ERROR_TRACE();
    }
}

std::string ParserContext::GetFileNameUtf8() const
{
    return m_file->GetName().GetAsUTF8();
}

long long ParserContext::GetLineNumber() const
{
    if (STOPPED == m_state)
        return -1;
    return static_cast<long long>(XML_GetCurrentLineNumber(m_parser.get()));
}

void ParserContext::FillBuffer()
{
    // With full reads, a file of 10,000 bytes gives a chunk of 8,192, then one of 1,808 that the
    // second read marks as final. A file of exactly 8,192 bytes gives one full chunk that is not
    // yet final, then an empty one with m_isFileDone set.
    const std::int64_t first = m_file->Read(m_buffer, BUFFER_SIZE);
    if (first <= 0)
    {
        m_bufferFilled = 0;
        m_isFileDone = true;
        // Only the file is closed; the object stays, because log lines still ask it for its name.
        m_file->Close();
        return;
    }
    m_bufferFilled = first;
    if (first < BUFFER_SIZE)
    {
        // A short read usually means the end: a second read confirms it, so that this chunk
        // can be parsed as the final one.
        const std::int64_t second = m_file->Read(m_buffer + first, BUFFER_SIZE - first);
        if (second <= 0)
        {
            m_isFileDone = true;
            m_file->Close();
        }
        else
        {
            m_bufferFilled += second;
        }
    }
}

bool ParserContext::ParseXMLFile(MessageSink& in_sink)
{
    AutoSetter setter(*this, in_sink);
    // Once the state is STOPPED, a further call returns false without touching the parser.
    while (STOPPED != m_state)
    {
        XML_Status status;
        if (1 == m_parseStatus)
        {
            // Expat still holds the unread rest of the last chunk. Refilling the buffer and
            // calling XML_Parse instead would fail, as a suspended parser accepts only a resume.
            status = XML_ResumeParser(m_parser.get());
        }
        else
        {
            // An empty chunk at the end of the file (one whose size is a multiple of the
            // chunk) still finishes the parse; only an empty chunk before the end is wrong.
            if ((0 == m_bufferFilled) && !m_isFileDone)
            {
                m_state = STOPPED;
                QUARN_THROW(std::runtime_error("unexpected EOF while parsing error message file."));
            }
            status = XML_Parse(m_parser.get(), m_buffer, static_cast<int>(m_bufferFilled),
                               m_isFileDone ? XML_TRUE : XML_FALSE);
        }

        if (XML_STATUS_ERROR == status)
        {
            // Tested before the general error, since a shortage says nothing about the file. The
            // flag covers handlers and the error code covers Expat's own allocations.
            if (m_isShortOfMemory || (XML_ERROR_NO_MEMORY == XML_GetErrorCode(m_parser.get())))
            {
                m_state = STOPPED;
                QUARN_THROW(std::bad_alloc());
            }
            LogParseError();
            m_state = STOPPED;
            QUARN_THROW(std::runtime_error("XML_Parse() failed while parsing error message file."));
        }
        if (XML_STATUS_SUSPENDED == status)
        {
            // The sink already has its message. The status makes the next call resume, and the
            // buffer is left alone until the rest of this chunk is parsed.
            m_parseStatus = 1;
            m_isStopped = false;
            return true;
        }

        m_isStopped = false;
        m_parseStatus = 0;
        if (m_isFileDone)
        {
            // Well-formed XML is not enough: a file with just an empty Messages root gets this far
            // and is refused.
            if (!m_hasPackage)
                QUARN_THROW(std::runtime_error("Error message file contained no package tag."));
            m_state = STOPPED;
            break;
        }
        FillBuffer();
    }
    return false;
}

void ParserContext::LogParseError()
{
    // This is also reached after a handler stopped the parse. The code is then that of an aborted
    // parse, and the handler's own log line carries the reason.
    const XML_Error code = XML_GetErrorCode(m_parser.get());
    const XML_LChar* text = XML_ErrorString(code);
    Impl::LogMessageEvent(Support::LOG_ERROR, LOG_NAMESPACE, "DSIXmlMessageReader", "ParseXMLFile",
                          "Parsing error occurred at line %d of file \"%s\": (%d) %s",
                          static_cast<int>(XML_GetCurrentLineNumber(m_parser.get())),
                          GetFileNameUtf8().c_str(), static_cast<int>(code),
                          (nullptr != text) ? text : "");
}

void ParserContext::StopParser()
{
    // A handler may stop the parse and then throw, which brings HandleFailure here a second time.
    if (m_isStopped)
        return;
    // XML_FALSE makes the stop final: the XML_Parse or XML_ResumeParser in progress returns an
    // error status, and ParseXMLFile throws.
    if (XML_STATUS_OK != XML_StopParser(m_parser.get(), XML_FALSE))
    {
        QUARN_TRACE(1, "Unexpected result from XML_StopParser: %d",
                    static_cast<int>(XML_GetErrorCode(m_parser.get())));
    }
    m_file->Close();
    m_isStopped = true;
}

void ParserContext::StartElementHandler(const XML_Char* in_name, const XML_Char** in_attributes)
{
    if (m_isStopped)
        return;
    // Inside an unknown element only the depth is counted. If Package holds an unknown element
    // with an Error in it, the depth goes 1, 2, 1, 0 and that Error never reaches the sink.
    if (m_ignoredDepth > 0)
    {
        ++m_ignoredDepth;
        return;
    }

    switch (m_state)
    {
    // A root of another name leaves the state unchanged, so its end tag arrives in NO_TAG, where
    // EndElementHandler throws.
    case NO_TAG:
        if (0 == std::strcmp(in_name, "Messages"))
            m_state = MESSAGES_TAG;
        break;

    case MESSAGES_TAG:
        if (0 == std::strcmp(in_name, "Package"))
        {
            m_state = PACKAGE_TAG;
            m_hasPackage = true;
            ProcessPackage(ExpatMap(in_attributes));
        }
        else
        {
            ++m_ignoredDepth;
        }
        break;

    case PACKAGE_TAG:
        if (0 == std::strcmp(in_name, "Error"))
        {
            m_state = ERROR_TAG;
            ProcessError(ExpatMap(in_attributes));
        }
        else
        {
            ++m_ignoredDepth;
        }
        break;

    // An Error may hold only text. Unknown elements higher up are skipped, but one in here ends
    // the parse, as the message around it would be incomplete.
    case ERROR_TAG:
        Impl::LogMessageEvent(
            Support::LOG_ERROR, LOG_NAMESPACE, "ParserContext", "StartElementHandler",
            "Unexpected nested element '%s' found under '%s' element in file '%s' line %d", in_name,
            "Error", GetFileNameUtf8().c_str(),
            static_cast<int>(XML_GetCurrentLineNumber(m_parser.get())));
        StopParser();
        break;

    case STOPPED:
        break;
    }
}

void ParserContext::ProcessPackage(const ExpatMap& in_attributes)
{
    const XML_Char* defaultComponent = in_attributes.Find("DefaultComponent");
    if (nullptr == defaultComponent)
    {
        Impl::LogMessageEvent(Support::LOG_ERROR, LOG_NAMESPACE, "ParserContext", "ProcessPackage",
                              "'%s' element with no '%s' attribute found in file '%s' line %d",
                              "Package", "DefaultComponent", GetFileNameUtf8().c_str(),
                              static_cast<int>(XML_GetCurrentLineNumber(m_parser.get())));
        StopParser();
        return;
    }
    // The default component and the ID hold for each Error that follows, until the next Package
    // replaces them.
    m_packageDefaultComponent = FromUtf8(defaultComponent);

    const XML_Char* id = in_attributes.Find("ID");
    if (nullptr == id)
    {
        Impl::LogMessageEvent(Support::LOG_ERROR, LOG_NAMESPACE, "ParserContext", "ProcessPackage",
                              "'%s' element with no '%s' attribute found in file '%s' line %d",
                              "Package", "ID", GetFileNameUtf8().c_str(),
                              static_cast<int>(XML_GetCurrentLineNumber(m_parser.get())));
        StopParser();
        return;
    }
    m_packageId = NumberConverter::ConvertStringToInt32(std::string(id), true);
}

void ParserContext::ProcessError(const ExpatMap& in_attributes)
{
    // Text is appended piece by piece, so without this a message would begin with the text of the
    // one before it.
    m_messageText.clear();

    const XML_Char* key = in_attributes.Find("Key");
    if (nullptr == key)
    {
        Impl::LogMessageEvent(Support::LOG_ERROR, LOG_NAMESPACE, "ParserContext", "ProcessError",
                              "'%s' element with no '%s' attribute found in file '%s' line %d",
                              "Error", "Key", GetFileNameUtf8().c_str(),
                              static_cast<int>(XML_GetCurrentLineNumber(m_parser.get())));
        StopParser();
        return;
    }
    m_key = FromUtf8(key);

    const XML_Char* nativeErrorCode = in_attributes.Find("NativeErrorCode");
    if (nullptr == nativeErrorCode)
    {
        Impl::LogMessageEvent(Support::LOG_ERROR, LOG_NAMESPACE, "ParserContext", "ProcessError",
                              "'%s' element with no '%s' attribute found in file '%s' line %d",
                              "Error", "NativeErrorCode", GetFileNameUtf8().c_str(),
                              static_cast<int>(XML_GetCurrentLineNumber(m_parser.get())));
        StopParser();
        return;
    }
    m_nativeErrorCode = NumberConverter::ConvertStringToInt32(std::string(nativeErrorCode), true);

    const XML_Char* component = in_attributes.Find("Component");
    // A null string marks the attribute as absent and makes the end tag fall back to the package's
    // default. It also drops the component of the previous Error.
    m_component = (nullptr != component) ? FromUtf8(component) : quarn_wstring();

    const XML_Char* params = in_attributes.Find("Params");
    m_paramCount =
        (nullptr != params) ? NumberConverter::ConvertStringToUInt16(std::string(params), true) : 0;
}

void ParserContext::CharacterDataHandler(const XML_Char* in_data, int in_length)
{
    // Outside an Error this discards the white space between elements.
    if (m_isStopped || (m_ignoredDepth > 0) || (ERROR_TAG != m_state) || (in_length <= 0))
        return;
    // Expat may deliver one text in several calls, for example around line breaks, entities or
    // chunk borders, and does not end the data with a null character. The bytes are therefore
    // gathered by length and converted at the end tag.
    m_messageText.append(in_data, static_cast<std::size_t>(in_length));
}

void ParserContext::EndElementHandler(const XML_Char* in_name)
{
    // Expat can still report the end of an empty element after its start handler stopped the
    // parse. An empty Error without a Key would otherwise reach the sink with the key of an
    // earlier message.
    if (m_isStopped)
        return;
    if (m_ignoredDepth > 0)
    {
        --m_ignoredDepth;
        return;
    }

    switch (m_state)
    {
    case NO_TAG:
    {
        const XML_Error code = XML_GetErrorCode(m_parser.get());
        const XML_LChar* text = XML_ErrorString(code);
        Impl::LogMessageEvent(
            Support::LOG_ERROR, LOG_NAMESPACE, "DSIXmlMessageReader", "EndElementHandler",
            "Unexpected end tag '%s' occurred on line %d of file \"%s\": "
            "(%d) %s",
            in_name, static_cast<int>(XML_GetCurrentLineNumber(m_parser.get())),
            GetFileNameUtf8().c_str(), static_cast<int>(code), (nullptr != text) ? text : "");
        // The thunk catches this and stops the parser, so the caller of ParseXMLFile gets its
        // std::runtime_error.
        QUARN_THROW(std::runtime_error("Unexpected end tag."));
    }

    case MESSAGES_TAG:
        m_state = NO_TAG;
        break;

    case PACKAGE_TAG:
        m_state = MESSAGES_TAG;
        break;

    case ERROR_TAG:
    {
        // Component Core, code 1234 and text Disk full give "[Core] (1234) Disk full". With no
        // text the message is still passed on, as the prefix alone.
        quarn_wstring text("[");
        text += m_component.IsNull() ? m_packageDefaultComponent : m_component;
        text += quarn_wstring("] (");
        text += NumberConverter::ConvertInt32ToWString(m_nativeErrorCode);
        text += quarn_wstring(") ");
        if (m_messageText.empty())
        {
            const std::string key = m_key.GetAsUTF8();
            Impl::LogMessageEvent(Support::LOG_DEBUG, LOG_NAMESPACE, "DSIXmlMessageReader",
                                  "EndElementHandler",
                                  "Message for messagekey '%s' in file '%s' is empty.", key.c_str(),
                                  GetFileNameUtf8().c_str());
        }
        else
        {
            text += FromUtf8(m_messageText.data(), m_messageText.size());
        }

        // Set before the sink runs, so that the state matches the closed element even if Add
        // throws.
        m_state = PACKAGE_TAG;
        // Handlers run only while ParseXMLFile is feeding or resuming Expat, and its AutoSetter
        // holds the sink for that time.
        QUARN_ASSERT(nullptr != m_sink);
        // XML_TRUE asks for a stop that can be resumed. StopParser would not do here: it closes
        // the file and ends the parse for good.
        if (m_sink->Add(m_packageId, m_key, text, m_nativeErrorCode))
            XML_StopParser(m_parser.get(), XML_TRUE);
        break;
    }

    case STOPPED:
        break;
    }
}

}
}
