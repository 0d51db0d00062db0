/*
 * Runs expat over a whole document in one call and turns its C callbacks into calls on an
 * XmlHandler. XmlSession stands between them: the handler's exceptions are caught inside the
 * callback and kept in refusal_, the parser is stopped, and read throws the kept error once expat
 * has returned. The names, attributes and text handed on are views into expat's memory, good only
 * during the callback.
 */
#include "markup/xml_reader.h"

#include <expat.h>

#include <climits>
#include <memory>
#include <new>

namespace tts {
namespace {

// expat joins a namespace and a local name with this.
constexpr char namespace_separator = ' ';

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using ParserHandle = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

XmlName split_name(std::string_view name)
{
    // A local name holds no blank, so the last one is the separator: "urn:x p" gives space "urn:x"
    // and local "p".
    const std::size_t separator = name.rfind(namespace_separator);
    if (separator == std::string_view::npos)
        return {{}, name};
    return {name.substr(0, separator), name.substr(separator + 1)};
}

} // namespace

// Passes expat's callbacks to the handler until the first refusal, which it keeps with
// its place.
class XmlSession {
public:
    XmlSession(XML_Parser parser, XmlHandler& handler) : parser_(parser), handler_(handler)
    {
        // The callbacks find the session through this pointer, so it must stay at its address
        // until parsing ends.
        XML_SetUserData(parser_, this);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetStartDoctypeDeclHandler(parser_, &XmlSession::on_doctype);
        XML_SetEntityDeclHandler(parser_, &XmlSession::on_entity);
        XML_SetExternalEntityRefHandler(parser_, &XmlSession::on_external_entity);
        XML_SetElementHandler(parser_, &XmlSession::on_start, &XmlSession::on_end);
        XML_SetCharacterDataHandler(parser_, &XmlSession::on_text);
    }

    void read(std::string_view document)
    {
        // XML_Parse takes its length as an int; a larger size would not survive the cast below.
        if (document.size() > INT_MAX)
            throw XmlError("document too long", 1, 1);
        const XML_Status status = XML_Parse(parser_, document.data(), static_cast<int>(document.size()), XML_TRUE);
        // Checked before the status, because a stopped parser also reports an error, which would
        // hide the real reason.
        if (refusal_)
            throw *refusal_;
        if (status != XML_STATUS_OK)
            throw here(XML_ErrorString(XML_GetErrorCode(parser_)));
    }

private:
    XmlError here(const std::string& reason) const
    {
        // expat counts lines from 1 but columns from 0.
        return XmlError(reason, XML_GetCurrentLineNumber(parser_), XML_GetCurrentColumnNumber(parser_) + 1);
    }

    void refuse(const std::string& reason)
    {
        // The first refusal wins; later ones would name a place after the real cause.
        if (!refusal_)
            refusal_ = here(reason);
        XML_StopParser(parser_, XML_FALSE);
    }

    // Calls `step` unless reading was refused (expat may still call back after a stop),
    // turning a refusal into the stop.
    template <typename Step>
    static void guarded(void* data, Step step)
    {
        XmlSession& session = *static_cast<XmlSession*>(data);
        if (session.refusal_)
            return;
        // An exception must not unwind through expat's C frames, so both kinds a handler may throw
        // end here. XmlError is not an invalid_argument: it keeps its own place, while the other
        // gets the parser's current one.
        try {
            session.handler_.line_ = XML_GetCurrentLineNumber(session.parser_);
            step(session.handler_);
        } catch (const XmlError& placed) {
            session.refusal_ = placed;
            XML_StopParser(session.parser_, XML_FALSE);
        } catch (const std::invalid_argument& refusal) {
            session.refuse(refusal.what());
        }
    }

    static void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<XmlSession*>(data)->refuse("document type declarations are not allowed");
    }

    static void on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*)
    {
        static_cast<XmlSession*>(data)->refuse("entity declarations are not allowed");
    }

    static int on_external_entity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
    {
        // An error status makes expat give up the parse instead of passing over the entity.
        return XML_STATUS_ERROR;
    }

    static void on_start(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        guarded(data, [&](XmlHandler& handler) { handler.start_element(split_name(name), XmlAttributes(attributes)); });
    }

    static void on_end(void* data, const XML_Char*)
    {
        guarded(data, [](XmlHandler& handler) { handler.end_element(); });
    }

    static void on_text(void* data, const XML_Char* text, int length)
    {
        guarded(data, [&](XmlHandler& handler) {
            handler.text(std::string_view(text, static_cast<std::size_t>(length)));
        });
    }

    XML_Parser parser_;
    XmlHandler& handler_;
    std::optional<XmlError> refusal_;
};

std::optional<std::string_view> XmlAttributes::find(std::string_view local, std::string_view space) const
{
    // Both parts must match, so a search for "lang" without a namespace does not find xml:lang.
    for (const char** pair = pairs_; pair[0]; pair += 2) {
        const XmlName name = split_name(pair[0]);
        if (name.local == local && name.space == space)
            return std::string_view(pair[1]);
    }
    return std::nullopt;
}

void read_xml(std::string_view document, XmlHandler& handler)
{
    const ParserHandle parser(XML_ParserCreateNS("UTF-8", namespace_separator));
    if (!parser)
        throw std::bad_alloc();
    // The session lives until the end of this statement, and the parser it borrows is freed after
    // it.
    XmlSession(parser.get(), handler).read(document);
}

} // namespace tts
